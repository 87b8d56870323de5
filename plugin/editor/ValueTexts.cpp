/*
 * Turns slider values into the texts shown for them, and typed texts back into values. Each reader
 * removes its unit letters and then reads the number: floats through getDoubleValue and toFloat,
 * integers through readInteger, the saturating operations and limitToInt, so an integer that is
 * too large is clamped instead of wrapping.
 */
#include "ValueTexts.h"

#include "TruncateToInt.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// Fixed point with exactly `decimals` digits, rounded from the exact value (ties to even).
juce::String fixed (double value, int decimals)
{
    char buffer[512];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value + 0.0); // + 0.0: no "-0.00" for -0.0
    return buffer;
}

// Leading white space, an optional sign, then decimal digits up to the first other character.
// No digits read as 0; the value saturates at the 64-bit range.
juce::int64 readInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    // A sign is read once, so " -42abc" gives -42 and "abc" gives 0.
    const auto negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;

    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const auto digit = static_cast<juce::int64> (*p - '0');
        // Saturates before multiplying: once value exceeds (max - digit) / 10, value * 10 + digit
        // would pass the 64-bit maximum. A negative result therefore stops at -max, not at the
        // minimum.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }

    return negative ? -value : value;
}

juce::int64 saturatingAdd (juce::int64 a, juce::int64 b)
{
    juce::int64 sum = 0;
    if (__builtin_add_overflow (a, b, &sum))
        return b > 0 ? std::numeric_limits<juce::int64>::max() : std::numeric_limits<juce::int64>::min();
    return sum;
}

juce::int64 saturatingMultiply (juce::int64 a, juce::int64 b)
{
    juce::int64 product = 0;
    if (__builtin_mul_overflow (a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<juce::int64>::min() : std::numeric_limits<juce::int64>::max();
    return product;
}

// Double to float without undefined conversion: finite values beyond the float range become infinite.
float toFloat (double value)
{
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float> (value);
}

int limitToInt (juce::int64 value)
{
    // Clamps instead of dropping high bits, so a saturated 64-bit reading becomes the int minimum
    // or maximum.
    return static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max(), value));
}
} // namespace

juce::String timeDisplay (float seconds)
{
    if (seconds == 0.0f)
        return "0ms";

    if (seconds >= 1.0f)
        return fixed (seconds, 2) + "s";

    const auto ms = seconds * 1000.0f;

    // Example: 0.0123 s is 12.3 ms, and log10 gives 1.09, so 2 digits stand before the point and 1
    // decimal follows: "12.3ms". Values below 0.0001 s and negative ones take three decimals.
    if (static_cast<double> (seconds) >= 0.0001)
    {
        // Three significant digits; values that round up to 1000 ms show no decimals.
        const auto digits = static_cast<int> (std::floor (std::log10 (ms) + 1.0f));
        return fixed (ms, juce::jmax (0, 3 - digits)) + "ms";
    }

    return fixed (ms, 3) + "ms";
}

float timeInput (juce::String text)
{
    auto factor = 1.0f;

    // "ms" is tested first because it also contains "s"; "250ms" gives 250 * 0.001 = 0.25 s.
    if (text.contains ("ms"))
    {
        text = text.replace ("ms", "", true);
        factor = 0.001f;
    }
    else if (text.contains ("s"))
    {
        text = text.replace ("s", "", true);
    }

    return toFloat (text.getDoubleValue()) * factor;
}

juce::String dbDisplay (float decibels)
{
    if (decibels <= -60.0f)
        return "-inf";

    return fixed (decibels, 2) + "db";
}

float dbInput (juce::String text)
{
    return toFloat (text.replace ("db", "", true).getDoubleValue());
}

juce::String centDisplay (float cents)
{
    // Integer division truncates toward zero, so both parts share the sign: -150 gives "-1st
    // -50ct", 250 gives "2st +50ct", and 50 gives "50ct".
    const auto c = truncateToInt (cents);
    const auto semitones = c / 100;
    const auto rest = c - 100 * semitones;

    juce::String text;

    if (c <= -100 || c >= 100)
    {
        text << semitones << "st ";
        if (rest > 0)
            text << "+";
    }

    return text << rest << "ct";
}

float centInput (juce::String text)
{
    // "st" becomes a line break, so "2st +50ct" splits into "2" and " +50" and reads 2 * 100 + 50
    // = 250. Text without "st" is one line of cents, and any other line count gives 0.
    text = text.replace ("st", "\n", true).replace ("ct", "", true);
    const auto lines = juce::StringArray::fromLines (text);

    juce::int64 cents = 0;

    if (lines.size() == 2)
        cents = saturatingAdd (saturatingMultiply (100, readInteger (lines[0])), readInteger (lines[1]));
    else if (lines.size() == 1)
        cents = readInteger (lines[0]);

    return static_cast<float> (limitToInt (cents));
}

juce::String semitoneDisplay (float semitones)
{
    return juce::String (static_cast<double> (semitones)) + "st";
}

int semitoneInput (juce::String text)
{
    return limitToInt (readInteger (text.replace ("st", "", true)));
}

juce::String percentDisplay (float fraction)
{
    return juce::String (static_cast<double> (fraction * 100.0f)) + "%";
}

float percentInput (juce::String text)
{
    return toFloat (text.replace ("%", "").getDoubleValue()) / 100.0f;
}

juce::String midiChannelDisplay (float channel)
{
    const auto c = truncateToInt (channel);
    return c == 0 ? juce::String ("all") : juce::String (c);
}

int midiChannelInput (juce::String text)
{
    // Compared in lower case, so "All" and "ALL" also select 0, which midiChannelDisplay shows as
    // "all".
    if (text.toLowerCase() == "all")
        return 0;

    return limitToInt (readInteger (text));
}
