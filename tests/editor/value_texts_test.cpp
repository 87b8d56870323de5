// Display texts of the control values and the readers of typed texts.
#include "plugin/editor/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The expected result when a typed text overflows float or names an infinity, as "1e300" or "-inf"
// do.
constexpr auto infinity = std::numeric_limits<float>::infinity();

// One display check: a formatter, a label for failure messages, the value handed to the formatter
// and the exact text it must return.
struct DisplayCase
{
    // The cases point this straight at the formatters from ValueTexts.h.
    juce::String (*display) (float);
    // Only printed on failure, so many cases share one name.
    const char* name;
    float value;
    const char* text;
};

// One read check, the inverse of DisplayCase: a reader, a label, the typed text and the float the
// reader must return.
struct ReadCase
{
    // Every reader in the table must fit this float-returning shape, so the readers whose results
    // need a cast go through the adapters below.
    float (*read) (juce::String);
    const char* name;
    const char* text;
    float value;
};

// semitoneInput and midiChannelInput are cast to float here, which lets them share one ReadCase
// table with the float readers.
float readSemitones (juce::String text) { return static_cast<float> (semitoneInput (text)); }
float readMidiChannel (juce::String text) { return static_cast<float> (midiChannelInput (text)); }

// A float cannot hold this value exactly and rounds it up by one. EXPECT_FLOAT_EQ's tolerance of a
// few ULPs still matches a saturated int cast to float.
constexpr float intMax = 2147483647.0f; // the int range's end as the float a reader returns
// The expected result when a negative text overflows, as "-99999999999999999999999" does for
// centInput.
constexpr float intMin = -2147483648.0f;

// Each formatter must return its text exactly. Time shows fewer decimals as the millisecond value
// grows (0.00123 gives "1.23ms", 0.0123 gives "12.3ms", 0.25 gives "250ms") and switches to
// seconds with two decimals at 1.0. Negative times keep three decimals. dbDisplay shows "-inf"
// from -60 down.
TEST (ValueTexts, DisplayTexts)
{
    // Cents split into whole semitones and a signed remainder: 150 gives "1st +50ct". Fractions
    // truncate toward zero, so 37.9 gives "37ct". NaN shows as "0ct". Midi values below 1, and
    // NaN, show as "all".
    const DisplayCase cases[] = {
        { timeDisplay, "time", 0.0f, "0ms" },
        { timeDisplay, "time", 0.00005f, "0.050ms" },
        { timeDisplay, "time", 0.0001f, "0.100ms" }, // just below 0.0001 in double precision
        { timeDisplay, "time", 0.0005f, "0.500ms" },
        { timeDisplay, "time", 0.001f, "1.00ms" },
        { timeDisplay, "time", 0.00123f, "1.23ms" },
        { timeDisplay, "time", 0.009999f, "10.00ms" },
        { timeDisplay, "time", 0.01f, "10.0ms" },
        { timeDisplay, "time", 0.0123f, "12.3ms" },
        { timeDisplay, "time", 0.0999f, "99.9ms" },
        { timeDisplay, "time", 0.1f, "100ms" },
        { timeDisplay, "time", 0.25f, "250ms" },
        { timeDisplay, "time", 0.9999f, "1000ms" },
        { timeDisplay, "time", std::nextafter (1.0f, 0.0f), "1000ms" }, // log10 rounds to 3
        { timeDisplay, "time", 1.0f, "1.00s" },
        { timeDisplay, "time", 1.125f, "1.12s" },
        { timeDisplay, "time", 2.5f, "2.50s" },
        { timeDisplay, "time", 12.345f, "12.35s" },
        { timeDisplay, "time", -0.001f, "-1.000ms" },
        { timeDisplay, "time", -0.5f, "-500.000ms" },

        { dbDisplay, "db", 6.0f, "6.00db" },
        { dbDisplay, "db", 0.0f, "0.00db" },
        { dbDisplay, "db", -0.001f, "-0.00db" },
        { dbDisplay, "db", -3.5f, "-3.50db" },
        { dbDisplay, "db", -12.25f, "-12.25db" },
        { dbDisplay, "db", -59.99f, "-59.99db" },
        { dbDisplay, "db", -60.0f, "-inf" },
        { dbDisplay, "db", -60.5f, "-inf" },
        { dbDisplay, "db", -100.0f, "-inf" },

        { centDisplay, "cent", 0.0f, "0ct" },
        { centDisplay, "cent", 37.9f, "37ct" },
        { centDisplay, "cent", -37.9f, "-37ct" },
        { centDisplay, "cent", 99.9f, "99ct" },
        { centDisplay, "cent", 100.0f, "1st 0ct" },
        { centDisplay, "cent", 150.0f, "1st +50ct" },
        { centDisplay, "cent", -100.0f, "-1st 0ct" },
        { centDisplay, "cent", -150.0f, "-1st -50ct" },
        { centDisplay, "cent", 1200.0f, "12st 0ct" },
        { centDisplay, "cent", -1250.0f, "-12st -50ct" },
        { centDisplay, "cent", 1.0e20f, "21474836st +47ct" }, // saturates instead of overflowing
        { centDisplay, "cent", std::nanf (""), "0ct" },

        { semitoneDisplay, "semitone", 0.0f, "0st" },
        { semitoneDisplay, "semitone", 0.5f, "0.5st" },
        { semitoneDisplay, "semitone", 0.123456789f, "0.123457st" },
        { semitoneDisplay, "semitone", 16.0f, "16st" },
        { semitoneDisplay, "semitone", -24.0f, "-24st" },

        { percentDisplay, "percent", 0.0f, "0%" },
        { percentDisplay, "percent", 0.5f, "50%" },
        { percentDisplay, "percent", 0.123456789f, "12.3457%" },
        { percentDisplay, "percent", 1.0f, "100%" },
        { percentDisplay, "percent", 2.5f, "250%" },
        { percentDisplay, "percent", -24.0f, "-2400%" },

        { midiChannelDisplay, "midi", 0.0f, "all" },
        { midiChannelDisplay, "midi", 0.9f, "all" },
        { midiChannelDisplay, "midi", 1.0f, "1" },
        { midiChannelDisplay, "midi", 2.5f, "2" },
        { midiChannelDisplay, "midi", 16.0f, "16" },
        { midiChannelDisplay, "midi", -24.0f, "-24" },
        { midiChannelDisplay, "midi", std::nanf (""), "all" },
    };

    // EXPECT_EQ carries on after a mismatch, so one run reports every failing case with its name
    // and value.
    for (const auto& c : cases)
        EXPECT_EQ (c.display (c.value), juce::String (c.text)) << c.name << " display of " << c.value;
}

// Only lower-case units scale a number: "250ms" reads 0.25, but "250 MS" reads 250. A text with no
// number reads 0. Texts beyond the int range saturate at intMax or intMin.
TEST (ValueTexts, ReadTexts)
{
    // centInput multiplies the truncated semitones by 100 and counts a bare trailing number as
    // cents, so "2st 3" reads 203 and "1.5st" reads 100. A repeated unit, as in "1st 2st", reads
    // 0. percentInput divides by 100, so "2.7" reads 0.027.
    const ReadCase cases[] = {
        { timeInput, "time", "250ms", 0.25f },
        { timeInput, "time", "250 MS", 250.0f }, // units are found in lower case only
        { timeInput, "time", "5 Ms", 5.0f },
        { timeInput, "time", "1.5s", 1.5f },
        { timeInput, "time", "1.5 S", 1.5f },
        { timeInput, "time", "2", 2.0f },
        { timeInput, "time", "ms 20", 0.02f },
        { timeInput, "time", "abc", 0.0f },
        { timeInput, "time", "", 0.0f },
        { timeInput, "time", "1e300", infinity }, // beyond float: infinite, not undefined
        { timeInput, "time", "-inf", -infinity },

        { dbInput, "db", "-6db", -6.0f },
        { dbInput, "db", "-6 DB", -6.0f },
        { dbInput, "db", "3.5", 3.5f },
        { dbInput, "db", "-inf", -infinity },
        { dbInput, "db", "", 0.0f },

        { centInput, "cent", "1st +50ct", 150.0f },
        { centInput, "cent", "-1st -50ct", -150.0f },
        { centInput, "cent", "-1st +50ct", -50.0f },
        { centInput, "cent", "50ct", 50.0f },
        { centInput, "cent", "1st", 100.0f },
        { centInput, "cent", "2st 3", 203.0f },
        { centInput, "cent", "1 ST 20 CT", 120.0f },
        { centInput, "cent", "1.5st", 100.0f },
        { centInput, "cent", "12.7", 12.0f },
        { centInput, "cent", "1st 2st", 0.0f },
        { centInput, "cent", "", 0.0f },
        { centInput, "cent", "99999999999999999999999ct", intMax }, // saturating, then the int range
        { centInput, "cent", "-99999999999999999999999", intMin },
        { centInput, "cent", "30000000st", intMax }, // 100 times the semitones overflows int
        { centInput, "cent", "-30000000st -5", intMin },
        { centInput, "cent", "99999999999999999st 99999999999999999ct", intMax },

        { readSemitones, "semitone", "12st", 12.0f },
        { readSemitones, "semitone", "50%", 50.0f },
        { readSemitones, "semitone", "2.7", 2.0f },
        { readSemitones, "semitone", "ALL", 0.0f },
        { readSemitones, "semitone", "3rd", 3.0f },
        { readSemitones, "semitone", "", 0.0f },
        { readSemitones, "semitone", "  -7", -7.0f },
        { readSemitones, "semitone", "4294967308st", intMax },

        { percentInput, "percent", "12st", 0.12f },
        { percentInput, "percent", "50%", 0.5f },
        { percentInput, "percent", "2.7", 0.027f },
        { percentInput, "percent", "all", 0.0f },
        { percentInput, "percent", "3rd", 0.03f },
        { percentInput, "percent", "", 0.0f },

        { readMidiChannel, "midi", "12st", 12.0f },
        { readMidiChannel, "midi", "50%", 50.0f },
        { readMidiChannel, "midi", "2.7", 2.0f },
        { readMidiChannel, "midi", "all", 0.0f },
        { readMidiChannel, "midi", "ALL", 0.0f },
        { readMidiChannel, "midi", "All", 0.0f },
        { readMidiChannel, "midi", " all", 0.0f },
        { readMidiChannel, "midi", "3rd", 3.0f },
        { readMidiChannel, "midi", "", 0.0f },
        { readMidiChannel, "midi", "+5", 5.0f },
        { readMidiChannel, "midi", "18446744073709551616", intMax },
        { readMidiChannel, "midi", "-18446744073709551616", intMin },
    };

    // The few-ULP tolerance lets values derived by dividing by 100, such as 0.12 or 0.027, match
    // their literals.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.read (c.text), c.value) << c.name << " reading of \"" << c.text << "\"";
}

// Each float reader must return NaN for "nan" rather than 0.
TEST (ValueTexts, NotANumberWordsReadAsNotANumber)
{
    // Passed on unchanged: the type-in box is what keeps such a value from the parameter.
    for (auto* read : { timeInput, dbInput, percentInput })
        EXPECT_TRUE (std::isnan (read ("nan")));
}

// A shown text must read back through its reader. Time is held to 1% of the value because its
// millisecond text keeps about three significant digits.
TEST (ValueTexts, EveryDisplayedValueReadsBack)
{
    // The texts a control shows read back as the value within the shown precision.
    for (auto v : { 0.002f, 0.0123f, 0.4f, 1.5f, 5.0f })
        EXPECT_NEAR (timeInput (timeDisplay (v)), v, v * 0.01f) << v;
    // dbDisplay shows two decimals, so half of 0.01 is the most a round trip may lose.
    for (auto v : { -59.5f, -12.25f, 0.0f, 20.0f })
        EXPECT_NEAR (dbInput (dbDisplay (v)), v, 0.005f) << v;
    // Cents must round-trip exactly, so only whole values are used. 99 and 100 sit on both sides
    // of the switch to semitone texts.
    for (auto v : { -1200.0f, -150.0f, -37.0f, 0.0f, 99.0f, 100.0f, 1250.0f })
        EXPECT_EQ (centInput (centDisplay (v)), v) << v;
    for (auto v : { 0.0f, 2.0f, 12.0f })
        EXPECT_EQ (static_cast<float> (semitoneInput (semitoneDisplay (v))), v) << v;
    // Percent goes through a multiply and a divide by 100, so float rounding is allowed here
    // instead of exact equality.
    for (auto v : { 0.0f, 0.01f, 0.5f, 1.0f })
        EXPECT_FLOAT_EQ (percentInput (percentDisplay (v)), v) << v;
    // Channel 0 shows "all", and that text must read back as 0.
    for (auto v : { 0.0f, 1.0f, 16.0f })
        EXPECT_EQ (static_cast<float> (midiChannelInput (midiChannelDisplay (v))), v) << v;
}
} // namespace
