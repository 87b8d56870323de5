#pragma once

#include "PianoSlider.h"
#include "PianoToggleButton.h"
#include "SliderBindings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class OrvelloAudioProcessor;

// The reverse column: the reverse-mode switch and, below it in one dashed frame, the length
// slider of the chosen mode (seconds for "time", beats for the tempo-synced modes, none for "off").
class ReverseSlider : public juce::Component
{
public:
    explicit ReverseSlider (OrvelloAudioProcessor& processor);
    ~ReverseSlider() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows, enables and gives a popup to the slider of the current mode; hides the other.
    void updateShownSlider();

    // Called after every mode change and every length change.
    std::function<void()> onChange;

private:
    OrvelloAudioProcessor& processor;
    PianoSlider timeSlider;
    PianoSlider syncedSlider;
    PianoToggleButton modeSwitch;
    SliderBindings bindings;

    void showSlider (PianoSlider& slider, bool shown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverseSlider)
};
