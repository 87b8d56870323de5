/*
 * Tests the dynamics panel: four vertical volume bars with captions along the top, and below them
 * a grid of four envelope controls beside an envelope view. It also tests how the bars turn on and
 * off with the layers of the loaded sample set. DynamicsParts looks up every child through the
 * test helpers once the fixture has shown the panel, and columns and expectAvailable read back
 * each bar's enabled flag and the alpha of the bar and its caption. The load tests install named
 * sets, wait for the processor's start-up load, then load sets as the sample-set buttons do,
 * checking the bars after each load.
 */
#include "editor/MouseGestures.h"
#include "editor/PanelTestRig.h"
#include "plugin/editor/LumoraLookAndFeel.h"
#include "plugin/editor/PianoDynamicsEditorPanel.h"
#include "plugin/editor/PianoLookAndFeel.h"

using namespace panel_rig;
using tolvani::testing::runMessageLoop;

namespace
{
const juce::Colour light = LumoraLookAndFeel::lightColour;
const juce::Colour dark = LumoraLookAndFeel::darkColour;

// The five layers of a full set; the four columns follow hammers, pedal (on or off), noise and
// notes.
const std::initializer_list<const char*> allLayers { "hammers", "pedal on", "pedal off", "noise", "notes" };

// The panel's parts as a test reaches them: each control by its parameter's ID, each caption by
// its name, the envelope view by its type.
struct DynamicsParts
{
    // Members are initialised in declaration order, and every lookup below reads panel, so panel
    // must stay declared before them.
    explicit DynamicsParts (PianoDynamicsEditorPanel& p) : panel (p) {}

    template <typename T>
    T& control (const char* parameterID) const { return tolvani::testing::findById<T> (panel, parameterID); }
    juce::Label& caption (const char* name) const { return tolvani::testing::findNamed<juce::Label> (panel, name); }

    PianoDynamicsEditorPanel& panel;
    juce::Label& attackLabel = caption ("attacklabel");
    juce::Label& decayLabel = caption ("decaylabel");
    juce::Label& sustainLabel = caption ("sustainlabel");
    juce::Label& releaseLabel = caption ("releaselabel");
    juce::Label& hammerVolLabel = caption ("hammervolLabel");
    juce::Label& pedalVolLabel = caption ("pedalVolLabel");
    juce::Label& noiseVolLabel = caption ("noiseVolLabel");
    juce::Label& noteVolLabel = caption ("noteVolLabel");
    ADSRSlider& attackSlider = control<ADSRSlider> ("attack");
    ADSRSlider& decaySlider = control<ADSRSlider> ("decay");
    ADSRSlider& sustainSlider = control<ADSRSlider> ("sustain");
    ADSRSlider& releaseSlider = control<ADSRSlider> ("release");
    PianoSlider& hammerVolSlider = control<PianoSlider> ("hammervol");
    PianoSlider& pedalVolSlider = control<PianoSlider> ("pedalvol");
    PianoSlider& noiseVolSlider = control<PianoSlider> ("noisevol");
    PianoSlider& noteVolSlider = control<PianoSlider> ("notevol");
    GlobalADSRViewer& adsrViewer = tolvani::testing::findOne<GlobalADSRViewer> (panel);

    // Left to right.
    std::vector<PianoSlider*> volumeSliders { &hammerVolSlider, &pedalVolSlider, &noiseVolSlider, &noteVolSlider };
    std::vector<juce::Label*> volumeLabels { &hammerVolLabel, &pedalVolLabel, &noiseVolLabel, &noteVolLabel };
    // In grid order: attack and sustain on the top row, decay and release below them.
    std::vector<juce::Label*> adsrLabels { &attackLabel, &sustainLabel, &decayLabel, &releaseLabel };
};

class DynamicsPanelTest : public PanelFixture<PianoDynamicsEditorPanel>
{
protected:
    // Shown at 500 by 400 so the layout tests can check fixed pixel bounds; the returned parts
    // hold references into *panel and are valid only while the fixture keeps that panel.
    DynamicsParts openPanel()
    {
        showPanel ({ 0, 0, 500, 400 });
        runMessageLoop (20);
        return DynamicsParts (*panel);
    }

    // Per column: enabled bar, and the alpha of its caption and its bar.
    struct Column
    {
        bool enabled;
        float labelAlpha, barAlpha;
    };

    std::vector<Column> columns() const
    {
        std::vector<Column> result;
        // Built fresh on each call, so every check reads the current children.
        const DynamicsParts p (*panel);
        for (size_t i = 0; i < p.volumeSliders.size(); ++i)
            result.push_back ({ p.volumeSliders[i]->isEnabled(), p.volumeLabels[i]->getAlpha(),
                                p.volumeSliders[i]->getAlpha() });
        return result;
    }

    void expectAvailable (std::vector<bool> expected, const char* when) const
    {
        const auto actual = columns();
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            // An unavailable column is dimmed to alpha 0.3 on both its caption and its bar; the
            // tolerance of 0.005 absorbs float rounding of the stored alpha.
            const float alpha = expected[i] ? 1.0f : 0.3f;
            EXPECT_EQ (actual[i].enabled, expected[i]) << when << ", column " << i;
            EXPECT_NEAR (actual[i].labelAlpha, alpha, 0.005f) << when << ", column " << i;
            EXPECT_NEAR (actual[i].barAlpha, alpha, 0.005f) << when << ", column " << i;
        }
    }
};
} // namespace

TEST_F (DynamicsPanelTest, LaysOutVolumeColumnsEnvelopeGridAndView)
{
    makeProcessor();
    const auto p = openPanel();

    // The columns are 500 / 4 = 125 wide, and each 30-wide bar is centred at 125 * i + (125 - 30)
    // / 2, giving 47, 172, 297 and 422. The grid cells are 110 wide at x 10 and 125, each a
    // 16-high caption over a 34-high control.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> cases {
        { &p.hammerVolLabel, { 0, 0, 125, 60 } },    { &p.hammerVolSlider, { 47, 55, 30, 120 } },
        { &p.pedalVolLabel, { 125, 0, 125, 60 } },   { &p.pedalVolSlider, { 172, 55, 30, 120 } },
        { &p.noiseVolLabel, { 250, 0, 125, 60 } },   { &p.noiseVolSlider, { 297, 55, 30, 120 } },
        { &p.noteVolLabel, { 375, 0, 125, 60 } },    { &p.noteVolSlider, { 422, 55, 30, 120 } },
        { &p.adsrViewer, { 275, 262, 200, 75 } },
        { &p.attackLabel, { 10, 225, 110, 16 } },    { &p.attackSlider, { 10, 241, 110, 34 } },
        { &p.sustainLabel, { 125, 225, 110, 16 } },  { &p.sustainSlider, { 125, 241, 110, 34 } },
        { &p.decayLabel, { 10, 325, 110, 16 } },     { &p.decaySlider, { 10, 341, 110, 34 } },
        { &p.releaseLabel, { 125, 325, 110, 16 } },  { &p.releaseSlider, { 125, 341, 110, 34 } },
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // A value change lays the panel out again without moving anything.
    p.sustainSlider.setValue (-30.0);
    p.noteVolSlider.setValue (6.0);
    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
}

TEST_F (DynamicsPanelTest, LabelsControlsAndValueTexts)
{
    makeProcessor();
    const auto p = openPanel();

    const std::vector<std::tuple<juce::Label*, const char*, const char*>> labels {
        { &p.attackLabel, "attacklabel", "attack" },   { &p.decayLabel, "decaylabel", "decay" },
        { &p.sustainLabel, "sustainlabel", "sustain" }, { &p.releaseLabel, "releaselabel", "release" },
        { &p.hammerVolLabel, "hammervolLabel", "hammers" }, { &p.pedalVolLabel, "pedalVolLabel", "pedal" },
        { &p.noiseVolLabel, "noiseVolLabel", "noise" }, { &p.noteVolLabel, "noteVolLabel", "notes" },
    };
    for (const auto& [label, name, text] : labels)
    {
        EXPECT_EQ (label->getName(), name);
        EXPECT_EQ (label->getText(), text);
    }

    // Back to front: the columns, the envelope grid in its own order, the view last.
    const std::vector<juce::Component*> order { &p.hammerVolLabel, &p.hammerVolSlider, &p.pedalVolLabel, &p.pedalVolSlider,
                                                &p.noiseVolLabel, &p.noiseVolSlider, &p.noteVolLabel, &p.noteVolSlider,
                                                &p.attackLabel, &p.attackSlider, &p.sustainLabel, &p.sustainSlider,
                                                &p.decayLabel, &p.decaySlider, &p.releaseLabel, &p.releaseSlider,
                                                &p.adsrViewer };
    // In JUCE, child order is painting order with the first child at the back; the count check
    // keeps the index loop from reading past the children.
    ASSERT_EQ (p.panel.getNumChildComponents(), (int) order.size());
    for (int i = 0; i < (int) order.size(); ++i)
        EXPECT_EQ (p.panel.getChildComponent (i), order[(size_t) i]) << "child " << i;

    for (auto* bar : p.volumeSliders)
    {
        EXPECT_EQ (bar->getSliderStyle(), juce::Slider::LinearBarVertical);
        EXPECT_EQ (bar->getTextBoxPosition(), juce::Slider::NoTextBox);
        // Styling reaches the look-and-feel through component properties: isDark on each bar, and
        // fontHeight, textDark and fontStyle on the captions.
        EXPECT_TRUE ((bool) bar->getProperties()["isDark"]);
    }
    for (auto* label : p.volumeLabels)
    {
        EXPECT_EQ ((int) label->getProperties()["fontHeight"], 16);
        EXPECT_TRUE ((bool) label->getProperties()["textDark"]);
    }
    for (auto* label : p.adsrLabels)
    {
        EXPECT_EQ ((int) label->getProperties()["fontHeight"], 16);
        EXPECT_EQ ((int) label->getProperties()["fontStyle"], 2);
    }

    // Texts of the panel's own functions, not the parameters' (which would be plain numbers).
    const std::vector<std::tuple<juce::Slider*, double, const char*, const char*, double>> texts {
        { &p.attackSlider, 0.25, "250ms", "2s", 2.0 },
        { &p.decaySlider, 1.5, "1.50s", "300ms", 0.3 },
        { &p.releaseSlider, 0.1, "100ms", "0.5", 0.5 },
        { &p.sustainSlider, -60.0, "-inf", "-12db", -12.0 },
        { &p.hammerVolSlider, 6.0, "6.00db", "-3", -3.0 },
        { &p.pedalVolSlider, -6.5, "-6.50db", "4 dB", 4.0 },
        { &p.noiseVolSlider, 0.0, "0.00db", "1db", 1.0 },
        { &p.noteVolSlider, 20.0, "20.00db", "-60db", -60.0 },
    };
    // Each row gives the text shown for a value and the value parsed from a typed text; for
    // example, release reads a bare 0.5 as 0.5, sustain shows its floor of -60 as "-inf", and "4
    // dB" with a space still reads as 4.
    for (const auto& [slider, value, shown, typed, read] : texts)
    {
        EXPECT_EQ (slider->getTextFromValue (value), shown) << slider->getName();
        EXPECT_NEAR (slider->getValueFromText (typed), read, 1e-6) << typed;
    }
}

TEST_F (DynamicsPanelTest, PaintsHalvesDividersAndTheDashDotLine)
{
    makeProcessor();
    const auto p = openPanel();
    const auto image = tolvani::testing::snapshotOf (p.panel);

    // The expected blends: a dark line at alpha 0x80 over the light top half for the dividers, and
    // a light line at alpha 0x4c over the dark bottom half for the dash-dot line.
    const auto divider = light.overlaidWith (dark.withAlpha ((juce::uint8) 0x80));
    const auto dashDot = dark.overlaidWith (light.withAlpha ((juce::uint8) 0x4c));

    // Dividers at x 125 and 375 are dashed down the top half; the dash-dot line runs down x 250
    // from y 200, where y 200, 204, 208 and 210 mark dash, gap, dot and gap.
    const std::vector<std::tuple<juce::Point<int>, juce::Colour, const char*>> probes {
        { { 100, 190 }, light, "top half" },
        { { 200, 380 }, dark, "bottom half" },
        { { 0, 100 }, dark, "left edge line, top" },
        { { 125, 0 }, divider, "divider dash" },
        { { 125, 4 }, light, "divider gap" },
        { { 375, 198 }, divider, "last divider dash" },
        { { 375, 199 }, divider, "last divider dash, second row" },
        { { 250, 200 }, dashDot, "dash" },
        { { 250, 204 }, dark, "gap after dash" },
        { { 250, 208 }, dashDot, "dot" },
        { { 250, 210 }, dark, "gap after dot" },
        { { 250, 396 }, dashDot, "last dash" },
        { { 251, 300 }, dark, "beside the line" },
    };
    for (const auto& [point, colour, what] : probes)
        EXPECT_PIXEL (image, point, colour, what);
}

TEST_F (DynamicsPanelTest, VolumeBarsFollowTheLayersOfEveryLoad)
{
    // The layers of Unnamed differ in case or name from the expected ones, so none of its columns
    // turns on.
    installSets ({ layeredSet ("Full", allLayers),
                   layeredSet ("No Hammers", { "pedal on", "pedal off", "noise", "notes" }),
                   layeredSet ("Pedal Off Only", { "pedal off" }),
                   layeredSet ("Unnamed", { "Hammers", "notes2" }) });
    makeProcessor();
    const auto p = openPanel();

    // The start-up timer may already have fired on a slow machine (sanitizers).
    if (! processor->synth.getMappingTree().isValid())
        expectAvailable ({ false, false, false, false }, "nothing loaded");

    // The processor's start-up load of the first set, then loads as the sample-set buttons make them.
    ASSERT_TRUE (waitForLoadedSet (*processor));
    runMessageLoop (20);
    expectAvailable ({ true, true, true, true }, "start-up load");

    // Pedal Off Only comes twice around No Hammers, showing that a column turns off again after
    // being on.
    const std::vector<std::pair<const char*, std::vector<bool>>> loads {
        { "Pedal Off Only", { false, true, false, false } },
        { "No Hammers", { false, true, true, true } },
        { "Pedal Off Only", { false, true, false, false } },
        { "Unnamed", { false, false, false, false } },
        { "Full", { true, true, true, true } },
    };
    for (const auto& [name, expected] : loads)
    {
        loadAsButtonDoes (name);
        expectAvailable (expected, name);
    }

    // A disabled bar takes no clicks.
    loadAsButtonDoes ("No Hammers");
    const auto before = p.hammerVolSlider.getValue();
    // A drag up the bar from y 100 to y 20 would raise the value if the bar were enabled.
    dragComponent (p.hammerVolSlider, { 15.0f, 100.0f }, { 15.0f, 20.0f });
    EXPECT_EQ (p.hammerVolSlider.getValue(), before);
}

TEST_F (DynamicsPanelTest, AnEditorOpenedAfterTheLoadAndAStateRestoreBothSetTheBars)
{
    installSets ({ layeredSet ("Full", allLayers), layeredSet ("Notes Only", { "notes" }) });
    makeProcessor();
    ASSERT_TRUE (waitForLoadedSet (*processor));
    loadAsButtonDoes ("Notes Only");
    // Saved while Notes Only is loaded; Full is loaded afterwards so that the restore has to
    // change the bars.
    const auto notesOnlyState = save (*processor);
    loadAsButtonDoes ("Full");

    openPanel();
    expectAvailable ({ true, true, true, true }, "opened after the load");

    restore (*processor, notesOnlyState);
    runMessageLoop (50);
    expectAvailable ({ false, false, false, true }, "state restored");
}

TEST_F (DynamicsPanelTest, OnlyTheLoadedMappingAndLayerChildrenTriggerAnUpdate)
{
    makeProcessor();
    const auto p = openPanel();
    auto& settings = processor->synth.preset.settingsTree;
    auto& preset = processor->synth.preset.presetTree;

    struct Change
    {
        const char* what;
        std::function<void()> make;
        bool triggers;
    };
    // Only a loadedmapping property change or an added or removed child of type layer marks an
    // update pending; other properties and other child types must not.
    const std::vector<Change> changes {
        { "other settings property", [&] { settings.setProperty ("velsens", 0.5, nullptr); }, false },
        { "loadedmapping", [&] { settings.setProperty ("loadedmapping", "x.tolv", nullptr); }, true },
        { "other child added", [&] { preset.appendChild (juce::ValueTree ("other"), nullptr); }, false },
        { "other child removed", [&] { preset.removeChild (preset.getChildWithName ("other"), nullptr); }, false },
        { "untyped child added", [&] { preset.appendChild (juce::ValueTree (juce::Identifier ("x")), nullptr); }, false },
        { "layer added", [&] { preset.appendChild (juce::ValueTree ("layer"), nullptr); }, true },
        { "layer removed", [&] { preset.removeChild (preset.getChildWithName ("layer"), nullptr); }, true },
    };
    for (const auto& change : changes)
    {
        // Waits for any earlier update to run, so isUpdatePending reflects only this change.
        ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return ! p.panel.isUpdatePending(); }));
        change.make();
        EXPECT_EQ (p.panel.isUpdatePending(), change.triggers) << change.what;
    }
}

TEST_F (DynamicsPanelTest, DraggingOrTypingAVolumeBarOrAnEnvelopeControlIsOneHostGesture)
{
    installSets ({ layeredSet ("Full", allLayers) });
    makeProcessor();
    ASSERT_TRUE (waitForLoadedSet (*processor));
    const auto p = openPanel();

    // Each drag and each typed value must reach the host as exactly one gesture on its parameter;
    // the typed texts go through the panel's own parsing, such as "1s" for attack.
    expectDragsAreOneGestureEach ({ { &p.noiseVolSlider, "noisevol" }, { &p.attackSlider, "attack" }, { &p.releaseSlider, "release" } },
                                  20.0f);
    expectTypedValuesAreOneGestureEach ({ { &p.noiseVolSlider, "noisevol", "-20" }, { &p.attackSlider, "attack", "1s" } });
}
