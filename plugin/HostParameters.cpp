#include "HostParameters.h"

#include <cmath>

namespace HostParameters
{
namespace
{
    juce::ParameterID idOf (const char* id) { return juce::ParameterID { id, 1 }; }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                          float interval, float skew, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (idOf (id), name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue);
    }

    std::unique_ptr<juce::AudioParameterInt> makeInt (const char* id, const char* name, int minimum, int maximum,
                                                      int defaultValue)
    {
        return std::make_unique<juce::AudioParameterInt> (idOf (id), name, minimum, maximum, defaultValue);
    }

    std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                            const juce::StringArray& items)
    {
        return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, items, 0);
    }

    std::unique_ptr<juce::AudioParameterFloat> makeSyncedReverseLength (std::function<int()> currentReverseType)
    {
        const juce::NormalisableRange<float> range (0.0625f, 32.0f, reverseLengthFrom0to1, reverseLengthTo0to1,
                                                    reverseLengthSnap);
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction ([currentReverseType] (float value, int)
                                                            {
                                                                const int type = currentReverseType ? currentReverseType() : 0;
                                                                return reverseLengthText (value, type);
                                                            })
                              .withValueFromStringFunction (reverseLengthFromText);
        return std::make_unique<juce::AudioParameterFloat> (idOf ("reversesamplelengthbpm"), "Reverse Length Synced",
                                                            range, 0.25f, attributes);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout (std::function<int()> currentReverseType)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloat ("attack", "Attack", 0.002f, 5.0f, 0.0f, 0.3f, 0.0f),
                makeFloat ("decay", "Decay", 0.002f, 5.0f, 0.0f, 0.3f, 0.4f),
                makeFloat ("sustain", "Sustain", -60.0f, 0.0f, 0.0f, 2.5f, 0.0f),
                makeFloat ("release", "Release", 0.001f, 10.0f, 0.0f, 0.15f, 0.1f),
                makeFloat ("velsens", "Velocity Sensitivity", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f),
                makeInt ("toneshift", "Tone Shift", -24, 24, 0),
                makeFloat ("hammervol", "Hammer Volume", -60.0f, 20.0f, 0.0f, 2.0f, 0.0f),
                makeFloat ("pedalvol", "Pedal Volume", -60.0f, 20.0f, 0.0f, 2.0f, 0.0f),
                makeFloat ("noisevol", "Noise Volume", -60.0f, 20.0f, 0.0f, 2.0f, 0.0f),
                makeFloat ("notevol", "Note Volume", -60.0f, 20.0f, 0.0f, 2.0f, 0.0f),
                makeFloat ("outputvol", "Output Volume", -60.0f, 20.0f, 0.01f, 1.0f, 0.0f),
                makeInt ("detunecents", "Detune", -1200, 1200, 0),
                makeChoice ("reversesamplers", "Reverse", { "off", "time", "note", "dotted", "triplet" }),
                makeFloat ("reversesamplelength", "Reverse Length", 0.0f, 10.0f, 0.001f, 0.3f, 1.0f),
                makeSyncedReverseLength (std::move (currentReverseType)),
                makeInt ("midichannel", "Midi Channel", 0, 16, 0),
                makeInt ("pitchbendrange", "Pitch Bend Range", 0, 12, 2),
                makeFloat ("sampleoffset", "Sample Start", 0.0f, 3.0f, 0.01f, 1.0f, 0.0f),
                makeFloat ("forwardcompressamount", "Voice Compression Forward", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f),
                makeFloat ("reversecompressamount", "Voice Compression Reverse", 0.0f, 1.0f, 0.01f, 1.0f, 0.25f),
                makeChoice ("loop", "Loop Tails", { "loop tails off", "loop tails on", "loop tails ping-pong" }));
    return layout;
}

int reverseLengthExponent (float value)
{
    const float exponent = std::log (value) / std::log (2.0f);
    if (! std::isfinite (exponent))
        return 0;

    // The default rounding mode sends halves to the even neighbour.
    return static_cast<int> (std::nearbyint (exponent));
}

float reverseLengthFrom0to1 (float, float, float normalised)
{
    return std::pow (2.0f, 8.0f * normalised - 4.0f);
}

float reverseLengthTo0to1 (float, float, float value)
{
    // The framework clamps to 0..1 as well; clamping here keeps its range check quiet.
    return juce::jlimit (0.0f, 1.0f, static_cast<float> (reverseLengthExponent (value) + 4) / 8.0f);
}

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

    auto text = value < 1.0f ? "1/" + juce::String (static_cast<int> (1.0f / value))
                             : juce::String (static_cast<int> (value));

    if (reverseType == 3)
        text << ".";
    else if (reverseType == 4)
        text << "t";

    return text;
}

float reverseLengthFromText (const juce::String& text)
{
    auto body = text.trim();
    if (body.endsWithIgnoreCase ("t") || body.endsWith ("."))
        body = body.dropLastCharacters (1).trimEnd();

    const int slash = body.indexOfChar ('/');
    if (slash < 0)
        return body.getFloatValue();

    const float numerator = body.substring (0, slash).trim().getFloatValue();
    const float denominator = body.substring (slash + 1).trim().getFloatValue();
    return denominator > 0.0f ? numerator / denominator : 0.0f;
}
}
