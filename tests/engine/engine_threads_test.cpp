#include <gtest/gtest.h>

#include "EngineTestHelpers.h"
#include "TreeIDs.h"
#include "common/MessagePump.h"
#include "support/AssertionLog.h"

#include <chrono>
#include <thread>

using namespace enginetest;

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Waits (up to the limit) until the condition holds. */
template <typename Condition>
bool waitUntil (Condition condition, double limitSeconds = 10.0)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (secondsSince (start) > limitSeconds)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** How far the slow monolith reader has got, shared with the test. */
struct SlowReadState
{
    std::atomic<int> livingReaders { 0 };
    std::atomic<int> chunksRead { 0 };
};

/** A reader of ".slow" files that holds a long silent monolith and takes a few milliseconds per
    chunk, so that a test can act while the loader is in the middle of reading it. */
class SlowReader : public juce::AudioFormatReader
{
public:
    SlowReader (juce::InputStream* in, SlowReadState& s) : juce::AudioFormatReader (in, "Slow"), state (s)
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 1;
        lengthInSamples = 300 * SamplerSoundPointLoader::monolithChunkSize;
        ++state.livingReaders;
    }

    ~SlowReader() override { --state.livingReaders; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffset, juce::int64, int numSamples) override
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::fill (destChannels[ch] + startOffset, destChannels[ch] + startOffset + numSamples, 0);

        std::this_thread::sleep_for (std::chrono::milliseconds (4));
        ++state.chunksRead;
        return true;
    }

    SlowReadState& state;
};

class SlowFormat : public juce::AudioFormat
{
public:
    explicit SlowFormat (SlowReadState& s) : juce::AudioFormat ("Slow", ".slow"), state (s) {}

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
    {
        return new SlowReader (in, state);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

    SlowReadState& state;
};

/** An existing (empty) ".slow" file in a temporary folder. */
struct SlowMonolith
{
    SlowMonolith() { file.create(); }
    ~SlowMonolith() { file.deleteFile(); }

    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("monolith", ".slow", false);
};

const int totalChunks = 300;

// Far longer than any of these steps takes, even under a sanitizer on a busy machine; what shows
// that a read was stopped between chunks is that it read fewer than all of them.
constexpr double hangSeconds = 5.0;
} // namespace

//==============================================================================
// While a load holds the sample-set lock, a block is silent and its MIDI is lost for good
// (the keyboard state does not see it either); the audio thread never waits for the lock.
TEST (ThreadedEngineLoad, AudioThreadIsShutOutWhileTheSampleSetLockIsHeld)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0, 60, 100, 0.5f);

    std::atomic<bool> locked { false }, release { false };
    std::thread loader ([&]
    {
        const juce::ScopedLock sl (f.engine.getSampleSetLock());
        locked = true;
        waitUntil ([&] { return release.load(); });
    });
    ASSERT_TRUE (waitUntil ([&] { return locked.load(); }));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    const auto start = Clock::now();
    const auto during = f.render (midi, 512);
    EXPECT_LT (secondsSince (start), hangSeconds) << "the render does not wait";
    EXPECT_EQ (peak (during), 0.0f);
    EXPECT_FALSE (f.engine.getKeyboardState().isNoteOn (1, 60));

    release = true;
    loader.join();

    EXPECT_EQ (peak (f.render (512)), 0.0f) << "the dropped note never sounds";
    EXPECT_EQ (f.numActiveVoices(), 0);
    f.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_GT (peak (f.render (64)), 0.4f);
}

// An audio thread renders notes without pause while the message thread loads sample sets one
// after the other and rewrites the envelope settings: renders never overlap a rebuild, notes
// start without reading the settings tree (both checked by the sanitizers), and sound resumes
// after the last load.
TEST (ThreadedEngineLoad, RenderingGoesOnWhileSetsAreLoaded)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn, Trigger::sustainOn });
    auto& settings = f.engine.preset.settingsTree;
    settings.setProperty ("useGlobalADSR", true, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        int note = 40;

        while (! stop)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, (note % 2) * 127), 64);
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 5), 128);
            note = 40 + (note - 39) % 40;

            buffer.clear();
            f.engine.renderNextBlock (buffer, midi, 0, 256);
            ++blocks;
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        f.engine.loadSampleSet ({ describeLayers ({ Trigger::noteOn, Trigger::sustainOn }), juce::File() });
        f.waitForLoader();

        const juce::ScopedLock sl (f.engine.getSampleSetLock());
        f.addPoint (0, 60, 100, 0.1f);
        f.addPoint (1, 0, 100, 0.1f);
    }

    for (int i = 0; i < 200; ++i)
    {
        settings.setProperty ("attack", 0.002 + 0.001 * (i % 5), nullptr);
        settings.setProperty ("sustain", -1.0 * (i % 30), nullptr);
        settings.setProperty ("release", 0.01 + 0.001 * (i % 7), nullptr);
        settings.removeProperty ("decay", nullptr);
        settings.setProperty ("decay", 0.1, nullptr);
        juce::Thread::sleep (1);
    }

    const int blocksAtEnd = blocks.load();
    ASSERT_TRUE (waitUntil ([&] { return blocks.load() > blocksAtEnd + 20; }));
    stop = true;
    audio.join();

    EXPECT_GT (f.numActiveVoices(), 0);
}

//==============================================================================
// The loader reads the monolith in steps and reports its progress; a set without sampler
// points then reaches 1 and frees the buffer.
TEST (ThreadedEngineLoad, LoaderReadsTheMonolithAndFinishes)
{
    SlowReadState state;
    SlowMonolith monolith;
    EngineFixture f;
    f.engine.getFormatManager().registerFormat (new SlowFormat (state), false);

    f.engine.loadSampleSet ({ describeLayers ({ Trigger::noteOn }), monolith.file });
    ASSERT_TRUE (waitUntil ([&] { return state.chunksRead.load() >= 2; }));
    const float midway = f.engine.getLoadProgress();
    EXPECT_GT (midway, 0.0f);
    EXPECT_LE (midway, 0.5f);

    ASSERT_TRUE (waitUntil ([&] { return f.engine.getLoadProgress() == 1.0f; }, 60.0));
    EXPECT_EQ (state.chunksRead.load(), totalChunks);
    EXPECT_EQ (state.livingReaders.load(), 0);
    ASSERT_TRUE (waitUntil ([&] { return f.engine.sampleLoader.isThreadRunning(); }));
    EXPECT_TRUE (f.engine.sampleLoader.isThreadRunning()) << "waits, idle, until stopped";
}

// A second load while the loader is reading a monolith stops it within milliseconds (it is
// never killed) and starts the new set's pass.
TEST (ThreadedEngineLoad, SecondLoadDuringMonolithRead)
{
    SlowReadState state;
    SlowMonolith monolith;
    EngineFixture f;
    f.engine.getFormatManager().registerFormat (new SlowFormat (state), false);

    f.engine.loadSampleSet ({ describeLayers ({ Trigger::noteOn }), monolith.file });
    ASSERT_TRUE (waitUntil ([&] { return state.chunksRead.load() >= 3; }));

    const auto start = Clock::now();
    const auto second = describeLayers ({ Trigger::noteOn, Trigger::noteOff }, "second.tolv");
    f.engine.loadSampleSet ({ second, juce::File() });
    EXPECT_LT (secondsSince (start), hangSeconds);

    EXPECT_LT (state.chunksRead.load(), totalChunks) << "the first read was cut short";
    EXPECT_EQ (state.livingReaders.load(), 0);
    EXPECT_TRUE (f.engine.getMappingTree() == second);
    EXPECT_EQ (f.engine.layers.size(), 2);
    ASSERT_TRUE (waitUntil ([&] { return f.engine.getLoadProgress() == 1.0f; }));
    f.engine.sampleLoader.stop();
    EXPECT_EQ (f.engine.getMonolith(), nullptr) << "freed at the end of the complete pass";
}

TEST (ThreadedEngineLoad, DestroyingTheEngineDuringALoad)
{
    SlowReadState state;
    SlowMonolith monolith;

    for (int chunksBeforeDestruction : { 0, 5 })
    {
        TestProcessor processor;
        auto engine = std::make_unique<Lumorator> (processor);
        engine->getFormatManager().registerFormat (new SlowFormat (state), false);
        const int chunksBefore = state.chunksRead.load();

        engine->loadSampleSet ({ describeLayers ({ Trigger::noteOn }), monolith.file });
        ASSERT_TRUE (waitUntil ([&] { return state.chunksRead.load() >= chunksBefore + chunksBeforeDestruction; }));

        const auto start = Clock::now();
        engine.reset();
        EXPECT_LT (secondsSince (start), hangSeconds);
        EXPECT_LT (state.chunksRead.load() - chunksBefore, totalChunks) << "the read was cut short";
        EXPECT_EQ (state.livingReaders.load(), 0);
    }
}

// A host thread changes the sample rate (as prepareToPlay does) while sets load one after the
// other: the voices that the rate change walks are never the ones a load is deleting (shown by
// the sanitizers), and every voice ends with the last rate.
TEST (ThreadedEngineLoad, RateChangesWhileSetsLoad)
{
    EngineFixture f;
    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };

    std::thread host ([&]
    {
        for (int n = 0; ! stop; ++n)
        {
            f.engine.setCurrentPlaybackSampleRate (n % 2 == 0 ? 48000.0 : 44100.0);
            ++changes;
        }
    });

    for (int i = 0; i < 200 || changes.load() < 1000; ++i)
    {
        f.engine.loadSampleSet ({ describeLayers ({ Trigger::noteOn, Trigger::sustainOn }), juce::File() });
        ASSERT_LT (i, 100000) << "the host thread makes no progress";
    }

    stop = true;
    host.join();

    ASSERT_EQ (f.engine.getNumVoices(), Lumorator::numVoices);
    for (int i = 0; i < f.engine.getNumVoices(); ++i)
        EXPECT_EQ (f.engine.getVoice (i)->getSampleRate(), f.engine.getSampleRate());
}

//==============================================================================
// The loads belong to the message thread: another thread that calls them raises an assertion
// unless it holds the message manager's lock, as a host's thread calling the plug-in does.
TEST (ThreadedEngineLoad, LoadsFromAnotherThreadNeedTheMessageManagerLock)
{
#if JUCE_DEBUG || JUCE_LOG_ASSERTIONS
    EngineFixture f;
    const auto load = [&f]
    {
        f.engine.loadSettings (juce::ValueTree (TreeIDs::settings));
        f.engine.loadSampleSet ({ describeLayers ({ Trigger::noteOn }), juce::File() });
    };
    tolvani::testing::takeAssertions();

    // The message thread waits in join() meanwhile, so the calls do not overlap its work.
    std::thread (load).join();
    const auto unlocked = tolvani::testing::takeAssertions();

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        const juce::MessageManagerLock lock;
        load();
        done = true;
    });
    const bool finished = pumpMessagesUntil ([&] { return done.load(); }, 30000);
    host.join();
    f.waitForLoader();

    EXPECT_TRUE (finished);
    ASSERT_EQ (unlocked.size(), 2u);
    EXPECT_TRUE (unlocked[0].contains ("Lumorator.cpp"));
    EXPECT_TRUE (tolvani::testing::takeAssertions().empty());
#else
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
}
