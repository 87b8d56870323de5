#pragma once

#include "common/StubProcessor.h"

#include "plugin/HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A bare processor that holds the plug-in's parameter layout, for tests of parameters and
// bindings without the engine.
class ParameterTestProcessor : public StubProcessor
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

    juce::AudioProcessorValueTreeState parameters;
};
