#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The plug-in's 21 host parameters, in host order, and the power-of-two mapping of the
// synced reverse length.
namespace HostParameters
{
    // Builds the parameters in host order. currentReverseType gives the value of
    // "reversesamplers" at the time a synced reverse length is shown as text.
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (std::function<int()> currentReverseType);

    // Synced reverse length: the powers of two from 1/16 to 16, 0.125 apart on the
    // normalised range. The range's start and end are ignored.
    int reverseLengthExponent (float value);
    float reverseLengthFrom0to1 (float start, float end, float normalised);
    float reverseLengthTo0to1 (float start, float end, float value);
    float reverseLengthSnap (float start, float end, float value);

    // "1/4", "1/4." (dotted), "1/4t" (triplet), "2", ...
    juce::String reverseLengthText (float value, int reverseType);
    // Reads the texts of reverseLengthText back; plain numbers are read as numbers.
    float reverseLengthFromText (const juce::String& text);
}
