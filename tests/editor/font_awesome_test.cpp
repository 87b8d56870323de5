// The embedded icon font: its two glyphs, rendered once into cached images and drawn centred.
#include "editor/GuiTestSupport.h"
#include "plugin/editor/FontAwesome.h"

namespace
{
using namespace tolvani::testing;

int opaquePixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0x80 ? 1 : 0;
    return count;
}

TEST (FontAwesome, GlyphsRenderIntoCachedSquares)
{
    auto* icons = FontAwesome::getInstance();
    ASSERT_NE (icons, nullptr);
    EXPECT_EQ (icons->getFont (60.0f).getTypefacePtr()->getName(), "FontAwesome");

    for (const auto icon : { FontAwesome_Refresh, FontAwesome_ArrowsH })
    {
        const auto image = icons->getIcon (icon, 60.0f, juce::Colours::red);
        EXPECT_EQ (image.getWidth(), image.getHeight());
        EXPECT_GE (image.getWidth(), 60);
        EXPECT_GT (opaquePixels (image), 200) << "glyph " << juce::String::toHexString (static_cast<int> (icon));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (0, 0), juce::Colours::transparentBlack));

        // The same glyph, height and colour come from the cache: the very same pixels.
        EXPECT_EQ (icons->getIcon (icon, 60.0f, juce::Colours::red), image);
        EXPECT_NE (icons->getIcon (icon, 60.0f, juce::Colours::blue), image);
    }
    EXPECT_NE (icons->getIcon (FontAwesome_Refresh, 60.0f, juce::Colours::red),
               icons->getIcon (FontAwesome_ArrowsH, 60.0f, juce::Colours::red));
}

TEST (FontAwesome, CentredIconIsDrawnAtHalfSizeInTheMiddle)
{
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    {
        juce::Graphics g (image);
        FontAwesome::getInstance()->drawCenteredIcon (g, FontAwesome_ArrowsH, 60.0f, juce::Colours::white,
                                                      { 0, 0, 80, 40 });
    }
    writeSnapshot (image, "icon-arrows");
    // The two-headed arrow runs through the middle row and leaves the corners and edges empty.
    EXPECT_PIXEL (image, juce::Point<int> (40, 20), juce::Colours::white, "arrow shaft");
    EXPECT_PIXEL (image, juce::Point<int> (2, 2), juce::Colours::transparentBlack, "corner");
    EXPECT_PIXEL (image, juce::Point<int> (2, 20), juce::Colours::transparentBlack, "left edge");
    EXPECT_PIXEL (image, juce::Point<int> (77, 20), juce::Colours::transparentBlack, "right edge");
}
} // namespace
