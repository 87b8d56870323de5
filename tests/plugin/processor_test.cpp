/*
 * Tests the processor's fixed answers, bus layouts and start-up behaviour. Each test sets up
 * fixture sets or an unusable folder through ProcessorTest and builds OrvelloAudioProcessor
 * instances. The tests check the parameter tree after message-loop passes, and which set the
 * start-up load picks and where the choice comes from. They also check how blocks behave without a
 * set or while a load holds the sample-set lock, and that the shared set list lives only as long
 * as some instance does.
 */
#include "processor_rig.h"
#include "plugin/editor/PluginEditor.h"
#include "support/LoopbackHttpServer.h"

#include <atomic>
#include <thread>

using namespace processor_rig;

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// A disabled channel set adds no bus at all, so a disabled output gives a layout with no output
// bus.
Layout layoutWith (juce::AudioChannelSet output, juce::AudioChannelSet input = juce::AudioChannelSet::disabled())
{
    Layout layout;
    if (! input.isDisabled())
        layout.inputBuses.add (input);
    if (! output.isDisabled())
        layout.outputBuses.add (output);
    return layout;
}
}

TEST_F (ProcessorTest, FixedAnswersAndFreshEditorFlags)
{
    installNoSets();
    {
        // A first instance sets every editor flag; the fresh instance below must start with none,
        // so the flags do not carry between instances.
        OrvelloAudioProcessor first;
        first.setSettingsPanelShown (true);
        first.setDynamicsPanelShown (true);
        first.setUpdateCheckStarted();
    }
    OrvelloAudioProcessor p;

    EXPECT_EQ (p.getName(), "tolvani piano 2");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.isSettingsPanelShown() || p.isDynamicsPanelShown() || p.hasUpdateCheckStarted());
    EXPECT_EQ (p.getParameters().size(), 21);
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (ProcessorTest, AcceptsMonoAndStereoOutputsOnly)
{
    installNoSets();
    OrvelloAudioProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();

    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutWith (mono)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutWith (stereo)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (stereo, stereo))); // inputs are not examined
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::disabled())));
}

TEST_F (ProcessorTest, BlockWithoutSetIsSilent)
{
    installNoSets();
    OrvelloAudioProcessor p;
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    // Seeded noise fills the buffer, so a zero peak shows that the block was cleared, not left
    // alone, when no set is loaded.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
    p.processBlock (buffer, midi);
    EXPECT_EQ (peak (buffer), 0.0f);
}

TEST_F (ProcessorTest, AfterOneMessageLoopPassTheTreeHoldsEveryParameter)
{
    installNoSets();
    OrvelloAudioProcessor p;
    auto& settings = p.synth.preset.settingsTree;
    // Right after construction the tree holds useGlobalADSR but no parameter values; those arrive
    // only through the message loop.
    EXPECT_TRUE (static_cast<bool> (settings["useGlobalADSR"]));
    EXPECT_FALSE (settings.hasProperty ("attack"));

    pumpMessages (20);
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        ASSERT_TRUE (settings.hasProperty (id)) << id;
        EXPECT_NEAR (static_cast<double> (settings[id]), ranged->convertFrom0to1 (ranged->getValue()), 1e-6) << id;
    }
    EXPECT_TRUE (p.synth.preset.useGlobalADSR.get());
    EXPECT_FLOAT_EQ (p.synth.preset.reverseCompressVoices.get(), 0.25f);
}

TEST_F (ProcessorTest, StartUpLoadsTheFirstSetByFileName)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    // The start-up load does not happen in the constructor; it waits for the message loop.
    EXPECT_FALSE (p.synth.getMappingTree().isValid());

    ASSERT_TRUE (waitForLoadedSet (p));
    EXPECT_EQ (loadedMapping (p), "A Sine.tolv");

    // A Sine's point at note 60 holds note 60's pitch, and note 64 plays it four semitones up; B
    // or C would sound at notes 71 or 76.
    const auto audio = renderNote (p, 64, 0.5);
    EXPECT_NEAR (zeroCrossingFrequency (audio, 2205), pitchOf (64), pitchOf (64) * 0.01);
}

// Offline on the message thread, where no timer can fire while the block waits: the first block
// starts the due start-up load itself and sounds its first note.
TEST_F (ProcessorTest, OfflineBlockOnTheMessageThreadLoadsTheStartUpSetFirst)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    // No message is pumped before rendering, so only the first block can have started the load.
    p.setNonRealtime (true);

    const auto audio = renderNote (p, 64, 0.5);
    EXPECT_EQ (loadedMapping (p), "A Sine.tolv");
    EXPECT_GT (audio.getMagnitude (0, blockSize), 0.0f) << "the first block sounds";
    EXPECT_NEAR (zeroCrossingFrequency (audio, 2205), pitchOf (64), pitchOf (64) * 0.01);
}

// While a load holds the engine, a live block stays silent at once, and an offline block waits for
// the load and then sounds, though an offline block has found the set ready just before.
TEST_F (ProcessorTest, OnlyOfflineBlocksWaitForALoad)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    ASSERT_TRUE (waitForLoadedSet (p));
    pumpMessages (20);

    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "live");
        // Each pass first renders offline, so the set is ready and a note sounds before the lock
        // is taken.
        p.setNonRealtime (true);
        ASSERT_GT (peak (renderNote (p, 64, 0.05)), 0.01f);
        p.setNonRealtime (offline);

        std::atomic<bool> held { false };
        std::thread load ([&]
        {
            const juce::ScopedLock sl (p.synth.getSampleSetLock());
            held = true;
            juce::Thread::sleep (300);
        });
        // Spins until the thread holds the lock, so rendering always starts while the load is
        // held.
        while (! held)
            juce::Thread::yield();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto audio = renderNote (p, 64, 0.1);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        load.join();

        if (offline)
        {
            // An offline render waits out most of the 300 ms hold and then sounds.
            EXPECT_GT (elapsed, 200.0);
            EXPECT_GT (peak (audio), 0.01f);
        }
        else
        {
            // A live render returns well before the 300 ms hold ends.
            EXPECT_LT (elapsed, 200.0);
            EXPECT_EQ (peak (audio), 0.0f) << "the note-on of the shut-out block is dropped";
        }
    }
}

TEST_F (ProcessorTest, StartUpPrefersTheRememberedSet)
{
    installStandardSets();
    struct Case { juce::String defaults; const char* expected; };
    // A set named by the defaults wins even with a processing instruction and text inside the
    // root. 30000 unclosed tags, a root other than settings, no name, and text that is not XML all
    // fall back to A Sine, the first set by file name.
    const Case cases[] = {
        { "<settings loadedmapping=\"C Sine.tolv\"/>", "C Sine.tolv" },
        { "<settings loadedmapping=\"C Sine.tolv\"><?x?>b</settings>", "C Sine.tolv" },
        { "<settings loadedmapping=\"C Sine.tolv\">" + juce::String::repeatedString ("<a>", 30000), "A Sine.tolv" },
        { "<anything loadedmapping=\"Gone.tolv\" velsens=\"0.5\"/>", "A Sine.tolv" },
        { "<settings/>", "A Sine.tolv" },
        { "not xml at all", "A Sine.tolv" },
    };

    for (const auto& c : cases)
    {
        setDefaultSettings (c.defaults);
        OrvelloAudioProcessor p;
        ASSERT_TRUE (waitForLoadedSet (p)) << c.defaults;
        EXPECT_EQ (p.synth.getMappingTree()["relativepath"].toString(), c.expected) << c.defaults;
    }
}

TEST_F (ProcessorTest, DefaultSettingsReachTheParameters)
{
    installNoSets();
    setDefaultSettings ("<settings velsens=\"0.5\" pitchbendrange=\"20\"/>");
    OrvelloAudioProcessor p;

    EXPECT_FLOAT_EQ (plain (p, "velsens"), 0.5f);
    // 20 lies past the parameter's range and is held at 12.
    EXPECT_FLOAT_EQ (plain (p, "pitchbendrange"), 12.0f);
    // Loading replaced every property, "useGlobalADSR" included; the defaults lacked it.
    EXPECT_FALSE (p.synth.preset.settingsTree.hasProperty ("useGlobalADSR"));

    pumpMessages (20);
    // The tree gets the held value of 12, not the 20 from the defaults.
    EXPECT_EQ (static_cast<double> (p.synth.preset.settingsTree["pitchbendrange"]), 12.0);
}

TEST_F (ProcessorTest, NoSetInstalledLeavesAWorkingSilentInstance)
{
    installNoSets();
    OrvelloAudioProcessor p;
    // The pumping covers the start-up load's attempt; the instance must still render, silently.
    pumpMessages (300);

    EXPECT_FALSE (p.synth.getMappingTree().isValid());
    EXPECT_EQ (peak (renderNote (p, 60, 0.2)), 0.0f);
}

TEST_F (ProcessorTest, LastInstanceTakesTheListWithIt)
{
    installSets ({ sineSet ("A Sine", { { 60, 60 } }) });
    {
        OrvelloAudioProcessor first;
        // 0 Early sorts before A Sine by file name but is written after the shared list was made.
        writeSampleSet (sineSet ("0 Early", { { 60, 72 } }), samples);
        OrvelloAudioProcessor second; // shares the list made before the new set came
        ASSERT_TRUE (waitForLoadedSet (second));
        EXPECT_EQ (loadedMapping (second), "A Sine.tolv");
    }

    // With both instances gone, the list is made anew and finds 0 Early.
    OrvelloAudioProcessor later;
    ASSERT_TRUE (waitForLoadedSet (later));
    EXPECT_EQ (loadedMapping (later), "0 Early.tolv");
}

TEST_F (ProcessorTest, EditorIsThePluginsOwnWindow)
{
    installNoSets();
    // Update requests go to a loopback address that refuses connections; the setting is cleared
    // afterwards so later tests start without it.
    PluginConfig::setUpdateServerForTesting (tolvani::test::LoopbackHttpServer::refusingAddress());
    {
        OrvelloAudioProcessor p;
        // The editor is declared after the processor, so it is destroyed first.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        EXPECT_NE (dynamic_cast<OrvelloAudioProcessorEditor*> (editor.get()), nullptr);
    }
    PluginConfig::setUpdateServerForTesting ({});
}
