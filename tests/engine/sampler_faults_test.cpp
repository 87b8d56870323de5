// Sampler playback at the edges: the level of silent or odd data, reads bounded by the loaded data,
// crossfade weights, looping players that run out of data, and points whose rate arrives late.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sampler_rig.h"

using namespace samplertest;
namespace fx = tolvani::fixtures;

namespace
{
bool allFinite (const Audio& a)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! std::isfinite (a.getSample (ch, i)))
                return false;
    return true;
}

/** Data of exactly `frames` frames on memory of exactly that size, so that a read past the last
    frame is a heap overflow under AddressSanitizer. */
struct ExactData
{
    explicit ExactData (const Audio& content)
        : samples (content.getReadPointer (0), content.getReadPointer (0) + content.getNumSamples())
    {
    }

    void giveTo (SamplerSoundPoint& point, float rms = 0.01f)
    {
        float* channels[] = { samples.data() };
        point.handOverData (std::make_shared<Audio> (channels, 1, (int) samples.size()), rms);
    }

    std::vector<float> samples;
};
} // namespace

//==============================================================================
TEST (SamplerFaults, NormalisationIsTakenWhenPlaybackStarts)
{
    // A player made while its point has no data takes the RMS level that the data brings.
    SamplerRig rig;
    auto point = rig.addPoint ({}, fx::constant (48000, 0.5f), 0.0f, false);
    juce::ReferenceCountedObjectPtr<SamplerSoundPlayer> player (new SamplerSoundPlayer (point, rig.voice));

    giveData (*point, fx::constant (48000, 0.5f), 0.02f);
    player->startNoteOnTrigger (60, 1.0f, 8192);
    EXPECT_EQ (player->getNormalisationGain(), 0.5f);
    EXPECT_EQ (player->getLevelGain(), 0.5f);
}

TEST (SamplerFaults, SilentOrOddRmsLevelsGiveSilence)
{
    const float levels[] = { 0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-45f };

    for (float rms : levels)
    {
        SCOPED_TRACE (rms);
        SamplerRig rig;
        rig.set ("forwardcompressvoices", 0.5f);
        auto point = rig.addPoint ({}, fx::sine (480.0, 0.5f, 48000, 48000.0), rms);
        auto* player = rig.start (point.get());

        EXPECT_EQ (player->getNormalisationGain(), 0.0f);
        const auto out = rig.render (4800);
        EXPECT_TRUE (allFinite (out));
        EXPECT_EQ (out.getMagnitude (0, 4800), 0.0f);
    }
}

//==============================================================================
struct RangeCase
{
    const char* name;
    int startSample, endSample;
    int reverseType;
    int expectedLastSample;   // -1: silent
};

TEST (SamplerFaults, ReadsStayInsideTheLoadedData)
{
    // 10000 frames of data; "startSample" and "endSample" come from the description unchecked.
    const RangeCase cases[] = {
        { "range as the data", 0, 10000, 0, 9999 },
        { "end beyond the data", 0, 25000, 0, 9999 },
        { "start beyond the data", 12000, 25000, 0, -1 },
        { "start after end", 5000, 3000, 0, -1 },
        { "reversed, run-up beyond the data", 0, 25000, 1, 9998 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        rig.set ("reversesamplers", c.reverseType);
        rig.set ("reversesamplelength", 2.0f);
        PointProps props;
        props.startSample = c.startSample;
        props.endSample = c.endSample;
        auto point = rig.addPoint (props, fx::constant (10000, 0.5f), 0.01f, false);
        ExactData data (fx::constant (10000, 0.5f));
        data.giveTo (*point);

        rig.start (point.get());
        const auto out = rig.render (20000);

        EXPECT_TRUE (allFinite (out));
        EXPECT_EQ (lastAbove (out), c.expectedLastSample);
        EXPECT_TRUE (rig.voice.getPlayers().isEmpty());
        EXPECT_EQ ((int) point->tree["endSample"], c.endSample);   // the tree keeps its values
        EXPECT_EQ ((int) point->tree["startSample"], c.startSample);
    }
}

TEST (SamplerFaults, LoopAndLookAheadReadsStayInsideTheData)
{
    // A ping-pong loop up to the last frame, at a ratio above 1, with compression looking ahead
    // past the end: every read stays on the data.
    SamplerRig rig;
    rig.set ("forwardcompressvoices", 1.0f);
    PointProps props;
    props.loopStart = 0.5f;
    props.loopEnd = 1.0f;
    props.loopCrossfadeSeconds = 0.0f;
    props.loopMode = 2;
    auto point = rig.addPoint (props, fx::constant (48000, 0.5f), 0.01f, false);
    ExactData data (fx::sine (480.0, 0.5f, 48000, 48000.0));
    data.giveTo (*point, 0.35f);

    rig.start (point.get(), 67);
    EXPECT_TRUE (allFinite (rig.render (96000)));
}

//==============================================================================
TEST (SamplerFaults, CrossfadeWeightsStayBetweenZeroAndOne)
{
    // Four octaves down with a start offset of 3 s: the start (144000) lies far past the scaled
    // loop (8300 .. 9300), and the wraps walk back one loop length per sample, reading past the
    // loop end with weights of up to about 4500 for over a hundred samples.
    SamplerRig rig;
    rig.set ("sampleoffset", 3.0f);
    PointProps props;
    props.loopStart = 0.05f;
    props.loopEnd = 0.1f;
    props.loopCrossfadeSeconds = 0.01f;
    props.loopMode = 1;
    auto point = rig.addPoint (props, fx::sine (437.0, 0.5f, 192000, 48000.0));
    auto* player = rig.start (point.get(), 12);

    EXPECT_EQ (player->getLoopReader().loopEndPosition, 9300.0f);
    EXPECT_EQ (player->currentPosition(), 144000.0);
    const auto out = rig.render (4800);
    EXPECT_GT (out.getMagnitude (0, 4800), 0.0f);
    EXPECT_LE (out.getMagnitude (0, 4800), 0.5f);
}

TEST (SamplerFaults, CompressionLookAheadStaysOnTheSignal)
{
    // The look-ahead of a looping player reads up to 2400 positions past the loop end, where an
    // unlimited crossfade weight (up to 3.5) would make the signal look far louder than it is.
    SamplerRig rig;
    rig.set ("forwardcompressvoices", 1.0f);
    PointProps props;
    props.loopStart = 0.2f;
    props.loopEnd = 0.5f;
    props.loopCrossfadeSeconds = 0.02f;
    props.loopMode = 1;
    const auto audio = fx::sine (437.0, 0.5f, 48000, 48000.0);
    auto point = rig.addPoint (props, audio, rmsOf (audio));
    auto* player = rig.start (point.get());

    float largest = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        rig.render (256);
        largest = juce::jmax (largest, player->getCompressor().follower().value);
    }

    // The follower tracks the mean magnitude of the 0.5 sine, 1 / pi.
    EXPECT_NEAR (largest, 1.0f / juce::MathConstants<float>::pi, 0.01f);
}

//==============================================================================
struct RunOutCase
{
    const char* name;
    int note;
    float offset, loopStart, loopEnd;
    int frames;
    bool plainEnd;   // ends with the end fade of a player without a loop
};

TEST (SamplerFaults, LoopingPlayerThatRunsOutOfDataEndsWithoutAClick)
{
    const RunOutCase cases[] = {
        // ratio 2: the scaled loop end (86400) is limited to the end of the data
        { "loop end limited to the data", 72, 0.0f, 0.5f, 0.9f, 48000, false },
        // ratio 0.5, start 96000: the wrap lands at 72000, below the start
        { "wrap below the start", 48, 2.0f, 1.0f, 3.0f, 144000, false },
        // no loop data: a loop shorter than one position plays as no loop, with the end fade
        { "no loop data", 60, 0.0f, 0.0f, 0.0f, 24000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        rig.set ("sampleoffset", c.offset);
        PointProps props;
        props.loopStart = c.loopStart;
        props.loopEnd = c.loopEnd;
        props.loopMode = 1;
        auto point = rig.addPoint (props, fx::constant (c.frames, 0.5f));
        auto* player = rig.start (point.get(), c.note);
        EXPECT_EQ (player->getLoopReader().loopMode, c.plainEnd ? LoopMode::none : LoopMode::loop);

        const auto out = rig.render (100000);
        const int last = lastAbove (out);

        if (c.plainEnd)
        {
            EXPECT_EQ (last, c.frames - 1);
        }

        ASSERT_GT (last, fadeInSamples);
        EXPECT_LT (last, 99000);
        EXPECT_LT (out.getSample (0, last), 0.01f);
        EXPECT_LE (largestStep (out, fadeInSamples, last + 2), 0.005f);
        EXPECT_TRUE (rig.voice.getPlayers().isEmpty());
    }
}

//==============================================================================
TEST (SamplerFaults, PointWithoutRateWritesOnlyFiniteLoopValues)
{
    struct Case { const char* name; juce::var loopStart, loopEnd, crossfade; };
    const Case cases[] = {
        { "loop values", 2.0, 12.0, 0.1 },
        { "no loop values", {}, {}, {} },
        { "crossfade only", {}, {}, 0.5 },
        { "huge end", 1.0, 1e38, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        juce::ValueTree tree ("sound");
        tree.setProperty ("type", "sampler", nullptr);
        tree.setProperty ("startSample", 100, nullptr);

        if (! c.loopStart.isVoid()) tree.setProperty ("loopStart", c.loopStart, nullptr);
        if (! c.loopEnd.isVoid()) tree.setProperty ("loopEnd", c.loopEnd, nullptr);
        if (! c.crossfade.isVoid()) tree.setProperty ("loopCrossfadeSeconds", c.crossfade, nullptr);

        rig.layer->tree.getChildWithName ("sounds").appendChild (tree, nullptr);
        auto point = SoundPointFactory::MakeSoundPoint (rig.layer.get(), tree);
        auto* sampler = dynamic_cast<SamplerSoundPoint*> (point.get());

        for (const auto* name : { "loopStart", "loopEnd", "loopCrossfadeSeconds" })
        {
            EXPECT_TRUE (tree.hasProperty (name)) << name;
            EXPECT_TRUE (std::isfinite ((double) tree[name])) << name;
        }

        EXPECT_TRUE (std::isfinite (sampler->getLoopStart()));
        EXPECT_TRUE (std::isfinite (sampler->getLoopEnd()));
        EXPECT_GE (sampler->getLoopCrossfadeSeconds(), 0.0f);
    }
}

TEST (SamplerFaults, LoopBeyondReachPlaysAsNoLoop)
{
    // A point that reads its own file has no rate when built; its loop end of 1e38 seconds is
    // then left unlimited, and becomes an infinite position once the rate arrives.
    SamplerRig rig;
    juce::ValueTree tree ("sound");
    tree.setProperty ("type", "sampler", nullptr);
    tree.setProperty ("rootMidiNote", 60, nullptr);
    tree.setProperty ("shouldRepitch", true, nullptr);
    tree.setProperty ("gain", 1.0, nullptr);
    tree.setProperty ("sustain", 1.0, nullptr);
    tree.setProperty ("loopStart", 0.1, nullptr);
    tree.setProperty ("loopEnd", 1e38, nullptr);
    tree.setProperty ("loopMode", 1, nullptr);
    rig.layer->tree.getChildWithName ("sounds").appendChild (tree, nullptr);
    auto made = SoundPointFactory::MakeSoundPoint (rig.layer.get(), tree);
    auto* point = dynamic_cast<SamplerSoundPoint*> (made.get());

    // What the loader does for an own file.
    point->tree.setProperty ("sourceSampleRate", 48000, nullptr);
    point->tree.setProperty ("startSample", point->getStartSample(), nullptr);
    point->setEndSample (12000);
    giveData (*point, fx::constant (12000, 0.5f), 0.01f);

    auto* player = rig.start (point);
    EXPECT_EQ (player->getLoopReader().loopMode, LoopMode::none);
    const auto out = rig.render (20000);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (lastAbove (out), 11999);
    EXPECT_NEAR (out.getSample (0, 11999), 0.5f * 0.004f, 1e-4f);
}

//==============================================================================
// A ratio of 0 x inf (unknown rate, huge detune) or one out of range gives no player, so no
// read position can turn into NaN; every ratio that stays finite still plays.
TEST (SamplerFaults, PointsWithoutAFiniteRatioDoNotSound)
{
    constexpr int maxCents = std::numeric_limits<int>::max();

    const struct
    {
        const char* name;
        int sourceSampleRate;
        int detuneCents;
        bool sounds;
    } cases[] = {
        { "plain", 48000, 0, true },
        { "unknown rate, huge detune", 0, maxCents, false },
        { "unknown rate", 0, 0, false },
        { "negative rate", -48000, 0, false },
        { "huge detune", 48000, maxCents, false },
        { "ten octaves up", 48000, 12000, true },
        { "huge detune down", 48000, -maxCents, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        rig.set ("reversesamplers", 1);
        PointProps props;
        props.sourceSampleRate = c.sourceSampleRate;
        props.detuneCents = c.detuneCents;
        auto point = rig.addPoint (props, fx::constant (10000, 0.5f), 0.01f, false);
        ExactData data (fx::constant (10000, 0.5f));
        data.giveTo (*point);

        rig.voice.startNote (127, 1.0f, point.get(), 16383);
        EXPECT_EQ (rig.voice.getPlayers().size(), c.sounds ? 1 : 0);
        EXPECT_EQ (point->playsAtFiniteRatios (rig.voice.getSampleRate()), c.sounds);

        const auto out = rig.render (4800);
        EXPECT_TRUE (allFinite (out));
    }
}
