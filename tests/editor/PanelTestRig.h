#pragma once

// Processor-backed rig for the panel tests: private application data, installed fixture sets,
// and the helpers a panel test needs (loads as a sample-set button makes them, host-side
// parameter access, gesture recording).
#include "editor/GuiTestSupport.h"
#include "editor/MouseGestures.h"
#include "editor/TypeInBox.h"
#include "plugin/editor/PianoLookAndFeel.h"
#include "plugin/processor_rig.h"

#include <atomic>
#include <memory>
#include <tuple>
#include <vector>

namespace panel_rig
{
using namespace tolvani::fixtures;

// A set whose layers carry the given names, one short tone each.
inline SampleSetPlan layeredSet (const juce::String& name, std::initializer_list<const char*> layerNames)
{
    auto set = sampleSet (name);
    set.rate (processor_rig::sampleRate);
    for (const auto* layerName : layerNames)
    {
        auto l = layer (layerName);
        l.add (sampler (60, 100, sine (261.6, 0.3f, 2205, processor_rig::sampleRate)));
        set.add (std::move (l));
    }
    return set;
}

// Records the begin and end of change gestures and the changes (a run of changes of one
// parameter as one entry) per parameter index, from any thread.
class GestureRecorder : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const juce::ScopedLock sl (lock);
        const auto entry = "change " + juce::String (index);
        if (events.isEmpty() || events[events.size() - 1] != entry)
            events.add (entry);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        const juce::ScopedLock sl (lock);
        events.add ("begin " + juce::String (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        const juce::ScopedLock sl (lock);
        events.add ("end " + juce::String (index));
    }

    juce::StringArray take()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (events, {});
    }

private:
    juce::CriticalSection lock;
    juce::StringArray events;
};

class PanelTest : public processor_rig::ProcessorTest
{
protected:
    std::unique_ptr<OrvelloAudioProcessor> processor;

    void TearDown() override
    {
        processor.reset();
        processor_rig::ProcessorTest::TearDown();
    }

    OrvelloAudioProcessor& makeProcessor()
    {
        processor = std::make_unique<OrvelloAudioProcessor>();
        return *processor;
    }

    // The set of the shared configuration with this display name.
    PluginConfig::SampleSet installedSet (const juce::String& name) const
    {
        juce::SharedResourcePointer<PluginConfig> config;
        for (const auto& set : config->getSampleSets())
            if (set.first["name"].toString() == name)
                return set;
        ADD_FAILURE() << "no installed set " << name;
        return {};
    }

    // Loads a set as a sample-set button does, and lets the loader finish.
    void loadAsButtonDoes (const juce::String& name)
    {
        processor->synth.loadSampleSet (installedSet (name));
        processor->updateAllAttachments();
        ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([this] { return processor->synth.getLoadProgress() >= 1.0f; }, 10000));
        tolvani::testing::runMessageLoop (20);
    }

    int parameterIndex (const juce::String& id) const
    {
        return processor->parameters.getParameter (id)->getParameterIndex();
    }

    // Drags each slider upwards by the given distance and expects its value to rise and the host
    // to see one gesture: begin, changes, end.
    void expectDragsAreOneGestureEach (const std::vector<std::pair<juce::Slider*, const char*>>& controls, float distance)
    {
        GestureRecorder gestures;
        processor->addListener (&gestures);

        for (const auto& [slider, id] : controls)
        {
            const auto before = slider->getValue();
            const auto centre = slider->getLocalBounds().getCentre().toFloat();
            dragComponent (*slider, centre, centre.translated (0.0f, -distance));
            tolvani::testing::runMessageLoop (20);

            EXPECT_GT (slider->getValue(), before) << id;
            const auto index = juce::String (parameterIndex (id));
            EXPECT_EQ (gestures.take().joinIntoString (", ").toStdString(),
                      ("begin " + index + ", change " + index + ", end " + index).toStdString()) << id;
        }

        processor->removeListener (&gestures);
    }

    // Types each text into the slider's type-in box and expects the value to change and the
    // host to see one gesture: begin, change, end; then types it again and expects nothing.
    void expectTypedValuesAreOneGestureEach (const std::vector<std::tuple<juce::Slider*, const char*, const char*>>& controls)
    {
        GestureRecorder gestures;
        processor->addListener (&gestures);

        const auto typeInto = [] (juce::Slider& slider, const char* text)
        {
            const auto centre = slider.getLocalBounds().getCentre().toFloat();
            slider.mouseDown (mouseEventAt (slider, centre, centre, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
            auto* editor = type_in::editorOf (type_in::findTypeInBox());
            ASSERT_NE (editor, nullptr);
            type_in::type (*editor, text);
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            ASSERT_TRUE (type_in::boxIsGone());
            tolvani::testing::runMessageLoop (20);
        };

        for (const auto& [slider, id, text] : controls)
        {
            SCOPED_TRACE (id);
            const auto before = slider->getValue();
            typeInto (*slider, text);

            EXPECT_NE (slider->getValue(), before);
            const auto index = juce::String (parameterIndex (id));
            EXPECT_EQ (gestures.take().joinIntoString (", ").toStdString(),
                      ("begin " + index + ", change " + index + ", end " + index).toStdString());

            typeInto (*slider, text);
            EXPECT_TRUE (gestures.take().isEmpty()) << "the same value again";
        }

        processor->removeListener (&gestures);
    }
};
// A panel of the given type on a processor, in the piano look-and-feel, taken down before the
// processor.
template <typename Panel>
class PanelFixture : public PanelTest
{
protected:
    std::unique_ptr<PianoLookAndFeel> lookAndFeel;
    std::unique_ptr<Panel> panel;

    void TearDown() override
    {
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
        panel.reset();
        lookAndFeel.reset();
        PanelTest::TearDown();
    }

    Panel& showPanel (juce::Rectangle<int> bounds)
    {
        lookAndFeel = std::make_unique<PianoLookAndFeel>();
        panel = std::make_unique<Panel> (*processor);
        panel->setLookAndFeel (lookAndFeel.get());
        panel->setBounds (bounds);
        return *panel;
    }
};
} // namespace panel_rig
