#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// Code points of the icon font's glyphs that the editor draws.
using FontAwesomeIcon = juce::juce_wchar;
inline constexpr FontAwesomeIcon FontAwesome_Refresh = 0xf021; // circular arrows
inline constexpr FontAwesomeIcon FontAwesome_ArrowsH = 0xf07e; // two-headed horizontal arrow

// The embedded Font Awesome 4.7 icon font, held in memory once per process (message thread only).
class FontAwesome : private juce::DeletedAtShutdown
{
public:
    FontAwesome();
    ~FontAwesome() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED (FontAwesome, false)

    juce::Font getFont (float height) const;

    // The glyph drawn at the given height, centred in a transparent square whose side is the larger
    // of the glyph's width (rounded up) and the height. Rendered once per glyph, height and colour
    // and then taken from the glyph cache.
    juce::Image getIcon (FontAwesomeIcon icon, float height, juce::Colour colour) const;

    // Draws the icon image at half its size (sharp on double-density screens), centred on the area.
    void drawCenteredIcon (juce::Graphics&, FontAwesomeIcon icon, float height, juce::Colour colour,
                           juce::Rectangle<int> area) const;

private:
    juce::Typeface::Ptr typeface;

    // Rendered glyphs by icon, height and colour. Not juce::ImageCache: its purge timer outlives the
    // plug-in's message thread when the host unloads the module, and JUCE then asserts on shutdown.
    mutable std::map<juce::int64, juce::Image> glyphs;

    JUCE_DECLARE_NON_COPYABLE (FontAwesome)
};
