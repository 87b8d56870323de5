// Long samples: a read 2^22 frames into the data interpolates as finely as one at its start, in a
// plain read, through a crossfaded loop and a ping-pong turn, and in the compressor's look-ahead.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "sampler_rig.h"

using namespace samplertest;

namespace
{
constexpr int period = 64;                      // frames; 750 Hz at 48 kHz
constexpr int numFrames = (1 << 22) + 4096;
constexpr float amplitude = 0.5f;
constexpr double tolerance = amplitude * 1.0e-5; // -100 dB of the signal

// One period of a cosine, even about every multiple of the period to the last bit, so that a
// loop of whole periods and a turn at a multiple of the period continue it exactly.
const std::array<float, period>& cosineTable()
{
    static const auto table = []
    {
        std::array<float, period> t {};
        for (int m = 0; m <= period / 2; ++m)
            t[(size_t) m] = t[(size_t) ((period - m) % period)] = amplitude * (float) std::cos (2.0 * juce::MathConstants<double>::pi * m / period);
        return t;
    }();
    return table;
}

Audio longCosine()
{
    Audio audio (1, numFrames);
    const auto& t = cosineTable();
    for (int i = 0; i < numFrames; ++i)
        audio.setSample (0, i, t[(size_t) (i % period)]);
    return audio;
}

// Exact linear interpolation of the endless cosine (the data continued, loops unfolded).
double exactRead (long double position)
{
    const auto& t = cosineTable();
    const long double whole = std::floor (position);
    const auto i = (long long) whole;
    const double f = (double) (position - whole);
    return (1.0 - f) * t[(size_t) (i % period)] + f * t[(size_t) ((i + 1) % period)];
}

// The loop length in seconds that the player, at this ratio, turns into exactly `frames`.
float loopSeconds (int frames, double ratio)
{
    return (float) (((double) frames + 0.5) / (48000.0 * ratio));
}
} // namespace

TEST (LongSamples, ReadsInterpolateExactlyFarIntoTheData)
{
    struct Case
    {
        const char* name;
        int loopMode;
        float compression;
        int renderedSamples;
    };

    // Note 61 on a root of 60: a ratio of 2^(1/12), so every fraction occurs.
    const double ratio = std::pow (2.0, 1.0 / 12.0);
    constexpr int loopStart = 1 << 21;
    // The crossfade reads up to its length (0.1 s) past a ping-pong turn: inside the data.
    constexpr int loopEnd = (1 << 22) - 128 * period;
    const int playedThrough = (int) ((numFrames - 1) / ratio);

    const Case cases[] = {
        { "plain read to the end", 0, 0.0f, playedThrough },
        { "crossfaded loop near the end", 1, 0.0f, (int) (loopEnd / ratio) + 100000 },
        { "ping-pong turn near the end", 2, 0.0f, (int) (loopEnd / ratio) + 100000 },
        { "compressed", 0, 1.0f, playedThrough },
    };

    const auto audio = longCosine();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerRig rig;
        rig.set ("forwardcompressvoices", c.compression);
        PointProps props;
        props.loopMode = c.loopMode;
        props.loopStart = loopSeconds (loopStart, ratio);
        props.loopEnd = loopSeconds (loopEnd, ratio);
        props.loopCrossfadeSeconds = 0.1f;
        const float rms = amplitude / std::sqrt (2.0f);
        auto point = rig.addPoint (props, audio, rms);
        auto* player = rig.start (point.get(), 61);
        ASSERT_EQ (player->currentPitchRatio(), ratio);
        ASSERT_EQ (player->currentPosition(), 0.0);

        if (c.loopMode != 0)
        {
            ASSERT_EQ (player->getLoopReader().loopStartPosition, (float) loopStart);
            ASSERT_EQ (player->getLoopReader().loopEndPosition, (float) loopEnd);
        }

        // The compressor's follower, moved by exact reads of its look-ahead.
        const int lookAhead = (int) (0.05 * 48000.0);
        VoiceCompressor::Setup setup;
        setup.setLookAhead (lookAhead);
        VoiceCompressor::Follower follower;
        const float normalisation = 0.01f / rms;

        constexpr int blockSize = 4096;
        Audio out (1, blockSize);
        double worst = 0.0;
        int worstAt = 0;
        const int checkedFrom = fadeInSamples + 1;
        // Clear of the end fade, and of the end of the data under the look-ahead.
        const int checkedTo = c.renderedSamples - (c.loopMode == 0 ? 300 : 0) - (c.compression > 0.0f ? lookAhead + 2 : 0);

        for (int at = 0; at < c.renderedSamples; at += blockSize)
        {
            const int n = juce::jmin (blockSize, c.renderedSamples - at);
            out.clear();
            rig.voice.renderNextBlock (out, 0, n);

            for (int k = 0; k < n; ++k)
            {
                const int index = at + k;
                double expected = exactRead ((long double) index * ratio);

                if (c.compression > 0.0f)
                {
                    if (follower.value == 0.0f)
                    {
                        // Seeded from the whole look-ahead.
                        float seed = 0.0f;
                        for (int m = 0; m < lookAhead; ++m)
                            seed += (std::abs ((float) exactRead ((long double) (index + m) * ratio)) - seed) * setup.lookAheadStep;
                        follower = { seed, seed, 0.0f, 0 };
                    }
                    else
                    {
                        VoiceCompressor::advance (follower, setup, (float) exactRead ((long double) (index + lookAhead) * ratio));
                    }

                    expected *= (double) juce::jlimit (VoiceCompressor::lowestRatio, VoiceCompressor::highestRatio, rms / follower.value);
                }

                if (index >= checkedFrom && index < checkedTo)
                {
                    const double error = std::abs ((double) out.getSample (0, k) / normalisation - expected);
                    if (error > worst)
                    {
                        worst = error;
                        worstAt = index;
                    }
                }
            }
        }

        EXPECT_LT (worst, tolerance) << "at output sample " << worstAt << ", read position " << worstAt * ratio << ": "
                                     << juce::Decibels::gainToDecibels (worst / amplitude) << " dB of the signal";
    }
}
