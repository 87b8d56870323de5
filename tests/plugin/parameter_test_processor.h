#pragma once

#include "plugin/HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A bare processor that holds the plug-in's parameter layout, for tests of parameters and
// bindings without the engine.
class ParameterTestProcessor : public juce::AudioProcessor
{
public:
    ParameterTestProcessor()
        : parameters (*this, nullptr, "piano",
                      HostParameters::createLayout ([this]
                                                    {
                                                        const auto* type = parameters.getRawParameterValue ("reversesamplers");
                                                        return type != nullptr ? juce::roundToInt (type->load()) : 0;
                                                    }))
    {
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *parameters.getParameter (id); }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};
