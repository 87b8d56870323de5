#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "CachedSetting.h"
#include "EngineTypes.h"

/** Holds the loaded sample set's "preset" tree, the engine's "settings" tree and the cached
    settings that the engine reads on the audio thread.

    Each cached setting is limited to the range of the host parameter of the same name; values
    that are not finite read as the default. The trees keep whatever they were given.
*/
class Preset
{
public:
    Preset();

    juce::ValueTree presetTree;
    juce::ValueTree settingsTree;

    CachedSetting<NoteSearchMode> noteSearchMode;
    CachedSetting<int> toneShift;
    CachedSetting<bool> useGlobalADSR;
    CachedSetting<float> forwardCompressVoices;
    CachedSetting<float> reverseCompressVoices;
    CachedSetting<float> velSens;
    CachedSetting<float> outputVol;
    CachedSetting<int> detuneCents;
    CachedSetting<int> midiChannel;
    CachedSetting<int> pitchBendRange;
    CachedSetting<float> sampleOffset;
    CachedSetting<ReverseType> reverseSamplers;
    CachedSetting<float> reverseSampleLength;
    CachedSetting<float> reverseSampleLengthBpm;

    // The global envelope ("attack", "decay", "release" in seconds, "sustain" in decibels),
    // cached so that a note start need not read the tree by name on the audio thread.
    CachedSetting<float> attack;
    CachedSetting<float> decay;
    CachedSetting<float> sustain;
    CachedSetting<float> release;

private:
    JUCE_DECLARE_NON_COPYABLE (Preset)
};
