/*
 * A vertical drag bar with its value written over it. A left press stores the start value and
 * opens a drag notification. Each move maps the vertical travel since the press onto a new value.
 * The release closes the notification before the base class sees the release. Right-button presses
 * go to PianoSlider unchanged. paint rewrites the overlaid label from the current value on every
 * repaint, and resized keeps that label inset from the bar's left edge.
 */
#include "ADSRSlider.h"

#include "StylingProperties.h"

#include <cmath>

ADSRSlider::ADSRSlider()
{
    valueLabel.setJustificationType (juce::Justification::centredLeft);
    setSliderStyle (juce::Slider::LinearBar);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setPopupDisplayEnabled (false, false, this, 2000);
    // The label ignores the mouse, so presses on the text reach the slider and start a drag.
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);
    getProperties().set (StylingProperties::outline, false);
    getProperties().set (StylingProperties::sliderColour, "ff638461");
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

ADSRSlider::~ADSRSlider() = default;

void ADSRSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        PianoSlider::mouseDown (e);
        return;
    }

    // The base slider's press handling (jump to the click, popups) stays out.
    dragStartValue = static_cast<float> (getValue());
    // Constructing the notification reports the drag's start to the listeners; it stays open until
    // mouseUp resets it.
    drag.emplace (*this);
}

void ADSRSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Travel is measured from the press point, not from the last move, so the value never drifts;
    // 2.5 px rounds to 2.
    auto dy = std::nearbyint (e.position.y - e.mouseDownPosition.y); // ties to even

    if (e.mods.isShiftDown())
        dy *= 0.25f;

    const auto start = static_cast<float> (valueToProportionOfLength (dragStartValue));
    // Moving up (negative dy) raises the value; with start 0.5, sensitivity 250 and dy -50, the
    // proportion becomes 0.5 + 0.2 = 0.7, clamped to 0..1.
    const auto proportion = juce::jlimit (0.0f, 1.0f, start - dy / static_cast<float> (getMouseDragSensitivity()));
    const auto value = static_cast<float> (proportionOfLengthToValue (proportion));
    // Sent at once, so the host hears the value inside the drag's gesture.
    setValue (value, juce::sendNotificationSync);
}

void ADSRSlider::mouseUp (const juce::MouseEvent& e)
{
    // Ends the drag for listeners before the base handles the release; after a right-click press
    // there is no open drag and this does nothing.
    drag.reset();
    PianoSlider::mouseUp (e);
}

void ADSRSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    const auto text = textFromValueFunction != nullptr ? textFromValueFunction (getValue())
                                                       : juce::String (getValue());
    valueLabel.setText (text, juce::dontSendNotification);
}

void ADSRSlider::resized()
{
    juce::Slider::resized();
    // A 5 px inset on the left; the width never goes below 0 on very narrow bars.
    valueLabel.setBounds (5, 0, juce::jmax (0, getWidth() - 5), getHeight());
}
