#include "VersionCheck.h"

#include "OutsideInput.h"

#include <cstring>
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

// JUCE's JSON parser collects a number's digits in a 64-bit integer and an exponent's in an int
// without checking for overflow; 18 and 9 digits always fit.
constexpr int maxDigits = 18;
constexpr int maxExponentDigits = 9;

// Calls visit (byte, index) for every byte outside strings. Strings are skipped as the parser reads them:
// quoted with " or ', a backslash escaping the next byte. Bytes, not characters, are stepped
// over, so a malformed sequence can never carry the scan past the end.
template <typename Visit>
void forEachByteOutsideStrings (const char* text, size_t numBytes, Visit&& visit)
{
    char quote = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const char c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (! visit (c, i))
        {
            return;
        }
    }
}

// True when arrays and objects nest deeper than limit.
bool nestsDeeperThan (const char* text, size_t numBytes, int limit)
{
    int depth = 0;
    bool deeper = false;

    forEachByteOutsideStrings (text, numBytes, [&] (char c, size_t)
    {
        if (c == '[' || c == '{')
            deeper = ++depth > limit;
        else if (c == ']' || c == '}')
            --depth;

        return ! deeper;
    });

    return deeper;
}

// True when a run of digits outside strings is longer than maxDigits, or than maxExponentDigits
// after an "e" or "E" and an optional sign.
bool holdsTooLongNumber (const char* text, size_t numBytes)
{
    int run = 0;
    bool exponent = false;
    char previous = 0;
    bool tooLong = false;

    forEachByteOutsideStrings (text, numBytes, [&] (char c, size_t)
    {
        const bool afterE = previous == 'e' || previous == 'E';

        if (c >= '0' && c <= '9')
        {
            ++run;
        }
        else
        {
            run = 0;
            exponent = c == 'e' || c == 'E' || ((c == '-' || c == '+') && afterE);
        }

        previous = c;
        tooLong = run > (exponent ? maxExponentDigits : maxDigits);
        return ! tooLong;
    });

    return tooLong;
}

// True when a minus sign outside strings is not directly followed by a digit: the parser takes
// the character after it as a digit whatever it is, even the text's terminating zero.
bool holdsMinusWithoutDigit (const char* text, size_t numBytes)
{
    bool found = false;

    forEachByteOutsideStrings (text, numBytes, [&] (char c, size_t i)
    {
        found = c == '-' && (i + 1 >= numBytes || text[i + 1] < '0' || text[i + 1] > '9');
        return ! found;
    });

    return found;
}

// True when JUCE's JSON parser can read the text safely: valid UTF-8 (its reader steps over a
// malformed sequence's announced length), bounded nesting and numbers it can hold.
bool isSafeToParse (const char* bytes, size_t numBytes)
{
    return OutsideInput::isValidUtf8 (bytes, numBytes)
           && ! nestsDeeperThan (bytes, numBytes, maxNesting)
           && ! holdsTooLongNumber (bytes, numBytes)
           && ! holdsMinusWithoutDigit (bytes, numBytes);
}
} // namespace

juce::String readAnnouncedVersion (const juce::String& answer)
{
    // An answer may hold zero bytes; the parser can step over one inside a number, so it and
    // the check both read the text only up to the first. The text is copied only once it is
    // known to be valid UTF-8 (JUCE's conversion of malformed text reads past it).
    const auto* bytes = answer.toRawUTF8();
    const auto numBytes = std::strlen (bytes);

    if (! isSafeToParse (bytes, numBytes))
        return {};

    juce::var parsed;

    if (juce::JSON::parse (juce::String::fromUTF8 (bytes, (int) numBytes), parsed).failed())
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
