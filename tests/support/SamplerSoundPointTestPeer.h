#pragma once

#include "SamplerSoundPoint.h"

// Reads the values a sampler point keeps for its own loading, which no other class reads.
struct SamplerSoundPointTestPeer
{
    static juce::String path (const SamplerSoundPoint& p) { return p.path.get(); }
    static bool usingMonolith (const SamplerSoundPoint& p) { return p.usingMonolith.get(); }
    static int rootMidiVelocity (const SamplerSoundPoint& p) { return p.rootMidiVelocity.get(); }
    static double maxSampleLengthSeconds (const SamplerSoundPoint& p) { return p.maxSampleLengthSeconds.get(); }
    static int monolithStartSample (const SamplerSoundPoint& p) { return p.monolithStartSample.get(); }
    static int monolithEndSample (const SamplerSoundPoint& p) { return p.monolithEndSample.get(); }
    static int numKnownFormats (const SamplerSoundPoint& p) { return p.formatManager.getNumKnownFormats(); }
};
