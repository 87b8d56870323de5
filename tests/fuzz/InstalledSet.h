#pragma once

#include "fixtures/Fixtures.h"

namespace tolvani::fuzz
{
// Name ("relativepath") of the small set installInstalledSet writes.
constexpr const char* installedSetName = "Fuzz Set.tolv";

// Writes a small set (a sampler layer on a FLAC monolith, an own-file point, a multi point and a
// basic-synth point) into the folder.
inline void writeInstalledSet (const juce::File& folder)
{
    using namespace tolvani::fixtures;
    constexpr double rate = 44100.0;

    auto notes = layer ("notes");
    notes.add (sampler (60, 100, sine (261.6, 0.5f, 4000, rate)).loop (0.02, 0.08, 0.01));
    notes.add (ownFileSampler (72, 100, sine (523.3, 0.5f, 3000, rate)));
    notes.add (multi (48, 80, { sampler (48, 80, sine (130.8, 0.4f, 3000, rate)), basicSynth (48, 80, 1) }));

    auto hammers = layer ("hammers", "Note Off", 0.5);
    hammers.add (sampler (60, 64, noise (800, 0.2f, 7)));

    auto set = sampleSet ("Fuzz Set");
    set.rate (rate);
    set.add (std::move (notes));
    set.add (std::move (hammers));
    writeSampleSet (set, folder);
}
} // namespace tolvani::fuzz
