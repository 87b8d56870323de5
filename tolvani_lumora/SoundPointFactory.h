#pragma once

#include "SoundPoint.h"

/** Makes the kind of sound point that a point tree's "type" names. */
class SoundPointFactory
{
public:
    /** "sampler", "basic-synth" or "multi" (exact text); any other type makes a basic-synth
        point. Never returns an empty pointer; does not add the point to the layer's list. */
    static juce::ReferenceCountedObjectPtr<SoundPoint> MakeSoundPoint (SoundLayer* layer, juce::ValueTree tree);
};
