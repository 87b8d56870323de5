/*
 * Loads the embedded icon font once into a singleton typeface and renders glyphs to images on
 * demand. Each image is stored in a map under a key built from icon, height and colour, so
 * repeated paints reuse it. drawCenteredIcon fetches through that cache and scales each image to
 * half its size.
 */
#include "FontAwesome.h"

#include <BinaryData.h>

#include <cmath>

JUCE_IMPLEMENT_SINGLETON (FontAwesome)

FontAwesome::FontAwesome()
    : typeface (juce::Typeface::createSystemTypefaceFor (BinaryData::FontAwesome_ttf,
                                                         static_cast<size_t> (BinaryData::FontAwesome_ttfSize)))
{
}

FontAwesome::~FontAwesome()
{
    // Clears the singleton pointer, so a later getInstance builds a fresh object rather than
    // returning the deleted one.
    clearSingletonInstance();
}

juce::Font FontAwesome::getFont (float height) const
{
    return juce::Font (typeface).withHeight (height);
}

juce::Image FontAwesome::getIcon (FontAwesomeIcon icon, float height, juce::Colour colour) const
{
    // The height enters at 1/16 px steps (30 becomes 480), shifted above the 32 bits of ARGB
    // colour, with the code point shifted higher still.
    const auto key = static_cast<juce::int64> ((static_cast<juce::uint64> (icon) << 40)
                                               ^ (static_cast<juce::uint64> (juce::roundToInt (height * 16.0f)) << 32)
                                               ^ colour.getARGB());
    // operator[] inserts a null image on a miss, which the check below then fills in place.
    auto& image = glyphs[key];

    if (image.isNull())
    {
        const auto font = getFont (height);
        const auto text = juce::String::charToString (icon);
        // The side is at least 1, so an empty glyph or zero height still makes a valid image.
        const auto side = juce::jmax (static_cast<int> (std::ceil (font.getStringWidthFloat (text))),
                                      static_cast<int> (std::ceil (height)), 1);
        image = juce::Image (juce::Image::ARGB, side, side, true);
        juce::Graphics g (image);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, 0, 0, side, side, juce::Justification::centred, false);
    }

    return image;
}

void FontAwesome::drawCenteredIcon (juce::Graphics& g, FontAwesomeIcon icon, float height, juce::Colour colour,
                                    juce::Rectangle<int> area) const
{
    const auto image = getIcon (icon, height, colour);
    const auto side = image.getWidth();
    // Half the half-size image is subtracted from the centre: area width 40 and side 60 give x 20
    // - 15 = 5, drawn 30 wide.
    const auto x = area.getX() + static_cast<int> (area.getWidth() * 0.5 - side * 0.25);
    const auto y = area.getY() + static_cast<int> (area.getHeight() * 0.5 - side * 0.25);
    const auto half = side / 2;
    g.drawImage (image, x, y, half, half, 0, 0, side, side);
}
