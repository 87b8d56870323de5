#pragma once

#include "PianoSlider.h"

// A compact horizontal bar changed by dragging the mouse up or down, with its value text written
// over the bar. A right click opens the type-in box as on any PianoSlider. A left-button press
// and its release run onDragStart and onDragEnd, and the drag's values are sent between them, so
// an owner can report each drag to the host as one change gesture.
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
    juce::Label valueLabel;

private:
    float dragStartValue = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRSlider)
};
