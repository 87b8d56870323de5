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
    /** What stays fixed over a block. */
    struct Setup
    {
        const float* data = nullptr;   // the channel that the follower reads
        int lookAhead = 1;             // in output samples
        float lookAheadStep = 1.0f;    // 1 / lookAhead
        float rmsLevel = 0.0f;
    };

    /** Starts a new sound: the follower at 0, nothing known of the data. */
    void reset() noexcept;

    /** The gain for the output sample read at `position`, moving by `ratio` per sample. */
    float gain (const Setup& s, const LoopReader& reader, double position, double ratio, float amount) noexcept
    {
        float follower = envelopeFollower;
        const float g = gain (follower, s, reader, s.lookAhead, s.lookAheadStep, s.rmsLevel, position, ratio, amount);
        envelopeFollower = follower;
        return g;
    }

    /** As above, with the follower and the setup's values held by the caller, so that a loop over
        a run keeps them in registers; `reader` may be a local copy. */
    forcedinline float gain (float& follower, const Setup& s, const LoopReader& reader, int lookAhead,
                             float lookAheadStep, float rmsLevel, double position, double ratio,
                             float amount) noexcept
    {
        return gain (follower, s, reader, lookAheadStep, rmsLevel, position, ratio, amount,
                     [&] { return reader.read (s.data, position + ratio * lookAhead, ratio); });
    }

    /** As above, with the look-ahead sample read by `readAhead` (a run that knows where its
        look-ahead lies reads it without decisions). */
    template <typename ReadAhead>
    forcedinline float gain (float& follower, const Setup& s, const LoopReader& reader, float lookAheadStep,
                             float rmsLevel, double position, double ratio, float amount, ReadAhead&& readAhead) noexcept
    {
        follow (follower, s, reader, lookAheadStep, position, ratio, readAhead);
        return gainFor (follower, rmsLevel, amount);
    }

    /** Moves the follower on by one output sample (seeding it when it is 0). */
    template <typename ReadAhead>
    forcedinline void follow (float& follower, const Setup& s, const LoopReader& reader, float lookAheadStep,
                              double position, double ratio, ReadAhead&& readAhead) noexcept
    {
        if (follower == 0.0f)
        {
            // Inside the positions known to see only zero frames the seed stays 0.
            if (! (position >= quietFrom && position <= quietTo && ratio == quietRatio && s.data == zeroData))
            {
                envelopeFollower = 0.0f;
                seed (s, reader, position, ratio);
                follower = envelopeFollower;
            }
        }
        else
        {
            const float x = readAhead();
            follower += (std::abs (x) - follower) * lookAheadStep;
        }
    }

    /** The gain for a follower value, mixed in by the amount. */
    static forcedinline float gainFor (float follower, float rmsLevel, float amount) noexcept
    {
        return 1.0f + amount * (limitRatio (rmsLevel / follower) - 1.0f);
    }

    float envelopeFollower = 0.0f;

    // False seeds a zero follower from every look-ahead read (for checking the zero runs).
    bool skipZeroRuns = true;

private:
    // Limits the compression ratio to 10^-1.5 .. 10^1.5 (-30 dB .. +30 dB); NaN gives the upper limit.
    static forcedinline float limitRatio (float r) noexcept
    {
        constexpr float lo = 0.0316227766f;
        constexpr float hi = 31.6227766f;
        const float atLeastLo = r > lo ? r : lo;   // two plain selects, so that runs vectorise
        return r < hi ? atLeastLo : hi;
    }

    void seed (const Setup&, LoopReader, double position, double ratio) noexcept;
    bool lookAheadIsSilent (const Setup&, const LoopReader&, double position, double ratio) noexcept;
    bool framesAreZero (const float* data, int first, int last, int rangeStart, int rangeEnd) noexcept;

    const float* zeroData = nullptr;   // the data that the known run of zeros belongs to
    int zeroFirst = 0;                 // frames zeroFirst .. zeroLast are exactly 0 (empty when last < first)
    int zeroLast = -1;

    // Read positions whose look-ahead (at quietRatio) lies wholly in the known run of zeros.
    double quietFrom = 1.0, quietTo = 0.0, quietRatio = 0.0;
};
