#pragma once

#include "common/SignalAnalysis.h"

// A rig for processor tests: private application-data folders, installed fixture sample sets,
// default settings, and rendering with pitch analysis.
#include "common/MessagePump.h"
#include "fixtures/Fixtures.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace processor_rig
{
using namespace tolvani::fixtures;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

inline double pitchOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// A one-layer "notes" set of sine points: each (root note, sounding note) pair is a point at the
// root note holding a sine at the sounding note's pitch.
inline SampleSetPlan sineSet (const juce::String& name, std::initializer_list<std::pair<int, int>> points)
{
    auto notes = layer ("notes");
    for (const auto& [root, sounding] : points)
        notes.add (sampler (root, 100, sine (pitchOf (sounding), 0.5f, 2 * 44100, sampleRate)));

    auto set = sampleSet (name);
    set.rate (sampleRate);
    set.add (std::move (notes));
    return set;
}

// A processor test: application data in a fresh folder, no default settings, no processor left
// over (so the shared configuration lists the sets again).
class ProcessorTest : public ::testing::Test
{
protected:
    TempFolder root { "tolvani-processor" };
    juce::File samples = root.getChildFile ("samples");

    void SetUp() override
    {
        Resources::setApplicationDataLocationsForTesting (root.getChildFile ("user"), root.getChildFile ("common"));
    }

    void TearDown() override
    {
        pumpMessages (10);
        Resources::setApplicationDataLocationsForTesting ({}, {});
    }

    // Writes the sets into the sample folder and makes it the folder that the next shared
    // configuration lists.
    void installSets (std::initializer_list<SampleSetPlan> sets)
    {
        samples.createDirectory();
        for (const auto& plan : sets)
            writeSampleSet (plan, samples);
        useSampleFolder (samples);
    }

    void installStandardSets()
    {
        installSets ({ sineSet ("B Sine", { { 60, 67 } }),
                       sineSet ("A Sine", { { 60, 60 }, { 48, 55 } }),
                       sineSet ("C Sine", { { 60, 72 } }) });
    }

    // No usable set: the folder holds only a description that does not parse.
    void installNoSets()
    {
        samples.createDirectory();
        writeTextFile (samples, "Broken.tolv", "<not xml");
        useSampleFolder (samples);
    }

    static void useSampleFolder (const juce::File& folder)
    {
        auto config = Resources::getConfigFile();
        config->setValue ("samplepath", folder.getFullPathName());
        config->save();
    }

    static void setDefaultSettings (const juce::String& xmlText)
    {
        auto config = Resources::getConfigFile();
        config->setValue ("defaultSettings", xmlText);
        config->save();
    }

    static juce::String loadedMapping (OrvelloAudioProcessor& p)
    {
        return p.synth.preset.settingsTree["loadedmapping"].toString();
    }

    // Runs the message loop until the start-up load has come and the loader has finished.
    static bool waitForLoadedSet (OrvelloAudioProcessor& p, int timeoutMs = 10000)
    {
        return pumpMessagesUntil ([&p] { return p.synth.getMappingTree().isValid() && p.synth.getLoadProgress() >= 1.0f; },
                                  timeoutMs);
    }

    static float plain (OrvelloAudioProcessor& p, const juce::String& id)
    {
        auto* parameter = p.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    static void setPlain (OrvelloAudioProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    static juce::MemoryBlock save (OrvelloAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (OrvelloAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
};

// Renders seconds of audio with one note held from the start.
inline juce::AudioBuffer<float> renderNote (OrvelloAudioProcessor& p, int note, double seconds)
{
    p.prepareToPlay (sampleRate, blockSize);
    const int total = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int position = 0; position < total; position += blockSize)
    {
        const int length = juce::jmin (blockSize, total - position);
        block.setSize (2, length, false, false, true);
        juce::MidiBuffer midi;
        if (position == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
        p.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, position, block, c, 0, length);
    }

    juce::AudioBuffer<float> quiet (2, blockSize);
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    p.processBlock (quiet, off);
    return out;
}

inline double zeroCrossingFrequency (const juce::AudioBuffer<float>& audio, int start)
{
    return tolvani::analysis::zeroCrossingFrequency (audio, sampleRate, start);
}

inline float peak (const juce::AudioBuffer<float>& audio)
{
    return audio.getMagnitude (0, audio.getNumSamples());
}
}
