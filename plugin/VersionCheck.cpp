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

// JUCE's JSON parser recurses once per level of nesting, so a small answer made of brackets
// would exhaust a thread's stack; no real answer nests this deep.
constexpr int maxNesting = 32;

// True when arrays and objects nest deeper than limit. Strings are skipped as the parser reads
// them: quoted with " or ', a backslash escaping the next character.
bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\' && ! p.isEmpty())
                ++p;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}
} // namespace

juce::String readAnnouncedVersion (const juce::String& answer)
{
    juce::var parsed;

    if (nestsDeeperThan (answer, maxNesting) || juce::JSON::parse (answer, parsed).failed())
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
