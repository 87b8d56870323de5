#include "SamplerSoundPlayer.h"
#include "TruncateToInt.h"

#include "Lumorator.h"
#include "VoicePoint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <limits>

#include <emmintrin.h>

static_assert (sizeof (SamplerSoundPlayer) <= SoundPlayerStorage::maxObjectSize,
               "sampler players must fit a block of the player storage");

namespace
{
using Trigger = SoundLayer::LayerTrigger;

constexpr int gainRampSamples = 1000;
constexpr double compressionRampSeconds = 0.019999999552965164;   // 0.02f, widened
constexpr float fadeInCoefficient = 0.99f;
constexpr float fadeInComplete = 0.999f;
constexpr float fadeOutStart = 0.999f;
constexpr float fadeOutStep = 0.005f;
constexpr double fadeOutPositions = 200.0;
constexpr int minimumLoopGap = 1000;
constexpr double defaultTempo = 120.0;

bool isNoteOnTrigger (Trigger t) noexcept
{
    return t == Trigger::noteOn || t == Trigger::noteOnSingle;
}

bool isLooping (LoopMode m) noexcept
{
    return m == LoopMode::loop || m == LoopMode::pingPong;
}

// The integer part of x limited to lo..hi (the same as limiting first, for integer limits).
int truncateAndLimit (double x, int lo, int hi) noexcept
{
    return static_cast<int> (juce::jlimit ((double) lo, (double) hi, x));
}

// What a read sample is multiplied by on its way out (before compression).
forcedinline float weight (float velocityGain, float level, float gain) noexcept
{
    return velocityGain * level * gain;
}
} // namespace

//==============================================================================
struct SamplerSoundPlayer::Block
{
    const float* left = nullptr;        // data channel 0
    const float* right = nullptr;       // data channel 1, or channel 0 for one-channel data
    bool stereoData = false;
    float* out0 = nullptr;
    float* out1 = nullptr;              // null for a one-channel output
    bool compressionAllowed = false;    // the layer trigger is "Note On"
    VoiceCompressor::Setup compression;
    float sourceRate = 0.0f;
    float crossfadeSeconds = 0.0f;
};

//==============================================================================
SamplerSoundPlayer::SamplerSoundPlayer (juce::ReferenceCountedObjectPtr<SamplerSoundPoint> pointToPlay,
                                        VoicePoint& voiceToUse, SamplerRenderOptions options)
    : SoundPlayer (pointToPlay.get(), voiceToUse),
      compressor (options.skipZeroRuns),
      samplerPoint (std::move (pointToPlay)),
      renderSpans (options.spans)
{
}

SamplerSoundPlayer::~SamplerSoundPlayer()
{
    samplerPoint = nullptr;
}

//==============================================================================
bool SamplerSoundPlayer::startIfLoaded (int midiNote, float velocity)
{
    if (! samplerPoint->isLoaded())
        return false;

    if (! samplerPoint->shouldUseVelocity.get())
        velocity = 1.0f;

    started = true;
    setupPlayback (midiNote, velocity);
    return true;
}

void SamplerSoundPlayer::startNoteOnTrigger (int midiNote, float velocity, int)
{
    startIfLoaded (midiNote, velocity);
}

void SamplerSoundPlayer::startNoteOffTrigger (int midiNote, float velocity, bool)
{
    if (! startIfLoaded (midiNote, velocity))
        return;

    const auto trigger = getLayerTrigger();

    if (reverseType != ReverseType::off && (trigger == Trigger::noteOff || trigger == Trigger::noteOffNoSustain))
        finishNow();
}

void SamplerSoundPlayer::finishNow()
{
    envelope.reset();
    declickEnvelope.reset();
    finished = true;
}

//==============================================================================
float SamplerSoundPlayer::levelGainTarget() const
{
    const auto& layer = *samplerPoint->getLayer();
    return layer.getPlaybackGain() * layer.getGain() * samplerPoint->gain.get() * normalisationGain;
}

float SamplerSoundPlayer::compressionTarget() const
{
    const auto& settings = samplerPoint->getLayer()->getSynth()->preset;
    return reverseType != ReverseType::off ? settings.reverseCompressVoices.get()
                                           : settings.forwardCompressVoices.get();
}

double SamplerSoundPlayer::tempo() const
{
    double bpm = defaultTempo;

    if (auto* playHead = samplerPoint->getLayer()->getSynth()->processor.getPlayHead())
        if (const auto info = playHead->getPosition())
            if (const auto hostBpm = info->getBpm())
                bpm = *hostBpm;

    bpm = std::trunc (bpm);
    return std::isfinite (bpm) && bpm > 0.0 ? bpm : defaultTempo;
}

//==============================================================================
void SamplerSoundPlayer::setupPlayback (int midiNote, float velocity)
{
    auto& sp = *samplerPoint;
    const auto& settings = sp.getLayer()->getSynth()->preset;
    const double outputRate = voice.getSampleRate();
    const int sourceRate = sp.sourceSampleRate.get();

    // Copies that stay fixed for the player's life.
    auto& rd = reader;   // range and loop
    rd.loopMode = sp.loopMode.get();
    reverseType = settings.reverseSamplers.get();
    reversed = isNoteOnTrigger (getLayerTrigger()) && reverseType != ReverseType::off;
    pingPongFlipped = false;

    // The frames that may be read: the playable range, limited to the loaded data.
    const auto& data = sp.getData();
    const int numFrames = data != nullptr && data->getNumChannels() > 0 ? data->getNumSamples() : 0;
    rd.rangeStart = juce::jlimit (0, numFrames, sp.startSample.get());
    rd.rangeEnd = juce::jlimit (rd.rangeStart, numFrames, sp.endSample.get());

    // The pitch ratio without the wheel; the first block adds it.
    note = midiNote;
    const double ratio = pitchRatioFor (0.0f);
    pitchRatio = ratio;

    // The start position, and the start that a backward read must not pass.
    position = getStartSample ((float) pitchRatio);
    rebasePosition();
    startPosition = truncateToInt ((float) sp.startSample.get() + settings.sampleOffset.get() * (float) sourceRate);

    // The level gain is at its full value from the first sample, without a ramp.
    const float normalisation = 0.01f / sp.getRmsLevel();
    normalisationGain = std::isfinite (normalisation) ? normalisation : 0.0f;
    gainSmoother.reset (gainRampSamples);
    gainSmoother.setCurrentAndTargetValue (levelGainTarget());

    const float velocityGain = 1.0f - (1.0f - velocity) * settings.velSens.get();
    velocityGains[0] = velocityGain;
    velocityGains[1] = velocityGain;
    fadeIn = 0.0f;
    fadeOut = 1.0f;
    compressor.reset();

    // Loop positions; they scale with the pitch ratio.
    const double absRatio = std::abs (ratio);
    const float offset = settings.sampleOffset.get();
    const double loopEndValue = (double) ((sp.loopEnd.get() + offset) * (float) sourceRate) * absRatio;
    const double loopStartValue = (double) ((sp.loopStart.get() + offset) * (float) sourceRate) * absRatio;

    if (! std::isfinite (loopEndValue) || ! std::isfinite (loopStartValue))
    {
        rd.loopMode = LoopMode::none;
        rd.loopEndPosition = (float) rd.rangeEnd;
        rd.loopStartPosition = (float) rd.rangeStart;
    }
    else
    {
        const int loopEndInt = truncateAndLimit (loopEndValue, rd.rangeStart, rd.rangeEnd);
        const int loopStartLimit = loopEndInt - minimumLoopGap;
        const int loopStartInt = loopStartLimit < rd.rangeStart ? rd.rangeStart
                                                             : truncateAndLimit (loopStartValue, rd.rangeStart, loopStartLimit);
        rd.loopEndPosition = (float) loopEndInt;
        rd.loopStartPosition = (float) loopStartInt;
    }

    // A loop shorter than one position, or a mode without a loop, plays to the end.
    if (! isLooping (rd.loopMode) || rd.loopEndPosition - rd.loopStartPosition < 1.0f)
        rd.loopMode = LoopMode::none;

    // The compression amount starts at its value; later changes ramp.
    compressionSmoother.reset (truncateToInt (compressionRampSeconds * outputRate));
    compressionSmoother.setCurrentAndTargetValue (compressionTarget());

    // An empty playable range has nothing to play.
    if (rd.rangeEnd <= rd.rangeStart)
        finishNow();
}

double SamplerSoundPlayer::getStartSample (float ratio)
{
    auto& sp = *samplerPoint;
    const auto& settings = sp.getLayer()->getSynth()->preset;

    double s = truncateToInt ((float) sp.startSample.get() + (float) sp.sourceSampleRate.get() * settings.sampleOffset.get());

    if (isNoteOnTrigger (getLayerTrigger()))
    {
        // The run-up lasts its length in output time, whatever the data's own rate.
        const float rate = (float) voice.getSampleRate();

        switch (reverseType)
        {
            case ReverseType::time:
                s += -ratio * rate * settings.reverseSampleLength.get();
                break;

            case ReverseType::note:
                s += -ratio * rate * reverseNoteSeconds();
                break;

            case ReverseType::dotted:
                s += -ratio * rate * ((double) reverseNoteSeconds() * 1.5);
                break;

            case ReverseType::triplet:
                s += -ratio * rate * (reverseNoteSeconds() * (4.0f / 3.0f));
                break;

            case ReverseType::off:
            default:
                break;
        }
    }

    const double last = (double) reader.rangeEnd - 1.0;
    return s < last ? s : last;
}

float SamplerSoundPlayer::reverseNoteSeconds() const
{
    return 60.0f / (float) tempo() * samplerPoint->getLayer()->getSynth()->preset.reverseSampleLengthBpm.get();
}

double SamplerSoundPlayer::getPitchRatio()
{
    const int wheel = voice.getPitchWheel();
    double ratio = pitchRatioFor (wheel == 8192 ? 0.0f : 2.0f * ((float) wheel / 16383.0f - 0.5f));

    if (pingPongFlipped)
        ratio = -ratio;

    return ratio;
}

double SamplerSoundPlayer::pitchRatioFor (float bend) const
{
    auto& sp = *samplerPoint;
    const auto& settings = sp.getLayer()->getSynth()->preset;

    const int root = juce::jmax (0, sp.rootMidiNote.get());
    const float pitch = sp.shouldRepitch.get()
                            ? (float) note + bend * (float) settings.pitchBendRange.get()
                                  + 0.01f * (float) sp.detuneCents.get() + 0.01f * (float) settings.detuneCents.get()
                            : (float) root;

    double ratio = std::pow (2.0, (double) (pitch - (float) root) / 12.0) * (double) sp.sourceSampleRate.get()
                   / voice.getSampleRate();

    return reversed ? -ratio : ratio;
}

void SamplerSoundPlayer::stepFades() noexcept
{
    fadeIn = fadeIn < fadeInComplete ? 1.0f - fadeInCoefficient * (1.0f - fadeIn) : 1.0f;

    if (fadeOut < 1.0f)
        fadeOut = juce::jmax (fadeOut - fadeOutStep, 0.0f);
}

//==============================================================================
float SamplerSoundPlayer::getCrossFadedSample (const float* data, double p, double ratio)
{
    LoopReader r = reader;
    r.setCrossfade (ratio, (float) samplerPoint->sourceSampleRate.get(), samplerPoint->loopCrossfadeSeconds.get());
    return r.read (data, p, ratio);
}

//==============================================================================
void SamplerSoundPlayer::rebasePosition() noexcept
{
    positionBase = position;
    positionSteps = 0;
    readPosition = LoopReader::toFixed (position);
    readStep = LoopReader::toFixed (pitchRatio);
}

void SamplerSoundPlayer::stepPosition() noexcept
{
    ++positionSteps;
    position = positionBase + (double) positionSteps * pitchRatio;
    readPosition += readStep;
}

void SamplerSoundPlayer::setRatio (double newRatio, const Block& b) noexcept
{
    if (newRatio != pitchRatio)
    {
        pitchRatio = newRatio;
        rebasePosition();
    }

    reader.setCrossfade (newRatio, b.sourceRate, b.crossfadeSeconds);
}

void SamplerSoundPlayer::turnAround (const Block& b)
{
    const bool nowForward = pitchRatio < 0.0;
    pingPongFlipped = nowForward == reversed;
    setRatio (getPitchRatio(), b);
}

void SamplerSoundPlayer::handleLoop (const Block& b)
{
    switch (reader.loopMode)
    {
        case LoopMode::loop:
            if (pitchRatio > 0.0 && position > reader.loopEndPosition)
            {
                position = reader.loopStartPosition + (position - reader.loopEndPosition);
                rebasePosition();
            }

            if (pitchRatio < 0.0 && position < reader.loopStartPosition)
            {
                position = reader.loopEndPosition - (reader.loopStartPosition - position);
                rebasePosition();
            }

            break;

        case LoopMode::pingPong:
            if (pitchRatio > 0.0 && position > reader.loopEndPosition)
            {
                position = reader.loopEndPosition - (position - reader.loopEndPosition);
                rebasePosition();
                turnAround (b);
            }

            if (pitchRatio < 0.0 && position < reader.loopStartPosition)
            {
                position = reader.loopStartPosition + (reader.loopStartPosition - position);
                rebasePosition();
                turnAround (b);
            }

            break;

        case LoopMode::none:
        default:
        {
            const double end = pitchRatio < 0.0 ? (double) startPosition : (double) reader.rangeEnd;

            // The end fade lasts 200 output samples at any pitch ratio.
            if (fadeOut == 1.0f && std::abs (position - end) < fadeOutPositions * std::abs (pitchRatio))
                fadeOut = fadeOutStart;

            pingPongFlipped = false;
            break;
        }
    }
}

bool SamplerSoundPlayer::checkFinished (bool envelopeActive)
{
    if (hardStop ? ! declickEnvelope.isActive() : ! envelopeActive)
    {
        finishNow();
        return true;
    }

    if (position + 1.0 > (double) reader.rangeEnd || position < (double) startPosition)
    {
        if (reader.loopMode == LoopMode::none)
        {
            finishNow();
            return true;
        }

        // A looping player that runs out of data ends through the declick.
        if (! hardStop)
        {
            hardStop = true;
            declickEnvelope.noteOff();
        }
    }

    return false;
}

bool SamplerSoundPlayer::renderSample (const Block& b, int index)
{
    const float sL = reader.read (b.left, readPosition, pitchRatio);
    const float sR = b.stereoData ? reader.read (b.right, readPosition, pitchRatio) : sL;

    const float amount = juce::jlimit (0.0f, 1.0f, compressionSmoother.getNextValue());
    const bool compressed = amount > 0.0f && b.compressionAllowed;
    const float c = compressed ? compressor.gain (b.compression, reader, position, pitchRatio,
                                                  readPosition + b.compression.lookAhead * readStep, amount)
                               : 1.0f;

    stepFades();

    const float e = envelope.getNextSample();
    const bool envelopeActive = envelope.isActive();
    float level = fadeIn * e * fadeOut;

    if (hardStop)
        level *= declickEnvelope.getNextSample();

    const float g = gainSmoother.getCurrentValue();
    gainSmoother.getNextValue();

    // x 1 without compression is exact.
    const float wL = weight (velocityGains[0], level, g) * c;
    const float wR = weight (velocityGains[1], level, g) * c;

    if (b.out1 != nullptr)
    {
        b.out0[index] += sL * wL;
        b.out1[index] += sR * wR;
    }
    else
    {
        b.out0[index] += 0.5f * (sL * wL + sR * wR);
    }

    stepPosition();
    handleLoop (b);
    return ! checkFinished (envelopeActive);
}

//==============================================================================
struct SamplerSoundPlayer::Span
{
    int length = 0;        // 0: the next sample goes one by one
    bool inFadeZone = false;
};

// The longest run from here on (at most `remaining`, at most one run's buffers) in which nothing
// happens between samples: every position before a step is inside the range (the second tap
// included) and on one side of the crossfade zone's edge, and every position after a step is clear
// of the loop points, the start of the end fade and the range limits. A margin keeps the bounds
// clear of the rounding of positions; samples near a bound go one by one.
SamplerSoundPlayer::Span SamplerSoundPlayer::planSpan (int remaining) const noexcept
{
    Span span;

    if (! renderSpans)
        return span;

    const auto& rd = reader;
    const bool looping = rd.loopMode != LoopMode::none;
    const double r = pitchRatio;
    const double step = std::abs (r);
    const double margin = 2.0 + 1.0e-6 * (double) rd.rangeEnd;
    const double lowest = juce::jmax ((double) rd.rangeStart, (double) startPosition);
    const double highest = (double) rd.rangeEnd - 1.0;
    remaining = juce::jmin (remaining, maxSpanLength);

    if (! (position >= lowest + margin && position <= highest - margin))
        return span;

    double steps = 0.0;

    if (r > 0.0)
    {
        double limit = highest;

        if (! looping)
        {
            if (fadeOut == 1.0f)
                limit = juce::jmin (limit, (double) rd.rangeEnd - fadeOutPositions * step);
        }
        else
        {
            const double zone = (double) (rd.loopEndPosition - rd.fadeLength);
            span.inFadeZone = position > zone + margin;

            if (! span.inFadeZone && position >= zone - margin)
                return span;

            limit = juce::jmin (limit, span.inFadeZone ? (double) rd.loopEndPosition : zone);
        }

        steps = std::floor ((limit - margin - position) / step);
    }
    else if (r < 0.0)
    {
        double limit = lowest;

        if (! looping)
        {
            if (fadeOut == 1.0f)
                limit = juce::jmax (limit, (double) startPosition + fadeOutPositions * step);
        }
        else
        {
            const double zone = (double) (rd.loopStartPosition + rd.fadeLength);
            span.inFadeZone = position < zone - margin;

            if (! span.inFadeZone && position <= zone + margin)
                return span;

            limit = juce::jmax (limit, span.inFadeZone ? (double) rd.loopStartPosition : zone);
        }

        steps = std::floor ((position - (limit + margin)) / step);
    }
    else
    {
        steps = (double) remaining;
    }

    span.length = steps > 0.0 ? (int) juce::jmin ((double) remaining, steps) : 0;
    return span;
}

//==============================================================================
namespace
{
// What one run of samples reads and writes; the gains are per sample.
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

enum Zone { outsideZone, forwardZone, backwardZone };

constexpr int maxRunLength = 256;   // the player's longest span

// Where a compressed run's look-ahead reads: not compressed, anywhere (read with its decisions),
// inside the range clear of the crossfade zone, or inside the zone of either direction.
enum LookAhead { uncompressed, lookAheadAnywhere, lookAheadOutsideZone, lookAheadForwardZone, lookAheadBackwardZone,
                 numLookAheadKinds };

// One output sample from its read samples and weights, as the one-by-one path mixes it.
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

// LoopReader::readInside<false, ...> at four positions from p on by step: the same operations.
forcedinline __m128 readFourInside (const float* data, LoopReader::Fixed p, LoopReader::Fixed step) noexcept
{
    alignas (16) int frames[4];
    const __m128 f = splitPositions (_mm_set_epi64x (p + step, p), _mm_set_epi64x (p + 3 * step, p + 2 * step), frames);
    __m128 a, b;
    loadTaps (data, frames, a, b);
    return between4 (a, b, f);
}

// Reads and mixes a run clear of the crossfade zones, four samples at a time. Every operation
// is the one-by-one path's, in the same order, on four lanes: the samples are the same.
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

        __m128 a, b;
        loadTaps (left, frames, a, b);
        const __m128 sL = between4 (a, b, f);
        __m128 sR = sL;

        if constexpr (stereoData)
        {
            loadTaps (right, frames, a, b);
            sR = between4 (a, b, f);
        }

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

// One loop over a run: the weights (velocity x level x gain, x the compression gain), then the
// reads and the mix. The same operations in the same order as the one-by-one path. The reader's
// and compressor's values are held in locals, so that the output stores cannot be taken to
// change them.
template <bool stereoData, bool stereoOutput, int zone, int lookAheadKind>
void renderRun (const RunInput& in, const LoopReader& reader, VoiceCompressor& compressor, const VoiceCompressor::Setup& setup)
{
    constexpr bool inZone = zone != outsideZone;
    constexpr bool forward = zone != backwardZone;
    constexpr bool compressed = lookAheadKind != uncompressed;
    const LoopReader rd = reader;
    const int length = in.length;
    const double base = in.positionBase;
    const double ratio = in.ratio;
    const float* const level = in.level;
    const float* const gain = in.gain;
    const float* const amounts = in.amounts;
    const float velocityLeft = in.velocityLeft;
    const float velocityRight = in.velocityRight;
    const bool sameWeights = velocityLeft == velocityRight;

    float weightLeft[maxRunLength], weightRight[maxRunLength];

    for (int j = 0; j < length; ++j)
        weightLeft[j] = weight (velocityLeft, level[j], gain[j]);

    if (! sameWeights)
        for (int j = 0; j < length; ++j)
            weightRight[j] = weight (velocityRight, level[j], gain[j]);

    if constexpr (compressed)
    {
        using Fixed = LoopReader::Fixed;
        const float* const look = setup.data;
        const float rmsLevel = setup.rmsLevel;
        const float lookAheadStep = setup.lookAheadStep;
        const float keep1 = setup.keeps[0], keep4 = setup.keeps[3];
        const __m128 keeps = _mm_loadu_ps (setup.keeps);
        const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const Fixed aheadStart = in.readStart + (Fixed) setup.lookAhead * in.readStep;
        const Fixed step = in.readStep;
        auto follower = compressor.follower();
        float followers[maxRunLength], gains[maxRunLength];
        int groupsFrom = 0, groupsTo = 0;   // samples whose gains the groups have set

        const auto readAhead = [&] (Fixed p) __attribute__ ((always_inline))
        {
            if constexpr (lookAheadKind == lookAheadAnywhere)
                return rd.read (look, p, ratio);
            else
                return rd.readInside<lookAheadKind != lookAheadOutsideZone, lookAheadKind == lookAheadForwardZone> (look, p);
        };

        // One sample at a time, with every decision.
        const auto followOne = [&] (int j) __attribute__ ((always_inline))
        {
            if (amounts[j] > 0.0f)
                compressor.follow (follower, setup, rd, base + (double) (in.firstStep + j) * ratio, ratio,
                                   [&] { return readAhead (aheadStart + (Fixed) j * step); });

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
            // The groups' own sums first (no group waits on another; sums[0] is the group at j),
            // then the chain of the groups' start values and the values within each group.
            const int groupsEnd = j + (length - j) / 4 * 4;
            alignas (16) float sums[maxRunLength];

            const auto groupInput = [&] (int g) __attribute__ ((always_inline))
            {
                const Fixed p = aheadStart + (Fixed) g * step;
                __m128 x;

                if constexpr (lookAheadKind == lookAheadOutsideZone)
                    x = readFourInside (look, p, step);
                else
                    x = _mm_setr_ps (readAhead (p), readAhead (p + step), readAhead (p + 2 * step), readAhead (p + 3 * step));

                return _mm_mul_ps (_mm_and_ps (x, magnitudeMask), _mm_set1_ps (lookAheadStep));
            };

            // Four groups at a time, a group to a lane: the same operations as one group alone
            // (0 x keep1 + u0 is u0).
            int g = j;
            const __m128 keep = _mm_set1_ps (keep1);

            for (; g + 16 <= groupsEnd; g += 16)
            {
                __m128 u0 = groupInput (g), u1 = groupInput (g + 4), u2 = groupInput (g + 8), u3 = groupInput (g + 12);
                _MM_TRANSPOSE4_PS (u0, u1, u2, u3);
                __m128 s0 = u0;
                __m128 s1 = _mm_add_ps (_mm_mul_ps (s0, keep), u1);
                __m128 s2 = _mm_add_ps (_mm_mul_ps (s1, keep), u2);
                __m128 s3 = _mm_add_ps (_mm_mul_ps (s2, keep), u3);
                _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
                _mm_store_ps (sums + g - j, s0);
                _mm_store_ps (sums + g - j + 4, s1);
                _mm_store_ps (sums + g - j + 8, s2);
                _mm_store_ps (sums + g - j + 12, s3);
            }

            for (; g < groupsEnd; g += 4)
            {
                alignas (16) float u[4];
                _mm_store_ps (u, groupInput (g));
                float* const s = sums + g - j;
                s[0] = u[0];
                s[1] = s[0] * keep1 + u[1];
                s[2] = s[1] * keep1 + u[2];
                s[3] = s[2] * keep1 + u[3];
            }

            const int firstGroup = j;

            const __m128 amount = _mm_set1_ps (amounts[0]);
            groupsFrom = j;

            for (; j < groupsEnd && follower.start > 1.0e-30f; j += 4)
            {
                const float start = follower.start;
                const __m128 values = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (start), keeps), _mm_loadu_ps (sums + j - firstGroup));
                _mm_storeu_ps (gains + j, gainsFor (values, rmsLevel, amount));
                const float value = start * keep4 + sums[j - firstGroup + 3];
                follower = { value, value, 0.0f, 0 };
            }

            groupsTo = j;
        }

        for (; j < length; ++j)
            followOne (j);

        compressor.setFollower (follower);

        // The gains, as plain arithmetic; a sample without compression keeps its weight (x 1 is
        // exact).
        // The gains of the samples outside the groups.
        const auto setGains = [&] (int from, int to)
        {
            int k = from;

            for (; k + 4 <= to; k += 4)
                _mm_storeu_ps (gains + k, gainsFor (_mm_loadu_ps (followers + k), rmsLevel, _mm_loadu_ps (amounts + k)));

            for (; k < to; ++k)
            {
                const float c = VoiceCompressor::gainFor (followers[k], rmsLevel, amounts[k]);
                gains[k] = amounts[k] > 0.0f ? c : 1.0f;
            }
        };

        setGains (0, groupsFrom);
        setGains (groupsTo, length);

        for (int k = 0; k < length; ++k)
            weightLeft[k] *= gains[k];

        if (! sameWeights)
            for (int k = 0; k < length; ++k)
                weightRight[k] *= gains[k];
    }

    const float* const wR = sameWeights ? weightLeft : weightRight;

    if constexpr (! inZone)
    {
        readAndMixOutside<stereoData, stereoOutput> (in, weightLeft, wR);
    }
    else
    {
        for (int j = 0; j < length; ++j)
        {
            const LoopReader::Fixed p = in.readStart + (LoopReader::Fixed) j * in.readStep;
            const float sL = rd.readInside<inZone, forward> (in.left, p);
            const float sR = stereoData ? rd.readInside<inZone, forward> (in.right, p) : sL;
            mixOut<stereoOutput> (in.out0, in.out1, j, sL, sR, weightLeft[j], wR[j]);
        }
    }
}

using RunFunction = void (*) (const RunInput&, const LoopReader&, VoiceCompressor&, const VoiceCompressor::Setup&);

// The run table: one variant per choice of data channels, output channels, zone (of three) and
// look-ahead kind. runIndex places a choice; the run* functions below read it back, and the table
// is built from them, so a check at compile time ties the two.
constexpr int numRunVariants = 12 * numLookAheadKinds;

constexpr int runIndex (bool stereoData, bool stereoOutput, int zone, int lookAheadKind) noexcept
{
    return (stereoData ? 1 : 0) + (stereoOutput ? 2 : 0) + 4 * zone + 12 * lookAheadKind;
}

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

constexpr auto runFunctions = makeRunFunctions (std::make_index_sequence<(std::size_t) numRunVariants>());
} // namespace

// Where the look-ahead reads of the next `length` samples lie, when all on one side of every
// decision of the reader (with the same margin as the run's own reads); else anywhere.
int SamplerSoundPlayer::lookAheadPlace (const Block& b, int length) const noexcept
{
    const auto& rd = reader;
    const double first = position + pitchRatio * b.compression.lookAhead;
    const double last = first + pitchRatio * length;
    const double lowest = juce::jmin (first, last), highest = juce::jmax (first, last);
    const double margin = 2.0 + 1.0e-6 * (double) rd.rangeEnd;

    if (! (lowest >= (double) rd.rangeStart + margin && highest <= (double) rd.rangeEnd - 1.0 - margin))
        return lookAheadAnywhere;

    if (rd.loopMode == LoopMode::none || pitchRatio == 0.0)
        return lookAheadOutsideZone;

    if (pitchRatio > 0.0)
    {
        const double edge = (double) (rd.loopEndPosition - rd.fadeLength);
        return highest < edge - margin ? lookAheadOutsideZone : lowest > edge + margin ? lookAheadForwardZone : lookAheadAnywhere;
    }

    const double edge = (double) (rd.loopStartPosition + rd.fadeLength);
    return lowest > edge + margin ? lookAheadOutsideZone : highest < edge - margin ? lookAheadBackwardZone : lookAheadAnywhere;
}

// Renders a planned run; returns the number of samples rendered (fewer when the sound ends).
int SamplerSoundPlayer::renderSpan (const Block& b, int index, const Span& span)
{
    static_assert (maxSpanLength <= maxRunLength);
    float level[maxSpanLength], gain[maxSpanLength], amounts[maxSpanLength];

    // The envelope that ends the sound decides the run's length: the declick once cut.
    int length = span.length;
    bool ends = false;

    if (hardStop)
    {
        length = declickEnvelope.render (gain, length);   // gain holds the declick for now
        ends = ! declickEnvelope.isActive();
        envelope.render (level, length);
    }
    else
    {
        length = envelope.render (level, length);
        ends = ! envelope.isActive();
    }

    // Fades run on until complete; each level is fadeIn x envelope x fadeOut, as one by one.
    if (fadeIn != 1.0f || fadeOut != 1.0f)
    {
        for (int j = 0; j < length; ++j)
        {
            stepFades();
            level[j] = fadeIn * level[j] * fadeOut;
        }
    }

    if (hardStop)
        for (int j = 0; j < length; ++j)
            level[j] *= gain[j];

    if (gainSmoother.isSmoothing())
    {
        for (int j = 0; j < length; ++j)
        {
            gain[j] = gainSmoother.getCurrentValue();
            gainSmoother.getNextValue();
        }
    }
    else
    {
        std::fill (gain, gain + length, gainSmoother.getCurrentValue());
    }

    // The compression amount moves every sample, whether the player may be compressed or not.
    bool compressed = false;

    if (compressionSmoother.isSmoothing())
    {
        for (int j = 0; j < length; ++j)
            amounts[j] = juce::jlimit (0.0f, 1.0f, compressionSmoother.getNextValue());

        compressed = b.compressionAllowed;
    }
    else if (const float amount = juce::jlimit (0.0f, 1.0f, compressionSmoother.getTargetValue());
             amount > 0.0f && b.compressionAllowed)
    {
        std::fill (amounts, amounts + length, amount);
        compressed = true;
    }

    const int zone = ! span.inFadeZone ? outsideZone : pitchRatio > 0.0 ? forwardZone : backwardZone;
    const int lookAheadKind = compressed ? lookAheadPlace (b, length) : uncompressed;
    const RunInput in { b.left, b.right, b.out0 + index, b.out1 != nullptr ? b.out1 + index : nullptr,
                        level, gain, amounts, velocityGains[0], velocityGains[1], readPosition, readStep,
                        positionBase, positionSteps, pitchRatio, length };
    runFunctions[(size_t) runIndex (b.stereoData, b.out1 != nullptr, zone, lookAheadKind)] (in, reader, compressor, b.compression);
    positionSteps += length;
    position = positionBase + (double) positionSteps * pitchRatio;
    readPosition += (LoopReader::Fixed) length * readStep;

    if (ends)
        finishNow();

    return length;
}

void SamplerSoundPlayer::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int)
{
    if (finished || ! started || ! samplerPoint->isLoaded())
        return;

    const auto data = samplerPoint->getData();   // held for the whole block

    if (data == nullptr || data->getNumChannels() == 0 || output.getNumChannels() == 0)
        return;

    Block b;
    b.left = data->getReadPointer (0);
    b.stereoData = data->getNumChannels() > 1;
    b.right = b.stereoData ? data->getReadPointer (1) : b.left;
    b.out0 = output.getWritePointer (0);
    b.out1 = output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr;
    b.compressionAllowed = getLayerTrigger() == Trigger::noteOn;
    b.compression.data = b.left;
    b.compression.setLookAhead (juce::jmax (1, truncateToInt ((double) lookAheadSeconds * voice.getSampleRate())));
    b.compression.rmsLevel = samplerPoint->getRmsLevel();
    b.sourceRate = (float) samplerPoint->sourceSampleRate.get();
    b.crossfadeSeconds = samplerPoint->loopCrossfadeSeconds.get();

    setRatio (getPitchRatio(), b);
    rebasePosition();
    gainSmoother.setTargetValue (levelGainTarget());
    compressionSmoother.setTargetValue (compressionTarget());

    for (int i = 0; i < numSamples;)
    {
        if (const auto span = planSpan (numSamples - i); span.length > 0)
        {
            i += renderSpan (b, startSample + i, span);

            if (finished)
                return;

            continue;
        }

        if (! renderSample (b, startSample + i))
            return;

        ++i;
    }
}
