/*
 * Turns a slider into a click-to-cycle switch. mouseDown asks nextState for the following value
 * and sets it with a synchronous notification, so the bound parameter sees the change before the
 * click returns; drag, release and double click do nothing. paint reads the value back and draws a
 * filled box with one icon for that state.
 */
#include "PianoToggleButton.h"

PianoToggleButton::PianoToggleButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setPopupDisplayEnabled (true, true, getParentComponent(), 2000);
}

int PianoToggleButton::nextState (const juce::ModifierKeys& mods) const
{
    if (mods.isRightButtonDown())
        return 0;

    // The state count comes from the slider range, so a range of 0 to 4 gives 5 states; jmax keeps
    // it at least 1, so the modulo never divides by zero.
    const int numStates = juce::jmax (1, (int) (getMaximum() - getMinimum()) + 1);
    const int state = (int) getValue();
    // Wraps forward: with 5 states, state 4 gives (5 % 5 + 5) % 5 = 0. Adding numStates keeps the
    // result within 0 to numStates - 1 even for a negative value.
    return ((state + 1) % numStates + numStates) % numStates;
}

void PianoToggleButton::mouseDown (const juce::MouseEvent& e)
{
    setValue (nextState (e.mods), juce::sendNotificationSync);
    juce::Slider::mouseEnter (e);
}

void PianoToggleButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int state = (int) getValue();

    auto& lf = getLookAndFeel();
    const auto tick = lf.findColour (juce::ToggleButton::tickColourId);
    const auto tickDisabled = lf.findColour (juce::ToggleButton::tickDisabledColourId);
    // State 0 paints the box in the tick colour and its icon in the disabled colour; every other
    // state swaps them.
    const auto box = state == 0 ? tick : tickDisabled;
    const auto icon = state == 0 ? tickDisabled : tick;

    g.setColour (box);
    g.fillRect (1, 1, w - 2, h - 1);
    g.setColour (icon);

    const auto centredEllipse = [&g, w, h] (float d, float e)
    {
        g.fillEllipse (((float) w - d) * 0.5f, ((float) h - e) * 0.5f, d, e);
    };

    switch (state)
    {
        case 0:
            g.drawRect (1, 1, w - 2, h - 2, 1);
            centredEllipse ((float) w * 0.5f, (float) h * 0.5f);
            break;

        case 1:
            centredEllipse ((float) w * 0.5f, (float) h * 0.5f);
            break;

        case 2:
        {
            const int a = (int) ((float) w * 0.5f);
            const int b = (int) ((float) h * 0.5f);
            g.fillRect ((w - a) / 2, (h - b) / 2, a, b);
            break;
        }

        // A ring: a disc of w / 1.8 with a quarter-size disc in the box colour drawn over its
        // centre.
        case 3:
            centredEllipse ((float) w / 1.8f, (float) h / 1.8f);
            g.setColour (box);
            centredEllipse ((float) w * 0.25f, (float) h * 0.25f);
            break;

        case 4:
        {
            const int cx = w / 2, cy = h / 2, dx = w / 3, dy = h / 3;
            juce::Path triangle;
            triangle.addTriangle ((float) cx, (float) (cy - dy), (float) (cx + dx), (float) (cy + dy),
                                  (float) (cx - dx), (float) (cy + dy));
            g.fillPath (triangle);
            break;
        }

        default:
            break;
    }
}
