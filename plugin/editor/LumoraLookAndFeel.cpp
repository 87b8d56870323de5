#include "LumoraLookAndFeel.h"

#include "StylingProperties.h"

#include <BinaryData.h>

using StylingProperties::readBool;

namespace
{
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

LumoraLookAndFeel::LumoraLookAndFeel()
{
    regularTypeface = makeTypeface (BinaryData::WorkSansRegular_ttf, BinaryData::WorkSansRegular_ttfSize);
    // Fonts that name no typeface resolve to the embedded regular face.
    setDefaultSansSerifTypeface (regularTypeface);
    regularFont = juce::Font (regularTypeface);

    thinTypeface = makeTypeface (BinaryData::WorkSansLight_ttf, BinaryData::WorkSansLight_ttfSize);
    thinFont = juce::Font (thinTypeface);

    setColour (0, lightColour);
    setColour (1, darkColour);
    setColour (juce::Slider::thumbColourId, lightColour);
    setColour (juce::Slider::trackColourId, juce::Colour (0xff1e1e1eu));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff1e1e1eu));
    setColour (juce::ListBox::backgroundColourId, lightColour);
    setColour (juce::ListBox::textColourId, darkColour);
    setColour (juce::ComboBox::backgroundColourId, lightColour);
    setColour (juce::ComboBox::textColourId, darkColour);
    setColour (juce::ComboBox::outlineColourId, darkColour);
    setColour (juce::ComboBox::buttonColourId, darkColour);
    setColour (juce::ComboBox::arrowColourId, darkColour);
    setColour (juce::PopupMenu::backgroundColourId, lightColour);
    setColour (juce::PopupMenu::textColourId, darkColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, darkColour);
    setColour (juce::PopupMenu::highlightedTextColourId, lightColour);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, darkColour);
    setColour (juce::TabbedButtonBar::tabTextColourId, lightColour);
    setColour (juce::TabbedButtonBar::frontTextColourId, lightColour);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, lightColour);
}

LumoraLookAndFeel::~LumoraLookAndFeel() = default;

juce::Font LumoraLookAndFeel::getFont (const juce::NamedValueSet* properties) const
{
    // Static, so the reference stays valid after this call returns.
    static const juce::NamedValueSet none;
    const auto& set = properties != nullptr ? *properties : none;

    // Defaults are plain style and 12 px height; the style value is a set of Font style flags.
    const auto style = static_cast<int> (set.getWithDefault (StylingProperties::fontStyle, 0));
    const auto height = static_cast<double> (set.getWithDefault (StylingProperties::fontHeight, 12));
    const auto thin = readBool (set, StylingProperties::fontThin);

    // A default-constructed font, ignoring every other property of the set.
    if (readBool (set, StylingProperties::defaultFont))
        return {};

    auto font = thin ? thinFont : regularFont;
    font.setStyleFlags (style);

    // Both weights may share one family name: a styled light font keeps its weight in the style
    // name ("Light Italic"), so that getTypefaceForFont finds the light typeface again.
    if (thin && style != 0 && thinTypeface != nullptr && regularTypeface != nullptr
        && thinTypeface->getName() == regularTypeface->getName())
    {
        // For a thin style of "Light", bold and italic make "Light Bold Italic".
        auto styleName = thinTypeface->getStyle();
        if ((style & juce::Font::bold) != 0)
            styleName << " Bold";
        if ((style & juce::Font::italic) != 0)
            styleName << " Italic";
        font.setTypefaceStyle (styleName);
    }

    // The height is applied last, after any style change.
    font.setHeight (static_cast<float> (height));
    return font;
}

juce::Typeface::Ptr LumoraLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // If either embedded face failed to load, fonts resolve as in the base class.
    if (regularTypeface == nullptr || thinTypeface == nullptr)
        return juce::LookAndFeel_V4::getTypefaceForFont (font);

    const auto name = font.getTypefaceName();
    const auto sameFamily = thinTypeface->getName() == regularTypeface->getName();

    // Shared family: only a style starting with the thin face's style picks it ("Light Italic"
    // does); other styles fall through to regular.
    if (name == thinTypeface->getName()
        && (! sameFamily || font.getTypefaceStyle().startsWith (thinTypeface->getStyle())))
        return thinTypeface;

    if (name == regularTypeface->getName())
        return regularTypeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font LumoraLookAndFeel::getPopupMenuFont()
{
    const juce::NamedValueSet none;
    // Popup menus use the defaults: the regular face at 12 px.
    return getFont (&none);
}

int LumoraLookAndFeel::getPopupMenuBorderSize()
{
    return 0;
}

void LumoraLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    // A box without "isDark" is filled light, under the dark text the label rule gives it.
    const auto dark = readBool (box.getProperties(), StylingProperties::isDark);
    // The given geometry is ignored; the whole box is filled at alpha 0xcc.
    g.fillAll ((dark ? darkColour : lightColour).withAlpha (static_cast<juce::uint8> (0xcc)));
}

juce::Font LumoraLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return getFont (&box.getProperties());
}

void LumoraLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto& properties = label.getProperties();
    juce::Colour textColour;

    // Text inside a combo box contrasts with the box's fill; light boxes get dark text.
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        textColour = readBool (box->getProperties(), StylingProperties::isDark) ? lightColour : darkColour;
    else
        textColour = readBool (properties, StylingProperties::textDark) ? darkColour : lightColour;

    // An explicit colour string overrides both of the rules above.
    if (const auto* text = properties.getVarPointer (StylingProperties::textColour))
        textColour = juce::Colour::fromString (text->toString());

    // Setting a colour repaints the label: store the final colour once, and only when it changes.
    if (label.findColour (juce::Label::textColourId) != textColour
        || ! label.isColourSpecified (juce::Label::textColourId))
        label.setColour (juce::Label::textColourId, textColour);

    // The dark fill goes down before the base draws the text over it.
    if (readBool (properties, StylingProperties::backgroundDark))
        g.fillAll (darkColour);

    juce::LookAndFeel_V2::drawLabel (g, label);
}

juce::Font LumoraLookAndFeel::getLabelFont (juce::Label& label)
{
    return getFont (&label.getProperties());
}

juce::Label* LumoraLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base text box is enlarged to 22 px, with italic added to whatever style it already had.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    auto font = label->getFont();
    font.setHeight (22.0f);
    font.setStyleFlags (font.getStyleFlags() | juce::Font::italic);
    label->setFont (font);
    label->setJustificationType (juce::Justification::topLeft);
    return label;
}

juce::Font LumoraLookAndFeel::getSliderPopupFont (juce::Slider& slider)
{
    // The popup font comes from the slider's own properties, as labels and combo boxes do.
    return getFont (&slider.getProperties());
}
