/*
 * A minimal juce::AudioProcessor for the tools: every override does nothing or returns a fixed
 * neutral value. An engine or parameters can belong to it with no audio processing, editor,
 * programs or saved state.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The smallest processor there is: something for an engine or parameters to belong to. */
class StubProcessor : public juce::AudioProcessor
{
public:
    /* The given name, "test" by default, is what getName returns. */
    explicit StubProcessor (juce::String processorName = "test") : name (std::move (processorName)) {}

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    /* The buffer is left as given, so the output is whatever input it held. The using-declaration
       keeps the double-precision overload visible, since the override would otherwise hide it. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    /* One unnamed program at index 0; program changes and renames are ignored. */
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
};
