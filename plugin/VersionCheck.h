#pragma once

#include <juce_core/juce_core.h>

// Reading the update server's answer and comparing version texts.

// The member "version" of the answer's top-level JSON object, as text; empty when the answer is
// not a JSON object, has no "version" or nests arrays and objects more than 32 deep.
juce::String readAnnouncedVersion (const juce::String& answer);

// True when remote is newer than current. Both are split at "." (a "." between double quotes does
// not split); the first three parts are compared as integers, a missing part counting as 0 and a
// part without leading digits reading as 0.
bool isNewerVersion (const juce::String& remote, const juce::String& current);
