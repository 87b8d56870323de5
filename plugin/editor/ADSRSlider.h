#pragma once

#include "PianoSlider.h"

#include <optional>

// A compact horizontal bar changed by dragging the mouse up or down, with its value text written
// over the bar. A right click opens the type-in box as on any PianoSlider. A left-button press
// and its release are the start and end of a drag for the slider's listeners (its parameter
// attachment makes each drag one change gesture for the host) and for onDragStart and onDragEnd;
// the drag's values are sent between them.
class ADSRSlider : public PianoSlider
{
public:
    ADSRSlider();
    ~ADSRSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows the value text; its owner sets its font and colour properties.
    juce::Label& getValueLabel() noexcept { return valueLabel; }
    const juce::Label& getValueLabel() const noexcept { return valueLabel; }

private:
    juce::Label valueLabel;
    float dragStartValue = 0.0f;
    std::optional<juce::Slider::ScopedDragNotification> drag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRSlider)
};
