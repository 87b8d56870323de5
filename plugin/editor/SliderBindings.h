#pragma once

#include "SettingRanges.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <memory>
#include <vector>

// A panel's sliders bound to their host parameters, one attachment each. Each bound slider takes
// its parameter's ID as its component ID. The attachments go with this object, so a panel
// declares it after the sliders it binds.
class SliderBindings
{
public:
    struct Binding
    {
        const SettingRange& range;
        juce::Slider& slider;
    };

    void bind (juce::AudioProcessorValueTreeState& parameters, std::initializer_list<Binding> bindings)
    {
        for (const auto& b : bindings)
        {
            b.slider.setComponentID (b.range.parameterID);
            attachments.push_back (std::make_unique<Attachment> (parameters, b.range.parameterID, b.slider));
        }
    }

private:
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::vector<std::unique_ptr<Attachment>> attachments;
};
