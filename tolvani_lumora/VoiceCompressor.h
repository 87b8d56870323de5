#pragma once

#include "LoopReader.h"

#include <cmath>

/** Evens out a voice's level: a follower of the data's magnitude a look-ahead in front of the
    read position, and the gain that brings the follower to the point's RMS level, mixed in by an
    amount.

    A follower at exactly 0 is seeded from the whole look-ahead. Where every frame under the
    look-ahead is exactly 0 the seed is exactly 0 as well, so such frames are not read again: the
    compressor remembers a run of zero frames it has checked and only checks the frames that the
    look-ahead adds to it. */
class VoiceCompressor
{
public:
    /** Without skipZeroRuns a zero follower is seeded from every look-ahead read (for checking
        the zero runs against it). */
    explicit VoiceCompressor (bool skipZeroRuns = true) noexcept : skipsZeroRuns (skipZeroRuns) {}

    /** What stays fixed over a block. */
    struct Setup
    {
        const float* data = nullptr;   // the channel that the follower reads
        int lookAhead = 1;             // in output samples
        float lookAheadStep = 1.0f;    // 1 / lookAhead
        float rmsLevel = 0.0f;
        float keeps[4] = { 0.0f, 0.0f, 0.0f, 0.0f };   // what of the follower stays after 1 .. 4 samples

        void setLookAhead (int samples) noexcept
        {
            lookAhead = samples;
            lookAheadStep = 1.0f / (float) samples;
            const float keep = 1.0f - lookAheadStep;
            keeps[0] = keep;
            keeps[1] = keep * keep;
            keeps[2] = keeps[1] * keep;
            keeps[3] = keeps[1] * keeps[1];
        }
    };

    /** The follower moves toward each look-ahead sample's magnitude by lookAheadStep of the way,
        reckoned in groups of four samples: within a group, its value is the group's start value
        times what stays of it, plus the sum of the group's samples so far (each kept as long as
        it has been in). The start values form the only chain from sample to sample, one step a
        group, so that the samples of a group need not wait on each other. */
    struct Follower
    {
        float value = 0.0f;
        float start = 0.0f;    // the value before the group's first sample
        float sum = 0.0f;      // the group's samples so far
        int phase = 0;         // samples of the group so far
    };

    /** Starts a new sound: the follower at 0, nothing known of the data. */
    void reset() noexcept;

    Follower follower() const noexcept { return { envelopeFollower, groupStart, groupSum, groupPhase }; }

    void setFollower (const Follower& f) noexcept
    {
        envelopeFollower = f.value;
        groupStart = f.start;
        groupSum = f.sum;
        groupPhase = f.phase;
    }

    /** The gain for the output sample read at `position`, moving by `ratio` per sample, with the
        look-ahead sample at `ahead`. */
    float gain (const Setup& s, const LoopReader& reader, double position, double ratio, LoopReader::Fixed ahead,
                float amount) noexcept
    {
        Follower f = follower();
        follow (f, s, reader, position, ratio, [&] { return reader.read (s.data, ahead, ratio); });
        setFollower (f);
        return gainFor (f.value, s.rmsLevel, amount);
    }

    /** Moves the follower on by one look-ahead sample. */
    static forcedinline void advance (Follower& f, const Setup& s, float x) noexcept
    {
        f.sum = f.sum * s.keeps[0] + std::abs (x) * s.lookAheadStep;
        f.value = f.start * s.keeps[f.phase] + f.sum;

        if (++f.phase == 4)
        {
            f.start = f.value;
            f.sum = 0.0f;
            f.phase = 0;
        }
    }

    /** True when a follower at 0 stays 0 at every position from `first` to `last` (either way
        round) at this ratio: they all lie among the positions known to see only zero frames. */
    bool staysQuiet (const Setup& s, double first, double last, double ratio) const noexcept
    {
        return isQuiet (s, juce::jmin (first, last), ratio) && isQuiet (s, juce::jmax (first, last), ratio);
    }

    /** Moves the follower on by one output sample, seeding it when it is 0; `readAhead` gives
        the look-ahead sample. */
    template <typename ReadAhead>
    forcedinline void follow (Follower& f, const Setup& s, const LoopReader& reader, double position, double ratio,
                              ReadAhead&& readAhead) noexcept
    {
        if (f.value == 0.0f)
        {
            // Inside the positions known to see only zero frames the seed stays 0.
            if (! isQuiet (s, position, ratio))
            {
                envelopeFollower = 0.0f;
                seed (s, reader, position, ratio);
                f = { envelopeFollower, envelopeFollower, 0.0f, 0 };
            }
        }
        else
        {
            advance (f, s, readAhead());
        }
    }

    // The limits of the compression ratio: -30 dB .. +30 dB.
    static constexpr float lowestRatio = 0.0316227766f;
    static constexpr float highestRatio = 31.6227766f;

    /** The gain for a follower value, mixed in by the amount. */
    static forcedinline float gainFor (float follower, float rmsLevel, float amount) noexcept
    {
        return 1.0f + amount * (limitRatio (rmsLevel / follower) - 1.0f);
    }

private:
    float envelopeFollower = 0.0f;
    bool skipsZeroRuns = true;

    // Limits the compression ratio to 10^-1.5 .. 10^1.5 (-30 dB .. +30 dB); NaN gives the upper limit.
    static forcedinline float limitRatio (float r) noexcept
    {
        const float atLeastLo = r > lowestRatio ? r : lowestRatio;
        return r < highestRatio ? atLeastLo : highestRatio;
    }

    forcedinline bool isQuiet (const Setup& s, double position, double ratio) const noexcept
    {
        return position >= quietFrom && position <= quietTo && ratio == quietRatio && s.data == zeroData;
    }

    void seed (const Setup&, LoopReader, double position, double ratio) noexcept;

    float groupStart = 0.0f;
    float groupSum = 0.0f;
    int groupPhase = 0;
    bool lookAheadIsSilent (const Setup&, const LoopReader&, double position, double ratio) noexcept;
    bool framesAreZero (const float* data, int first, int last, int rangeStart, int rangeEnd) noexcept;

    const float* zeroData = nullptr;   // the data that the known run of zeros belongs to
    int zeroFirst = 0;                 // frames zeroFirst .. zeroLast are exactly 0 (empty when last < first)
    int zeroLast = -1;

    // Read positions whose look-ahead (at quietRatio) lies wholly in the known run of zeros.
    double quietFrom = 1.0, quietTo = 0.0, quietRatio = 0.0;
};
