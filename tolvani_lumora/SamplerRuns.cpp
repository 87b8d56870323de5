#include "SamplerRuns.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include <emmintrin.h>

namespace SamplerRuns
{
namespace
{
// Four frame pairs data[i], data[i + 1] split into the first taps and the second taps.
forcedinline void loadTaps (const float* data, const int* i, __m128& a, __m128& b) noexcept
{
    __m128 p01 = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (data + i[0]));
    p01 = _mm_loadh_pi (p01, reinterpret_cast<const __m64*> (data + i[1]));
    __m128 p23 = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (data + i[2]));
    p23 = _mm_loadh_pi (p23, reinterpret_cast<const __m64*> (data + i[3]));
    a = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
    b = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
}

forcedinline __m128 between4 (__m128 a, __m128 b, __m128 f) noexcept
{
    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), f), a), _mm_mul_ps (f, b));
}

// a > b ? x : y, lane by lane (NaN takes y).
forcedinline __m128 selectGreater (__m128 a, __m128 b, __m128 x, __m128 y) noexcept
{
    const __m128 m = _mm_cmpgt_ps (a, b);
    return _mm_or_ps (_mm_and_ps (m, x), _mm_andnot_ps (m, y));
}

// VoiceCompressor::gainFor for four samples, 1 where the amount is not above 0: the same
// operations lane by lane.
forcedinline __m128 gainsFor (__m128 followers, float rmsLevel, __m128 amounts) noexcept
{
    const __m128 lo = _mm_set1_ps (VoiceCompressor::lowestRatio), hi = _mm_set1_ps (VoiceCompressor::highestRatio);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 r = _mm_div_ps (_mm_set1_ps (rmsLevel), followers);
    const __m128 limited = selectGreater (hi, r, selectGreater (r, lo, r, lo), hi);
    const __m128 c = _mm_add_ps (one, _mm_mul_ps (amounts, _mm_sub_ps (limited, one)));
    return selectGreater (amounts, _mm_setzero_ps(), c, one);
}

// The frames (upper halves) and the fractions (lower halves) of four fixed-point positions held
// as 64-bit lanes, positions 0, 1 in p01 and 2, 3 in p23.
forcedinline __m128 splitPositions (__m128i p01, __m128i p23, int* frames) noexcept
{
    const __m128 halves01 = _mm_castsi128_ps (p01), halves23 = _mm_castsi128_ps (p23);
    const __m128i whole = _mm_castps_si128 (_mm_shuffle_ps (halves01, halves23, _MM_SHUFFLE (3, 1, 3, 1)));
    const __m128i low = _mm_castps_si128 (_mm_shuffle_ps (halves01, halves23, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_store_si128 (reinterpret_cast<__m128i*> (frames), whole);
    return _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (low, 8)), _mm_set1_ps (1.0f / 16777216.0f));
}

// The interpolated samples of a channel at four positions, given as their frames and fractions.
forcedinline __m128 readFour (const float* data, const int* frames, __m128 f) noexcept
{
    __m128 a, b;
    loadTaps (data, frames, a, b);
    return between4 (a, b, f);
}

// LoopReader::readInside<false, ...> at four positions from p on by step: the same operations.
forcedinline __m128 readFourInside (const float* data, LoopReader::Fixed p, LoopReader::Fixed step) noexcept
{
    alignas (16) int frames[4];
    const __m128 f = splitPositions (_mm_set_epi64x (p + step, p), _mm_set_epi64x (p + 3 * step, p + 2 * step), frames);
    return readFour (data, frames, f);
}

// mixOut for the four output samples from j on.
template <bool stereoOutput>
forcedinline void mixFour (float* out0, float* out1, int j, __m128 sL, __m128 sR, const float* wL, const float* wR) noexcept
{
    const __m128 l = _mm_mul_ps (sL, _mm_loadu_ps (wL + j));
    const __m128 r = _mm_mul_ps (sR, _mm_loadu_ps (wR + j));

    if constexpr (stereoOutput)
    {
        _mm_storeu_ps (out0 + j, _mm_add_ps (_mm_loadu_ps (out0 + j), l));
        _mm_storeu_ps (out1 + j, _mm_add_ps (_mm_loadu_ps (out1 + j), r));
    }
    else
    {
        _mm_storeu_ps (out0 + j, _mm_add_ps (_mm_loadu_ps (out0 + j), _mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (l, r))));
    }
}

//==============================================================================
// The weights of a run's samples, velocity x level x gain; the right channel's only where its
// velocity gain differs from the left's. True when both channels take the left's.
forcedinline bool runWeights (const RunInput& in, float* weightLeft, float* weightRight) noexcept
{
    const int length = in.length;
    const float* const level = in.level;
    const float* const gain = in.gain;
    const float velocityLeft = in.velocityLeft;
    const float velocityRight = in.velocityRight;
    const bool sameWeights = velocityLeft == velocityRight;

    for (int j = 0; j < length; ++j)
        weightLeft[j] = weight (velocityLeft, level[j], gain[j]);

    if (! sameWeights)
        for (int j = 0; j < length; ++j)
            weightRight[j] = weight (velocityRight, level[j], gain[j]);

    return sameWeights;
}

// The look-ahead sample at p, read as the place of the run's look-ahead allows.
template <int lookAheadKind>
forcedinline float readAhead (const LoopReader& rd, const float* look, LoopReader::Fixed p, double ratio) noexcept
{
    if constexpr (lookAheadKind == lookAheadAnywhere)
        return rd.read (look, p, ratio);
    else
        return rd.readInside<lookAheadKind != lookAheadOutsideZone, lookAheadKind == lookAheadForwardZone> (look, p);
}

// The sums of the groups of four look-ahead samples from `from` to `to`, each group's own (sums[0]
// is the group at `from`): no group waits on another. Four groups at a time, a group to a lane:
// the same operations as one group alone (0 x keep1 + u0 is u0).
template <int lookAheadKind>
forcedinline void groupSums (const LoopReader& rd, const VoiceCompressor::Setup& setup, LoopReader::Fixed aheadStart,
                             LoopReader::Fixed step, double ratio, int from, int to, float* sums) noexcept
{
    using Fixed = LoopReader::Fixed;
    const float* const look = setup.data;
    const float lookAheadStep = setup.lookAheadStep;
    const float keep1 = setup.keeps[0];
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    const auto groupInput = [&] (int g) __attribute__ ((always_inline))
    {
        const Fixed p = aheadStart + (Fixed) g * step;
        __m128 x;

        if constexpr (lookAheadKind == lookAheadOutsideZone)
        {
            x = readFourInside (look, p, step);
        }
        else
        {
            x = _mm_setr_ps (readAhead<lookAheadKind> (rd, look, p, ratio), readAhead<lookAheadKind> (rd, look, p + step, ratio),
                             readAhead<lookAheadKind> (rd, look, p + 2 * step, ratio),
                             readAhead<lookAheadKind> (rd, look, p + 3 * step, ratio));
        }

        return _mm_mul_ps (_mm_and_ps (x, magnitudeMask), _mm_set1_ps (lookAheadStep));
    };

    int g = from;
    const __m128 keep = _mm_set1_ps (keep1);

    for (; g + 16 <= to; g += 16)
    {
        __m128 u0 = groupInput (g), u1 = groupInput (g + 4), u2 = groupInput (g + 8), u3 = groupInput (g + 12);
        _MM_TRANSPOSE4_PS (u0, u1, u2, u3);
        __m128 s0 = u0;
        __m128 s1 = _mm_add_ps (_mm_mul_ps (s0, keep), u1);
        __m128 s2 = _mm_add_ps (_mm_mul_ps (s1, keep), u2);
        __m128 s3 = _mm_add_ps (_mm_mul_ps (s2, keep), u3);
        _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
        _mm_store_ps (sums + g - from, s0);
        _mm_store_ps (sums + g - from + 4, s1);
        _mm_store_ps (sums + g - from + 8, s2);
        _mm_store_ps (sums + g - from + 12, s3);
    }

    for (; g < to; g += 4)
    {
        alignas (16) float u[4];
        _mm_store_ps (u, groupInput (g));
        float* const s = sums + g - from;
        s[0] = u[0];
        s[1] = s[0] * keep1 + u[1];
        s[2] = s[1] * keep1 + u[2];
        s[3] = s[2] * keep1 + u[3];
    }
}

// The chain of the groups' start values from `from` on, and the gains of each group's samples,
// while the follower stays well above 0; returns the sample where the groups stop.
forcedinline int groupGains (VoiceCompressor::Follower& follower, const VoiceCompressor::Setup& setup, const float* sums,
                             int from, int to, float amount, float* gains) noexcept
{
    const float rmsLevel = setup.rmsLevel;
    const float keep4 = setup.keeps[3];
    const __m128 keeps = _mm_loadu_ps (setup.keeps);
    const __m128 amounts = _mm_set1_ps (amount);
    float start = follower.start;   // the chain stays in a register
    int j = from;

    for (; j < to && start > 1.0e-30f; j += 4)
    {
        const __m128 values = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (start), keeps), _mm_loadu_ps (sums + j - from));
        _mm_storeu_ps (gains + j, gainsFor (values, rmsLevel, amounts));
        start = start * keep4 + sums[j - from + 3];
    }

    if (j > from)
        follower = { start, start, 0.0f, 0 };

    return j;
}

// The gains of the samples from `from` to `to` from their follower values, as plain arithmetic;
// a sample without compression gets 1.
forcedinline void followerGains (const float* followers, const float* amounts, float rmsLevel, int from, int to,
                                 float* gains) noexcept
{
    int k = from;

    for (; k + 4 <= to; k += 4)
        _mm_storeu_ps (gains + k, gainsFor (_mm_loadu_ps (followers + k), rmsLevel, _mm_loadu_ps (amounts + k)));

    for (; k < to; ++k)
    {
        const float c = VoiceCompressor::gainFor (followers[k], rmsLevel, amounts[k]);
        gains[k] = amounts[k] > 0.0f ? c : 1.0f;
    }
}

// The compression gains of a run's samples: the follower moves on through the run, one sample at
// a time with every decision, or a group of four at a time where no decision is due.
template <int lookAheadKind>
forcedinline void compressionGains (const RunInput& in, const LoopReader& rd, VoiceCompressor& compressor,
                                    const VoiceCompressor::Setup& setup, float* gains) noexcept
{
    using Fixed = LoopReader::Fixed;
    const int length = in.length;
    const double base = in.positionBase;
    const double ratio = in.ratio;
    const float* const amounts = in.amounts;
    const float* const look = setup.data;
    const Fixed aheadStart = in.readStart + (Fixed) setup.lookAhead * in.readStep;
    const Fixed step = in.readStep;
    auto follower = compressor.follower();
    float followers[maxRunLength];
    int groupsFrom = 0, groupsTo = 0;   // samples whose gains the groups have set

    // One sample at a time, with every decision.
    const auto followOne = [&] (int j) __attribute__ ((always_inline))
    {
        if (amounts[j] > 0.0f)
            compressor.follow (follower, setup, rd, base + (double) (in.firstStep + j) * ratio, ratio,
                               [&] { return readAhead<lookAheadKind> (rd, look, aheadStart + (Fixed) j * step, ratio); });

        followers[j] = follower.value;
    };

    // A follower that starts a group well above 0 stays above 0 through it: no seed is due,
    // and where the amount is above 0 throughout, a group of four goes without decisions.
    const bool allCompressed = amounts[0] > 0.0f && amounts[length - 1] > 0.0f && amounts[0] == amounts[length - 1];
    const auto groupMayStart = [&] { return allCompressed && follower.phase == 0 && follower.start > 1.0e-30f; };
    int j = 0;

    // A follower at 0 over positions known to see only zeros stays 0 throughout.
    if (follower.value == 0.0f
        && compressor.staysQuiet (setup, base + (double) in.firstStep * ratio, base + (double) (in.firstStep + length - 1) * ratio, ratio))
    {
        std::fill (followers, followers + length, 0.0f);
        j = length;
    }

    for (; j < length && ! groupMayStart(); ++j)
        followOne (j);

    if (allCompressed)
    {
        const int groupsEnd = j + (length - j) / 4 * 4;
        alignas (16) float sums[maxRunLength];
        groupSums<lookAheadKind> (rd, setup, aheadStart, step, ratio, j, groupsEnd, sums);
        groupsFrom = j;
        j = groupGains (follower, setup, sums, j, groupsEnd, amounts[0], gains);
        groupsTo = j;
    }

    for (; j < length; ++j)
        followOne (j);

    compressor.setFollower (follower);

    followerGains (followers, amounts, setup.rmsLevel, 0, groupsFrom, gains);
    followerGains (followers, amounts, setup.rmsLevel, groupsTo, length, gains);
}

// A sample without compression keeps its weight (x 1 is exact).
forcedinline void applyGains (float* weights, const float* gains, int length) noexcept
{
    for (int k = 0; k < length; ++k)
        weights[k] *= gains[k];
}

//==============================================================================
// Reads and mixes a run clear of the crossfade zones, four samples at a time.
template <bool stereoData, bool stereoOutput>
void readAndMixOutside (const RunInput& in, const float* wL, const float* wR) noexcept
{
    using Fixed = LoopReader::Fixed;
    const float* const left = in.left;
    const float* const right = in.right;
    float* const out0 = in.out0;
    float* const out1 = in.out1;
    const int length = in.length;
    const Fixed start = in.readStart, step = in.readStep;
    alignas (16) int frames[4];
    int j = 0;

    // Positions j, j + 1 and j + 2, j + 3 as 64-bit lanes: the frames are their upper halves,
    // the fractions their lower halves.
    __m128i p01 = _mm_set_epi64x (start + step, start);
    __m128i p23 = _mm_set_epi64x (start + 3 * step, start + 2 * step);
    const __m128i step4 = _mm_set1_epi64x (4 * step);

    for (; j + 4 <= length; j += 4)
    {
        const __m128 f = splitPositions (p01, p23, frames);
        p01 = _mm_add_epi64 (p01, step4);
        p23 = _mm_add_epi64 (p23, step4);

        const __m128 sL = readFour (left, frames, f);
        const __m128 sR = stereoData ? readFour (right, frames, f) : sL;
        mixFour<stereoOutput> (out0, out1, j, sL, sR, wL, wR);
    }

    for (; j < length; ++j)
    {
        const Fixed p = start + (Fixed) j * step;
        const int i = LoopReader::frameOf (p);
        const float f = LoopReader::fractionOf (p);
        const float sL = LoopReader::between (left[i], left[i + 1], f);
        const float sR = stereoData ? LoopReader::between (right[i], right[i + 1], f) : sL;
        mixOut<stereoOutput> (out0, out1, j, sL, sR, wL[j], wR[j]);
    }
}

// Reads and mixes a run inside the crossfade zone of its direction, one sample at a time.
template <bool stereoData, bool stereoOutput, bool forward>
forcedinline void readAndMixInZone (const RunInput& in, const LoopReader& rd, const float* wL, const float* wR) noexcept
{
    const int length = in.length;

    for (int j = 0; j < length; ++j)
    {
        const LoopReader::Fixed p = in.readStart + (LoopReader::Fixed) j * in.readStep;
        const float sL = rd.readInside<true, forward> (in.left, p);
        const float sR = stereoData ? rd.readInside<true, forward> (in.right, p) : sL;
        mixOut<stereoOutput> (in.out0, in.out1, j, sL, sR, wL[j], wR[j]);
    }
}

//==============================================================================
// A run: the weights, the compression gains, then the reads and the mix. The reader is held in a
// local, so that the output stores cannot be taken to change it; the steps likewise hold what
// they use of the input and the setup in locals.
template <bool stereoData, bool stereoOutput, int zone, int lookAheadKind>
void renderRun (const RunInput& in, const LoopReader& reader, VoiceCompressor& compressor, const VoiceCompressor::Setup& setup)
{
    const LoopReader rd = reader;
    const int length = in.length;
    float weightLeft[maxRunLength], weightRight[maxRunLength];
    const bool sameWeights = runWeights (in, weightLeft, weightRight);

    if constexpr (lookAheadKind != uncompressed)
    {
        float gains[maxRunLength];
        compressionGains<lookAheadKind> (in, rd, compressor, setup, gains);
        applyGains (weightLeft, gains, length);

        if (! sameWeights)
            applyGains (weightRight, gains, length);
    }

    const float* const wR = sameWeights ? weightLeft : weightRight;

    if constexpr (zone == outsideZone)
        readAndMixOutside<stereoData, stereoOutput> (in, weightLeft, wR);
    else
        readAndMixInZone<stereoData, stereoOutput, zone == forwardZone> (in, rd, weightLeft, wR);
}

// The run table's index read back: runIndex places a choice, these read it back, and the table
// is built from them, so a check at compile time ties the two.
constexpr bool runStereoData (std::size_t index) noexcept   { return (index & 1) != 0; }
constexpr bool runStereoOutput (std::size_t index) noexcept { return (index & 2) != 0; }
constexpr int runZone (std::size_t index) noexcept          { return (int) (index / 4) % 3; }
constexpr int runLookAheadKind (std::size_t index) noexcept { return (int) (index / 12); }

constexpr bool runIndexReadsBack() noexcept
{
    for (std::size_t n = 0; n < (std::size_t) numRunVariants; ++n)
        if (runIndex (runStereoData (n), runStereoOutput (n), runZone (n), runLookAheadKind (n)) != (int) n)
            return false;

    return true;
}

static_assert (runIndexReadsBack(), "runIndex and the run table disagree");

template <std::size_t... n>
constexpr std::array<RunFunction, sizeof... (n)> makeRunFunctions (std::index_sequence<n...>) noexcept
{
    return { renderRun<runStereoData (n), runStereoOutput (n), runZone (n), runLookAheadKind (n)>... };
}
} // namespace

const std::array<RunFunction, (std::size_t) numRunVariants> runFunctions =
    makeRunFunctions (std::make_index_sequence<(std::size_t) numRunVariants>());
} // namespace SamplerRuns
