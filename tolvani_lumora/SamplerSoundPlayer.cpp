#include "SamplerSoundPlayer.h"

#include "Lumorator.h"
#include "VoicePoint.h"

#include <cmath>
#include <limits>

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

// The integer part (toward zero) of x, saturated to the int range.
int truncateToInt (double x) noexcept
{
    if (! (x > (double) std::numeric_limits<int>::lowest()))
        return std::isnan (x) ? 0 : std::numeric_limits<int>::lowest();

    if (! (x < (double) std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    return static_cast<int> (x);
}

// The integer part of x limited to lo..hi (the same as limiting first, for integer limits).
int truncateAndLimit (double x, int lo, int hi) noexcept
{
    return static_cast<int> (juce::jlimit ((double) lo, (double) hi, x));
}

// Limits a crossfade weight to 0..1; NaN gives 0.
forcedinline float unitWeight (float w) noexcept
{
    return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
}

// Limits the compression ratio to 10^-1.5 .. 10^1.5 (-30 dB .. +30 dB); NaN gives the upper limit.
forcedinline float limitCompressionRatio (float r) noexcept
{
    constexpr float lo = 0.0316227766f;
    constexpr float hi = 31.6227766f;
    return r < hi ? (r > lo ? r : lo) : hi;
}

forcedinline float mix (float sample, float velocityGain, float level, float gain) noexcept
{
    return sample * velocityGain * level * gain;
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
    int lookAhead = 1;
    float lookAheadStep = 1.0f;
    float rmsLevel = 0.0f;
    float sourceRate = 0.0f;
    float crossfadeSeconds = 0.0f;
};

//==============================================================================
SamplerSoundPlayer::SamplerSoundPlayer (juce::ReferenceCountedObjectPtr<SamplerSoundPoint> pointToPlay,
                                        VoicePoint& voiceToUse)
    : SoundPlayer (pointToPlay.get(), voiceToUse),
      samplerPoint (std::move (pointToPlay))
{
}

SamplerSoundPlayer::~SamplerSoundPlayer()
{
    samplerPoint = nullptr;
}

//==============================================================================
bool SamplerSoundPlayer::startIfLoaded (int midiNote, float velocity)
{
    if (! samplerPoint->loaded.load (std::memory_order_acquire))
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
    const auto& layer = *samplerPoint->layer;
    return layer.playbackGain.load() * layer.gain.get() * samplerPoint->gain.get() * normalisationGain;
}

float SamplerSoundPlayer::compressionTarget() const
{
    const auto& settings = samplerPoint->layer->synth->preset;
    return reverseType != ReverseType::off ? settings.reverseCompressVoices.get()
                                           : settings.forwardCompressVoices.get();
}

double SamplerSoundPlayer::tempo() const
{
    double bpm = defaultTempo;

    if (auto* playHead = samplerPoint->layer->synth->processor.getPlayHead())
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
    const auto& settings = sp.layer->synth->preset;
    const double outputRate = voice.currentSampleRate;
    const int sourceRate = sp.sourceSampleRate.get();

    // 1. Copies that stay fixed for the player's life.
    loopMode = sp.loopMode.get();
    reverseType = settings.reverseSamplers.get();
    reversed = isNoteOnTrigger (getLayerTrigger()) && reverseType != ReverseType::off;
    pingPongFlipped = false;

    // The frames that may be read: the playable range, limited to the loaded data.
    const int numFrames = sp.data != nullptr && sp.data->getNumChannels() > 0 ? sp.data->getNumSamples() : 0;
    rangeStart = juce::jlimit (0, numFrames, sp.startSample.get());
    rangeEnd = juce::jlimit (rangeStart, numFrames, sp.endSample.get());

    // 2. Pitch ratio without the pitch wheel.
    const int root = juce::jmax (0, sp.rootMidiNote.get());
    const float pitch = sp.shouldRepitch.get()
                            ? (float) midiNote + 0.01f * (float) sp.detuneCents.get() + 0.01f * (float) settings.detuneCents.get()
                            : (float) root;
    double ratio = std::pow (2.0, (double) (pitch - (float) root) / 12.0) * (double) sourceRate / outputRate;

    if (reversed)
        ratio = -ratio;

    pitchRatio = ratio;

    // 3. - 5.
    position = getStartSample ((float) pitchRatio);
    startPosition = truncateToInt ((float) sp.startSample.get() + settings.sampleOffset.get() * (float) sourceRate);
    note = midiNote;

    // 6. Level gain, at full value from the first sample.
    const float normalisation = 0.01f / sp.rmsLevel;
    normalisationGain = std::isfinite (normalisation) ? normalisation : 0.0f;
    gainSmoother.reset (gainRampSamples);
    gainSmoother.setCurrentAndTargetValue (levelGainTarget());

    // 7. - 8.
    const float velocityGain = 1.0f - (1.0f - velocity) * settings.velSens.get();
    velocityGains[0] = velocityGain;
    velocityGains[1] = velocityGain;
    fadeIn = 0.0f;
    fadeOut = 1.0f;
    envelopeFollower = 0.0f;

    // 9. Loop positions; they scale with the pitch ratio.
    const double absRatio = std::abs (ratio);
    const float offset = settings.sampleOffset.get();
    const double loopEndValue = (double) ((sp.loopEnd.get() + offset) * (float) sourceRate) * absRatio;
    const double loopStartValue = (double) ((sp.loopStart.get() + offset) * (float) sourceRate) * absRatio;

    if (! std::isfinite (loopEndValue) || ! std::isfinite (loopStartValue))
    {
        loopMode = LoopMode::none;
        loopEndPosition = (float) rangeEnd;
        loopStartPosition = (float) rangeStart;
    }
    else
    {
        const int loopEndInt = truncateAndLimit (loopEndValue, rangeStart, rangeEnd);
        const int loopStartLimit = loopEndInt - minimumLoopGap;
        const int loopStartInt = loopStartLimit < rangeStart ? rangeStart
                                                             : truncateAndLimit (loopStartValue, rangeStart, loopStartLimit);
        loopEndPosition = (float) loopEndInt;
        loopStartPosition = (float) loopStartInt;
    }

    // A loop shorter than one position, or a mode without a loop, plays to the end.
    if (! isLooping (loopMode) || loopEndPosition - loopStartPosition < 1.0f)
        loopMode = LoopMode::none;

    // 10. Voice compression amount.
    compressionSmoother.reset (truncateToInt (compressionRampSeconds * outputRate));
    compressionSmoother.setCurrentAndTargetValue (compressionTarget());

    // An empty playable range has nothing to play.
    if (rangeEnd <= rangeStart)
        finishNow();
}

double SamplerSoundPlayer::getStartSample (float ratio)
{
    auto& sp = *samplerPoint;
    const auto& settings = sp.layer->synth->preset;

    double s = truncateToInt ((float) sp.startSample.get() + (float) sp.sourceSampleRate.get() * settings.sampleOffset.get());

    if (isNoteOnTrigger (getLayerTrigger()))
    {
        // The run-up lasts its length in output time, whatever the data's own rate.
        const float rate = (float) voice.currentSampleRate;

        switch (reverseType)
        {
            case ReverseType::time:
                s += -ratio * rate * settings.reverseSampleLength.get();
                break;

            case ReverseType::note:
                s += -ratio * rate * (60.0f / (float) tempo() * settings.reverseSampleLengthBpm.get());
                break;

            case ReverseType::dotted:
                s += -ratio * rate * ((double) (60.0f / (float) tempo() * settings.reverseSampleLengthBpm.get()) * 1.5);
                break;

            case ReverseType::triplet:
                s += -ratio * rate * (60.0f / (float) tempo() * settings.reverseSampleLengthBpm.get() * (4.0f / 3.0f));
                break;

            case ReverseType::off:
            default:
                break;
        }
    }

    const double last = (double) rangeEnd - 1.0;
    return s < last ? s : last;
}

double SamplerSoundPlayer::getPitchRatio()
{
    auto& sp = *samplerPoint;
    const auto& settings = sp.layer->synth->preset;

    const int wheel = voice.pitchWheel;
    const float bend = wheel == 8192 ? 0.0f : 2.0f * ((float) wheel / 16383.0f - 0.5f);
    const int root = juce::jmax (0, sp.rootMidiNote.get());
    const float pitch = sp.shouldRepitch.get()
                            ? (float) note + bend * (float) settings.pitchBendRange.get()
                                  + 0.01f * (float) sp.detuneCents.get() + 0.01f * (float) settings.detuneCents.get()
                            : (float) root;

    double ratio = std::pow (2.0, (double) (pitch - (float) root) / 12.0) * (double) sp.sourceSampleRate.get()
                   / voice.currentSampleRate;

    if (reversed)
        ratio = -ratio;

    if (pingPongFlipped)
        ratio = -ratio;

    return ratio;
}

//==============================================================================
forcedinline float SamplerSoundPlayer::limitPosition (float p) const noexcept
{
    return juce::jlimit ((float) rangeStart, (float) (rangeEnd - 1), p);
}

forcedinline float SamplerSoundPlayer::interpolate (const float* data, float p) const noexcept
{
    const int i = (int) p;
    const float f = p - (float) i;
    // The second tap stays on the last frame; its weight is 0 there.
    return (1.0f - f) * data[i] + f * data[juce::jmin (i + 1, rangeEnd - 1)];
}

forcedinline float SamplerSoundPlayer::crossFaded (const float* data, float p, float ratio, float fadeLength,
                                      float fadeDivisor) const noexcept
{
    p = limitPosition (p);
    const float s = interpolate (data, p);

    if (loopMode == LoopMode::none)
        return s;

    if (ratio > 0.0f && p > loopEndPosition - fadeLength)
    {
        const float q = loopMode == LoopMode::loop ? loopStartPosition - (loopEndPosition - p)
                                                   : loopEndPosition + (loopEndPosition - p);
        const float s2 = interpolate (data, limitPosition (q));
        const float t = unitWeight ((p - (loopEndPosition - fadeLength)) / fadeDivisor);
        return s * (1.0f - t) + s2 * t;
    }

    if (ratio < 0.0f && p < loopStartPosition + fadeLength)
    {
        const float q = loopMode == LoopMode::loop ? loopEndPosition + (p - loopStartPosition)
                                                   : loopStartPosition - (p - loopStartPosition);
        const float s2 = interpolate (data, limitPosition (q));
        const float u = unitWeight ((p - loopStartPosition) / fadeDivisor);
        return s * u + s2 * (1.0f - u);
    }

    return s;
}

float SamplerSoundPlayer::getCrossFadedSample (const float* data, float p, float ratio)
{
    const float fadeLength = std::abs (ratio) * (float) samplerPoint->sourceSampleRate.get()
                             * samplerPoint->loopCrossfadeSeconds.get();
    return crossFaded (data, p, ratio, fadeLength, juce::jmax (fadeLength, 1.0f));
}

//==============================================================================
void SamplerSoundPlayer::setRatio (double newRatio, const Block& b) noexcept
{
    pitchRatio = newRatio;
    fadeLength = std::abs ((float) newRatio) * b.sourceRate * b.crossfadeSeconds;
    fadeDivisor = juce::jmax (fadeLength, 1.0f);
}

float SamplerSoundPlayer::compressionGain (const Block& b, float amount)
{
    const float r = (float) pitchRatio;

    if (envelopeFollower == 0.0f)
    {
        for (int k = 0; k < b.lookAhead; ++k)
        {
            const float x = crossFaded (b.left, (float) (position + pitchRatio * k), r, fadeLength, fadeDivisor);
            envelopeFollower += (std::abs (x) - envelopeFollower) * b.lookAheadStep;
        }
    }
    else
    {
        const float x = crossFaded (b.left, (float) (position + pitchRatio * b.lookAhead), r, fadeLength, fadeDivisor);
        envelopeFollower += (std::abs (x) - envelopeFollower) * b.lookAheadStep;
    }

    const float ratio = limitCompressionRatio (b.rmsLevel / envelopeFollower);
    return 1.0f + amount * (ratio - 1.0f);
}

void SamplerSoundPlayer::turnAround (const Block& b)
{
    const bool nowForward = pitchRatio < 0.0;
    pingPongFlipped = nowForward == reversed;
    setRatio (getPitchRatio(), b);
}

void SamplerSoundPlayer::handleLoop (const Block& b)
{
    switch (loopMode)
    {
        case LoopMode::loop:
            if (pitchRatio > 0.0 && position > loopEndPosition)
                position = loopStartPosition + (position - loopEndPosition);

            if (pitchRatio < 0.0 && position < loopStartPosition)
                position = loopEndPosition - (loopStartPosition - position);

            break;

        case LoopMode::pingPong:
            if (pitchRatio > 0.0 && position > loopEndPosition)
            {
                position = loopEndPosition - (position - loopEndPosition);
                turnAround (b);
            }

            if (pitchRatio < 0.0 && position < loopStartPosition)
            {
                position = loopStartPosition + (loopStartPosition - position);
                turnAround (b);
            }

            break;

        case LoopMode::none:
        default:
        {
            const double end = pitchRatio < 0.0 ? (double) startPosition : (double) rangeEnd;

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

    if (position + 1.0 > (double) rangeEnd || position < (double) startPosition)
    {
        if (loopMode == LoopMode::none)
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
    const float p = (float) position;
    const float r = (float) pitchRatio;
    float sL = crossFaded (b.left, p, r, fadeLength, fadeDivisor);
    float sR = b.stereoData ? crossFaded (b.right, p, r, fadeLength, fadeDivisor) : sL;

    const float amount = juce::jlimit (0.0f, 1.0f, compressionSmoother.getNextValue());

    if (amount > 0.0f && b.compressionAllowed)
    {
        const float c = compressionGain (b, amount);
        sL *= c;
        sR *= c;
    }

    fadeIn = fadeIn < fadeInComplete ? 1.0f - fadeInCoefficient * (1.0f - fadeIn) : 1.0f;

    if (fadeOut < 1.0f)
        fadeOut = juce::jmax (fadeOut - fadeOutStep, 0.0f);

    const float e = envelope.getNextSample();
    const bool envelopeActive = envelope.isActive();
    float level = fadeIn * e * fadeOut;

    if (hardStop)
        level *= declickEnvelope.getNextSample();

    const float g = gainSmoother.getCurrentValue();
    gainSmoother.getNextValue();

    if (b.out1 != nullptr)
    {
        b.out0[index] += mix (sL, velocityGains[0], level, g);
        b.out1[index] += mix (sR, velocityGains[1], level, g);
    }
    else
    {
        b.out0[index] += 0.5f * (mix (sL, velocityGains[0], level, g) + mix (sR, velocityGains[1], level, g));
    }

    position += pitchRatio;
    handleLoop (b);
    return ! checkFinished (envelopeActive);
}

// The number of samples from here on (at most `remaining`) that the plain span renderer gives
// exactly as the per-sample path would: fades done, no cut, no gain or compression ramp, no
// compression, and every position of the span (before and after each step) clear of the range
// limits, the crossfade zones, the loop points and the end fade.
int SamplerSoundPlayer::fastSpanLength (const Block& b, int remaining) const
{
    if (! renderSpans || hardStop || fadeIn != 1.0f || fadeOut != 1.0f)
        return 0;

    if (gainSmoother.isSmoothing() || compressionSmoother.isSmoothing())
        return 0;

    if (b.compressionAllowed && compressionSmoother.getTargetValue() > 0.0f)
        return 0;

    constexpr double margin = 1.0;   // far more than the rounding of a block of position steps
    const double r = pitchRatio;
    const double step = std::abs (r);
    const double lowest = juce::jmax ((double) rangeStart, (double) startPosition);
    const double highest = (double) rangeEnd - 1.0 - margin;   // the second tap stays inside
    double steps = 0.0;

    if (r > 0.0)
    {
        double limit = (double) rangeEnd - 1.0;

        if (loopMode == LoopMode::none)
            limit = juce::jmin (limit, (double) rangeEnd - fadeOutPositions * step);
        else
            limit = juce::jmin (limit, (double) (loopEndPosition - fadeLength));

        if (position < lowest)
            return 0;

        steps = std::floor ((limit - margin - position) / step);
    }
    else if (r < 0.0)
    {
        double limit = lowest;

        if (loopMode == LoopMode::none)
            limit = juce::jmax (limit, (double) startPosition + fadeOutPositions * step);
        else
            limit = juce::jmax (limit, (double) (loopStartPosition + fadeLength));

        if (position > highest)
            return 0;

        steps = std::floor ((position - (limit + margin)) / step);
    }
    else
    {
        steps = position >= lowest && position <= highest ? (double) remaining : 0.0;
    }

    return steps > 0.0 ? (int) juce::jmin ((double) remaining, steps) : 0;
}

template <bool stereoData, bool stereoOutput>
void SamplerSoundPlayer::renderSpan (const Block& b, int index, int length)
{
    const float* const left = b.left;
    const float* const right = b.right;
    float* const out0 = b.out0 + index;
    float* const out1 = stereoOutput ? b.out1 + index : nullptr;
    const float velocityLeft = velocityGains[0];
    const float velocityRight = velocityGains[1];
    const float g = gainSmoother.getCurrentValue();
    const double step = pitchRatio;
    double pos = position;

    for (int j = 0; j < length; ++j)
    {
        const float p = (float) pos;
        const int i = (int) p;
        const float f = p - (float) i;
        const float sL = (1.0f - f) * left[i] + f * left[i + 1];
        const float sR = stereoData ? (1.0f - f) * right[i] + f * right[i + 1] : sL;
        const float level = envelope.getNextSample();   // fades at 1: fadeIn x e x fadeOut == e

        if constexpr (stereoOutput)
        {
            out0[j] += mix (sL, velocityLeft, level, g);
            out1[j] += mix (sR, velocityRight, level, g);
        }
        else
        {
            out0[j] += 0.5f * (mix (sL, velocityLeft, level, g) + mix (sR, velocityRight, level, g));
        }

        pos += step;

        if (! envelope.isActive())
        {
            position = pos;
            finishNow();
            return;
        }
    }

    position = pos;
}

void SamplerSoundPlayer::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int)
{
    if (finished || ! started || ! samplerPoint->loaded.load (std::memory_order_acquire))
        return;

    const auto data = samplerPoint->data;   // held for the whole block

    if (data == nullptr || data->getNumChannels() == 0 || output.getNumChannels() == 0)
        return;

    Block b;
    b.left = data->getReadPointer (0);
    b.stereoData = data->getNumChannels() > 1;
    b.right = b.stereoData ? data->getReadPointer (1) : b.left;
    b.out0 = output.getWritePointer (0);
    b.out1 = output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr;
    b.compressionAllowed = getLayerTrigger() == Trigger::noteOn;
    b.lookAhead = juce::jmax (1, truncateToInt ((double) lookAheadSeconds * voice.currentSampleRate));
    b.lookAheadStep = 1.0f / (float) b.lookAhead;
    b.rmsLevel = samplerPoint->rmsLevel;
    b.sourceRate = (float) samplerPoint->sourceSampleRate.get();
    b.crossfadeSeconds = samplerPoint->loopCrossfadeSeconds.get();

    setRatio (getPitchRatio(), b);
    gainSmoother.setTargetValue (levelGainTarget());
    compressionSmoother.setTargetValue (compressionTarget());

    for (int i = 0; i < numSamples;)
    {
        if (const int span = fastSpanLength (b, numSamples - i); span > 0)
        {
            if (b.stereoData)
                b.out1 != nullptr ? renderSpan<true, true> (b, startSample + i, span)
                                  : renderSpan<true, false> (b, startSample + i, span);
            else
                b.out1 != nullptr ? renderSpan<false, true> (b, startSample + i, span)
                                  : renderSpan<false, false> (b, startSample + i, span);

            if (finished)
                return;

            i += span;
            continue;
        }

        if (! renderSample (b, startSample + i))
            return;

        ++i;
    }
}
