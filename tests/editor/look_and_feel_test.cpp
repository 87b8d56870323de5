// The styling properties as the two look-and-feels read them: fonts, label and combo-box colours,
// bar sliders, buttons, text editors, the value bubble and the call-out box.
#include "editor/GuiTestSupport.h"
#include "plugin/editor/LumoraLookAndFeel.h"
#include "plugin/editor/PianoLookAndFeel.h"
#include "plugin/editor/StylingProperties.h"
#include "plugin/editor/ValueTextEditor.h"

#include <utility>
#include <vector>

namespace
{
using namespace tolvani::testing;
using Point = juce::Point<int>;

// light, dark and green are the reference colours the probes compare against. green has the same
// ARGB value as the "ff638461" string the bar-slider cases set as sliderColour.
const auto light = LumoraLookAndFeel::lightColour;
const auto dark = LumoraLookAndFeel::darkColour;
const auto green = juce::Colour (0xff638461u);

// The editor installs its base look-and-feel as the process-wide default: so do these tests.
class LookAndFeelTest : public ::testing::Test
{
protected:
    // The constructor body runs after both members are built, so windowLook exists before it
    // becomes the default. The destructor body runs before they are destroyed, so the default is
    // cleared while windowLook still exists and no later test finds a pointer to a destroyed
    // object.
    LookAndFeelTest() { juce::LookAndFeel::setDefaultLookAndFeel (&windowLook); }
    ~LookAndFeelTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // windowLook only serves as the process-wide default. look is the instance each test attaches
    // to its components, or calls directly.
    LumoraLookAndFeel windowLook;
    PianoLookAndFeel look;
};

using Properties = std::vector<std::pair<const char*, juce::var>>;

// Copies each name and value onto the component's own property set. A name listed twice ends with
// its last value, because set replaces an existing entry.
void setProperties (juce::Component& component, Properties properties)
{
    for (const auto& [name, value] : properties)
        component.getProperties().set (name, value);
}

// Builds the same pairs into a separate NamedValueSet, the form getFont takes by pointer.
juce::NamedValueSet makeSet (Properties properties)
{
    juce::NamedValueSet set;
    for (const auto& [name, value] : properties)
        set.set (name, value);
    return set;
}

// The most opaque pixel of an image: the colour of the strokes of text drawn on nothing.
juce::Colour strongestPixel (const juce::Image& image)
{
    // Starts from transparent, so the first pixel with any alpha wins, and a pixel replaces it
    // only when it is strictly more opaque. Ties keep the earlier pixel in row order, and an image
    // with nothing drawn returns transparent black.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// A pixel position and the colour expected there. A default-constructed colour ({} in the case
// tables) is transparent black, which expects nothing to be drawn at that point.
struct Probe
{
    Point point;
    juce::Colour colour;
};

// Every probe is checked and reported under the same label, even after one of them fails.
void expectProbes (const juce::Image& image, const std::vector<Probe>& probes, const juce::String& what)
{
    for (const auto& probe : probes)
        EXPECT_PIXEL (image, probe.point, probe.colour, what);
}

TEST_F (LookAndFeelTest, FontRuleFollowsTheFontProperties)
{
    // Each case gives the properties, then the expected typeface weight, style flags and height.
    // With no properties the expected font is regular, plain and 12 px high. fontStyle takes
    // juce::Font's flag values (1 bold, 2 italic, 4 underlined), and fontHeight may be a number or
    // a string.
    const struct
    {
        Properties properties;
        bool thin;
        int style;
        float height;
    } cases[] = {
        { {}, false, 0, 12.0f },
        { { { "fontThin", true }, { "fontStyle", 2 }, { "fontHeight", 20 } }, true, juce::Font::italic, 20.0f },
        { { { "fontHeight", "24" } }, false, 0, 24.0f }, // text reads as the number it spells
        { { { "fontStyle", 1 }, { "fontHeight", 16 } }, false, juce::Font::bold, 16.0f },
        { { { "fontThin", true }, { "fontStyle", 4 } }, true, juce::Font::underlined, 12.0f },
    };

    for (const auto& c : cases)
    {
        const auto set = makeSet (c.properties);
        const auto font = look.getFont (&set);
        // The expected typeface is the thin or regular one for the case. It is compared by name
        // and style below, not by pointer.
        const auto expected = (c.thin ? look.getThinFont() : look.getRegularFont()).getTypefacePtr();

        EXPECT_EQ (font.getStyleFlags(), c.style);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        // Styled copies keep an embedded typeface of their weight (no system face stands in).
        EXPECT_EQ (font.getTypefacePtr()->getName(), expected->getName()) << "style " << c.style << " thin " << c.thin;
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), expected->getStyle()) << "style " << c.style << " thin " << c.thin;
    }

    // A null set and an empty set must give equal fonts, so a missing property set acts like no
    // properties at all.
    const juce::NamedValueSet empty;
    EXPECT_EQ (look.getFont (nullptr), look.getFont (&empty));
}

TEST_F (LookAndFeelTest, EmbeddedFontsAreWorkSans)
{
    EXPECT_EQ (look.getRegularFont().getTypefacePtr()->getName(), "Work Sans");
    // upToFirstOccurrenceOf returns the whole name when " Light" is absent, so this check passes
    // whether or not the thin face's name carries that suffix.
    EXPECT_EQ (look.getThinFont().getTypefacePtr()->getName().upToFirstOccurrenceOf (" Light", false, false), "Work Sans");
    EXPECT_NE (look.getRegularFont().getTypefacePtr(), look.getThinFont().getTypefacePtr());

    // A plain font of some height asks the default look-and-feel: Work Sans Regular.
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr()->getName(), "Work Sans");
    // Even an italic font created without a typeface resolves to Work Sans through the default
    // look-and-feel that the fixture installs.
    EXPECT_EQ (juce::Font (15.0f, juce::Font::italic).getTypefacePtr()->getName(), "Work Sans");
}

TEST_F (LookAndFeelTest, DefaultFontIgnoresTheOtherFontProperties)
{
    // With defaultFont set, the result must equal a plain juce::Font(), whatever the thin, italic
    // and height-30 properties beside it ask for.
    const auto set = makeSet ({ { "defaultFont", true }, { "fontThin", true }, { "fontStyle", 2 }, { "fontHeight", 30 } });
    EXPECT_EQ (look.getFont (&set), juce::Font());
}

TEST_F (LookAndFeelTest, PopupMenusUseRegularTwelvePixelsWithoutBorder)
{
    const auto font = look.getPopupMenuFont();
    EXPECT_EQ (font.getTypefacePtr(), look.getRegularFont().getTypefacePtr());
    EXPECT_EQ (font.getStyleFlags(), 0);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_EQ (look.getPopupMenuBorderSize(), 0);
}

// Each case gives the label's properties, whether the label sits in a combo box, the box's
// properties and the expected text colour. A textColour string is read as ARGB hex and wins over
// textDark. Inside a combo box the box's isDark decides instead, and it is inverted: true gives
// light text, while false or absent gives dark.
TEST_F (LookAndFeelTest, LabelColoursFollowTheirProperties)
{
    const struct
    {
        Properties label;
        bool inComboBox;
        Properties comboBox;
        juce::Colour text;
    } cases[] = {
        { {}, false, {}, light },
        { { { "textDark", true } }, false, {}, dark },
        { { { "textDark", true }, { "textColour", "ff00ff00" } }, false, {}, juce::Colour (0xff00ff00u) },
        { { { "textColour", "" } }, false, {}, juce::Colour (0x00000000u) }, // presence alone counts
        { { { "textDark", true } }, true, { { "isDark", true } }, light },   // the box decides
        { {}, true, { { "isDark", false } }, dark },
        { {}, true, {}, dark },
    };

    for (const auto& c : cases)
    {
        juce::ComboBox box;
        juce::Label label;
        auto* target = &label;
        if (c.inComboBox)
        {
            setProperties (box, c.comboBox);
            box.setSize (120, 40);
            box.setLookAndFeel (&look);
            box.addItem ("I", 1);
            box.setSelectedId (1, juce::dontSendNotification);
            // The combo box shows its text through a child Label. Child 0 is expected to be that
            // label, and the label properties go onto it rather than onto the box.
            target = dynamic_cast<juce::Label*> (box.getChildComponent (0));
            ASSERT_NE (target, nullptr);
        }
        else
        {
            label.setSize (120, 60);
            label.setLookAndFeel (&look);
        }

        setProperties (*target, c.label);
        // A 40-pixel height makes the glyph strokes thick, so the strongest pixel of the snapshot
        // shows the real stroke colour.
        target->getProperties().set (StylingProperties::fontHeight, 40);
        target->setText ("I", juce::dontSendNotification);
        // Combo cases snapshot the whole box, so the label paints inside its parent with the box's
        // properties in effect.
        const auto image = snapshotOf (c.inComboBox ? static_cast<juce::Component&> (box) : label);

        EXPECT_EQ (target->findColour (juce::Label::textColourId), c.text);
        // A transparent text colour, as in the empty textColour case, draws nothing to sample, so
        // pixels are checked only for opaque colours.
        if (c.text.getAlpha() == 0xff)
        {
            // The alpha is forced to full before comparing, so only the stroke's RGB is judged,
            // within a tolerance of 8.
            EXPECT_TRUE (coloursMatch (strongestPixel (image).withAlpha (1.0f), c.text, 8))
                << strongestPixel (image).toDisplayString (true) << " for " << c.text.toDisplayString (true);
        }
        // Both components are detached on every round, whichever one was styled, before they go
        // out of scope.
        box.setLookAndFeel (nullptr);
        label.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, DarkLabelBackgroundLiesUnderAnOpaqueBackgroundColour)
{
    juce::Label label;
    label.setSize (80, 30);
    label.setLookAndFeel (&look);
    // backgroundDark alone fills the label with the dark colour. The red backgroundColourId set
    // next must cover it, so the dark fill lies underneath the label's own colour.
    label.getProperties().set (StylingProperties::backgroundDark, true);
    EXPECT_PIXEL (snapshotOf (label), Point (2, 2), dark, "dark label background");

    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    EXPECT_PIXEL (snapshotOf (label), Point (2, 2), juce::Colours::red, "label's own background");
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, LabelWithColourOverrideSettlesAfterPainting)
{
    // Counts paint calls, so a label that keeps scheduling repaints of itself shows up as a rising
    // count.
    struct CountingLabel : juce::Label
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            juce::Label::paint (g);
        }
        int paints = 0;
    };

    CountingLabel label;
    label.setSize (80, 30);
    label.setText ("text", juce::dontSendNotification);
    label.setLookAndFeel (&look);
    label.getProperties().set (StylingProperties::textDark, true);
    // Both textDark and textColour are set, so the case where the colour override wins over the
    // dark text is the one being painted.
    label.getProperties().set (StylingProperties::textColour, "ff00ff00");
    DesktopWindow window (label);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return label.paints > 0; }));

    // Lets the first paints finish, then takes a count that must stay the same through a further
    // run of the message loop.
    runMessageLoop (200);
    const auto settled = label.paints;
    runMessageLoop (300);
    EXPECT_EQ (label.paints, settled) << "the label keeps repainting itself";
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ComboBoxFillIsTheDesignColourAtAlphaCC)
{
    // isDark true gives a dark fill; false or absent gives light.
    for (const auto& [properties, colour] : { std::pair<Properties, juce::Colour> { { { "isDark", true } }, dark },
                                              std::pair<Properties, juce::Colour> { { { "isDark", false } }, light },
                                              std::pair<Properties, juce::Colour> { {}, light } })
    {
        juce::ComboBox box;
        setProperties (box, properties);
        box.setSize (100, 24);
        box.setLookAndFeel (&look);
        const auto image = snapshotOf (box);
        box.setLookAndFeel (nullptr);

        // 0xcc is 204 of 255, about 80% opacity. The snapshot keeps alpha, so each probe compares
        // the translucent fill itself.
        const auto fill = colour.withAlpha (static_cast<juce::uint8> (0xcc));
        // (90, 12) lies where a combo box's arrow would be drawn on the 100 x 24 box; it must show
        // plain fill.
        expectProbes (image, { { Point (1, 1), fill }, { Point (90, 12), fill } }, "combo box (no arrow)");
    }
}

TEST_F (LookAndFeelTest, SliderTextBoxIsItalicTwentyTwoTopLeft)
{
    juce::Slider slider;
    // The returned label is owned here by unique_ptr and is checked for top-left justification and
    // an italic 22-pixel font.
    std::unique_ptr<juce::Label> box (look.createSliderTextBox (slider));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::topLeft);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 22.0f);
    EXPECT_TRUE (box->getFont().isItalic());
}

TEST_F (LookAndFeelTest, EachInstanceOwnsItsTypefaces)
{
    // Two instances must hold distinct typeface objects. After the first is destroyed, the
    // second's font must still draw at least one fully opaque pixel, so its font keeps working
    // without the other instance.
    auto first = std::make_unique<LumoraLookAndFeel>();
    LumoraLookAndFeel second;
    EXPECT_NE (first->getRegularFont().getTypefacePtr(), second.getRegularFont().getTypefacePtr());
    first.reset();

    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (second.getRegularFont().withHeight (48.0f));
    g.drawText ("I", 0, 0, 60, 60, juce::Justification::centred);
    EXPECT_EQ (strongestPixel (image).getAlpha(), 0xff) << "the remaining font draws nothing";
}

// Bar sliders: a 100 x 20 horizontal or 20 x 100 vertical slider with a 1-pixel-inset track.
TEST_F (LookAndFeelTest, BarSlidersDrawTrackBarAndFrame)
{
    using Style = juce::Slider::SliderStyle;
    // The track runs from x 1 to 98, 98 pixels wide, with the outline on its edge pixels. At 0.5
    // of 0..1 the bar covers x 1 to 49, so (49, 10) is bar and (50, 10) is track. A six-digit
    // sliderColour is expected to draw nothing. In centred mode the bar grows from the middle, and
    // at value 0 only column 50 is lit. Ranges whose maximum is 0 show no bar, and
    // LinearHorizontal is not drawn by this look at all.
    const struct
    {
        const char* name;
        Style style;
        Properties properties;
        double minimum, maximum, value;
        std::vector<Probe> probes;
    } cases[] = {
        { "half bar", Style::LinearBar, {}, 0, 1, 0.5,
          { { Point (25, 10), light }, { Point (75, 10), dark }, { Point (75, 1), light }, { Point (0, 10), {} } } },
        { "dark half bar", Style::LinearBar, { { "isDark", true } }, 0, 1, 0.5,
          { { Point (25, 10), dark }, { Point (75, 10), light }, { Point (75, 1), dark } } },
        { "coloured, no outline", Style::LinearBar, { { "sliderColour", "ff638461" }, { "outline", false } }, 0, 1, 0.5,
          { { Point (25, 10), green }, { Point (1, 10), green }, { Point (75, 1), dark }, { Point (49, 10), green },
            { Point (50, 10), dark } } },
        { "minimum", Style::LinearBar, { { "sliderColour", "ff638461" } }, 0, 1, 0,
          { { Point (1, 10), light }, { Point (2, 10), dark } } },
        { "maximum", Style::LinearBar, { { "sliderColour", "ff638461" } }, 0, 1, 1,
          { { Point (97, 10), green }, { Point (98, 10), light } } },
        { "six-digit colour is invisible", Style::LinearBar, { { "sliderColour", "638461" }, { "outline", false } },
          0, 1, 1, { { Point (50, 10), dark } } },
        { "vertical half", Style::LinearBarVertical, { { "sliderColour", "ff638461" } }, 0, 1, 0.5,
          { { Point (10, 25), dark }, { Point (10, 75), green }, { Point (1, 75), light } } },
        { "vertical maximum", Style::LinearBarVertical, { { "sliderColour", "ff638461" } }, 0, 1, 1,
          { { Point (10, 2), green }, { Point (10, 97), green } } },
        { "other style draws nothing", Style::LinearHorizontal, {}, 0, 1, 0.5,
          { { Point (25, 10), {} }, { Point (75, 10), {} }, { Point (50, 10), {} } } },
        { "centred positive", Style::LinearBar, { { "centred", true } }, -24, 24, 12,
          { { Point (50, 10), light }, { Point (73, 10), light }, { Point (74, 10), dark }, { Point (49, 10), dark } } },
        { "centred negative", Style::LinearBar, { { "centred", true } }, -24, 24, -12,
          { { Point (25, 10), light }, { Point (49, 10), light }, { Point (24, 10), dark }, { Point (50, 10), dark } } },
        { "centred zero", Style::LinearBar, { { "centred", true } }, -24, 24, 0,
          { { Point (50, 10), light }, { Point (49, 10), dark }, { Point (51, 10), dark } } },
        { "centred vertical positive", Style::LinearBarVertical, { { "centred", true } }, -24, 24, 12,
          { { Point (10, 24), light }, { Point (10, 46), light }, { Point (10, 47), dark }, { Point (10, 23), dark } } },
        { "centred vertical negative", Style::LinearBarVertical, { { "centred", true } }, -24, 24, -12,
          { { Point (10, 50), light }, { Point (10, 74), light }, { Point (10, 75), dark }, { Point (10, 49), dark } } },
        { "centred, maximum 0", Style::LinearBar, { { "centred", true }, { "outline", false } }, -10, 0, -5,
          { { Point (25, 10), dark }, { Point (50, 10), dark }, { Point (75, 10), dark } } },
        { "centred at 0, maximum 0", Style::LinearBarVertical, { { "centred", true } }, -10, 0, 0,
          { { Point (10, 50), dark }, { Point (10, 51), dark } } },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        setProperties (slider, c.properties);
        slider.setRange (c.minimum, c.maximum);
        slider.setValue (c.value, juce::dontSendNotification);
        // Horizontal bars are 100 x 20 and vertical ones 20 x 100, so the same probe numbers apply
        // with x and y swapped.
        slider.setSize (c.style == Style::LinearBarVertical ? 20 : 100, c.style == Style::LinearBarVertical ? 100 : 20);
        slider.setLookAndFeel (&look);
        const auto image = snapshotOf (slider);
        slider.setLookAndFeel (nullptr);

        expectProbes (image, c.probes, c.name);
    }
}

TEST_F (LookAndFeelTest, TextButtonsFillWithTheirStateColourAndRightBorder)
{
    // An off button fills light and an on button fills dark. With borderRight set, column 59 shows
    // a dark line; without it, the fill reaches the edge.
    const struct
    {
        bool on, borderRight;
        juce::Colour fill, rightEdge;
    } cases[] = {
        { false, true, light, dark },
        { false, false, light, light },
        { true, true, dark, dark },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (60, 20);
        button.setClickingTogglesState (true);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.getProperties().set (StylingProperties::borderRight, c.borderRight);
        // The button asks for keyboard focus here, and the check after painting expects it no
        // longer to want it once the look has been attached.
        button.setWantsKeyboardFocus (true);
        button.setLookAndFeel (&look);
        const auto image = snapshotOf (button);
        button.setLookAndFeel (nullptr);

        expectProbes (image, { { Point (30, 2), c.fill }, { Point (59, 10), c.rightEdge }, { Point (58, 10), c.fill } },
                      c.on ? "on button" : "off button");
        EXPECT_FALSE (button.getWantsKeyboardFocus());
    }
}

TEST_F (LookAndFeelTest, TextEditorsShowFrameOrBottomLine)
{
    // The colours are inverted: isDark false fills dark with light lines. The ValueTextEditor gets
    // a frame on all four sides, while a plain TextEditor shows only its bottom row (y 29).
    for (const auto isDark : { false, true })
    {
        juce::Value text;
        ValueTextEditor typeIn (text);
        juce::TextEditor other;
        const auto fill = isDark ? light : dark;
        const auto line = isDark ? dark : light;

        for (auto* editor : { static_cast<juce::TextEditor*> (&typeIn), &other })
        {
            editor->setSize (80, 30);
            editor->getProperties().set (StylingProperties::isDark, isDark);
            editor->setLookAndFeel (&look);
        }

        expectProbes (snapshotOf (typeIn), { { Point (40, 15), fill }, { Point (40, 0), line }, { Point (0, 15), line },
                                             { Point (79, 15), line }, { Point (40, 29), line } },
                      "type-in editor");
        expectProbes (snapshotOf (other), { { Point (40, 15), fill }, { Point (40, 0), fill }, { Point (0, 15), fill },
                                            { Point (40, 29), line } },
                      "other text editor");
        typeIn.setLookAndFeel (nullptr);
        other.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, BubbleIsADarkRectangleWithLightFrame)
{
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override { w = h = 10; }
        void paintContent (juce::Graphics&, int, int) override {}
    } bubble;

    juce::Image image (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (image);
        // The body rectangle spans x 10 to 49 and y 5 to 24. Its inside must be dark and its edges
        // light. (30, 30) lies between the body and the tip point (30, 40) and must stay empty, so
        // no arrow is drawn toward the tip.
        look.drawBubble (g, bubble, { 30.0f, 40.0f }, { 10.0f, 5.0f, 40.0f, 20.0f });
    }
    expectProbes (image, { { Point (30, 15), dark }, { Point (10, 15), light }, { Point (30, 5), light },
                           { Point (30, 24), light }, { Point (30, 30), {} }, { Point (9, 15), {} } },
                  "bubble");
}

TEST_F (LookAndFeelTest, CallOutBoxIsOneFlatRectangle)
{
    for (const auto& [properties, fill] : { std::pair<Properties, juce::Colour> { {}, light },
                                            std::pair<Properties, juce::Colour> { { { "isDark", true } }, dark } })
    {
        juce::Component content;
        content.setSize (40, 20);
        juce::Component parent;
        parent.setSize (300, 300);
        // The arrow size is set to 0 and the position is updated inside the 300 x 300 parent. The
        // box is then expected to be exactly the 40-pixel content width, filled flat from corner
        // to corner with the light colour, or with the dark one when isDark is set.
        juce::CallOutBox box (content, { 140, 200, 10, 30 }, &parent);
        setProperties (box, properties);
        box.setArrowSize (0.0f);
        box.setLookAndFeel (&look);
        box.updatePosition ({ 140, 200, 10, 30 }, parent.getLocalBounds());
        const auto image = snapshotOf (box);
        EXPECT_EQ (box.getBounds().getWidth(), 40) << "no border around the content";
        box.setLookAndFeel (nullptr);
        expectProbes (image, { { Point (0, 0), fill }, { Point (20, 10), fill }, { Point (39, 19), fill } }, "call-out box");
    }
}
} // namespace
