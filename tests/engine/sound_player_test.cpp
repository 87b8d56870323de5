/*
 * Tests SoundPlayer through a lone VoicePoint, using test points and players from the engine test
 * helpers that record calls in a PlayerLog. PlayerFixture builds a layer with the chosen trigger
 * and one point at note 60. start() begins a note and returns the newest player, and render() runs
 * one mono block. The tests cover what key-up, pedal-up and cut mean for each trigger, the
 * note-off sound's envelope, starts the point declines, and the SoundPlayerStorage pool, including
 * use from several threads.
 */
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <cstring>
#include <thread>

using namespace enginetest;

namespace
{
/** A lone voice with one layer per test, outside any engine. */
struct PlayerFixture
{
    explicit PlayerFixture (Trigger trigger)
    {
        juce::ValueTree layerTree ("layer");
        layerTree.setProperty ("trigger", triggerText (trigger), nullptr);
        layer = new SoundLayer (nullptr, layerTree);
        point = new TestSoundPoint (layer.get(), 60, 100);
        point->log = &log;
        // The envelope and declick sample counts below are worked at this rate of 44100.
        voice.setCurrentPlaybackSampleRate (44100.0);
    }

    /** Starts the point on the voice and returns its player. */
    TestSoundPlayer& start()
    {
        voice.setCurrentNote (60, 1, 0);
        // Velocity 100/127 matches the point's stored velocity 100.
        voice.startNote (60, 100.0f / 127.0f, point, 8192);
        // The newest player is the last entry in the voice's list.
        return *static_cast<TestSoundPlayer*> (voice.getPlayers()[voice.getPlayers().size() - 1]);
    }

    juce::AudioBuffer<float> render (int numSamples)
    {
        juce::AudioBuffer<float> b (1, numSamples);
        b.clear();
        voice.renderNextBlock (b, 0, numSamples);
        return b;
    }

    PlayerLog log;
    SoundLayer::Ptr layer;
    juce::ReferenceCountedObjectPtr<TestSoundPoint> point;
    // clock is declared before voice, which takes it by reference in its initializer, so it is
    // constructed first.
    AudioClock clock;
    VoicePoint voice { false, clock };
};

// keep means no stop was logged. release and cut mean a stopPlayingNote with and without tail-off,
// and noteOffSound means a note-off trigger.
enum class Outcome { keep, release, noteOffSound, cut };

Outcome outcomeOf (const PlayerLog& log, int player)
{
    // A note-off trigger outranks any stop logged for the same player.
    if (log.count (PlayerEvent::noteOffTrigger, player) > 0)
        return Outcome::noteOffSound;

    // Only the player's last stop decides between release and cut.
    if (const auto* stop = log.last (PlayerEvent::stopPlayingNote, player))
        return stop->allowTailOff ? Outcome::release : Outcome::cut;

    return Outcome::keep;
}

const char* name (Outcome o)
{
    switch (o)
    {
        case Outcome::keep: return "keep";
        case Outcome::release: return "release";
        case Outcome::noteOffSound: return "note-off sound";
        case Outcome::cut: return "cut";
    }
    // Reached only for a value outside the enum; it gives the function a return on every path.
    return "";
}
} // namespace

//==============================================================================
// What a key-up or pedal-up means for a player, by its layer's trigger.
TEST (SoundPlayerTriggerRule, KeyUpAndPedalUpByTrigger)
{
    // Each situation is one stopNote call. tail is the allowTailOff argument, sustain and
    // sostenuto set the pedals before the call, and pedalRelease marks it as a pedal-up.
    struct Situation
    {
        const char* name;
        bool tail, sustain, sostenuto, pedalRelease;
    };

    const Situation situations[] {
        { "key-up, voice free", true, false, false, false },
        { "key-up under the sustain pedal", true, true, false, false },
        { "key-up under the sostenuto pedal", true, false, true, false },
        { "pedal-up", true, true, false, true },
        { "cut", false, false, false, false },
    };

    using O = Outcome;
    struct Row
    {
        Trigger trigger;
        Outcome expected[5];
    };

    // There is one row per trigger and one outcome per situation, in order. Note-on triggers
    // release on key-up and pedal-up and keep sounding under a pedal. Note-off triggers play their
    // note-off sound instead, except that noteOffNoSustain keeps on pedal-up. Pedal and none
    // triggers keep, and every trigger cuts when tail-off is refused.
    const Row rows[] {
        { Trigger::noteOn,           { O::release, O::keep, O::keep, O::release, O::cut } },
        { Trigger::noteOnSingle,     { O::release, O::keep, O::keep, O::release, O::cut } },
        { Trigger::noteOff,          { O::noteOffSound, O::keep, O::keep, O::noteOffSound, O::cut } },
        { Trigger::noteOffNoSustain, { O::noteOffSound, O::keep, O::keep, O::keep, O::cut } },
        { Trigger::sustainOn,        { O::keep, O::keep, O::keep, O::keep, O::cut } },
        { Trigger::sustainOff,       { O::keep, O::keep, O::keep, O::keep, O::cut } },
        { Trigger::none,             { O::keep, O::keep, O::keep, O::keep, O::cut } },
    };

    for (const auto& row : rows)
    {
        for (size_t s = 0; s < std::size (situations); ++s)
        {
            const auto& situation = situations[s];
            SCOPED_TRACE (triggerText (row.trigger) + ", " + situation.name);

            PlayerFixture f (row.trigger);
            auto& player = f.start();
            // The log is cleared after the start, so only the events caused by stopNote are
            // judged.
            f.log.events.clear();

            f.voice.setSustainPedalDown (situation.sustain);
            f.voice.setSostenutoPedalDown (situation.sostenuto);
            player.stopNote (60, 0.5f, situation.tail, situation.pedalRelease);

            // The player counts as released in every case, even when it keeps sounding.
            EXPECT_TRUE (player.isReleased());
            EXPECT_STREQ (name (outcomeOf (f.log, player.id)), name (row.expected[s]));
        }
    }
}

TEST (SoundPlayerTriggerRule, NoteOffSoundStartsOnceFromTheRearmedLevel)
{
    struct Case
    {
        float decay, sustain, release;
        float firstLevel;     // envelope level of the first sample after the key-up
        int samplesToSilence; // roughly release x rate
    };

    // With decay 0, the note-off sound begins at the sustain level 0.5. With decay 1 second it is
    // rearmed at full level, so its first sample is one step into decay, 1 - 0.5/44100. The output
    // is 0.25 times the envelope level, 0.25 being the full-level output seen in the cut test.
    for (const auto& c : { Case { 0.0f, 0.5f, 1.0f, 0.5f, 44100 },
                           Case { 1.0f, 0.5f, 1.0f, 1.0f - 0.5f / 44100.0f, 44100 } })
    {
        PlayerFixture f (Trigger::noteOff);
        f.point->tree.setProperty ("decay", c.decay, nullptr);
        f.point->tree.setProperty ("sustain", c.sustain, nullptr);
        f.point->tree.setProperty ("release", c.release, nullptr);

        auto& player = f.start();
        // A Note Off player waits unstarted and silent until its key-up.
        EXPECT_FALSE (player.isStarted());
        EXPECT_EQ (peak (f.render (512)), 0.0f) << "waits silently for its key-up";

        player.stopNote (60, 0.5f, true, false);
        // A second key-up must not start the sound again; only one trigger is logged.
        player.stopNote (60, 0.5f, true, false);
        EXPECT_EQ (f.log.count (PlayerEvent::noteOffTrigger), 1);

        const auto block = f.render (c.samplesToSilence + 64);
        EXPECT_NEAR (block.getSample (0, 0), 0.25f * c.firstLevel, 1.0e-4f);
        // Halfway through the 1-second release, the output has dropped below 60% of its first
        // value.
        EXPECT_LT (block.getSample (0, c.samplesToSilence / 2), 0.25f * c.firstLevel * 0.6f);
        EXPECT_EQ (block.getSample (0, c.samplesToSilence + 63), 0.0f);
        // Once finished, the player is removed from the voice during the render.
        EXPECT_TRUE (f.voice.getPlayers().isEmpty()) << "finished and swept";
    }
}

TEST (SoundPlayerTriggerRule, NoteOffSoundWithoutReleaseEndsAsItStarts)
{
    // With no release set, the note-off sound renders nothing and is swept in the first block.
    PlayerFixture f (Trigger::noteOff);
    f.point->tree.setProperty ("sustain", 0.5f, nullptr);
    auto& player = f.start();
    player.stopNote (60, 0.5f, true, false);

    EXPECT_EQ (peak (f.render (64)), 0.0f);
    EXPECT_TRUE (f.voice.getPlayers().isEmpty());
}

//==============================================================================
// A cut fades a started player out within the declick time and finishes it; a player that never
// started finishes at once.
TEST (SoundPlayerCut, StartedPlayerFadesWithinTheDeclickTime)
{
    PlayerFixture f (Trigger::noteOn);
    auto& player = f.start();
    EXPECT_NEAR (peak (f.render (100)), 0.25f, 1.0e-6f);

    player.stopNote (60, 1.0f, false, false);
    EXPECT_TRUE (player.isHardStopped());

    // The count is rounded up, so the silence check after it lies past the whole fade.
    const int declickSamples = (int) std::ceil (SoundPlayer::declickSeconds * 44100.0);
    const auto block = f.render (declickSamples + 10);

    // Just after the cut the output is still near 0.25. Halfway through the fade it is below 0.15,
    // and the ten samples after it are silent.
    EXPECT_GT (block.getSample (0, 0), 0.2f);
    EXPECT_LT (block.getSample (0, declickSamples / 2), 0.15f);
    EXPECT_EQ (peak (block, declickSamples, 10), 0.0f);
    EXPECT_TRUE (f.voice.getPlayers().isEmpty());
    // With its only player gone, the voice reports itself inactive.
    EXPECT_FALSE (f.voice.isVoiceActive());
}

TEST (SoundPlayerCut, WaitingPlayerFinishesAtOnce)
{
    PlayerFixture f (Trigger::noteOff);
    auto& player = f.start();
    // Stopping without tail-off finishes a player that never started, without entering the
    // hard-stop fade.
    player.stopPlayingNote (1.0f, false);

    EXPECT_TRUE (player.isFinished());
    EXPECT_FALSE (player.isHardStopped());
    f.render (1);
    EXPECT_TRUE (f.voice.getPlayers().isEmpty());
}

// A player whose start is declined (its point has no data yet) finishes at once instead of
// keeping its voice busy; a "Note Off" player still waits for its key-up, and finishes then.
TEST (SoundPlayerCut, DeclinedStartFinishesThePlayer)
{
    for (auto trigger : { Trigger::noteOn, Trigger::noteOnSingle, Trigger::sustainOn, Trigger::sustainOff })
    {
        SCOPED_TRACE (triggerText (trigger));
        PlayerFixture f (trigger);
        // declines makes the test point refuse its start.
        f.point->declines = true;
        auto& player = f.start();
        EXPECT_TRUE (player.isFinished());
        f.render (1);
        EXPECT_FALSE (f.voice.isVoiceActive());
    }

    PlayerFixture f (Trigger::noteOff);
    f.point->declines = true;
    auto& player = f.start();
    f.render (1);
    // The Note Off player stays until its key-up, and only then finishes.
    EXPECT_FALSE (player.isFinished()) << "waits for the key-up";

    player.stopNote (60, 1.0f, true, false);
    EXPECT_TRUE (player.isFinished());
    f.render (1);
    EXPECT_FALSE (f.voice.isVoiceActive());
}

//==============================================================================
TEST (SoundPlayerStorage, PlayersComeFromReservedStorage)
{
    // The pool is a single shared instance, so each test counts free blocks relative to its own
    // start, while its Reservation is held.
    auto& storage = SoundPlayerStorage::getInstance();
    const SoundPlayerStorage::Reservation reservation (10);
    ASSERT_GE (storage.getCapacity(), storage.getNumReserved());

    PlayerFixture f (Trigger::noteOn);
    const int freeBefore = storage.getNumFree();
    f.start();
    EXPECT_EQ (storage.getNumFree(), freeBefore - 1);

    // The cut starts a declick fade; rendering 1000 samples lets the player finish and give its
    // block back.
    f.voice.cutPlayers();
    f.render (1000);
    EXPECT_EQ (storage.getNumFree(), freeBefore);
}

TEST (SoundPlayerStorage, LargeObjectsFallBackToTheHeap)
{
    auto& storage = SoundPlayerStorage::getInstance();
    const SoundPlayerStorage::Reservation reservation (1);
    const int freeBefore = storage.getNumFree();

    // A request one byte over maxObjectSize is not taken from the pool, so only the small request
    // lowers the free count.
    void* large = storage.allocate (SoundPlayerStorage::maxObjectSize + 1);
    void* small = storage.allocate (SoundPlayerStorage::maxObjectSize);
    EXPECT_EQ (storage.getNumFree(), freeBefore - 1);

    // Writing every byte shows that both blocks are as large as requested.
    std::memset (large, 0x5a, SoundPlayerStorage::maxObjectSize + 1);
    std::memset (small, 0xa5, SoundPlayerStorage::maxObjectSize);
    // deallocate takes back both kinds, and the free count returns to where it began.
    storage.deallocate (large);
    storage.deallocate (small);
    EXPECT_EQ (storage.getNumFree(), freeBefore);
}

// Several threads take and give back blocks at once; no block is ever handed out twice.
TEST (ThreadedSoundPlayerStorage, ConcurrentUseHandsOutEachBlockOnce)
{
    auto& storage = SoundPlayerStorage::getInstance();
    // 256 reserved blocks cover 4 threads holding 16 blocks each at once.
    const SoundPlayerStorage::Reservation reservation (256);
    std::atomic<int> clashes { 0 };

    const auto work = [&] (unsigned char tag)
    {
        // Each thread holds 16 blocks, fills them with its own tag and checks them before giving
        // them back. A block handed to two threads at once would show another thread's tag.
        void* held[16] {};

        for (int round = 0; round < 2000; ++round)
        {
            for (auto& p : held)
            {
                p = storage.allocate (64);
                std::memset (p, tag, 64);
            }

            for (auto& p : held)
            {
                for (int i = 0; i < 64; ++i)
                    if (static_cast<unsigned char*> (p)[i] != tag)
                        ++clashes;

                storage.deallocate (p);
            }
        }
    };

    std::vector<std::thread> threads;
    // Tags 1 to 4 differ from each other and from zero.
    for (unsigned char t = 1; t <= 4; ++t)
        threads.emplace_back (work, t);
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (clashes.load(), 0);
}
