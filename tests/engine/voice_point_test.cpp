/*
 * Tests VoicePoint through an engine fixture with one layer and one test point. It checks how a
 * voice keeps its players in a ring of 64 and where the envelope comes from. It also checks how
 * start velocity is rounded and displayed, and how release velocity shrinks with holding time
 * measured in audio frames. Finally it covers how a stop without tail cuts players and when a
 * voice accepts a sound. Most tests start notes directly on the first non-reserved voice, then
 * render blocks through the fixture so that players can finish.
 */
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

using namespace enginetest;

namespace
{
/** An engine with one layer of the given trigger holding one test point. */
struct VoiceFixture : EngineFixture
{
    // The comma expression runs loadLayers before addPoint (0), so the layer exists when the point
    // is added and the reference binds to the point addPoint returns.
    explicit VoiceFixture (Trigger trigger = Trigger::noteOn)
        : point ((loadLayers ({ trigger }), addPoint (0)))
    {
    }

    // The first voice after the reserved ones; voice (0) is reserved and refuses sounds.
    VoicePoint& ordinary() { return voice (Lumorator::numReservedVoices); }

    void start (VoicePoint& v, float velocity = 1.0f, int note = 60)
    {
        // Sets the note on channel 1 first, then starts it with the pitch wheel at 8192, the
        // centre of the 14-bit MIDI range.
        v.setCurrentNote (note, 1, 0);
        v.startNote (note, velocity, &point, 8192);
    }

    TestSoundPoint& point;
};

// The cast relies on every player coming from a TestSoundPoint, as the fixture's point does.
TestSoundPlayer& playerAt (VoicePoint& v, int index)
{
    return *static_cast<TestSoundPlayer*> (v.getPlayers()[index]);
}
} // namespace

//==============================================================================
// A voice keeps at most 64 players; further starts replace them in ring order.
TEST (VoicePointPlayers, SixtyFourPlayerRing)
{
    VoiceFixture f;
    auto& v = f.ordinary();

    for (int i = 0; i < 64; ++i)
        f.start (v);

    ASSERT_EQ (v.getPlayers().size(), 64);
    EXPECT_EQ (v.getPoints().size(), 64);
    // Each start made one player, and all 64 are alive.
    EXPECT_EQ (f.point.livingPlayers.load(), 64);

    f.start (v);
    // Serials count starts from 0, so the 65th start carries serial 64.
    EXPECT_EQ (playerAt (v, 0).serial, 64) << "65th start replaces slot 0";
    f.start (v);
    EXPECT_EQ (playerAt (v, 1).serial, 65) << "66th start replaces slot 1";
    EXPECT_EQ (v.getPlayers().size(), 64);
    EXPECT_EQ (f.point.livingPlayers.load(), 64) << "replaced players are gone";

    // The sweep removes a finished player; the next start appends and the ring restarts at 0.
    playerAt (v, 10).finishNow();
    // One rendered frame is enough for the sweep to drop the finished player.
    f.render (1);
    EXPECT_EQ (v.getPlayers().size(), 63);
    f.start (v);
    // With a place free, the new player goes at the end, index 63.
    EXPECT_EQ (playerAt (v, 63).serial, 66);
    f.start (v);
    EXPECT_EQ (playerAt (v, 0).serial, 67);
}

TEST (VoicePointPlayers, PointsYieldingSeveralPlayersKeepPointsIndexForIndex)
{
    VoiceFixture f;
    // Each start makes three players from the one point.
    f.point.playersPerStart = 3;
    auto& v = f.ordinary();
    f.start (v);

    ASSERT_EQ (v.getPlayers().size(), 3);
    // getPoints holds the source point at the same index as each player.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (v.getPoints()[i], &f.point);
}

//==============================================================================
// The envelope comes from the settings (sustain in dB) when "useGlobalADSR" is set, else from
// the point (sustain as a level).
TEST (VoicePointEnvelope, TakesSettingsOrPointEnvelope)
{
    struct Case
    {
        bool global;
        float sustainSetting;   // dB
        float expectedSustain;
    };

    // -6 dB gives 10^(-6/20), about 0.501187; 0 dB gives 1 and -60 dB gives 0.001. The point case
    // takes its sustain level 0.3 unchanged.
    for (const auto& c : { Case { true, -6.0f, 0.501187f }, Case { true, 0.0f, 1.0f }, Case { true, -60.0f, 0.001f },
                           Case { false, -6.0f, 0.3f } })
    {
        SCOPED_TRACE (c.global ? "settings" : "point");
        VoiceFixture f;
        auto& settings = f.engine.preset.settingsTree;
        settings.setProperty ("useGlobalADSR", c.global, nullptr);
        settings.setProperty ("attack", 0.2, nullptr);
        settings.setProperty ("decay", 0.4, nullptr);
        settings.setProperty ("sustain", c.sustainSetting, nullptr);
        settings.setProperty ("release", 0.6, nullptr);
        f.point.tree.setProperty ("attack", 1.0, nullptr);
        f.point.tree.setProperty ("decay", 2.0, nullptr);
        f.point.tree.setProperty ("sustain", 0.3, nullptr);
        f.point.tree.setProperty ("release", 3.0, nullptr);

        f.start (f.ordinary());
        const auto p = playerAt (f.ordinary(), 0).getEnvelope().getParameters();

        EXPECT_FLOAT_EQ (p.attack, c.global ? 0.2f : 1.0f);
        EXPECT_FLOAT_EQ (p.decay, c.global ? 0.4f : 2.0f);
        EXPECT_NEAR (p.sustain, c.expectedSustain, 1.0e-5f);
        EXPECT_FLOAT_EQ (p.release, c.global ? 0.6f : 3.0f);
    }
}

TEST (VoicePointEnvelope, MissingSettingsReadZeroSecondsAndZeroDecibels)
{
    VoiceFixture f;
    // Only the switch is set, so attack, decay and release read 0 seconds and sustain reads 0 dB,
    // a gain of 1.
    f.engine.preset.settingsTree.setProperty ("useGlobalADSR", true, nullptr);
    f.start (f.ordinary());

    const auto p = playerAt (f.ordinary(), 0).getEnvelope().getParameters();
    EXPECT_EQ (p.attack, 0.0f);
    EXPECT_EQ (p.decay, 0.0f);
    EXPECT_EQ (p.sustain, 1.0f);
    EXPECT_EQ (p.release, 0.0f);
}

TEST (VoicePointEnvelope, DecibelRule)
{
    EXPECT_EQ (Lumorator::decibelsToGain (0.0f), 1.0f);
    EXPECT_NEAR (Lumorator::decibelsToGain (-6.0f), 0.501187f, 1.0e-6f);
    // Just above -100 dB the usual 10^(dB/20) still holds; at -100 dB and below the gain is
    // exactly 0.
    EXPECT_NEAR (Lumorator::decibelsToGain (-99.9f), std::pow (10.0f, -4.995f), 1.0e-9f);
    EXPECT_EQ (Lumorator::decibelsToGain (-100.0f), 0.0f);
    EXPECT_EQ (Lumorator::decibelsToGain (-250.0f), 0.0f);
}

//==============================================================================
// Velocities in MIDI steps come back exactly (rounded to the nearest step, not truncated).
TEST (VoicePointStart, VelocityRoundsToTheNearestMidiStep)
{
    VoiceFixture f;
    auto& v = f.ordinary();

    for (int byte = 0; byte <= 127; ++byte)
    {
        // byte/127 must come back as byte, which truncation could miss; likewise 0.5 times 127 is
        // 63.5, which rounds up to 64.
        f.start (v, (float) byte * (1.0f / 127.0f));
        ASSERT_EQ (v.getLastVelocity(), byte);
    }

    f.start (v, 0.5f);
    EXPECT_EQ (v.getLastVelocity(), 64);
}

// The display point follows the latest start, written on the message thread: a start on the
// audio thread writes no tree.
TEST (VoicePointStart, DisplayPointFollowsOnTheMessageThread)
{
    VoiceFixture f;
    auto& v = f.ordinary();
    // Before any start the display shows its defaults.
    EXPECT_EQ (v.tree["noteVel"].toString(), "0|0");
    EXPECT_EQ (v.tree["displayColour"].toString(), "ff90ee90");
    EXPECT_EQ ((int) v.tree["displayRadius"], 10);

    f.start (v, 1.0f, 60);
    // The start alone leaves the tree untouched.
    EXPECT_EQ (v.tree["noteVel"].toString(), "0|0");

    f.engine.updateVoiceDisplays();
    // The display shows velocity 126 for a full-velocity start, while getLastVelocity keeps 127.
    EXPECT_EQ (v.tree["noteVel"].toString(), "60|126");
    EXPECT_EQ (v.getLastVelocity(), 127);

    f.start (v, 0.5f, 72);
    f.engine.updateVoiceDisplays();
    EXPECT_EQ (v.tree["noteVel"].toString(), "72|64");
}

TEST (VoicePointStart, PitchWheelOfTheStartWins)
{
    VoiceFixture f;
    auto& v = f.ordinary();
    v.pitchWheelMoved (100);
    // startNote's own pitch wheel value replaces the 100 set just before.
    v.startNote (60, 1.0f, &f.point, 12345);
    EXPECT_EQ (v.getPitchWheel(), 12345);
}

//==============================================================================
TEST (VoicePointRelease, ReleaseVelocityShrinksWithHoldingTime)
{
    struct Case
    {
        float maxNoteOnLength;
        juce::uint32 heldMs;
        float velocity;
        float expected;
    };

    // Expected values follow velocity times (1 - held / maxNoteOnLength), floored at 0. So 500 ms
    // of 2 s gives 0.75, 2 s or more gives 0, and a maxNoteOnLength of 0 leaves the velocity as it
    // was.
    for (const auto& c : { Case { 2.0f, 500, 1.0f, 0.75f }, Case { 2.0f, 2000, 1.0f, 0.0f },
                           Case { 2.0f, 3000, 1.0f, 0.0f }, Case { 0.0f, 5000, 1.0f, 1.0f },
                           Case { 2.0f, 500, 100.0f / 127.0f, 100.0f / 127.0f * 0.75f } })
    {
        VoiceFixture f;
        f.point.tree.setProperty ("maxNoteOnLength", c.maxNoteOnLength, nullptr);
        f.start (f.ordinary(), c.velocity);
        // heldMs times 441 / 10 converts milliseconds to frames at 44100 Hz; for example 500 ms
        // gives 22050 frames.
        f.render ((int) c.heldMs * 441 / 10); // held on the engine's audio clock

        EXPECT_NEAR (f.ordinary().getReleaseVelocity (playerAt (f.ordinary(), 0)), c.expected, 1.0e-6f)
            << c.maxNoteOnLength << " s, held " << c.heldMs << " ms";
    }
}

// Holding times run on audio time: the same phrase rendered at full speed and with pauses between
// its blocks (as a live host and an export do) sounds the same, and a key held one second of audio
// gets the release velocity of one second, wherever its events fall in their blocks.
TEST (VoicePointRelease, HoldingTimeRunsOnAudioTime)
{
    struct Render
    {
        juce::AudioBuffer<float> audio;
        float noteOffVelocity = -1.0f;
    };

    const auto render = [] (int pauseMs)
    {
        EngineFixture f;
        f.loadLayers ({ Trigger::noteOn, Trigger::noteOff });
        f.addPoint (0);
        // Point 0 sounds on the note-on layer; point 1 sounds on the note-off layer with a 2 s
        // limit on holding time.
        f.addPoint (1).tree.setProperty ("maxNoteOnLength", 2.0f, nullptr);

        // Key down 100 frames into a block, up exactly 44100 frames (one second) later.
        constexpr int blockSize = 512, noteOnAt = 100, noteOffAt = noteOnAt + 44100, total = 2 * 44100;
        // Two channels spanning the whole two seconds; each block renders into a window of this
        // buffer.
        Render r { juce::AudioBuffer<float> (2, total) };
        r.audio.clear();

        for (int pos = 0; pos < total; pos += blockSize)
        {
            const int num = juce::jmin (blockSize, total - pos);
            juce::MidiBuffer midi;
            // Each event lands at its frame offset inside the block that contains it.
            if (noteOnAt >= pos && noteOnAt < pos + num)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), noteOnAt - pos);
            if (noteOffAt >= pos && noteOffAt < pos + num)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), noteOffAt - pos);

            // Wraps this block's frames of r.audio without copying, so rendering writes straight
            // into the full buffer.
            juce::AudioBuffer<float> block (r.audio.getArrayOfWritePointers(), 2, pos, num);
            f.engine.renderNextBlock (block, midi, 0, num);

            // Sleeping between blocks moves wall-clock time but not audio time.
            if (pauseMs > 0)
                juce::Thread::sleep (pauseMs);
        }

        // Stays -1 if no note-off trigger was logged.
        if (const auto* e = f.log.last (PlayerEvent::noteOffTrigger))
            r.noteOffVelocity = e->velocity;
        return r;
    };

    const auto fast = render (0);
    const auto slow = render (3);

    EXPECT_NEAR (fast.noteOffVelocity, 0.5f, 1.0e-3f) << "velocity 1 held 1 s of 2 s";
    // Exact equality: the pauses must not change the velocity at all.
    EXPECT_EQ (fast.noteOffVelocity, slow.noteOffVelocity);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fast.audio.getNumSamples(); ++i)
            ASSERT_EQ (fast.audio.getSample (ch, i), slow.audio.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

TEST (VoicePointStop, StopWithoutTailKeepsTheNoteAndDropsTheChannel)
{
    VoiceFixture f;
    auto& v = f.ordinary();
    v.setCurrentNote (50, 3, 0);
    // A voice with no players ignores the stop.
    v.stopNote (1.0f, false);
    EXPECT_EQ (v.getCurrentlyPlayingChannel(), 3) << "a voice without players is left alone";

    f.start (v, 1.0f, 64);
    v.setCurrentNote (64, 3, 0);
    // With a player present, the stop without tail clears the channel but keeps the note number
    // and hard-stops the player.
    v.stopNote (1.0f, false);
    EXPECT_EQ (v.getCurrentlyPlayingChannel(), 0);
    EXPECT_EQ (v.getCurrentlyPlayingNote(), 64);
    EXPECT_TRUE (playerAt (v, 0).isHardStopped());
    EXPECT_TRUE (v.isVoiceActive()) << "the cut player fades out first";

    // 512 frames let the cut player fade out, after which the voice is inactive.
    f.render (512);
    EXPECT_FALSE (v.isVoiceActive());
}

TEST (VoicePointStop, CanPlaySound)
{
    // A voice sounding a Note On (1) layer refuses new sounds, while one on an ordinary Note On
    // layer still accepts them.
    VoiceFixture single (Trigger::noteOnSingle);
    EXPECT_FALSE (single.voice (0).canPlaySound (nullptr)) << "reserved";
    EXPECT_TRUE (single.ordinary().canPlaySound (nullptr)) << "empty ordinary voice";
    single.start (single.ordinary());
    EXPECT_FALSE (single.ordinary().canPlaySound (nullptr)) << "sounds a Note On (1) layer";

    VoiceFixture normal (Trigger::noteOn);
    normal.start (normal.ordinary());
    EXPECT_TRUE (normal.ordinary().canPlaySound (nullptr));
}
