// Offline blocks and sample-set loads: how long a block waits, when it gives up, and that no load
// can slip between the readiness check and the render.
#include "processor_rig.h"
#include "plugin/OfflineLoadWait.h"
#include "plugin/StateBlock.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace processor_rig;

namespace
{
juce::MidiMessage strike (int note) { return juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)); }

double now() { return juce::Time::getMillisecondCounterHiRes(); }

struct Block
{
    double ms;
    float peak;
};

// One struck block on a render thread; meanwhile the message thread only runs `meanwhile`.
Block renderOnAnotherThread (OrvelloAudioProcessor& p, const std::function<void (const std::atomic<bool>&)>& meanwhile = {})
{
    Block result {};
    std::atomic<bool> done { false };
    std::thread render ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (strike (64), 0);
        const auto start = now();
        p.processBlock (buffer, midi);
        result = { now() - start, peak (buffer) };
        done = true;
    });
    if (meanwhile)
        meanwhile (done);
    render.join();
    return result;
}

// Ends every note and renders until the output is silent again.
void settle (OrvelloAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    for (int i = 0; i < 1000; ++i)
    {
        p.processBlock (buffer, midi);
        midi.clear();
        if (peak (buffer) == 0.0f)
            return;
    }
}

// Keeps the message thread from the load's hand-overs and bindings for a while, then runs it.
void holdThenServe (const std::atomic<bool>& done)
{
    juce::Thread::sleep (300);
    pumpMessagesUntil ([&] { return done.load(); }, 20000);
}

// The processor's state with these properties changed.
juce::MemoryBlock stateWith (OrvelloAudioProcessor& p, std::initializer_list<std::pair<const char*, juce::var>> changes)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto state = StateBlock::read (block.getData(), static_cast<int> (block.getSize()));
    for (const auto& [name, value] : changes)
        state.setProperty (name, value, nullptr);
    StateBlock::write (state, block);
    return block;
}
} // namespace

// The wait's rules on a simulated clock: progress keeps it going up to the overall limit, a stall
// ends it, and once given up it does not wait for that load again until re-armed.
TEST (OfflineLoadWait, WaitsWhileTheLoadMovesAndIsReArmed)
{
    constexpr OfflineLoadWait::Limits limits { 500.0, 3000.0 };

    struct Case { const char* name; double progressEveryMs; double expectedGiveUpMs; };
    const Case cases[] = {
        { "no progress: the stall limit", 0.0, 500.0 },
        { "steady progress: the overall limit", 100.0, 3000.0 },
        { "progress slower than the stall limit", 600.0, 500.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OfflineLoadWait wait;
        wait.setLimits (limits);

        double t = 0.0;
        juce::uint32 progress = 0;
        while (wait.shouldWait (1, progress, t) && t < 10000.0)
        {
            t += 10.0;
            if (c.progressEveryMs > 0.0 && std::fmod (t, c.progressEveryMs) == 0.0)
                ++progress;
        }
        EXPECT_NEAR (t, c.expectedGiveUpMs, 10.0);

        // Given up: later blocks do not wait for the same load.
        EXPECT_FALSE (wait.shouldWait (1, progress + 1, t + 1.0));
    }

    struct ReArm { const char* name; std::function<void (OfflineLoadWait&)> action; LoadReadiness::Generation generation; bool waits; };
    const ReArm reArms[] = {
        { "another block of the same load", [] (OfflineLoadWait&) {}, 1, false },
        { "a new load", [] (OfflineLoadWait&) {}, 2, true },
        { "re-armed (prepareToPlay, a switch to offline)", [] (OfflineLoadWait& w) { w.rearm(); }, 1, true },
    };

    for (const auto& r : reArms)
    {
        SCOPED_TRACE (r.name);
        OfflineLoadWait wait;
        wait.setLimits (limits);
        ASSERT_TRUE (wait.shouldWait (1, 0, 0.0));
        ASSERT_FALSE (wait.shouldWait (1, 0, 600.0));

        r.action (wait);
        EXPECT_EQ (wait.shouldWait (r.generation, 0, 700.0), r.waits);
    }
}

// A user switching sets during an export: a render thread strikes a note in every offline block
// while the message thread loads one of four sets after another, as the window's buttons do.
// Every struck block sounds: none renders while a load rebuilds the engine or reads its points.
TEST_F (ProcessorTest, OfflineBlocksSoundThroughSetSwitches)
{
    // The fourth set's point reads a file of its own, handed over on the message thread.
    auto own = sampleSet ("D Own");
    auto notes = layer ("notes");
    notes.add (ownFileSampler (60, 100, sine (pitchOf (60), 0.5f, 2 * 44100, sampleRate)));
    own.add (std::move (notes));
    installSets ({ sineSet ("B Sine", { { 60, 67 } }), sineSet ("A Sine", { { 60, 60 }, { 48, 55 } }),
                   sineSet ("C Sine", { { 60, 72 } }), own });
    OrvelloAudioProcessor p;
    ASSERT_TRUE (waitForLoadedSet (p));
    pumpMessages (20);
    p.prepareToPlay (sampleRate, blockSize);
    p.setNonRealtime (true);

    const juce::SharedResourcePointer<PluginConfig> config;
    const auto sets = config->getSampleSets();
    ASSERT_EQ (sets.size(), 4u);

    std::atomic<bool> stop { false }, done { false };
    std::atomic<int> struck { 0 }, silent { 0 };

    std::thread render ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int n = 0; ! stop.load(); ++n)
        {
            juce::MidiBuffer midi;
            midi.addEvent (strike (55 + n % 12), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 55 + n % 12), blockSize - 1);
            p.processBlock (buffer, midi);
            ++struck;
            if (peak (buffer) == 0.0f)
                ++silent;
        }
        done = true;
    });

    for (int i = 0; i < 60; ++i)
    {
        p.synth.loadSampleSet (sets[(size_t) i % sets.size()]);
        p.updateAllAttachments();
        pumpMessages (i % 7);
    }

    stop = true;
    pumpMessagesUntil ([&] { return done.load(); }, 60000);
    render.join();

    RecordProperty ("struckBlocks", struck.load());
    EXPECT_GT (struck.load(), 0);
    EXPECT_EQ (silent.load(), 0) << "of " << struck.load() << " struck blocks";
}

// A host that blocks the message thread while it renders offline elsewhere: the start-up load
// cannot come, so a block gives up after the stall limit rather than a minute, and the blocks
// after it do not wait for that load again. prepareToPlay, a switch to offline and a new load
// each make blocks wait again; a new load that the message thread then serves is rendered.
TEST_F (ProcessorTest, OfflineWaitGivesUpWithoutProgressAndIsReArmed)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    constexpr double stallMs = 1000.0;
    p.setOfflineWaitLimits ({ stallMs, 60000.0 });
    p.prepareToPlay (sampleRate, blockSize);
    p.setNonRealtime (true);

    const auto expectWaitGivenUp = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        const auto waited = renderOnAnotherThread (p);
        EXPECT_GE (waited.ms, stallMs * 0.9);
        EXPECT_LT (waited.ms, stallMs * 10.0);
        EXPECT_EQ (waited.peak, 0.0f);

        EXPECT_LT (renderOnAnotherThread (p).ms, stallMs * 0.5) << "a later block waits no more for the same load";
    };

    expectWaitGivenUp ("the start-up load");

    p.prepareToPlay (sampleRate, blockSize);
    expectWaitGivenUp ("after prepareToPlay");

    p.setNonRealtime (false);
    juce::AudioBuffer<float> live (2, blockSize);
    juce::MidiBuffer none;
    p.processBlock (live, none);
    p.setNonRealtime (true);
    expectWaitGivenUp ("after a switch to offline");

    // A new load: the block waits for it (though no block has found a set ready since the last
    // give-up) while the message thread first stays blocked and then serves it.
    restore (p, stateWith (p, { { "loadedmapping", "C Sine.tolv" } }));

    const auto served = renderOnAnotherThread (p, holdThenServe);
    EXPECT_GE (served.ms, 250.0);
    EXPECT_GT (served.peak, 0.01f);
    EXPECT_EQ (loadedMapping (p), "C Sine.tolv");
}

// The bindings are a step of every load: a restored state's note volume reaches the new set's
// layers before an offline block plays it, though the loader is done long before the message
// thread runs the bindings. A state that changes the volume of the loaded set in place sounds at
// its volume too.
TEST_F (ProcessorTest, OfflineBlocksWaitForTheBindings)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    ASSERT_TRUE (waitForLoadedSet (p));
    pumpMessages (20);
    p.prepareToPlay (sampleRate, blockSize);
    p.setNonRealtime (true);
    const float fullVolume = renderOnAnotherThread (p).peak;
    ASSERT_GT (fullVolume, 0.01f);

    struct Case { const char* name; const char* set; double noteVolume; };
    for (const auto& c : { Case { "a state that loads another set", "C Sine.tolv", -20.0 },
                           Case { "a state that keeps the set", "", -40.0 } })
    {
        SCOPED_TRACE (c.name);
        settle (p);
        restore (p, stateWith (p, { { "loadedmapping", c.set }, { "notevol", c.noteVolume } }));

        const auto first = renderOnAnotherThread (p, holdThenServe);
        const auto expected = fullVolume * juce::Decibels::decibelsToGain ((float) c.noteVolume);
        EXPECT_NEAR (first.peak, expected, expected * 0.05f);
    }
}
