/*
 * Draws the panel's controls flat and square in the two design colours, reading flags such as
 * dark, centred, outline, bar colour and right border from each component's own property set. Bar
 * sliders are the main work: a plain bar fills from its start to the slider position, while a
 * centred bar grows out of the middle in proportion to value over maximum. Text editors, the value
 * bubble and the call-out box get plain fills and 1-pixel frames with no rounding, arrows or
 * borders.
 */
#include "PianoLookAndFeel.h"

#include "StylingProperties.h"
#include "ValueTextEditor.h"

#include <cmath>

using StylingProperties::readBool;

namespace
{
// A 1-pixel frame inside the rectangle.
void frame (juce::Graphics& g, float x, float y, float width, float height)
{
    g.drawRect (juce::Rectangle<float> (x, y, width, height), 1.0f);
}

// Draws a bar out from the centre line whose length is half the width or height times ratio, so
// ratios of -1 and 1 reach the edges. Horizontally, width 100 and ratio 0.5 give d = 25 and a
// 25-pixel bar right of centre; ratio -0.5 gives d = -25 and a 26-pixel bar ending at the centre.
// When d lies between -1 and 1, only a 1-pixel centre line is drawn.
void drawCentredBar (juce::Graphics& g, int x, int y, int width, int height, bool vertical, double ratio)
{
    // A range ending at 0 gives no finite ratio: no bar then.
    if (! std::isfinite (ratio))
        return;

    if (! vertical)
    {
        const auto d = width * 0.5 * ratio;
        const auto cx = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
        const auto centre = static_cast<int> (cx);

        if (d > 1.0)
            g.fillRect (centre, 1, static_cast<int> (d), height - 1);
        else if (d < -1.0)
            g.fillRect (static_cast<int> (centre + d), 1, 1 - static_cast<int> (d), height - 1);
        else
            g.fillRect (centre, 1, 1, height - 1);
        return;
    }

    // Negated because screen y grows downward, so a positive ratio grows upward: height 260 and
    // ratio 0.5 give d = -65, a bar starting 66 pixels above centre and 64 tall; ratio -0.5 gives
    // d = 65, a 66-pixel bar down from centre; exactly 0 gives a 1-pixel line.
    const auto d = -height * 0.5 * ratio;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;

    if (d > 0.0)
        g.fillRect (1, static_cast<int> (cy), width - 1, static_cast<int> (d + 1.0));
    else if (d < 0.0)
        g.fillRect (1, static_cast<int> (cy + d - 1.0), width - 1, static_cast<int> (-1.0 - d));
    else
        g.fillRect (juce::Rectangle<float> (1.0f, cy, static_cast<float> (width - 1), 1.0f));
}
} // namespace

PianoLookAndFeel::PianoLookAndFeel()
{
    // A minimum horizontal scale of 1 stops fitted text from being squeezed narrower to fit; this
    // is a global font setting, not one held by this look-and-feel.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);

    setColour (juce::BubbleComponent::outlineColourId, lightColour);
    setColour (juce::BubbleComponent::backgroundColourId, darkColour);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    // Text buttons invert when on: light with dark text when off, dark with light text when on.
    setColour (juce::TextButton::buttonColourId, lightColour);
    setColour (juce::TextButton::buttonOnColourId, darkColour);
    setColour (juce::TextButton::textColourOffId, darkColour);
    setColour (juce::TextButton::textColourOnId, lightColour);
    setColour (juce::TextEditor::textColourId, lightColour);
    setColour (juce::CaretComponent::caretColourId, lightColour);
    setColour (juce::ToggleButton::tickDisabledColourId, lightColour);
    setColour (juce::ToggleButton::tickColourId, darkColour);
}

void PianoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool, bool)
{
    // Keyboard focus is switched off for each button as it is painted.
    button.setWantsKeyboardFocus (false);

    // Highlight and press states are ignored, so the button is one flat fill.
    g.setColour (backgroundColour);
    g.fillRect (0, 0, button.getWidth(), button.getHeight());

    // The 1-pixel dark line on the right edge separates a light button from a light neighbour; on
    // a dark fill it would not show, so it is only drawn on light.
    if (readBool (button.getProperties(), StylingProperties::borderRight) && backgroundColour == lightColour)
    {
        g.setColour (darkColour);
        g.fillRect (button.getWidth() - 1, 0, 1, button.getHeight());
    }
}

juce::Font PianoLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // Passes the button's own properties to the base class's getFont, so each button's styling
    // properties pick its font.
    return getFont (&button.getProperties());
}

void PianoLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // Inverted: an editor flagged dark gets the light fill, any other gets the dark fill.
    g.fillAll (readBool (editor.getProperties(), StylingProperties::isDark) ? lightColour : darkColour);
}

void PianoLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (readBool (editor.getProperties(), StylingProperties::isDark) ? darkColour : lightColour);

    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // The type-in editor gets a full frame; any other text editor gets only an underline.
    if (dynamic_cast<ValueTextEditor*> (&editor) != nullptr)
        frame (g, 0.0f, 0.0f, w, h);
    else
        frame (g, 0.0f, h - 1.0f, w, h); // only its top strip lies inside: a line along the bottom row
}

void PianoLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                   const juce::Rectangle<float>& body)
{
    // The bubble is a square box in the configured colours; the tip point is ignored, so no arrow
    // is drawn.
    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRect (body);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.drawRect (body, 1.0f);
}

void PianoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The dark flag swaps roles: a dark slider gets a light track and a dark frame.
    const auto dark = readBool (slider.getProperties(), StylingProperties::isDark);
    const auto track = dark ? lightColour : darkColour;
    const auto frameColour = dark ? darkColour : lightColour;

    // Only the two bar styles are drawn; any other slider style draws nothing here.
    if (style != juce::Slider::LinearBar && style != juce::Slider::LinearBarVertical)
        return;

    const auto centred = readBool (slider.getProperties(), StylingProperties::centred);
    const auto outline = readBool (slider.getProperties(), StylingProperties::outline, true);
    // The bar colour comes from a colour string in the sliderColour property, read by
    // Colour::fromString; without that property the frame colour is used.
    const auto bar = juce::Colour::fromString (
        slider.getProperties().getWithDefault (StylingProperties::sliderColour, frameColour.toString()).toString());
    const auto vertical = style == juce::Slider::LinearBarVertical;
    const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width), fh = static_cast<float> (height);

    if (! centred)
    {
        if (! vertical)
        {
            g.setColour (track);
            g.fillRect (x, y, width, height);
            g.setColour (bar);
            // The bar fills from the left edge to one pixel short of sliderPos.
            g.fillRect (x, y, static_cast<int> (sliderPos) - 1, height);
        }
        else
        {
            // Vertical bars paint the whole area in bar colour and then cover the top down to
            // sliderPos with the track, so the bar rises from the bottom: height 260 and sliderPos
            // 60 leave the top 59 rows as track.
            g.setColour (bar);
            g.fillRect (x, y, width, height);
            g.setColour (track);
            g.fillRect (x, y, width, static_cast<int> (sliderPos) - 1);
        }

        // The frame goes on last so that neither fill covers it.
        if (outline)
        {
            g.setColour (frameColour);
            frame (g, fx, fy, fw, fh);
        }
        return;
    }

    g.setColour (track);
    g.fillRect (x, y, width, height);

    if (outline)
    {
        g.setColour (frameColour);
        frame (g, fx, fy, fw, fh);
    }

    // The centred bar is drawn after the frame, starting at row or column 1 inside it; the ratio
    // is value over maximum, so a range symmetric about 0 maps onto -1 to 1.
    g.setColour (bar);
    drawCentredBar (g, x, y, width, height, vertical, slider.getValue() / slider.getMaximum());
}

int PianoLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // No placement flags are given for the slider's popup value bubble.
    return 0;
}

void PianoLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path&,
                                                 juce::Image&)
{
    // Fills the whole box and ignores the framework's outline path, so the box is a plain
    // rectangle.
    g.fillAll (readBool (box.getProperties(), StylingProperties::isDark) ? darkColour : lightColour);
}

int PianoLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    // With no border and no corner rounding, the box sits tight around its content.
    return 0;
}

float PianoLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 0.0f;
}
