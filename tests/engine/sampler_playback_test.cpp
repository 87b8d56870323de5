// Sampler playback: pitch, start and run-up positions, loops read back through a position-encoding
// sample, crossfades, fades, velocity and level, voice compression, and the span renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sampler_rig.h"

using namespace samplertest;
namespace fx = tolvani::fixtures;

namespace
{
// The read position that an output sample of the position ramp encodes, at level 1.
double decoded (const Audio& out, int index, int channel = 0)
{
    // Only meaningful where the player is at full level: inside the fade-in or a fade-out the
    // scaled sample decodes to a different position, which is why callers skip the first
    // fadeInSamples outputs.
    return fx::decodePosition (out.getSample (channel, index));
}
} // namespace

//==============================================================================
struct PitchCase
{
    const char* name;
    // Note and root are MIDI note numbers; the two detunes are in cents and add together, so 30
    // and -130 give -100 cents, one semitone down in the "both detunes" case.
    int note, root, pointDetune, globalDetune, sourceRate;
    double outputRate;
    // The wheel is a 14-bit value with 8192 as centre: per the cases, 0 bends down by bendRange
    // semitones and 16383 bends up by it.
    int wheel, bendRange;
    // With repitch off the expected ratio is only sourceRate / outputRate, so note, root, both
    // detunes and the wheel are all ignored.
    bool repitch;
    double expected;
};

TEST (SamplerPlayback, PitchRatio)
{
    // Each expected ratio is 2^((note - root + cents/100) / 12) times the bend times sourceRate /
    // outputRate; for the first case 1.1225 x 0.91875 is about 1.0313, and an octave down with 96
    // kHz data cancels to exactly 1.
    const PitchCase cases[] = {
        { "two semitones, 44.1 kHz data at 48 kHz", 62, 60, 0, 0, 44100, 48000.0, 8192, 2, true, std::pow (2.0, 2.0 / 12.0) * 44100.0 / 48000.0 },
        { "octave up", 72, 60, 0, 0, 48000, 48000.0, 8192, 2, true, 2.0 },
        { "octave down at 96 kHz data", 48, 60, 0, 0, 96000, 48000.0, 8192, 2, true, 1.0 },
        { "point detune", 60, 60, 50, 0, 48000, 48000.0, 8192, 2, true, std::pow (2.0, 0.5 / 12.0) },
        { "both detunes", 60, 60, 30, -130, 48000, 48000.0, 8192, 2, true, std::pow (2.0, -1.0 / 12.0) },
        { "wheel bottom", 60, 60, 0, 0, 48000, 48000.0, 0, 2, true, std::pow (2.0, -2.0 / 12.0) },
        { "wheel top, range 7", 60, 60, 0, 0, 48000, 48000.0, 16383, 7, true, std::pow (2.0, 7.0 / 12.0) },
        { "no repitch", 64, 60, 30, 20, 44100, 48000.0, 16383, 2, false, 44100.0 / 48000.0 },
        { "negative root counts as 0", 12, -5, 0, 0, 48000, 48000.0, 8192, 2, true, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig (c.outputRate);
        rig.set ("detunecents", c.globalDetune);
        rig.set ("pitchbendrange", c.bendRange);
        PointProps props;
        props.sourceSampleRate = c.sourceRate;
        props.rootMidiNote = c.root;
        props.detuneCents = c.pointDetune;
        props.shouldRepitch = c.repitch;
        // The data stays 48000 samples long whatever sourceRate says; only the ratio depends on
        // the declared rate.
        auto point = rig.addPoint (props, fx::constant (48000, 0.5f));
        auto* player = rig.start (point.get(), c.note, 1.0f, c.wheel);
        ASSERT_NE (player, nullptr);

        // The start ignores the wheel; the first block takes it.
        const double unbent = player->currentPitchRatio();
        rig.render (16);
        // The tolerance is relative: one part in a million of the expected ratio.
        EXPECT_NEAR (player->currentPitchRatio(), c.expected, 1e-6 * c.expected);

        // For a centred wheel or no repitch the block must leave the ratio bit-identical, so the
        // bend step may not add rounding of its own.
        if (c.wheel == 8192 || ! c.repitch)
        {
            EXPECT_EQ (player->currentPitchRatio(), unbent);   // exactly the unbent pitch
        }
    }
}

//==============================================================================
TEST (SamplerPlayback, StartPositionAndSampleOffset)
{
    struct Case { int startSample; float offset; int sourceRate; int expectedStart; };
    // The expected start is startSample plus offset seconds times the source rate: 100 + 0.25 x
    // 44100 = 11125, and 1000 + 0.01 x 48000 = 1480.
    const Case cases[] = {
        { 0, 0.0f, 48000, 0 },
        { 100, 0.5f, 48000, 24100 },
        { 100, 0.25f, 44100, 11125 },
        { 1000, 0.01f, 48000, 1480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.startSample);
        SamplerRig rig;
        rig.set ("sampleoffset", c.offset);
        PointProps props;
        props.sourceSampleRate = c.sourceRate;
        props.startSample = c.startSample;
        // positionRamp encodes each data index in its sample, so the decoded output shows where
        // the player read.
        auto point = rig.addPoint (props, fx::positionRamp (30000));
        auto* player = rig.start (point.get());

        EXPECT_EQ (player->getStartPosition(), c.expectedStart);
        EXPECT_EQ (player->currentPosition(), (double) c.expectedStart);

        // Read back: after the fade-in, output sample k holds the code of position start + k x ratio.
        const double ratio = player->currentPitchRatio();
        const auto out = rig.render (2000);

        // Checked from the first full-level sample onward, to within a hundredth of a position.
        for (int k : { fadeInSamples, 1000, 1999 })
            EXPECT_NEAR (decoded (out, k), c.expectedStart + k * ratio, 0.01) << k;
    }
}

TEST (SamplerPlayback, StartBeyondTheEndSoundsOneSample)
{
    SamplerRig rig;
    // Two seconds at 48 kHz is 96000, past the 48000-sample data, so the start clamps to the last
    // frame.
    rig.set ("sampleoffset", 2.0f);
    auto point = rig.addPoint ({}, fx::constant (48000, 0.5f));
    auto* player = rig.start (point.get());

    EXPECT_EQ (player->currentPosition(), 47999.0);
    // Only sample 0 sounds, and afterwards the voice holds no players: a start past the end gives
    // a single sample and ends.
    const auto out = rig.render (64);
    EXPECT_NE (out.getSample (0, 0), 0.0f);
    EXPECT_EQ (lastAbove (out), 0);
    EXPECT_TRUE (rig.voice.getPlayers().isEmpty());
}

//==============================================================================
struct RunUpCase
{
    const char* name;
    // 1 takes the length in seconds; 2, 3 and 4 take it in beats of the host tempo, scaled by 1,
    // 1.5 and 4/3, which at 120 bpm gives 24000, 36000 and 32000 positions.
    int reverseType;
    double hostTempo;   // NaN: no play head
    float length;       // "reversesamplelength" or "reversesamplelengthbpm"
    double expected;    // positions from the start position
};

TEST (SamplerPlayback, RunUpLengths)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Samples per beat at 99 bpm, about 29090.9: the tempo is truncated to a whole number, so 99.9
    // counts as 99.
    const double beatAt99 = 48000.0 * 60.0 / 99.0;

    // A missing play head, a tempo of 0, one that truncates to 0, and a negative or an infinite
    // tempo all fall back to 120 bpm, one beat being 24000 positions.
    const RunUpCase cases[] = {
        { "time 1.5 s", 1, 120.0, 1.5f, 72000.0 },
        { "note at 120", 2, 120.0, 1.0f, 24000.0 },
        { "dotted at 120", 3, 120.0, 1.0f, 36000.0 },
        { "triplet at 120", 4, 120.0, 1.0f, 32000.0 },
        { "two notes at 120", 2, 120.0, 2.0f, 48000.0 },
        { "note at 99.9 counts 99", 2, 99.9, 1.0f, beatAt99 },
        { "dotted at 99.9", 3, 99.9, 1.0f, beatAt99 * 1.5 },
        { "triplet at 99.9", 4, 99.9, 1.0f, beatAt99 * 4.0 / 3.0 },
        { "no play head", 2, nan, 1.0f, 24000.0 },
        { "tempo 0", 2, 0.0, 1.0f, 24000.0 },
        { "tempo 0.5 truncates to 0: 120", 2, 0.5, 1.0f, 24000.0 },
        { "negative tempo", 2, -60.0, 1.0f, 24000.0 },
        { "infinite tempo", 2, inf, 1.0f, 24000.0 },
        { "time 0: one sample", 1, 120.0, 0.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;

        // NaN marks the no-play-head case, which removes the play head instead of setting a tempo.
        if (std::isnan (c.hostTempo))
            rig.processor.setPlayHead (nullptr);
        else
            rig.processor.playHead.bpm = c.hostTempo;

        rig.set ("reversesamplers", c.reverseType);
        // Type 1 reads the length in seconds; every other type reads the tempo-based length.
        rig.set (c.reverseType == 1 ? "reversesamplelength" : "reversesamplelengthbpm", c.length);
        PointProps props;
        props.startSample = 1000;
        // The ramp must outlast start 1000 plus the longest run-up, 72000 positions.
        auto point = rig.addPoint (props, fx::positionRamp (120000));
        auto* player = rig.start (point.get());

        // Every run-up plays backward at ratio -1, starting the expected number of positions above
        // the start position and reading down to it.
        EXPECT_EQ (player->currentPitchRatio(), -1.0);
        // The absolute term keeps a nonzero tolerance for the zero-length case.
        EXPECT_NEAR (player->currentPosition() - player->getStartPosition(), c.expected, 1e-6 * c.expected + 1e-3);
    }
}

TEST (SamplerPlayback, RunUpEndsAtTheLastFrame)
{
    SamplerRig rig;
    rig.set ("reversesamplers", 1);
    rig.set ("reversesamplelength", 5.0f);
    auto point = rig.addPoint ({}, fx::positionRamp (10000));
    // Five seconds is 240000 positions past start 0, beyond the 10000-sample data, so the run-up
    // begins at the last frame, 9999.
    EXPECT_EQ (rig.start (point.get())->currentPosition(), 9999.0);
}

TEST (SamplerPlayback, RunUpLastsItsLengthInOutputTime)
{
    // 44.1 kHz data in a 48 kHz host: a run-up of 0.5 s lasts 24000 output samples.
    for (auto reverseType : { 1, 2 })
    {
        SCOPED_TRACE (reverseType);
        SamplerRig rig (48000.0);
        rig.set ("reversesamplers", reverseType);
        rig.set ("reversesamplelength", 0.5f);
        rig.set ("reversesamplelengthbpm", 1.0f);   // half a second at 120
        PointProps props;
        props.sourceSampleRate = 44100;
        // One second of 44.1 kHz data covers the 22050-position run-up.
        auto point = rig.addPoint (props, fx::constant (44100, 0.5f));
        rig.start (point.get());

        const auto out = rig.render (30000);
        // The run-up is 22050 positions, read at 44100 / 48000 = 0.91875 per output sample, so it
        // takes 22050 / 0.91875 = 24000 output samples; a tolerance of 2 allows for where
        // lastAbove lands.
        EXPECT_NEAR (lastAbove (out), 24000, 2);
    }
}

//==============================================================================
// Steps a read position by the loop rule, for comparison with what the player read.
struct LoopWalker
{
    // ratio is the signed step, and ping-pong flips its sign at each turn; loop points are
    // positions, not seconds.
    double position, ratio, loopStart, loopEnd;
    int mode;

    // Returns the position read for the current output sample, then steps on for the next one.
    double next()
    {
        const double read = position;
        position += ratio;

        // A wrap keeps the overshoot: with loopEnd 9600, a step landing on 9600.5 continues at
        // loopStart + 0.5. Because the test is strict, a position equal to loopEnd is still read.
        if (mode == 1 && position > loopEnd)
            position = loopStart + (position - loopEnd);

        if (mode == 2 && ratio > 0 && position > loopEnd)
        {
            // Ping-pong reflects the overshoot: with ratio 1.5 and loopEnd 9600, a step to 9601
            // becomes 9599 and the direction turns backward.
            position = loopEnd - (position - loopEnd);
            ratio = -ratio;
        }

        // This runs after the forward turn within the same step, so backward motion reflects about
        // loopStart in the same way.
        if (mode == 2 && ratio < 0 && position < loopStart)
        {
            position = loopStart + (loopStart - position);
            ratio = -ratio;
        }

        return read;
    }
};

// A loop time as a position: (time + offset) x rate in single precision, times |ratio| in double,
// truncated.
double loopPosition (float seconds, float offset, double ratio)
{
    // Loop times count from the start offset and scale with pitch: 0.1 s three semitones up is
    // 4800 x 1.1892, about 5708.2, floored to 5708; with offset 0.0625 the 0.1 s start is 0.1625 x
    // 48000 = 7800 before scaling.
    return std::floor ((double) ((seconds + offset) * 48000.0f) * std::abs (ratio));
}

struct LoopCase
{
    const char* name;
    int loopMode, note;
    float offset;
};

TEST (SamplerPlayback, LoopWrapsAndPingPongTurnsReadBack)
{
    const LoopCase cases[] = {
        { "loop", 1, 60, 0.0f },
        { "loop, three semitones up: loop points scale", 1, 63, 0.0f },
        { "loop with start offset", 1, 60, 0.0625f },
        { "ping-pong", 2, 60, 0.0f },
        { "ping-pong, three semitones up", 2, 63, 0.0f },
        { "ping-pong with start offset, a fifth down", 2, 53, 0.0625f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        rig.set ("sampleoffset", c.offset);
        PointProps props;
        props.loopStart = 0.1f;
        props.loopEnd = 0.2f;
        props.loopMode = c.loopMode;
        auto point = rig.addPoint (props, fx::positionRamp (30000));
        auto* player = rig.start (point.get(), c.note);

        const double ratio = std::pow (2.0, (c.note - 60) / 12.0);
        // Offset 0.0625 s truncates to start position 3000.
        EXPECT_EQ (player->getStartPosition(), (int) (c.offset * 48000.0f));
        // Cast to float so the expected point has the same precision as the reader's.
        EXPECT_EQ (player->getLoopReader().loopStartPosition, (float) loopPosition (0.1f, c.offset, ratio));
        EXPECT_EQ (player->getLoopReader().loopEndPosition, (float) loopPosition (0.2f, c.offset, ratio));

        // Seeded from the player's own position, ratio and loop points, so the comparison checks
        // only how reads step and turn.
        LoopWalker walker { player->currentPosition(), player->currentPitchRatio(), player->getLoopReader().loopStartPosition, player->getLoopReader().loopEndPosition, c.loopMode };
        // At ratio 1, with a 4800-position loop ending at 9600, 40000 outputs pass the loop end
        // about six times.
        const auto out = rig.render (40000);
        int turns = 0;
        double previous = 0.0;

        for (int k = 0; k < out.getNumSamples(); ++k)
        {
            const double expected = walker.next();

            if (k >= fadeInSamples)
            {
                ASSERT_NEAR (decoded (out, k), expected, 0.01) << "sample " << k;
            }

            // A wrap jumps by about a loop length, far more than two steps, while a ping-pong turn
            // moves by only one step; so turns are only checked for loop mode 1.
            if (k > 0 && std::abs (expected - previous) > 2.0 * std::abs (walker.ratio))
                ++turns;   // a wrap

            previous = expected;
        }

        if (c.loopMode == 1)
        {
            EXPECT_GE (turns, 5);
        }

        // A looping player does not finish on its own.
        EXPECT_FALSE (player->isFinished());
    }
}

TEST (SamplerPlayback, ReversedPlayerReadsBackToItsStartAndEnds)
{
    SamplerRig rig;
    rig.set ("reversesamplers", 1);
    rig.set ("reversesamplelength", 0.1f);   // 4800 positions
    PointProps props;
    props.startSample = 500;
    // startSample 500 plus 4800 puts the run-up start at 5300, read backward at ratio -1.
    auto point = rig.addPoint (props, fx::positionRamp (20000));
    auto* player = rig.start (point.get());
    // Holds a reference so player can still be asked whether it has finished after the voice lets
    // it go.
    SoundPlayer::Ptr keep (player);

    const auto out = rig.render (8000);

    // Output k decodes to 5300 - k; taking every 97th output stays between the fade-in and the
    // last 200 samples' fade-out.
    for (int k = fadeInSamples; k < 4800 - 200; k += 97)
        EXPECT_NEAR (decoded (out, k), 5300.0 - k, 0.01) << k;

    // It reads down to position 500 (the 4801st sample) and stops there; its fade-out starts
    // 200 positions before, so that last sample is silent.
    EXPECT_EQ (lastAbove (out), 4799);
    // Output 4799 reads position 5300 - 4799 = 501, at a fade level of 0.004.
    EXPECT_NEAR (out.getSample (0, 4799) / fx::encodePosition (501), 0.004f, 1e-4f);
    EXPECT_EQ (out.getSample (0, 4800), 0.0f);
    EXPECT_TRUE (player->isFinished());
}

TEST (SamplerPlayback, ReversedLoopTurnsAtBothEnds)
{
    // A reversed ping-pong player starts backward inside the loop and turns at both loop points.
    SamplerRig rig;
    rig.set ("reversesamplers", 1);
    rig.set ("reversesamplelength", 0.15f);   // starts at 7200, inside the loop 4800..9600
    PointProps props;
    props.loopStart = 0.1f;
    props.loopEnd = 0.2f;
    props.loopMode = 2;
    auto point = rig.addPoint (props, fx::positionRamp (20000));
    auto* player = rig.start (point.get());

    // At note 60 the loop points are 0.1 and 0.2 s times 48000, passed to the walker directly
    // rather than read from the player.
    LoopWalker walker { player->currentPosition(), player->currentPitchRatio(), 4800.0, 9600.0, 2 };
    const auto out = rig.render (20000);

    for (int k = 0; k < out.getNumSamples(); ++k)
    {
        const double expected = walker.next();

        if (k >= fadeInSamples)
        {
            ASSERT_NEAR (decoded (out, k), expected, 0.01) << "sample " << k;
        }
    }
}

//==============================================================================
TEST (SamplerPlayback, CrossfadeKeepsLoopPointsSmooth)
{
    // A 440 Hz sine with a loop of 220.28 periods: an unblended jump steps by about 0.47.
    constexpr double frequency = 440.0;
    constexpr float amplitude = 0.5f;
    // The steepest per-sample change of the sine itself, 2 pi x 440 / 48000 x 0.5, about 0.0288; a
    // smooth loop never steps more than this once it is scaled by the playback ratio.
    const float ownSlope = (float) (juce::MathConstants<double>::twoPi * frequency / 48000.0) * amplitude;

    struct Case { const char* name; int loopMode; int note; float crossfade; bool smooth; };
    const Case cases[] = {
        { "no crossfade jumps", 1, 60, 0.0f, false },
        { "loop", 1, 60, 0.05f, true },
        { "loop, four semitones up", 1, 64, 0.05f, true },
        { "ping-pong", 2, 60, 0.05f, true },
        { "ping-pong, two semitones down", 2, 58, 0.05f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        PointProps props;
        props.loopStart = 0.25f;
        // 0.25 s to 0.7506 s is positions 12000 to about 36029.
        props.loopEnd = 0.7506f;
        props.loopCrossfadeSeconds = c.crossfade;
        props.loopMode = c.loopMode;
        auto point = rig.addPoint (props, fx::sine (frequency, amplitude, 48000, 48000.0));
        auto* player = rig.start (point.get(), c.note);
        // Pitched playback moves through the sine faster or slower in proportion to |ratio|.
        const float slope = ownSlope * (float) std::abs (player->currentPitchRatio());

        const auto out = rig.render (96000);
        // The largest sample-to-sample change after the fade-in, over two seconds and several loop
        // passes.
        const float step = largestStep (out, fadeInSamples, out.getNumSamples());

        if (c.smooth)
        {
            // 5% headroom over the sine's own slope: a blended loop point may not step noticeably
            // beyond it.
            EXPECT_LE (step, slope * 1.05f);
        }
        else
        {
            // An unblended jump must exceed five times the slope, about 0.144.
            EXPECT_GT (step, slope * 5.0f);
        }
    }
}

//==============================================================================
TEST (SamplerPlayback, FadeInLevels)
{
    SamplerRig rig;
    auto point = rig.addPoint ({}, fx::constant (48000, 0.5f));
    rig.start (point.get());
    const auto out = rig.render (1000);

    // The first output sample is at 1% of full level.
    EXPECT_NEAR (out.getSample (0, 0), 0.5f * 0.01f, 1e-8f);

    for (int k : { 0, 1, 10, 100, 687 })
        EXPECT_EQ (out.getSample (0, k), 0.5f * fadeInLevel (k)) << k;

    // Full level is first reached at index fadeInSamples - 1.
    EXPECT_LT (out.getSample (0, fadeInSamples - 2), 0.5f);
    EXPECT_EQ (out.getSample (0, fadeInSamples - 1), 0.5f);   // the 689th sample
    EXPECT_EQ (out.getSample (0, 999), 0.5f);
}

TEST (SamplerPlayback, EndFadeLastsTwoHundredSamplesAtAnyRatio)
{
    // Without a loop the player fades out over its last 200 output samples and ends at the end
    // of its data: at a ratio of 1 the last sample has the level 0.004.
    struct Case { int note; int lastSample; float lastLevel; };
    // At ratio 2, 10000 positions are read in 5000 outputs, so the last audible index is 4999;
    // ratio 0.5 needs about 20000 outputs.
    const Case cases[] = {
        { 60, 9999, 0.004f },
        { 72, 4999, 0.004f },   // ratio 2: the fade starts 400 positions before the end
        { 48, 19998, 0.009f },  // ratio 0.5
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        SamplerRig rig;
        auto point = rig.addPoint ({}, fx::constant (10000, 0.5f));
        rig.start (point.get(), c.note);
        const auto out = rig.render (25000);

        EXPECT_EQ (lastAbove (out), c.lastSample);
        EXPECT_NEAR (out.getSample (0, c.lastSample) / 0.5f, c.lastLevel, 1e-4f);
        EXPECT_EQ (out.getSample (0, c.lastSample - 200), 0.5f);   // full level just before the fade
        // The level falls linearly by 1/200 per output sample: 100 samples before the last sample
        // it is 0.5 above the last level.
        EXPECT_NEAR (out.getSample (0, c.lastSample - 100) / 0.5f, c.lastLevel + 0.5f, 1e-4f);
    }
}

//==============================================================================
TEST (SamplerPlayback, VelocitySensitivity)
{
    struct Case { bool useVelocity; float velsens, velocity, expected; };
    // The expected gain is 1 - velsens + velsens x velocity, or 1 when the point ignores velocity:
    // velsens 0.5 and velocity 0.2 give 1 - 0.5 + 0.1 = 0.6.
    const Case cases[] = {
        { false, 1.0f, 0.3f, 1.0f },
        { true, 0.0f, 0.3f, 1.0f },
        { true, 1.0f, 0.3f, 0.3f },
        { true, 0.5f, 0.2f, 0.6f },
        { true, 1.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.useVelocity << " " << c.velsens << " " << c.velocity);
        SamplerRig rig;
        rig.set ("velsens", c.velsens);
        PointProps props;
        props.shouldUseVelocity = c.useVelocity;
        auto point = rig.addPoint (props, fx::constant (48000, 0.5f));
        auto* player = rig.start (point.get(), 60, c.velocity);

        EXPECT_FLOAT_EQ (player->getVelocityGain (0), c.expected);
        EXPECT_FLOAT_EQ (player->getVelocityGain (1), c.expected);
        const auto out = rig.render (1000);
        // Sample 999 lies past the fade-in, so the output is the data level times the velocity
        // gain.
        EXPECT_FLOAT_EQ (out.getSample (0, 999), 0.5f * c.expected);
        EXPECT_FLOAT_EQ (out.getSample (1, 999), 0.5f * c.expected);
    }
}

TEST (SamplerPlayback, LevelIsOneHundredthOverRmsTimesTheGains)
{
    struct Case { float pointGain, layerGain, playbackGain; };
    const Case cases[] = { { 1.0f, 1.0f, 1.0f }, { 0.5f, 2.0f, 0.25f }, { 2.0f, 0.5f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.pointGain << " " << c.layerGain << " " << c.playbackGain);
        SamplerRig rig;
        rig.layer->tree.setProperty ("gain", c.layerGain, nullptr);
        rig.layer->setLayerPlaybackGain (c.playbackGain);
        PointProps props;
        props.gain = c.pointGain;
        const auto audio = fx::sine (480.0, 0.3f, 48000, 48000.0);   // 100 samples a period
        const float rms = rmsOf (audio);
        // The RMS passed here sets the level: output RMS comes out at 0.01 times the three gains.
        auto point = rig.addPoint (props, audio, rms);
        rig.start (point.get());

        const auto out = rig.render (24000);
        // For example 0.5 x 2 x 0.25 gives 0.0025.
        const float expectedRms = 0.01f * c.pointGain * c.layerGain * c.playbackGain;
        // 14400 samples from 4800 lie past the fade-in and span exactly 144 periods, so this
        // window's RMS is the sine's own.
        EXPECT_NEAR (out.getRMSLevel (0, 4800, 19200), expectedRms, expectedRms * 1e-3f);
        EXPECT_NEAR (out.getRMSLevel (1, 4800, 19200), expectedRms, expectedRms * 1e-3f);
    }
}

TEST (SamplerPlayback, GainChangesGlideOverAThousandSamples)
{
    SamplerRig rig;
    auto point = rig.addPoint ({}, fx::constant (48000, 0.5f));
    rig.start (point.get());
    // Past the fade-in, so the output sits at the full level of 0.5 before the change.
    rig.render (1024);

    rig.layer->setLayerPlaybackGain (0.0f);
    // The gain glides linearly from 1 to 0 over 1000 samples: unchanged at the first sample, half
    // at 500, silent from 1000.
    const auto out = rig.render (1200);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR (out.getSample (0, 500), 0.25f, 1e-3f);
    EXPECT_GT (out.getSample (0, 999), 0.0f);
    EXPECT_EQ (out.getSample (0, 1000), 0.0f);
}

TEST (SamplerPlayback, OutputChannels)
{
    // Stereo data into a mono output gives the average; mono data gives both channels the same
    // sample; channels beyond the second are left alone.
    auto stereo = fx::constant (48000, 0.5f, 2);
    stereo.applyGain (1, 0, 48000, 0.5f);   // right channel 0.25

    {
        SamplerRig rig;
        auto point = rig.addPoint ({}, stereo);
        rig.start (point.get());
        const auto out = rig.render (1000, 1);
        // A mono output averages left 0.5 and right 0.25 to 0.375.
        EXPECT_FLOAT_EQ (out.getSample (0, 999), 0.375f);
    }
    {
        SamplerRig rig;
        auto point = rig.addPoint ({}, stereo);
        rig.start (point.get());
        const auto out = rig.render (1000, 3);
        EXPECT_FLOAT_EQ (out.getSample (0, 999), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (1, 999), 0.25f);
        // The third output channel stays silent.
        EXPECT_EQ (out.getMagnitude (2, 0, 1000), 0.0f);
    }
    {
        SamplerRig rig;
        auto point = rig.addPoint ({}, fx::constant (48000, 0.5f));
        rig.start (point.get());
        const auto out = rig.render (1000, 2);
        // Mono data reaches both channels identically.
        EXPECT_EQ (out.getSample (0, 999), out.getSample (1, 999));
    }
}

//==============================================================================
TEST (SamplerPlayback, VoiceCompressionPullsPlateausTogether)
{
    // Plateaus of 0.1 and 0.4, half a second each: their output ratio falls from 4 towards 1 as
    // the amount rises.
    struct Case { float amount; float lowestRatio, highestRatio; };
    // At amount 0 the 4:1 plateau ratio passes unchanged; at 1 the plateaus come out equal to
    // within 1%; at 0.5 the ratio lands between 1.6 and 1.9.
    const Case cases[] = { { 0.0f, 4.0f, 4.0f }, { 0.5f, 1.6f, 1.9f }, { 1.0f, 0.99f, 1.01f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        SamplerRig rig;
        rig.set ("forwardcompressvoices", c.amount);
        const auto audio = fx::twoPlateau (24000, 0.1f, 24000, 0.4f);
        auto point = rig.addPoint ({}, audio, rmsOf (audio));
        rig.start (point.get());
        const auto out = rig.render (48000);

        // Both readings sit 18000 samples into their plateau, so the compressor has had equal time
        // to settle on each.
        const float first = out.getSample (0, 18000);
        const float second = out.getSample (0, 42000);
        EXPECT_GE (second / first, c.lowestRatio * 0.999f);
        EXPECT_LE (second / first, c.highestRatio * 1.001f);
    }
}

TEST (SamplerPlayback, VoiceCompressionAtZeroChangesNothing)
{
    // Amount 0 renders exactly what a layer without compression renders ("Note On (1)"
    // players are never compressed).
    const auto audio = fx::twoPlateau (24000, 0.1f, 24000, 0.4f);
    // A noteOnSingle layer, compared at amount 1 against the other layer at amount 0.
    SamplerRig plain (48000.0, Trigger::noteOnSingle);
    plain.set ("forwardcompressvoices", 1.0f);
    SamplerRig zero;
    zero.set ("forwardcompressvoices", 0.0f);

    plain.start (plain.addPoint ({}, audio, rmsOf (audio)).get());
    zero.start (zero.addPoint ({}, audio, rmsOf (audio)).get());
    const auto a = plain.render (48000);
    const auto b = zero.render (48000);

    // Bit-exact: amount 0 must not alter a single sample.
    for (int k = 0; k < 48000; ++k)
        ASSERT_EQ (a.getSample (0, k), b.getSample (0, k)) << k;
}

TEST (SamplerPlayback, ReversedPlayersUseTheReverseAmount)
{
    for (bool reversed : { false, true })
    {
        SCOPED_TRACE (reversed);
        SamplerRig rig;
        // Each pass zeroes the other amount, so 0.75 can only come from the parameter that matches
        // the direction.
        rig.set ("forwardcompressvoices", reversed ? 0.0f : 0.75f);
        rig.set ("reversecompressvoices", reversed ? 0.75f : 0.0f);
        rig.set ("reversesamplers", reversed ? 1 : 0);
        auto point = rig.addPoint ({}, fx::constant (48000, 0.5f));
        auto* player = rig.start (point.get());
        EXPECT_FLOAT_EQ (player->getCompressionAmount(), 0.75f);
    }
}

//==============================================================================
// Runs of samples render exactly what the one-by-one path renders: reads outside and inside the
// crossfade zones, compression steady and ramping, fades, gain ramps, the release and the cut.
struct SpanCase
{
    const char* name;
    int dataChannels, outputChannels;
    PointProps props;
    int note;
    float velocity;
    int reverseType;
    float compression;
    // Block sizes such as 300, 333 and 64 make block edges fall at varied points inside spans.
    int blockSize;
    bool cut;               // ends with a cut (declick) instead of a key-up
    bool silentSecondHalf;  // the data's second half is exact zeros
};

TEST (SamplerPlayback, SpansRenderExactlyLikeSamples)
{
    PointProps looping;
    looping.loopStart = 0.2f;
    looping.loopEnd = 0.6f;
    looping.loopCrossfadeSeconds = 0.05f;
    looping.loopMode = 1;
    PointProps pingPong = looping;
    pingPong.loopMode = 2;
    PointProps longFade = looping;
    longFade.loopCrossfadeSeconds = 0.15f;
    PointProps plain;
    plain.attack = 0.01f;
    plain.decay = 0.05f;
    plain.sustain = 0.7f;
    plain.release = 0.02f;

    const SpanCase cases[] = {
        { "stereo loop", 2, 2, looping, 60, 1.0f, 0, 0.0f, 512, false, false },
        { "stereo loop up, mono out", 2, 1, looping, 65, 0.7f, 0, 0.0f, 300, false, false },
        { "mono ping-pong down", 1, 2, pingPong, 53, 0.5f, 0, 0.0f, 512, false, false },
        { "mono data, mono out, envelope", 1, 1, plain, 61, 1.0f, 0, 0.0f, 64, false, false },
        { "reversed ping-pong", 2, 2, pingPong, 62, 1.0f, 1, 0.0f, 512, false, false },
        { "reversed, no loop", 2, 2, plain, 60, 1.0f, 2, 0.0f, 128, false, false },
        { "compressed loop", 2, 2, looping, 60, 1.0f, 0, 0.6f, 512, false, false },
        { "compressed long crossfade, mono data", 1, 2, longFade, 58, 0.8f, 0, 1.0f, 480, false, false },
        { "compressed ping-pong, mono out", 2, 1, pingPong, 63, 1.0f, 0, 0.4f, 512, false, false },
        { "reversed loop, compressed", 2, 2, longFade, 60, 1.0f, 1, 0.5f, 256, false, false },
        { "reversed over zeros, compressed", 2, 2, plain, 60, 1.0f, 1, 1.0f, 512, false, true },
        { "forward into zeros, compressed, cut", 1, 2, plain, 72, 1.0f, 0, 1.0f, 100, true, true },
        { "loop, cut", 2, 2, looping, 60, 1.0f, 0, 0.0f, 512, true, false },
        { "envelope, cut while compressed", 2, 1, plain, 55, 0.9f, 0, 0.3f, 333, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One second of decaying 220 Hz tone: 48000 samples per channel.
        auto audio = fx::decayingTone (220.0, 0.5f, 48000, 48000.0, c.dataChannels);

        if (c.silentSecondHalf)
            for (int ch = 0; ch < c.dataChannels; ++ch)
                audio.clear (ch, 24000, 24000);

        Audio outputs[2];

        for (bool spans : { true, false })
        {
            SamplerRig rig;
            rig.set ("reversesamplers", c.reverseType);
            // In the silent cases a 1 s run-up clamps to the last frame, so a reversed player
            // starts in the zeros; otherwise the run-up is 0.4 s, 19200 positions.
            rig.set ("reversesamplelength", c.silentSecondHalf ? 1.0f : 0.4f);
            rig.set ("forwardcompressvoices", c.compression);
            rig.set ("reversecompressvoices", c.compression);
            auto point = rig.addPoint (c.props, audio, rmsOf (audio));
            // The first option picks span rendering or one sample at a time; the second, zero
            // skipping as the next test uses it, stays on in both passes.
            point->setPlayerRenderOptions ({ spans, true });
            // Wheel 9000 is off centre, so a bent ratio is in play.
            rig.start (point.get(), c.note, c.velocity, 9000);

            auto& out = outputs[spans ? 1 : 0];
            out = rig.render (60000, c.outputChannels, c.blockSize);

            // A gain ramp and a compression ramp, then a key-up and its release tail, or a cut.
            rig.layer->setLayerPlaybackGain (0.5f);
            rig.set ("forwardcompressvoices", c.compression * 0.5f);
            rig.set ("reversecompressvoices", c.compression * 0.5f);
            auto more = rig.render (20000, c.outputChannels, c.blockSize);
            // The second argument is true for a key-up with release and false for a cut.
            rig.voice.stopNote (1.0f, ! c.cut);
            auto tail = rig.render (5000, c.outputChannels, c.blockSize);

            // 60000 + 20000 + 5000 = 85000 samples, joined into one buffer per pass.
            Audio all (c.outputChannels, 85000);
            for (int ch = 0; ch < c.outputChannels; ++ch)
            {
                all.copyFrom (ch, 0, out, ch, 0, 60000);
                all.copyFrom (ch, 60000, more, ch, 0, 20000);
                all.copyFrom (ch, 80000, tail, ch, 0, 5000);
            }
            out = all;
        }

        // Guards against the passes agreeing only because both are silent.
        EXPECT_GT (outputs[1].getMagnitude (0, 0, 85000), 0.0f);

        for (int ch = 0; ch < c.outputChannels; ++ch)
            for (int k = 0; k < 85000; ++k)
                ASSERT_EQ (outputs[0].getSample (ch, k), outputs[1].getSample (ch, k)) << "channel " << ch << " sample " << k;
    }
}

// A compressor whose follower is 0 over exact zeros skips reading them again, and the output is
// exactly what reading them gives.
TEST (SamplerPlayback, CompressionOverZerosRendersAsIfReadingThem)
{
    struct Case
    {
        const char* name;
        // loopMode 1 uses the 0.6 to 0.9 s loop; 0 plays straight through.
        int reverseType, note, loopMode;
        bool leadingZeros;   // zeros before the sound, else after it
        bool spans;
    };

    const Case cases[] = {
        { "reversed over a silent tail", 1, 60, 0, false, true },
        { "reversed, a fifth up, one by one", 1, 67, 0, false, false },
        { "forward from leading silence", 0, 60, 0, true, true },
        { "forward, an octave down", 0, 48, 0, true, true },
        { "forward from leading silence into a loop", 0, 60, 1, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Half a second of zeros: reading them for every sample is slow under the sanitizers.
        auto audio = fx::decayingTone (330.0, 0.5f, 48000, 48000.0, 2);
        for (int ch = 0; ch < 2; ++ch)
            audio.clear (ch, c.leadingZeros ? 0 : 24000, 24000);

        PointProps props;
        props.loopMode = c.loopMode;
        props.loopStart = 0.6f;
        props.loopEnd = 0.9f;
        props.loopCrossfadeSeconds = 0.05f;
        Audio outputs[2];

        for (bool skip : { true, false })
        {
            SamplerRig rig;
            rig.set ("reversesamplers", c.reverseType);
            // A 1 s run-up clamps to the last frame, so the reversed cases start by reading down
            // through the silent tail.
            rig.set ("reversesamplelength", 1.0f);
            rig.set ("forwardcompressvoices", 1.0f);
            rig.set ("reversecompressvoices", 1.0f);
            auto point = rig.addPoint (props, audio, rmsOf (audio));
            // Spans as the case says, with zero skipping on in one pass and off in the other.
            point->setPlayerRenderOptions ({ c.spans, skip });
            rig.start (point.get(), c.note);
            outputs[skip ? 1 : 0] = rig.render (48000);
        }

        // Guards against the passes agreeing only because both are silent.
        EXPECT_GT (outputs[1].getMagnitude (0, 0, 48000), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 48000; ++k)
                ASSERT_EQ (outputs[0].getSample (ch, k), outputs[1].getSample (ch, k)) << "channel " << ch << " sample " << k;
    }
}
