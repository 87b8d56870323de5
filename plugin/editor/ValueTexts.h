#pragma once

#include <juce_core/juce_core.h>

// The texts that the controls show for their values, and the readers of typed texts.
// Readers never fail: text without a readable number gives 0; integers saturate instead of
// overflowing. The receiving slider limits the result to its own range.

juce::String timeDisplay (float seconds);
float timeInput (juce::String text);

juce::String dbDisplay (float decibels);
float dbInput (juce::String text);

juce::String centDisplay (float cents);
float centInput (juce::String text);

juce::String semitoneDisplay (float semitones);
int semitoneInput (juce::String text);

juce::String percentDisplay (float fraction);
float percentInput (juce::String text);

juce::String midiChannelDisplay (float channel);
int midiChannelInput (juce::String text);
