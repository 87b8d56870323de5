#pragma once

#include <juce_core/juce_core.h>

#include "EngineTypes.h"

/** Reads a point's data at fractional positions: linear interpolation inside the playable range,
    and near a loop point a crossfade with the data on the loop's other side.

    read() takes any position. The run readers give exactly read()'s samples for runs of
    positions that the caller keeps inside the range (the second tap included) and wholly on one
    side of the crossfade zone's edge; they carry no per-sample decisions, so that the compiler
    can keep them tight. */
class LoopReader
{
public:
    // The frames that may be read: rangeStart .. rangeEnd - 1.
    int rangeStart = 0;
    int rangeEnd = 0;
    float loopStartPosition = 0.0f;
    float loopEndPosition = 0.0f;
    LoopMode loopMode = LoopMode::none;
    float fadeLength = 0.0f;    // crossfade length in positions at the current pitch ratio
    float fadeDivisor = 1.0f;

    void setCrossfade (double ratio, float sourceRate, float crossfadeSeconds) noexcept
    {
        fadeLength = std::abs ((float) ratio) * sourceRate * crossfadeSeconds;
        fadeDivisor = juce::jmax (fadeLength, 1.0f);
    }

    forcedinline float limitPosition (float p) const noexcept
    {
        return juce::jlimit ((float) rangeStart, (float) (rangeEnd - 1), p);
    }

    forcedinline float interpolate (const float* data, float p) const noexcept
    {
        const int i = (int) p;
        const float f = p - (float) i;
        // The second tap stays on the last frame; its weight is 0 there.
        return (1.0f - f) * data[i] + f * data[juce::jmin (i + 1, rangeEnd - 1)];
    }

    /** The sample at a position, crossfaded in the zone before the loop end (reading forward)
        or after the loop start (reading backward). */
    forcedinline float read (const float* data, float p, float ratio) const noexcept
    {
        p = limitPosition (p);
        const float s = interpolate (data, p);

        if (loopMode == LoopMode::none)
            return s;

        if (ratio > 0.0f && p > loopEndPosition - fadeLength)
            return blendForward (s, interpolate (data, limitPosition (partnerForward (p))), p);

        if (ratio < 0.0f && p < loopStartPosition + fadeLength)
            return blendBackward (s, interpolate (data, limitPosition (partnerBackward (p))), p);

        return s;
    }

    /** Samples of `count` positions from `position` on in steps of `step` (summed one by one, as
        the player moves), outside the crossfade zone. The right channel is read only for stereo. */
    template <bool stereo>
    void readPlainRun (const float* left, const float* right, double position, double step,
                       float* outLeft, float* outRight, int count) const noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const float p = (float) position;
            const int i = (int) p;
            const float f = p - (float) i;
            outLeft[j] = (1.0f - f) * left[i] + f * left[i + 1];

            if constexpr (stereo)
                outRight[j] = (1.0f - f) * right[i] + f * right[i + 1];

            position += step;
        }
    }

    /** As readPlainRun(), for positions inside the crossfade zone of the direction of `step`. */
    template <bool stereo>
    void readZoneRun (const float* left, const float* right, double position, double step,
                      float* outLeft, float* outRight, int count) const noexcept
    {
        if (step > 0.0)
            readZoneRunIn<stereo, true> (left, right, position, step, outLeft, outRight, count);
        else
            readZoneRunIn<stereo, false> (left, right, position, step, outLeft, outRight, count);
    }

private:
    // Limits a crossfade weight to 0..1; NaN gives 0.
    static forcedinline float unitWeight (float w) noexcept
    {
        return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
    }

    forcedinline float partnerForward (float p) const noexcept
    {
        return loopMode == LoopMode::loop ? loopStartPosition - (loopEndPosition - p)
                                          : loopEndPosition + (loopEndPosition - p);
    }

    forcedinline float partnerBackward (float p) const noexcept
    {
        return loopMode == LoopMode::loop ? loopEndPosition + (p - loopStartPosition)
                                          : loopStartPosition - (p - loopStartPosition);
    }

    forcedinline float blendForward (float s, float s2, float p) const noexcept
    {
        const float t = unitWeight ((p - (loopEndPosition - fadeLength)) / fadeDivisor);
        return s * (1.0f - t) + s2 * t;
    }

    forcedinline float blendBackward (float s, float s2, float p) const noexcept
    {
        const float u = unitWeight ((p - loopStartPosition) / fadeDivisor);
        return s * u + s2 * (1.0f - u);
    }

    template <bool stereo, bool forward>
    void readZoneRunIn (const float* left, const float* right, double position, double step,
                        float* outLeft, float* outRight, int count) const noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const float p = (float) position;
            const int i = (int) p;
            const float f = p - (float) i;
            const float q = limitPosition (forward ? partnerForward (p) : partnerBackward (p));
            const int i2 = (int) q;
            const float f2 = q - (float) i2;
            const int next2 = juce::jmin (i2 + 1, rangeEnd - 1);

            const float sL = (1.0f - f) * left[i] + f * left[i + 1];
            const float s2L = (1.0f - f2) * left[i2] + f2 * left[next2];
            outLeft[j] = forward ? blendForward (sL, s2L, p) : blendBackward (sL, s2L, p);

            if constexpr (stereo)
            {
                const float sR = (1.0f - f) * right[i] + f * right[i + 1];
                const float s2R = (1.0f - f2) * right[i2] + f2 * right[next2];
                outRight[j] = forward ? blendForward (sR, s2R, p) : blendBackward (sR, s2R, p);
            }

            position += step;
        }
    }
};
