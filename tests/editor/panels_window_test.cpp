// The whole window with both panels shown: snapshots of its main states and probes that tie
// them to the panels' behaviour.
#include "editor/PanelTestRig.h"
#include "plugin/editor/GlobalADSRViewer.h"
#include "plugin/editor/LumoraLookAndFeel.h"
#include "plugin/editor/PianoDynamicsEditorPanel.h"
#include "plugin/editor/PianoSettingsEditorPanel.h"
#include "plugin/editor/SettingsButton.h"

using namespace panel_rig;
using tolvani::testing::runMessageLoop;

namespace
{
template <typename ComponentType>
ComponentType* findIn (juce::Component& root)
{
    if (auto* found = dynamic_cast<ComponentType*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findIn<ComponentType> (*child))
            return found;
    return nullptr;
}

class PanelWindowTest : public PanelTest
{
protected:
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    void TearDown() override
    {
        editor.reset();
        PanelTest::TearDown();
    }

    juce::Image snapshot (const juce::String& name)
    {
        runMessageLoop (50);
        auto image = tolvani::testing::snapshotOf (*editor);
        tolvani::testing::writeSnapshot (image, name);
        return image;
    }

    // The colour at a point of a component, in an image of the whole window.
    juce::Colour pixelOf (const juce::Image& image, juce::Component& component, juce::Point<int> point) const
    {
        return tolvani::testing::pixelAt (image, editor->getLocalPoint (&component, point));
    }
};

float distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getBrightness() - b.getBrightness());
}
} // namespace

TEST_F (PanelWindowTest, WindowWithBothPanelsThroughLoadsEnvelopeShapesAndSave)
{
    samples.createDirectory();
    writeDemoSampleSet (samples);
    writeSampleSet (layeredSet ("No Hammers", { "pedal on", "pedal off", "noise", "notes" }), samples);
    useSampleFolder (samples);

    makeProcessor();
    ASSERT_TRUE (waitForLoadedSet (*processor));
    processor->setDynamicsPanelShown (true);
    processor->setSettingsPanelShown (true);
    editor.reset (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1150, 430));

    auto* dynamics = findIn<PianoDynamicsEditorPanel> (*editor);
    auto* settings = findIn<PianoSettingsEditorPanel> (*editor);
    ASSERT_NE (dynamics, nullptr);
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (dynamics->isShowing() || dynamics->isVisible());
    EXPECT_TRUE (settings->isVisible());
    const auto bar = [dynamics] (const char* parameterID) -> PianoSlider&
    { return tolvani::testing::findById<PianoSlider> (*dynamics, parameterID); };
    auto& hammerBar = bar ("hammervol");
    auto& noiseBar = bar ("noisevol");

    // The demo set has every layer: all bars alike.
    const juce::Point<int> barPoint { 15, 110 };
    auto image = snapshot ("window_all_panels_demo_set");
    for (const auto* id : { "hammervol", "pedalvol", "noisevol", "notevol" })
        EXPECT_TRUE (bar (id).isEnabled()) << id;
    EXPECT_LT (distance (pixelOf (image, hammerBar, barPoint),
                         pixelOf (image, noiseBar, barPoint)), 0.02f);

    // A set without hammers: only the hammer bar is dimmed, towards the light ground.
    loadAsButtonDoes ("No Hammers");
    image = snapshot ("window_set_without_hammers");
    EXPECT_FALSE (hammerBar.isEnabled());
    EXPECT_TRUE (noiseBar.isEnabled());
    EXPECT_LT (distance (pixelOf (image, hammerBar, barPoint), LumoraLookAndFeel::lightColour),
               distance (pixelOf (image, noiseBar, barPoint), LumoraLookAndFeel::lightColour));

    // Two envelope shapes, changed from the host side.
    const std::vector<std::tuple<const char*, float, float, float, float>> shapes {
        { "window_envelope_short", 0.002f, 0.3f, -6.0f, 0.2f },
        { "window_envelope_slow", 1.5f, 2.0f, -30.0f, 4.0f },
    };
    for (const auto& [name, attack, decay, sustain, release] : shapes)
    {
        setPlain (*processor, "attack", attack);
        setPlain (*processor, "decay", decay);
        setPlain (*processor, "sustain", sustain);
        setPlain (*processor, "release", release);
        image = snapshot (name);

        auto& view = tolvani::testing::findOne<GlobalADSRViewer> (*dynamics);
        const auto s = view.shapeFor (200.0f, 75.0f, attack, decay, sustain, release);
        const auto sustainMiddle = juce::Point<float> ((s.decayX + s.sustainEndX) / 2.0f, s.sustainY);
        const auto onLine = juce::jmax (pixelOf (image, view, sustainMiddle.roundToInt()).getBrightness(),
                                        pixelOf (image, view, sustainMiddle.translated (0.0f, -1.0f).roundToInt()).getBrightness());
        EXPECT_GT (onLine, 0.5f) << name;
        EXPECT_PIXEL (image, editor->getLocalPoint (&view, sustainMiddle.translated (0.0f, 8.0f).roundToInt()),
                      LumoraLookAndFeel::darkColour, name);
    }

    // The save feedback.
    auto* control = findIn<SettingsButton> (*editor);
    ASSERT_NE (control, nullptr);
    auto& saveButton = tolvani::testing::findNamed<juce::TextButton> (*control, "save");
    saveButton.triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (saveButton.getButtonText(), "saved");
    snapshot ("window_save_feedback");
}
