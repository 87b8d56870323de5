/*
 * Paints the loop switch from its value. Above 0 it swaps to dark on light, below 2 it shows
 * circular arrows, otherwise a two-headed arrow. The glyph is drawn inside a 1 px frame.
 */
#include "LoopButton.h"

#include "FontAwesome.h"
#include "LumoraLookAndFeel.h"

void LoopButton::paint (juce::Graphics& g)
{
    const double v = getValue();
    const int w = getWidth();
    const int h = getHeight();

    const auto fill = v > 0 ? LumoraLookAndFeel::lightColour : LumoraLookAndFeel::darkColour;
    const auto icon = v > 0 ? LumoraLookAndFeel::darkColour : LumoraLookAndFeel::lightColour;

    g.fillAll (fill);
    g.setColour (LumoraLookAndFeel::lightColour);
    g.drawRect (1, 1, juce::jmax (w - 2, 0), juce::jmax (h - 2, 0), 1);

    const auto glyph = v < 2 ? FontAwesome_Refresh : FontAwesome_ArrowsH;
    FontAwesome::getInstance()->drawCenteredIcon (g, glyph, glyphHeight, icon, getLocalBounds());
}
