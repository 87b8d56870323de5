#pragma once

// A rig for the sound-panel tests: a processor over fixture sample sets in a private sample
// folder, the panel under a piano look-and-feel, and synthetic mouse events.
#include "editor/GuiTestSupport.h"
#include "editor/PianoLookAndFeel.h"
#include "editor/PianoSoundEditorPanel.h"
#include "plugin/processor_rig.h"

#include <memory>

namespace sound_rig
{
using namespace processor_rig;

// The fixture sets "Set 1" to "Set n": set k holds one sine point that sounds note 59 + k.
inline std::vector<SampleSetPlan> numberedSets (int count)
{
    std::vector<SampleSetPlan> plans;
    for (int k = 1; k <= count; ++k)
        plans.push_back (sineSet ("Set " + juce::String (k), { { 60, 59 + k } }));
    return plans;
}

// A mouse press on the component at its centre (or the given point), with the given modifiers.
inline juce::MouseEvent pressOn (juce::Component& component, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<float> position = { -1.0f, -1.0f })
{
    if (position.x < 0)
        position = component.getLocalBounds().getCentre().toFloat();

    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// The sound panel at 500 x 400 inside a parent that draws it through a piano look-and-feel, as
// the editor's main panel does.
struct PanelUnderTest
{
    explicit PanelUnderTest (OrvelloAudioProcessor& processor, int width = 500, int height = 400)
        : panel (processor)
    {
        parent.setLookAndFeel (&lookAndFeel);
        parent.addAndMakeVisible (panel);
        parent.setSize (width, height);
        panel.setBounds (0, 0, width, height);
    }

    ~PanelUnderTest() { parent.setLookAndFeel (nullptr); }

    // The sample-set buttons in the order of the column's children.
    std::vector<SampleButton*> buttons() { return tolvani::testing::findAll<SampleButton> (panel); }
    SampleButton& button (int index) { return *buttons().at ((size_t) index); }
    int numButtons() { return (int) buttons().size(); }

    PianoLookAndFeel lookAndFeel;
    juce::Component parent;
    PianoSoundEditorPanel panel;
};

// The sound panel's parts as a test reaches them: each control by its parameter's ID (the sample
// sets and the reverse section by their types), each column caption by its name.
struct SoundPanelParts
{
    explicit SoundPanelParts (juce::Component& panel)
        : sampleSetList (tolvani::testing::findOne<SampleSetList> (panel)),
          startColumn (tolvani::testing::findById<juce::Component> (panel, "startcolumn")),
          startSlider (tolvani::testing::findById<PianoSlider> (panel, "sampleoffset")),
          loopButton (tolvani::testing::findById<LoopButton> (panel, "loop")),
          toneSlider (tolvani::testing::findById<PianoSlider> (panel, "toneshift")),
          reverseSlider (tolvani::testing::findOne<ReverseSlider> (panel)),
          volumeSlider (tolvani::testing::findById<PianoSlider> (panel, "outputvol"))
    {
        for (const auto* name : { "samplesetLabel", "startlabel", "toneshiftLabel", "reverseLabel", "outputvolLabel" })
            labels.push_back (&tolvani::testing::findNamed<juce::Label> (panel, name));
    }

    SampleSetList& sampleSetList;
    juce::Component& startColumn;
    PianoSlider& startSlider;
    LoopButton& loopButton;
    PianoSlider& toneSlider;
    ReverseSlider& reverseSlider;
    PianoSlider& volumeSlider;
    std::vector<juce::Label*> labels;   // column order
};

// The editor's shared configuration lists the sets once per process life of a holder: every
// test makes its processor after installing its sets and lets it go at its end.
class SoundPanelTest : public ProcessorTest
{
protected:
    void install (const std::vector<SampleSetPlan>& plans)
    {
        samples.createDirectory();
        for (const auto& plan : plans)
            writeSampleSet (plan, samples);
        useSampleFolder (samples);
    }

    // The processor after its start-up load (when there is a set to load).
    std::unique_ptr<OrvelloAudioProcessor> startProcessor (bool waitForLoad = true)
    {
        auto processor = std::make_unique<OrvelloAudioProcessor>();
        if (waitForLoad)
        {
            EXPECT_TRUE (waitForLoadedSet (*processor));
        }
        return processor;
    }
};
} // namespace sound_rig
