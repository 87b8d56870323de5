#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's base look-and-feel: the two design colours, the embedded Work Sans fonts and the
// drawing of labels, combo boxes, popup menus and slider text boxes, steered by component properties
// (see StylingProperties.h).
class LumoraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static inline const juce::Colour lightColour { 0xffeae5dbu };
    static inline const juce::Colour darkColour { 0xff282828u };

    LumoraLookAndFeel();
    ~LumoraLookAndFeel() override;

    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    // The embedded families keep their own typefaces in every style (a styled copy of a font made
    // from an in-memory typeface is otherwise looked up among the system's fonts).
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // The font that "fontHeight", "fontStyle", "fontThin" and "defaultFont" of the set ask for.
    // A null set reads as an empty one.
    juce::Font getFont (const juce::NamedValueSet* properties) const;

    const juce::Font& getRegularFont() const noexcept { return regularFont; }
    const juce::Font& getThinFont() const noexcept { return thinFont; }

private:
    juce::Font regularFont;
    juce::Font thinFont;
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr thinTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraLookAndFeel)
};
