#include "VersionCheck.h"

#include <limits>

namespace
{
constexpr int comparedParts = 3;

// Optional leading white space, an optional sign, then decimal digits up to the first other
// character; saturates instead of overflowing.
juce::int64 readLeadingInteger (const juce::String& text)
{
    constexpr juce::int64 limit = std::numeric_limits<int>::max();
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (juce::int64) (*p - '0'));

    return negative ? -value : value;
}

juce::StringArray versionParts (const juce::String& version)
{
    juce::StringArray parts;
    parts.addTokens (version, ".", "\"");
    return parts;
}

juce::int64 partOrZero (const juce::StringArray& parts, int index)
{
    return index < parts.size() ? readLeadingInteger (parts[index]) : 0;
}
} // namespace

juce::String readAnnouncedVersion (const juce::String& answer)
{
    juce::var parsed;

    if (juce::JSON::parse (answer, parsed).failed())
        return {};

    auto* object = parsed.getDynamicObject();

    if (object == nullptr || ! parsed.isObject() || ! object->hasProperty ("version"))
        return {};

    return object->getProperty ("version").toString();
}

bool isNewerVersion (const juce::String& remote, const juce::String& current)
{
    const auto remoteParts = versionParts (remote);
    const auto currentParts = versionParts (current);

    for (int i = 0; i < comparedParts; ++i)
    {
        const auto r = partOrZero (remoteParts, i);
        const auto c = partOrZero (currentParts, i);

        if (r != c)
            return r > c;
    }

    return false;
}
