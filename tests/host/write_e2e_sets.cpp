// Writes the sample sets that the end-to-end tests install: two one-layer sets of sine points
// whose pitches tell which set and which point sounds.
//   "A Sine": point at note 60 holding the pitch of note 60, point at note 48 holding note 55
//   "B Sine": point at note 60 holding the pitch of note 67
// With "--long-sine" it writes only "Long Sine" instead: one point at note 60 holding a 2 kHz
// sine of 2^22 + 4096 frames at 96 kHz (43.7 s), mono 16-bit FLAC.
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

constexpr double longSineRate = 96000.0;
constexpr int longSineFrames = (1 << 22) + 4096;
constexpr double longSineFrequency = 2000.0;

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
    const bool longSine = argc == 3 && juce::String (argv[1]) == "--long-sine";

    if (argc != 2 && ! longSine)
    {
        std::cerr << "usage: tolvani_write_e2e_sets [--long-sine] <folder>\n";
        return 2;
    }

    try
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[argc - 1]));

        if (longSine)
        {
            auto notes = layer ("notes");
            notes.add (sampler (60, 100, sine (longSineFrequency, 0.5f, longSineFrames, longSineRate)));
            auto set = sampleSet ("Long Sine", AudioFileFormat::flac16);
            set.rate (longSineRate);
            set.add (std::move (notes));
            std::cout << writeSampleSet (set, folder).description.getFullPathName() << std::endl;
            return 0;
        }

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
