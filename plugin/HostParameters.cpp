/*
 * Builds the host parameter layout from SettingRanges entries and supplies the power-of-two
 * mapping, snapping and text conversion of the synced reverse length. Each parameter takes its ID
 * and bounds from its range, and the order of the add call in createLayout is the order the host
 * sees. The synced length is shown with a suffix that depends on the reverse type, read through a
 * callback each time the text is made. Its three range functions all pass through
 * reverseLengthExponent, so every value is treated as its nearest power of two.
 */
#include "HostParameters.h"

#include "SettingRanges.h"

#include <cmath>

namespace HostParameters
{
namespace
{
    // Every parameter gets version hint 1 in its ID.
    juce::ParameterID idOf (const char* id) { return juce::ParameterID { id, 1 }; }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const SettingRange& r, const char* name, float interval,
                                                          float skew, float defaultValue)
    {
        // An interval of 0 makes the range continuous; a skew below 1 gives more of the normalised
        // range to small values, above 1 to large ones.
        const juce::NormalisableRange<float> range ((float) r.minimum, (float) r.maximum, interval, skew);
        return std::make_unique<juce::AudioParameterFloat> (idOf (r.parameterID), name, range, defaultValue);
    }

    std::unique_ptr<juce::AudioParameterInt> makeInt (const SettingRange& r, const char* name, int defaultValue)
    {
        return std::make_unique<juce::AudioParameterInt> (idOf (r.parameterID), name, (int) r.minimum,
                                                          (int) r.maximum, defaultValue);
    }

    // The items are the range's whole numbers from 0 on.
    std::unique_ptr<juce::AudioParameterChoice> makeChoice (const SettingRange& r, const char* name,
                                                            const juce::StringArray& items)
    {
        // Debug check only: the items must cover exactly the indices 0 to maximum. The default is
        // always the first item.
        jassert (r.minimum == 0.0 && (int) r.maximum == items.size() - 1);
        return std::make_unique<juce::AudioParameterChoice> (idOf (r.parameterID), name, items, 0);
    }

    std::unique_ptr<juce::AudioParameterFloat> makeSyncedReverseLength (std::function<int()> currentReverseType)
    {
        const auto& r = SettingRanges::reverseSampleLengthBpm;
        // The range's start and end are passed on to the three functions but not used by them, so
        // the mapping is fixed to 1/16..16 whatever the range holds.
        const juce::NormalisableRange<float> range ((float) r.minimum, (float) r.maximum, reverseLengthFrom0to1,
                                                    reverseLengthTo0to1, reverseLengthSnap);
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction ([currentReverseType] (float value, int)
                                                            {
                                                                // With no callback the type is 0, so the text has no
                                                                // suffix.
                                                                const int type = currentReverseType ? currentReverseType() : 0;
                                                                return reverseLengthText (value, type);
                                                            })
                              .withValueFromStringFunction (reverseLengthFromText);
        // The default 0.25 is exponent -2, normalised (-2 + 4) / 8 = 0.25, shown as "1/4".
        return std::make_unique<juce::AudioParameterFloat> (idOf (r.parameterID), "Reverse Length Synced",
                                                            range, 0.25f, attributes);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout (std::function<int()> currentReverseType)
{
    namespace R = SettingRanges;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Volume parameters default to 0, which applyLayerVolume in the processor treats as 0 dB.
    layout.add (makeFloat (R::attack, "Attack", 0.0f, 0.3f, 0.0f),
                makeFloat (R::decay, "Decay", 0.0f, 0.3f, 0.4f),
                makeFloat (R::sustain, "Sustain", 0.0f, 2.5f, 0.0f),
                makeFloat (R::release, "Release", 0.0f, 0.15f, 0.1f),
                makeFloat (R::velSens, "Velocity Sensitivity", 0.01f, 1.0f, 1.0f),
                makeInt (R::toneShift, "Tone Shift", 0),
                makeFloat (R::hammerVol, "Hammer Volume", 0.0f, 2.0f, 0.0f),
                makeFloat (R::pedalVol, "Pedal Volume", 0.0f, 2.0f, 0.0f),
                makeFloat (R::noiseVol, "Noise Volume", 0.0f, 2.0f, 0.0f),
                makeFloat (R::noteVol, "Note Volume", 0.0f, 2.0f, 0.0f),
                makeFloat (R::outputVol, "Output Volume", 0.01f, 1.0f, 0.0f),
                makeInt (R::detuneCents, "Detune", 0),
                makeChoice (R::reverseSamplers, "Reverse", { "off", "time", "note", "dotted", "triplet" }),
                makeFloat (R::reverseSampleLength, "Reverse Length", 0.001f, 0.3f, 1.0f),
                makeSyncedReverseLength (std::move (currentReverseType)),
                makeInt (R::midiChannel, "Midi Channel", 0),
                makeInt (R::pitchBendRange, "Pitch Bend Range", 2),
                makeFloat (R::sampleOffset, "Sample Start", 0.01f, 1.0f, 0.0f),
                makeFloat (R::forwardCompressAmount, "Voice Compression Forward", 0.01f, 1.0f, 0.0f),
                makeFloat (R::reverseCompressAmount, "Voice Compression Reverse", 0.01f, 1.0f, 0.25f),
                makeChoice (R::loop, "Loop Tails", { "loop tails off", "loop tails on", "loop tails ping-pong" }));
    return layout;
}

// Zero gives -inf and a negative value gives NaN; both fall back to exponent 0, that is, the value
// 1. Example: 0.25 gives -2, and 3 gives about 1.585, which rounds to 2.
int reverseLengthExponent (float value)
{
    const float exponent = std::log (value) / std::log (2.0f);
    if (! std::isfinite (exponent))
        return 0;

    // The default rounding mode sends halves to the even neighbour.
    return static_cast<int> (std::nearbyint (exponent));
}

// Normalised 0 gives 2^-4 = 1/16, 0.5 gives 1, 1 gives 16; each step of 0.125 is one whole
// exponent.
float reverseLengthFrom0to1 (float, float, float normalised)
{
    return std::pow (2.0f, 8.0f * normalised - 4.0f);
}

// Example: 32 has exponent 5, (5 + 4) / 8 = 1.125, clamped to 1; 0.25 maps to 0.25.
float reverseLengthTo0to1 (float, float, float value)
{
    // The framework clamps to 0..1 as well; clamping here keeps its range check quiet.
    return juce::jlimit (0.0f, 1.0f, static_cast<float> (reverseLengthExponent (value) + 4) / 8.0f);
}

// Rounds to the nearest power of two without clamping it: 3 becomes 4 and 0 becomes 1.
float reverseLengthSnap (float, float, float value)
{
    return std::pow (2.0f, static_cast<float> (reverseLengthExponent (value)));
}

juce::String reverseLengthText (float value, int reverseType)
{
    // Values reach here from the parameter and are powers of two; anything else is shown
    // as its snapped value so the whole-number conversion stays defined.
    if (! (std::isfinite (value) && value >= 0.0625f && value <= 16.0f))
        value = juce::jlimit (0.0625f, 16.0f, reverseLengthSnap (0.0f, 0.0f, value));

    // 0.125 gives 1 / 0.125 = 8, so "1/8"; 4 gives "4". The int cast truncates, so an unsnapped
    // value in range is shown by its whole part.
    auto text = value < 1.0f ? "1/" + juce::String (static_cast<int> (1.0f / value))
                             : juce::String (static_cast<int> (value));

    // 3 and 4 are the "dotted" and "triplet" items of the Reverse choice; every other type has no
    // suffix.
    if (reverseType == 3)
        text << ".";
    else if (reverseType == 4)
        text << "t";

    return text;
}

float reverseLengthFromText (const juce::String& text)
{
    // Only one trailing suffix is dropped: "1/4t" and "1/4T" become "1/4", and "2." becomes "2".
    auto body = text.trim();
    if (body.endsWithIgnoreCase ("t") || body.endsWith ("."))
        body = body.dropLastCharacters (1).trimEnd();

    const int slash = body.indexOfChar ('/');
    // Without a slash the text is read as a plain number, so "0.5" gives 0.5.
    if (slash < 0)
        return body.getFloatValue();

    const float numerator = body.substring (0, slash).trim().getFloatValue();
    const float denominator = body.substring (slash + 1).trim().getFloatValue();
    // A zero or unreadable denominator gives 0. The range maps 0 to exponent 0, so such text sets
    // the length to 1.
    return denominator > 0.0f ? numerator / denominator : 0.0f;
}
}
