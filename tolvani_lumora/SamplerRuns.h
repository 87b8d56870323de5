#pragma once

#include "LoopReader.h"
#include "VoiceCompressor.h"

#include <array>
#include <cstddef>

/** The sampler player's runs: samples between two events of the player (loop points, the end
    fade, the range limits, a crossfade zone's edge), rendered four at a time with SSE2.

    A run's samples are the one-by-one path's to the bit: every kernel does the same operations,
    in the same order, as that path does for each sample (the weight, velocity x level x gain, then
    x the compression gain; the compression follower; the interpolated and crossfaded reads; the
    mix into the output), on four lanes where it can. What both paths do is written here once. */
namespace SamplerRuns
{
    /** What one run of samples reads and writes; the gains are per sample. */
    struct RunInput
    {
        const float* left;
        const float* right;
        float* out0;
        float* out1;
        const float* level;
        const float* gain;
        const float* amounts;    // compression amounts, for compressed runs
        float velocityLeft, velocityRight;
        LoopReader::Fixed readStart, readStep;   // read j is at readStart + j x readStep
        double positionBase;     // position j is positionBase + (firstStep + j) x ratio
        int firstStep;
        double ratio;
        int length;
    };

    /** Where a run's reads lie: clear of the crossfade zones, or inside the zone of either direction. */
    enum Zone { outsideZone, forwardZone, backwardZone };

    constexpr int maxRunLength = 256;

    /** Where a compressed run's look-ahead reads: not compressed, anywhere (read with its
        decisions), inside the range clear of the crossfade zone, or inside the zone of either
        direction. */
    enum LookAhead { uncompressed, lookAheadAnywhere, lookAheadOutsideZone, lookAheadForwardZone, lookAheadBackwardZone,
                     numLookAheadKinds };

    /** What a read sample is multiplied by on its way out (before compression). */
    forcedinline float weight (float velocityGain, float level, float gain) noexcept
    {
        return velocityGain * level * gain;
    }

    /** One output sample from its read samples and weights. */
    template <bool stereoOutput>
    forcedinline void mixOut (float* out0, float* out1, int j, float sL, float sR, float wL, float wR) noexcept
    {
        if constexpr (stereoOutput)
        {
            out0[j] += sL * wL;
            out1[j] += sR * wR;
        }
        else
        {
            out0[j] += 0.5f * (sL * wL + sR * wR);
        }
    }

    using RunFunction = void (*) (const RunInput&, const LoopReader&, VoiceCompressor&, const VoiceCompressor::Setup&);

    /** The run table: one kernel per choice of data channels, output channels, zone (of three)
        and look-ahead kind, at the place that runIndex gives the choice. */
    constexpr int numRunVariants = 12 * numLookAheadKinds;
    extern const std::array<RunFunction, (std::size_t) numRunVariants> runFunctions;

    constexpr int runIndex (bool stereoData, bool stereoOutput, int zone, int lookAheadKind) noexcept
    {
        return (stereoData ? 1 : 0) + (stereoOutput ? 2 : 0) + 4 * zone + 12 * lookAheadKind;
    }

    /** Renders a run with the kernel for its data and output channels, zone and look-ahead place;
        moves the compressor's follower on through the run. */
    inline void render (const RunInput& in, bool stereoData, bool stereoOutput, Zone zone, LookAhead lookAheadKind,
                        const LoopReader& reader, VoiceCompressor& compressor, const VoiceCompressor::Setup& setup)
    {
        runFunctions[(std::size_t) runIndex (stereoData, stereoOutput, zone, lookAheadKind)] (in, reader, compressor, setup);
    }
}
