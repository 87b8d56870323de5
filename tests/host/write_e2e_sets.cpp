// Writes the sample sets that the end-to-end tests install: two one-layer sets of sine points
// whose pitches tell which set and which point sounds.
//   "A Sine": point at note 60 holding the pitch of note 60, point at note 48 holding note 55
//   "B Sine": point at note 60 holding the pitch of note 67
#include "fixtures/Fixtures.h"

#include <cmath>
#include <exception>
#include <iostream>

namespace
{
using namespace tolvani::fixtures;

constexpr double sampleRate = 44100.0;
constexpr int lengthFrames = 3 * 44100;

double pitchOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

PointPlan sinePoint (int rootNote, int soundingNote)
{
    return sampler (rootNote, 100, sine (pitchOf (soundingNote), 0.5f, lengthFrames, sampleRate));
}

SampleSetPlan sineSet (const juce::String& name, std::vector<PointPlan> points)
{
    auto notes = layer ("notes");
    for (auto& p : points)
        notes.add (std::move (p));

    auto set = sampleSet (name);
    set.rate (sampleRate);
    set.add (std::move (notes));
    return set;
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tolvani_write_e2e_sets <folder>\n";
        return 2;
    }

    try
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
        std::cout << writeSampleSet (sineSet ("A Sine", { sinePoint (60, 60), sinePoint (48, 55) }), folder)
                         .description.getFullPathName() << "\n";
        std::cout << writeSampleSet (sineSet ("B Sine", { sinePoint (60, 67) }), folder)
                         .description.getFullPathName() << std::endl;
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tolvani_write_e2e_sets: " << e.what() << "\n";
        return 1;
    }
}
