#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "EngineTypes.h"

/** Reads a point's data at fractional positions: linear interpolation inside the playable range,
    and near a loop point a crossfade with the data on the loop's other side.

    Reads take fixed-point positions, frames with 32 fractional bits, so that a read far into long
    data interpolates as finely as one near its start, and a run of reads steps by whole-number
    additions. Reads from a double position convert it first.

    read() takes any position. readInside() gives exactly read()'s samples for positions that the
    caller keeps inside the range and on a known side of the crossfade zone's edge; it carries no
    decisions, so that loops over runs of positions stay tight. */
class LoopReader
{
public:
    using Fixed = std::int64_t;
    static constexpr double fixedUnit = 4294967296.0;   // 2^32: one frame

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

    /** A position (or a step) in fixed point, rounded down; limited to +-2^31 frames, NaN gives 0. */
    static Fixed toFixed (double p) noexcept
    {
        constexpr double limit = 2147483647.0;
        p = p > -limit ? (p < limit ? p : limit) : (p == p ? -limit : 0.0);
        return (Fixed) std::floor (p * fixedUnit);
    }

    static forcedinline double toDouble (Fixed p) noexcept { return (double) p * (1.0 / fixedUnit); }
    static forcedinline Fixed wholeFrames (int frames) noexcept { return (Fixed) frames * ((Fixed) 1 << 32); }

    /** The whole frame and the fraction (in steps of 2^-24) of a position that is not negative. */
    static forcedinline int frameOf (Fixed p) noexcept { return (int) (p >> 32); }

    static forcedinline float fractionOf (Fixed p) noexcept
    {
        return (float) (std::int32_t) ((std::uint32_t) p >> 8) * (1.0f / 16777216.0f);
    }

    /** Linear interpolation between two neighbouring frames. */
    static forcedinline float between (float a, float b, float f) noexcept
    {
        return (1.0f - f) * a + f * b;
    }

    // The position limited to the range; NaN gives the range's start.
    forcedinline double limitPosition (double p) const noexcept
    {
        const double lo = (double) rangeStart, hi = (double) (rangeEnd - 1);
        return p > lo ? (p < hi ? p : hi) : lo;
    }

    forcedinline Fixed limitPosition (Fixed p) const noexcept
    {
        const Fixed lo = wholeFrames (rangeStart), hi = wholeFrames (rangeEnd - 1);
        return p > lo ? (p < hi ? p : hi) : lo;
    }

    forcedinline float interpolate (const float* data, Fixed p) const noexcept
    {
        const int i = frameOf (p);
        // The second tap stays on the last frame; its weight is 0 there.
        return between (data[i], data[juce::jmin (i + 1, rangeEnd - 1)], fractionOf (p));
    }

    /** The sample at a position, crossfaded in the zone before the loop end (reading forward)
        or after the loop start (reading backward). */
    forcedinline float read (const float* data, Fixed p, double ratio) const noexcept
    {
        p = limitPosition (p);
        const float s = interpolate (data, p);

        if (loopMode == LoopMode::none)
            return s;

        if (ratio > 0.0 && toDouble (p) > (double) forwardZoneStart())
            return blendForward (s, interpolate (data, limitPosition (partnerForward (p))), p);

        if (ratio < 0.0 && toDouble (p) < (double) backwardZoneEnd())
            return blendBackward (s, interpolate (data, limitPosition (partnerBackward (p))), p);

        return s;
    }

    forcedinline float read (const float* data, double p, double ratio) const noexcept
    {
        return read (data, toFixed (limitPosition (p)), ratio);
    }

    /** The sample at a position that the caller keeps inside the range (the second tap
        included) and inside the crossfade zone of the reading direction (`inZone`), or clear of
        it; exactly what read() gives there. */
    template <bool inZone, bool forward>
    forcedinline float readInside (const float* data, Fixed p) const noexcept
    {
        const int i = frameOf (p);
        const float s = between (data[i], data[i + 1], fractionOf (p));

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

    // The loop points are whole frames.
    forcedinline Fixed loopStartFixed() const noexcept { return (Fixed) loopStartPosition * ((Fixed) 1 << 32); }
    forcedinline Fixed loopEndFixed() const noexcept { return (Fixed) loopEndPosition * ((Fixed) 1 << 32); }

    forcedinline Fixed partnerForward (Fixed p) const noexcept
    {
        return loopMode == LoopMode::loop ? p - (loopEndFixed() - loopStartFixed())
                                          : loopEndFixed() + (loopEndFixed() - p);
    }

    forcedinline Fixed partnerBackward (Fixed p) const noexcept
    {
        return loopMode == LoopMode::loop ? p + (loopEndFixed() - loopStartFixed())
                                          : loopStartFixed() - (p - loopStartFixed());
    }

    forcedinline float blendForward (float s, float s2, Fixed p) const noexcept
    {
        const float t = unitWeight ((float) (toDouble (p) - (double) forwardZoneStart()) / fadeDivisor);
        return s * (1.0f - t) + s2 * t;
    }

    forcedinline float blendBackward (float s, float s2, Fixed p) const noexcept
    {
        const float u = unitWeight ((float) (toDouble (p) - (double) loopStartPosition) / fadeDivisor);
        return s * u + s2 * (1.0f - u);
    }
};
