#include "VoiceCompressor.h"

#include <cmath>

void VoiceCompressor::reset() noexcept
{
    envelopeFollower = 0.0f;
    groupStart = 0.0f;
    groupSum = 0.0f;
    groupPhase = 0;
    zeroData = nullptr;
    zeroFirst = 0;
    zeroLast = -1;
    quietFrom = 1.0;
    quietTo = 0.0;
}

void VoiceCompressor::seed (const Setup& s, LoopReader reader, double position, double ratio) noexcept
{
    if (skipsZeroRuns && lookAheadIsSilent (s, reader, position, ratio))
        return;

    for (int k = 0; k < s.lookAhead; ++k)
    {
        const float x = reader.read (s.data, position + ratio * k, ratio);
        envelopeFollower += (std::abs (x) - envelopeFollower) * s.lookAheadStep;
    }
}

// True when every frame that the seed's reads would touch is exactly 0. Reads in a crossfade zone
// also touch the loop's other side; a look-ahead that reaches a zone is never called silent.
bool VoiceCompressor::lookAheadIsSilent (const Setup& s, const LoopReader& reader, double position,
                                         double ratio) noexcept
{
    if (reader.rangeEnd <= reader.rangeStart)
        return false;

    const double a = position;
    const double b = position + ratio * (s.lookAhead - 1);

    if (! std::isfinite (a) || ! std::isfinite (b))
        return false;

    const double lowest = reader.limitPosition (juce::jmin (a, b));
    const double highest = reader.limitPosition (juce::jmax (a, b));

    if (reader.loopMode != LoopMode::none)
    {
        constexpr double guard = 2.0;

        if (ratio > 0.0 && highest > (double) reader.forwardZoneStart() - guard)
            return false;

        if (ratio < 0.0 && lowest < (double) reader.backwardZoneEnd() + guard)
            return false;
    }

    // One frame either side covers the interpolation's second tap and any rounding of the ends.
    const int first = juce::jmax (reader.rangeStart, (int) lowest - 1);
    const int last = juce::jmin (reader.rangeEnd - 1, (int) highest + 2);

    if (! framesAreZero (s.data, first, last, reader.rangeStart, reader.rangeEnd))
        return false;

    // Without a loop, the positions whose whole look-ahead lies in the run (with room for the
    // frames either side and the rounding of positions) may skip this check.
    if (reader.loopMode == LoopMode::none)
    {
        const double margin = 4.0 + 1.0e-6 * (double) zeroLast;
        const double reach = ratio * (s.lookAhead - 1);
        quietFrom = (double) zeroFirst + margin - juce::jmin (reach, 0.0);
        quietTo = (double) zeroLast - margin - juce::jmax (reach, 0.0);
        quietRatio = ratio;
    }

    return true;
}

bool VoiceCompressor::framesAreZero (const float* data, int first, int last, int rangeStart, int rangeEnd) noexcept
{
    if (data != zeroData || zeroLast < zeroFirst || last < zeroFirst - 1 || first > zeroLast + 1)
    {
        // No known run to grow: start an empty one at the first frame.
        zeroData = data;
        zeroFirst = first;
        zeroLast = first - 1;
        quietFrom = 1.0;
        quietTo = 0.0;
    }

    while (zeroFirst > first)
    {
        if (data[zeroFirst - 1] != 0.0f)
            return false;
        --zeroFirst;
    }

    while (zeroLast < last)
    {
        if (data[zeroLast + 1] != 0.0f)
            return false;
        ++zeroLast;
    }

    // Checking some frames beyond what is needed lets the next samples skip the check; every
    // frame is still checked once.
    constexpr int checkAhead = 1024;

    for (const int lowest = juce::jmax (rangeStart, first - checkAhead); zeroFirst > lowest && data[zeroFirst - 1] == 0.0f;)
        --zeroFirst;

    for (const int highest = juce::jmin (rangeEnd - 1, last + checkAhead); zeroLast < highest && data[zeroLast + 1] == 0.0f;)
        ++zeroLast;

    return true;
}
