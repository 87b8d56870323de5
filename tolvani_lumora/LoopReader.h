#pragma once

#include <juce_core/juce_core.h>

#include "EngineTypes.h"

/** Reads a point's data at fractional positions: linear interpolation inside the playable range,
    and near a loop point a crossfade with the data on the loop's other side.

    read() takes any position. readInside() gives exactly read()'s samples for positions that the
    caller keeps inside the range and on a known side of the crossfade zone's edge; it carries no
    decisions, so that loops over runs of positions stay tight. */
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

    /** The sample at a position that the caller keeps inside the range (the second tap
        included) and inside the crossfade zone of the reading direction (`inZone`), or clear of
        it; exactly what read() gives there. */
    template <bool inZone, bool forward>
    forcedinline float readInside (const float* data, float p) const noexcept
    {
        const int i = (int) p;
        const float f = p - (float) i;
        const float s = (1.0f - f) * data[i] + f * data[i + 1];

        if constexpr (! inZone)
        {
            return s;
        }
        else if constexpr (forward)
        {
            return blendForward (s, interpolate (data, limitPosition (partnerForward (p))), p);
        }
        else
        {
            return blendBackward (s, interpolate (data, limitPosition (partnerBackward (p))), p);
        }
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
};
