/*
 * Checks the 21 parameters ParameterTestProcessor exposes to a host against a fixed table: order,
 * IDs, names, classes, ranges and defaults. It then checks choice texts, number formatting and
 * snapping, and the power-of-two mapping of the synced reverse length. It also covers that
 * length's texts under each reverse type, its parsing, and the order of the parameter state's
 * children. Each fixture owns a fresh processor. setPlain converts a plain value through the
 * parameter's range before setting it, so the range clamps and snaps it as it would for a host.
 */
#include "parameter_test_processor.h"

#include <gtest/gtest.h>

namespace
{
// Interval and skew are compared only for float rows, and not for the synced length.
struct ParameterRow
{
    const char* id;
    const char* name;
    // Any other letter fails the test in the switch below.
    char kind; // 'f' float, 'i' int, 'c' choice
    float start, end, interval, skew;
    float defaultValue; // plain value the parameter reports at its default
};

// Host order. Int ranges are their whole-number limits; choices span their indices.
const ParameterRow expectedParameters[] = {
    { "attack", "Attack", 'f', 0.002f, 5.0f, 0.0f, 0.3f, 0.002f },
    { "decay", "Decay", 'f', 0.002f, 5.0f, 0.0f, 0.3f, 0.4f },
    { "sustain", "Sustain", 'f', -60.0f, 0.0f, 0.0f, 2.5f, 0.0f },
    { "release", "Release", 'f', 0.001f, 10.0f, 0.0f, 0.15f, 0.1f },
    { "velsens", "Velocity Sensitivity", 'f', 0.0f, 1.0f, 0.01f, 1.0f, 1.0f },
    { "toneshift", "Tone Shift", 'i', -24.0f, 24.0f, 1.0f, 1.0f, 0.0f },
    { "hammervol", "Hammer Volume", 'f', -60.0f, 20.0f, 0.0f, 2.0f, 0.0f },
    { "pedalvol", "Pedal Volume", 'f', -60.0f, 20.0f, 0.0f, 2.0f, 0.0f },
    { "noisevol", "Noise Volume", 'f', -60.0f, 20.0f, 0.0f, 2.0f, 0.0f },
    { "notevol", "Note Volume", 'f', -60.0f, 20.0f, 0.0f, 2.0f, 0.0f },
    { "outputvol", "Output Volume", 'f', -60.0f, 20.0f, 0.01f, 1.0f, 0.0f },
    { "detunecents", "Detune", 'i', -1200.0f, 1200.0f, 1.0f, 1.0f, 0.0f },
    { "reversesamplers", "Reverse", 'c', 0.0f, 4.0f, 1.0f, 1.0f, 0.0f },
    { "reversesamplelength", "Reverse Length", 'f', 0.0f, 10.0f, 0.001f, 0.3f, 1.0f },
    { "reversesamplelengthbpm", "Reverse Length Synced", 'f', 0.0625f, 32.0f, 0.0f, 1.0f, 0.25f },
    { "midichannel", "Midi Channel", 'i', 0.0f, 16.0f, 1.0f, 1.0f, 0.0f },
    { "pitchbendrange", "Pitch Bend Range", 'i', 0.0f, 12.0f, 1.0f, 1.0f, 2.0f },
    { "sampleoffset", "Sample Start", 'f', 0.0f, 3.0f, 0.01f, 1.0f, 0.0f },
    { "forwardcompressamount", "Voice Compression Forward", 'f', 0.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "reversecompressamount", "Voice Compression Reverse", 'f', 0.0f, 1.0f, 0.01f, 1.0f, 0.25f },
    { "loop", "Loop Tails", 'c', 0.0f, 2.0f, 1.0f, 1.0f, 0.0f },
};

// getDefaultValue is normalised, so it is mapped back through the range; attack's default 0
// becomes 0.002.
float plainDefault (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }

class HostParametersTest : public ::testing::Test
{
protected:
    ParameterTestProcessor processor;

    juce::RangedAudioParameter& param (const char* id) { return processor.parameter (id); }

    void setPlain (const char* id, float value)
    {
        auto& p = param (id);
        // -61 on outputvol reads back as -60, and 0.556 on velsens as 0.56.
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};
}

TEST_F (HostParametersTest, TableInHostOrder)
{
    const auto& all = processor.getParameters();
    // Sizes must match before indexing, so every row below exists.
    ASSERT_EQ (all.size(), static_cast<int> (std::size (expectedParameters)));

    for (int i = 0; i < all.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (p->isAutomatable());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // A fresh processor holds every parameter at its default.
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
        EXPECT_NEAR (plainDefault (*p), row.defaultValue, 1e-6f);

        switch (row.kind)
        {
            case 'f':
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                // 0.0625 singles out Reverse Length Synced, the only row with that start.
                if (row.start != 0.0625f) // the synced length maps through functions of its own
                {
                    EXPECT_FLOAT_EQ (range.interval, row.interval);
                    EXPECT_FLOAT_EQ (range.skew, row.skew);
                    EXPECT_FALSE (range.symmetricSkew);
                }
                break;
            case 'i': EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr); break;
            case 'c': EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
            default: FAIL();
        }
    }
}

TEST_F (HostParametersTest, ChoiceTexts)
{
    auto* reverse = dynamic_cast<juce::AudioParameterChoice*> (&param ("reversesamplers"));
    auto* loop = dynamic_cast<juce::AudioParameterChoice*> (&param ("loop"));
    ASSERT_NE (reverse, nullptr);
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (reverse->choices, juce::StringArray ({ "off", "time", "note", "dotted", "triplet" }));
    EXPECT_EQ (loop->choices, juce::StringArray ({ "loop tails off", "loop tails on", "loop tails ping-pong" }));
    // 0.5 on a three-choice range of 0 to 2 is index 1, the middle text.
    EXPECT_EQ (param ("loop").getText (0.5f, 0), "loop tails on");
}

TEST_F (HostParametersTest, AttackDefaultSitsAtRangeStart)
{
    auto& attack = param ("attack");
    // Attack's default equals its range start, so its normalised default is exactly 0.
    EXPECT_FLOAT_EQ (attack.getDefaultValue(), 0.0f);
    EXPECT_FLOAT_EQ (attack.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (attack.convertFrom0to1 (attack.getValue()), 0.002f);
}

TEST_F (HostParametersTest, OwnTextsAndSnapping)
{
    // Floats show as many decimals as their interval has, seven when continuous.
    EXPECT_EQ (param ("velsens").getText (param ("velsens").convertTo0to1 (0.5f), 0), "0.50");
    // Decay has interval 0, so 0.4 gets seven decimals.
    EXPECT_EQ (param ("decay").getText (param ("decay").getDefaultValue(), 0), "0.4000000");
    // An int parameter: -7 shows with no decimals.
    EXPECT_EQ (param ("detunecents").getText (param ("detunecents").convertTo0to1 (-7.0f), 0), "-7");

    setPlain ("outputvol", -61.0f);
    EXPECT_FLOAT_EQ (param ("outputvol").convertFrom0to1 (param ("outputvol").getValue()), -60.0f);
    setPlain ("velsens", 0.556f);
    EXPECT_NEAR (param ("velsens").convertFrom0to1 (param ("velsens").getValue()), 0.56f, 1e-6f);
}

TEST (ReverseLengthMapping, PowersOfTwoBothWays)
{
    struct Case { float normalised, value; };
    // Each eighth of the normalised range is one power of two from 2^-4 at 0 up to 2^4 at 1; for
    // example, 0.875 gives 2^3 = 8.
    const Case cases[] = { { 0.0f, 0.0625f }, { 0.25f, 0.25f }, { 0.5f, 1.0f }, { 0.875f, 8.0f }, { 1.0f, 16.0f } };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (HostParameters::reverseLengthFrom0to1 (0, 32, c.normalised), c.value);
        EXPECT_FLOAT_EQ (HostParameters::reverseLengthTo0to1 (0, 32, c.value), c.normalised);
    }

    // Exponents round half to even; nothing finite comes from zero, negatives or NaN.
    EXPECT_EQ (HostParameters::reverseLengthExponent (3.0f), 2);
    EXPECT_EQ (HostParameters::reverseLengthExponent (std::sqrt (2.0f)), 0); // log2 = 0.5
    // log2 is exactly 1.5 here and rounds to the even 2.
    EXPECT_EQ (HostParameters::reverseLengthExponent (std::pow (2.0f, 1.5f)), 2);
    EXPECT_EQ (HostParameters::reverseLengthExponent (0.0f), 0);
    EXPECT_EQ (HostParameters::reverseLengthExponent (-2.0f), 0);
    EXPECT_EQ (HostParameters::reverseLengthExponent (std::nanf ("")), 0);
    // 32 lies above the top value 16 yet maps to 1, so values past the top clamp to the end.
    EXPECT_FLOAT_EQ (HostParameters::reverseLengthTo0to1 (0, 32, 32.0f), 1.0f);
}

TEST_F (HostParametersTest, SyncedLengthSnapsThroughTheParameter)
{
    auto& bpm = param ("reversesamplelengthbpm");
    EXPECT_FLOAT_EQ (bpm.getDefaultValue(), 0.25f);
    // 0.3 gives exponent -4 + 8 × 0.3 = -1.6, which rounds to -2, hence 0.25.
    EXPECT_FLOAT_EQ (bpm.convertFrom0to1 (0.3f), 0.25f);

    struct Case { float written, expected; };
    // 0 reads back as 1 because reverseLengthExponent gives 0 for zero. 32 clamps to 16, 3 rounds
    // to 4, and 0.01 rises to the lowest step, 0.0625.
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 3.0f, 4.0f }, Case { 32.0f, 16.0f }, Case { 0.01f, 0.0625f } })
    {
        setPlain ("reversesamplelengthbpm", c.written);
        EXPECT_FLOAT_EQ (bpm.convertFrom0to1 (bpm.getValue()), c.expected) << c.written;
    }
}

TEST_F (HostParametersTest, SyncedLengthTextFollowsReverseType)
{
    auto& bpm = param ("reversesamplelengthbpm");
    struct Case { float reverseType; float value; const char* text; };
    const Case cases[] = {
        { 0, 0.25f, "1/4" }, { 4, 0.25f, "1/4t" }, { 3, 0.25f, "1/4." }, { 1, 16.0f, "16" },
        { 2, 0.0625f, "1/16" }, { 3, 2.0f, "2." },
    };

    for (const auto& c : cases)
    {
        // reversesamplers is a choice, so its index is written as a plain value.
        setPlain ("reversesamplers", c.reverseType);
        EXPECT_EQ (bpm.getText (bpm.convertTo0to1 (c.value), 0), c.text);
    }
}

TEST_F (HostParametersTest, SyncedLengthReadsItsOwnTextsBack)
{
    auto& bpm = param ("reversesamplelengthbpm");

    for (int type = 0; type <= 4; ++type)
    {
        setPlain ("reversesamplers", static_cast<float> (type));
        // Steps of one eighth hit the power-of-two points exactly, so each text must parse back to
        // the same normalised value.
        for (int step = 0; step <= 8; ++step)
        {
            const float normalised = static_cast<float> (step) / 8.0f;
            const auto text = bpm.getText (normalised, 0);
            EXPECT_FLOAT_EQ (bpm.getValueForText (text), normalised) << text;
        }
    }

    // Parsing trims spaces, takes plain decimals, and turns "1/0" into 1 rather than failing.
    EXPECT_FLOAT_EQ (bpm.convertFrom0to1 (bpm.getValueForText (" 1/8 ")), 0.125f);
    EXPECT_FLOAT_EQ (bpm.convertFrom0to1 (bpm.getValueForText ("0.5")), 0.5f);
    EXPECT_FLOAT_EQ (bpm.convertFrom0to1 (bpm.getValueForText ("1/0")), 1.0f);
}

TEST_F (HostParametersTest, StateChildrenRunInParameterIdOrder)
{
    juce::StringArray ids;
    for (const auto& child : processor.parameters.state)
        ids.add (child["id"].toString());

    juce::StringArray sorted (ids);
    // sort(false) is case-sensitive, matching plain ordering by ID.
    sorted.sort (false);
    EXPECT_EQ (ids.size(), 21);
    EXPECT_EQ (ids, sorted);
    EXPECT_EQ (ids[0], "attack");
    // The state's children are alphabetical rather than in the table's host order.
    EXPECT_EQ (ids[20], "velsens");
}
