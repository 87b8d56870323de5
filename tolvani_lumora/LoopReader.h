#pragma once

#include <juce_core/juce_core.h>

#include "EngineTypes.h"

/** Reads a point's data at fractional positions: linear interpolation inside the playable range,
    and near a loop point a crossfade with the data on the loop's other side. Positions are
    doubles, split into a whole frame and a fraction only for the read, so that a read far into
    long data interpolates as finely as one near its start.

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

    // The position limited to the range; NaN gives the range's start.
    forcedinline double limitPosition (double p) const noexcept
    {
        const double lo = (double) rangeStart, hi = (double) (rangeEnd - 1);
        return p > lo ? (p < hi ? p : hi) : lo;
    }

    /** The whole frame and the fraction of a position that is not negative. */
    static forcedinline int frameOf (double p) noexcept { return (int) p; }
    static forcedinline float fractionOf (double p, int frame) noexcept { return (float) (p - (double) frame); }

    /** Linear interpolation between two neighbouring frames. */
    static forcedinline float between (float a, float b, float f) noexcept
    {
        return (1.0f - f) * a + f * b;
    }

    forcedinline float interpolate (const float* data, double p) const noexcept
    {
        const int i = frameOf (p);
        // The second tap stays on the last frame; its weight is 0 there.
        return between (data[i], data[juce::jmin (i + 1, rangeEnd - 1)], fractionOf (p, i));
    }

    /** The sample at a position, crossfaded in the zone before the loop end (reading forward)
        or after the loop start (reading backward). */
    forcedinline float read (const float* data, double p, double ratio) const noexcept
    {
        p = limitPosition (p);
        const float s = interpolate (data, p);

        if (loopMode == LoopMode::none)
            return s;

        if (ratio > 0.0 && p > (double) forwardZoneStart())
            return blendForward (s, interpolate (data, limitPosition (partnerForward (p))), p);

        if (ratio < 0.0 && p < (double) backwardZoneEnd())
            return blendBackward (s, interpolate (data, limitPosition (partnerBackward (p))), p);

        return s;
    }

    /** The sample at a position that the caller keeps inside the range (the second tap
        included) and inside the crossfade zone of the reading direction (`inZone`), or clear of
        it; exactly what read() gives there. */
    template <bool inZone, bool forward>
    forcedinline float readInside (const float* data, double p) const noexcept
    {
        const int i = frameOf (p);
        const float s = between (data[i], data[i + 1], fractionOf (p, i));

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

    // Where the crossfade zones begin (reading forward) and end (reading backward).
    forcedinline float forwardZoneStart() const noexcept { return loopEndPosition - fadeLength; }
    forcedinline float backwardZoneEnd() const noexcept { return loopStartPosition + fadeLength; }

private:
    // Limits a crossfade weight to 0..1; NaN gives 0.
    static forcedinline float unitWeight (float w) noexcept
    {
        return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
    }

    forcedinline double partnerForward (double p) const noexcept
    {
        return loopMode == LoopMode::loop ? (double) loopStartPosition - ((double) loopEndPosition - p)
                                          : (double) loopEndPosition + ((double) loopEndPosition - p);
    }

    forcedinline double partnerBackward (double p) const noexcept
    {
        return loopMode == LoopMode::loop ? (double) loopEndPosition + (p - (double) loopStartPosition)
                                          : (double) loopStartPosition - (p - (double) loopStartPosition);
    }

    forcedinline float blendForward (float s, float s2, double p) const noexcept
    {
        const float t = unitWeight ((float) (p - (double) forwardZoneStart()) / fadeDivisor);
        return s * (1.0f - t) + s2 * t;
    }

    forcedinline float blendBackward (float s, float s2, double p) const noexcept
    {
        const float u = unitWeight ((float) (p - (double) loopStartPosition) / fadeDivisor);
        return s * u + s2 * (1.0f - u);
    }
};
