/*
 * Tests the piano settings panel: its six rows of caption and control, each slider's properties
 * and value texts, the ranges the parameter bindings give, the layout at several sizes, the
 * painted column and the host gestures made by drags and typed values.
 * SettingsPanelTest::openPanel makes a processor, shows the panel over it and wraps the panel in
 * SettingsParts, which finds every control and caption once, when it is constructed. Each test
 * then works through those references. RowLayout reopens the panel for each size and tears down
 * both the panel and the processor between cases.
 */
#include "editor/PanelTestRig.h"
#include "plugin/editor/LumoraLookAndFeel.h"
#include "plugin/editor/PianoLookAndFeel.h"
#include "plugin/editor/PianoSettingsEditorPanel.h"

using namespace panel_rig;
using tolvani::testing::runMessageLoop;

namespace
{
// The panel's parts as a test reaches them: each slider by its parameter's ID, the compression
// row by its component ID, the settings control by its type, each row caption by its name.
struct SettingsParts
{
    // The lookups below run in member order right after this, so panel must stay declared before
    // every reference found through it.
    explicit SettingsParts (PianoSettingsEditorPanel& p) : panel (p) {}

    // Sliders are found by component ID, which is the parameter's ID.
    ADSRSlider& slider (const char* parameterID) const { return tolvani::testing::findById<ADSRSlider> (panel, parameterID); }
    juce::Label& caption (const char* name) const { return tolvani::testing::findNamed<juce::Label> (panel, name); }

    PianoSettingsEditorPanel& panel;
    ADSRSlider& detuneSlider = slider ("detunecents");
    ADSRSlider& pitchBendSlider = slider ("pitchbendrange");
    ADSRSlider& forwardCompressSlider = slider ("forwardcompressamount");
    ADSRSlider& reverseCompressSlider = slider ("reversecompressamount");
    ADSRSlider& velocitySlider = slider ("velsens");
    ADSRSlider& midiChannelSlider = slider ("midichannel");
    // The compression row is a plain component holding the forward and reverse sliders.
    juce::Component& compressRow = tolvani::testing::findById<juce::Component> (panel, "compressrow");
    // The panel holds exactly one SettingsButton.
    SettingsButton& defaultSettingsButton = tolvani::testing::findOne<SettingsButton> (panel);

    // Top to bottom.
    std::vector<juce::Component*> rowControls { &detuneSlider, &pitchBendSlider, &compressRow,
                                                &velocitySlider, &midiChannelSlider, &defaultSettingsButton };
    // Same order as rowControls, so index i gives a row's caption and control.
    std::vector<juce::Label*> rowLabels { &caption ("detuneLabel"), &caption ("pitchBendLabel"), &caption ("compressVoicesLabel"),
                                          &caption ("velocityLabel"), &caption ("midiChannelLabel"), &caption ("settingsLabel") };
};

class SettingsPanelTest : public PanelFixture<PianoSettingsEditorPanel>
{
protected:
    // The processor is made first because the panel is shown over it.
    SettingsParts openPanel (juce::Rectangle<int> bounds = { 0, 0, 150, 400 })
    {
        makeProcessor();
        return SettingsParts (showPanel (bounds));
    }
};
} // namespace

TEST_F (SettingsPanelTest, SixRowsWithTheirLabelsControlsAndProperties)
{
    const auto p = openPanel();

    const std::vector<std::tuple<const char*, const char*, juce::Component*>> rows {
        { "detuneLabel", "detune", &p.detuneSlider },
        { "pitchBendLabel", "pitch bend range", &p.pitchBendSlider },
        { "compressVoicesLabel", "compress voices", &p.compressRow },
        { "velocityLabel", "velocity sensitivity", &p.velocitySlider },
        { "midiChannelLabel", "midi channel", &p.midiChannelSlider },
        { "settingsLabel", "default settings", &p.defaultSettingsButton },
    };
    // Twelve children: six controls and six captions; the two compression sliders sit inside the
    // row, not in the panel.
    ASSERT_EQ (p.panel.getNumChildComponents(), (int) (2 * rows.size()));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& [name, text, control] = rows[i];
        auto& label = p.caption (name);
        EXPECT_EQ (label.getText(), text);
        // textDark and fontHeight are component properties the look-and-feel reads when it draws
        // the caption.
        EXPECT_TRUE ((bool) label.getProperties()["textDark"]) << name;
        EXPECT_EQ ((int) label.getProperties()["fontHeight"], 12) << name;
        // Each row adds its control, then its label.
        EXPECT_EQ (p.panel.getIndexOfChildComponent (control), (int) (2 * i)) << name;
        EXPECT_EQ (p.panel.getIndexOfChildComponent (&label), (int) (2 * i + 1)) << name;
    }

    // Both compression sliders are children of the row, not of the panel.
    EXPECT_EQ (p.forwardCompressSlider.getParentComponent(), &p.compressRow);
    EXPECT_EQ (p.reverseCompressSlider.getParentComponent(), &p.compressRow);

    const std::vector<std::pair<ADSRSlider*, int>> sliders {
        { &p.detuneSlider, 20 }, { &p.pitchBendSlider, 20 }, { &p.forwardCompressSlider, 14 },
        { &p.reverseCompressSlider, 14 }, { &p.velocitySlider, 20 }, { &p.midiChannelSlider, 20 },
    };
    for (const auto& [slider, fontHeight] : sliders)
    {
        EXPECT_TRUE ((bool) slider->getProperties()["isDark"]);
        // The slider colour property holds the colour as ARGB hex text.
        EXPECT_EQ (slider->getProperties()["sliderColour"].toString(), "ffda8261");
        EXPECT_TRUE ((bool) slider->getValueLabel().getProperties()["textDark"]);
        EXPECT_EQ ((int) slider->getValueLabel().getProperties()["fontHeight"], fontHeight);
        // Detune spans 2400 cents (-1200 to 1200) and drags with sensitivity 2400; every other
        // slider uses 250.
        EXPECT_EQ (slider->getMouseDragSensitivity(), slider == &p.detuneSlider ? 2400 : 250);
        // Only detune is centred, so its bar grows from the middle.
        EXPECT_EQ ((bool) slider->getProperties()["centred"], slider == &p.detuneSlider);
    }
}

TEST_F (SettingsPanelTest, ValueTextsAndReadersOfEveryRow)
{
    const auto p = openPanel();

    // Each slider shows the panel's text for a value and reads typed text back.
    const std::vector<std::tuple<juce::Slider*, double, const char*, const char*, double>> cases {
        { &p.detuneSlider, -100.0, "-1st 0ct", "-1st +50ct", -50.0 },
        { &p.detuneSlider, 50.0, "50ct", "2st", 200.0 },
        { &p.pitchBendSlider, 7.0, "7st", "12st", 12.0 },
        { &p.forwardCompressSlider, 0.0, "f: 0%", "30", 0.3 },
        { &p.forwardCompressSlider, 1.0, "f: 100%", "45%", 0.45 },
        { &p.reverseCompressSlider, 0.25, "r: 25%", "30%", 0.3 },
        { &p.velocitySlider, 0.5, "50%", "75", 0.75 },
        { &p.midiChannelSlider, 0.0, "all", "ALL", 0.0 },
        { &p.midiChannelSlider, 10.0, "10", "16", 16.0 },
    };
    // Detune is in cents: -100 shows "-1st 0ct", typed "-1st +50ct" reads -100 + 50 = -50 and
    // "2st" reads 200; compression reads "30" and "45%" alike as percent, and the MIDI channel
    // reads "ALL" as 0 whatever the case.
    for (const auto& [slider, value, shown, typed, read] : cases)
    {
        EXPECT_EQ (slider->getTextFromValue (value), shown) << value;
        EXPECT_NEAR (slider->getValueFromText (typed), read, 1e-6) << typed;
    }

    // The bindings give the parameters' ranges and current values.
    const std::vector<std::tuple<juce::Slider*, double, double, double>> ranges {
        { &p.detuneSlider, -1200.0, 1200.0, 0.0 },   { &p.pitchBendSlider, 0.0, 12.0, 2.0 },
        { &p.forwardCompressSlider, 0.0, 1.0, 0.0 }, { &p.reverseCompressSlider, 0.0, 1.0, 0.25 },
        { &p.velocitySlider, 0.0, 1.0, 1.0 },        { &p.midiChannelSlider, 0.0, 16.0, 0.0 },
    };
    for (const auto& [slider, low, high, value] : ranges)
    {
        // The ranges are the parameters' ranges and the values their defaults.
        EXPECT_EQ (slider->getMinimum(), low);
        EXPECT_EQ (slider->getMaximum(), high);
        EXPECT_NEAR (slider->getValue(), value, 1e-6);
    }

    // Defaults as drawn: the compression row's texts.
    p.forwardCompressSlider.repaint();
    // Painting lets the value labels take their texts before they are read.
    const auto image = tolvani::testing::snapshotOf (p.panel);
    juce::ignoreUnused (image);
    EXPECT_EQ (p.forwardCompressSlider.getValueLabel().getText(), "f: 0%");
    EXPECT_EQ (p.reverseCompressSlider.getValueLabel().getText(), "r: 25%");
}

TEST_F (SettingsPanelTest, RowLayout)
{
    struct Case
    {
        juce::Rectangle<int> panel;
        std::vector<juce::Rectangle<int>> labels, controls;
        juce::Rectangle<int> forward, reverse;
    };
    // In a 150 x 400 panel rows are 66 px apart from y 10: a 20 px caption, then a 30 px control,
    // both 130 px wide inside 10 px margins, and the row's 130 px split 65 and 65 between the two
    // compression sliders; at 151 wide the split is 65 and 66.
    const std::vector<Case> cases {
        { { 0, 0, 150, 400 },
          { { 10, 10, 130, 20 }, { 10, 76, 130, 20 }, { 10, 142, 130, 20 }, { 10, 208, 130, 20 }, { 10, 274, 130, 20 }, { 10, 340, 130, 20 } },
          { { 10, 30, 130, 30 }, { 10, 96, 130, 30 }, { 10, 162, 130, 30 }, { 10, 228, 130, 30 }, { 10, 294, 130, 30 }, { 10, 360, 130, 30 } },
          { 0, 0, 65, 30 }, { 65, 0, 65, 30 } },
        // Odd width: the reverse slider takes the extra pixel.
        { { 0, 0, 151, 400 },
          { { 10, 10, 131, 20 }, { 10, 76, 131, 20 }, { 10, 142, 131, 20 }, { 10, 208, 131, 20 }, { 10, 274, 131, 20 }, { 10, 340, 131, 20 } },
          { { 10, 30, 131, 30 }, { 10, 96, 131, 30 }, { 10, 162, 131, 30 }, { 10, 228, 131, 30 }, { 10, 294, 131, 30 }, { 10, 360, 131, 30 } },
          { 0, 0, 65, 30 }, { 65, 0, 66, 30 } },
        // Switched off: empty bounds.
        { {},
          std::vector<juce::Rectangle<int>> (6, { 10, 10, 0, 0 }),
          std::vector<juce::Rectangle<int>> (6, { 10, 10, 0, 30 }),
          { 0, 0, 0, 30 }, { 0, 0, 0, 30 } },
        // 40 px high: rows of 6, 6, 6, 2, 0 and 0 px; controls keep 30 px and overlap.
        { { 0, 0, 150, 40 },
          { { 10, 10, 130, 6 }, { 10, 16, 130, 6 }, { 10, 22, 130, 6 }, { 10, 28, 130, 2 }, { 10, 30, 130, 0 }, { 10, 30, 130, 0 } },
          { { 10, 16, 130, 30 }, { 10, 22, 130, 30 }, { 10, 28, 130, 30 }, { 10, 30, 130, 30 }, { 10, 30, 130, 30 }, { 10, 30, 130, 30 } },
          { 0, 0, 65, 30 }, { 65, 0, 65, 30 } },
    };

    for (const auto& c : cases)
    {
        // The fixture may still hold a panel from the previous case.
        panel.reset();
        const auto p = openPanel (c.panel);
        // Runs the layout once more on the bounds set.
        p.panel.resized();
        for (size_t i = 0; i < 6; ++i)
        {
            EXPECT_EQ (p.rowLabels[i]->getBounds(), c.labels[i]) << c.panel.toString() << ", row " << i;
            EXPECT_EQ (p.rowControls[i]->getBounds(), c.controls[i]) << c.panel.toString() << ", row " << i;
        }
        EXPECT_EQ (p.forwardCompressSlider.getBounds(), c.forward) << c.panel.toString();
        EXPECT_EQ (p.reverseCompressSlider.getBounds(), c.reverse) << c.panel.toString();
        // The look-and-feel is detached and the panel dropped before the processor, so the next
        // case builds both afresh.
        panel->setLookAndFeel (nullptr);
        panel.reset();
        processor.reset();
    }
}

TEST_F (SettingsPanelTest, PaintsTheLightColumnWithADarkLeftEdgeAndAnOrangeCentredDetuneBar)
{
    const auto p = openPanel();
    // -600 cents is half of the -1200 lower limit, which puts the bar left of the middle.
    setPlain (*processor, "detunecents", -600.0f);
    runMessageLoop (20);
    const auto image = tolvani::testing::snapshotOf (p.panel);
    tolvani::testing::writeSnapshot (image, "settings_panel_detune_negative");

    // The same ARGB value as the sliders' colour property.
    const juce::Colour orange { 0xffda8261 };
    // Detune row control at (10, 30, 130, 30): a bar from the middle (x 75) to the left, above
    // the value text.
    EXPECT_PIXEL (image, juce::Point<int> (0, 200), LumoraLookAndFeel::darkColour, "left edge");
    // x 0 is the dark left edge and x 5 already the light background.
    EXPECT_PIXEL (image, juce::Point<int> (5, 200), LumoraLookAndFeel::lightColour, "background");
    EXPECT_PIXEL (image, juce::Point<int> (70, 32), orange, "detune bar left of the middle");
    // 110 lies right of the middle at 75 (control x 10 plus half of 130).
    EXPECT_FALSE (tolvani::testing::coloursMatch (tolvani::testing::pixelAt (image, { 110, 32 }), orange))
        << "no bar right of the middle";
}

TEST_F (SettingsPanelTest, DraggingOrTypingARowIsOneHostGesture)
{
    const auto p = openPanel();
    runMessageLoop (20);
    // Each helper checks that one drag, or one typed value, on each listed slider makes exactly
    // one host gesture on its parameter.
    expectDragsAreOneGestureEach ({ { &p.detuneSlider, "detunecents" }, { &p.reverseCompressSlider, "reversecompressamount" } },
                                  30.0f);
    expectTypedValuesAreOneGestureEach ({ { &p.detuneSlider, "detunecents", "-12" },
                                          { &p.reverseCompressSlider, "reversecompressamount", "5" } });
}
