// The panels while the host automates on its audio thread and sample sets load: every callback
// from another thread only schedules work for the message thread (run under ThreadSanitizer).
#include "editor/PanelTestRig.h"
#include "plugin/editor/PianoDynamicsEditorPanel.h"
#include "plugin/editor/PianoLookAndFeel.h"
#include "plugin/editor/PianoSettingsEditorPanel.h"

#include <atomic>
#include <thread>

using namespace panel_rig;
using tolvani::testing::runMessageLoop;

namespace
{
class PanelThreadsTest : public PanelTest {};

// Renders blocks with a note now and then and moves the envelope and a volume by automation,
// until told to stop.
class AutomatingAudioThread
{
public:
    explicit AutomatingAudioThread (OrvelloAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (processor_rig::sampleRate, processor_rig::blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~AutomatingAudioThread()
    {
        stop.store (true);
        thread.join();
    }

    int blocksRendered() const { return blocks.load(); }

private:
    OrvelloAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;

    void run()
    {
        juce::AudioBuffer<float> buffer (2, processor_rig::blockSize);
        const char* const automated[] = { "attack", "decay", "sustain", "release", "hammervol" };

        for (int block = 0; ! stop.load(); ++block)
        {
            juce::MidiBuffer midi;
            if (block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 0);
            if (block % 8 == 4)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            const auto* id = automated[block % 5];
            processor.parameters.getParameter (id)->setValueNotifyingHost ((float) (block % 100) / 100.0f);
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    }
};
} // namespace

TEST_F (PanelThreadsTest, AutomationAndSampleSetLoadsWhileThePanelsAreOpen)
{
    installSets ({ layeredSet ("Full", { "hammers", "pedal on", "pedal off", "noise", "notes" }),
                   layeredSet ("Notes Only", { "notes" }) });
    makeProcessor();
    ASSERT_TRUE (waitForLoadedSet (*processor));

    PianoLookAndFeel lookAndFeel;
    PianoDynamicsEditorPanel dynamics (*processor);
    PianoSettingsEditorPanel settings (*processor);
    dynamics.setLookAndFeel (&lookAndFeel);
    settings.setLookAndFeel (&lookAndFeel);
    dynamics.setBounds (0, 0, 500, 400);
    settings.setBounds (0, 0, 150, 400);

    {
        AutomatingAudioThread audio (*processor);

        for (int round = 0; round < 6; ++round)
        {
            loadAsButtonDoes (round % 2 == 0 ? "Notes Only" : "Full");
            // Paint while the audio thread moves the parameters the panels draw.
            tolvani::testing::snapshotOf (dynamics);
            tolvani::testing::snapshotOf (settings);
        }

        ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return audio.blocksRendered() > 50; }, 10000));
    }

    auto& view = tolvani::testing::findOne<GlobalADSRViewer> (dynamics);
    EXPECT_TRUE (tolvani::testing::runMessageLoopUntil ([&]
    {
        return ! dynamics.isUpdatePending() && ! view.isUpdatePending();
    }));
    for (const auto* id : { "hammervol", "pedalvol", "noisevol", "notevol" })
        EXPECT_TRUE (tolvani::testing::findById<PianoSlider> (dynamics, id).isEnabled()) << id << ": the last load was the full set";

    dynamics.setLookAndFeel (nullptr);
    settings.setLookAndFeel (nullptr);
}
