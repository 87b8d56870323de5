/*
 * Plays one sample point for a voice, from a start position through optional loops to the end of
 * its playable range. setupPlayback fixes the range, loop points, start position, gains and
 * smoothers once; renderNextBlock then builds a Block per audio block, refreshes the pitch ratio
 * and gain targets, and alternates between vectorised runs (planSpan, then renderSpan through
 * SamplerRuns::render) and single samples (renderSample) wherever an event lies close. Both paths
 * advance the same state: position (rebuilt from positionBase and positionSteps), the fixed-point
 * readPosition, the fades, the smoothers, the envelopes and the compressor. After each single
 * sample, handleLoop and then checkFinished run; finishNow marks the player finished.
 */
#include "SamplerSoundPlayer.h"
#include "SamplerRuns.h"
#include "TruncateToInt.h"

#include "Lumorator.h"
#include "VoicePoint.h"

#include <algorithm>
#include <cmath>
#include <utility>

static_assert (sizeof (SamplerSoundPlayer) <= SoundPlayerStorage::maxObjectSize,
               "sampler players must fit a block of the player storage");

namespace
{
using Trigger = SoundLayer::LayerTrigger;

// Length in samples of the level-gain ramp that later target changes follow.
constexpr int gainRampSamples = 1000;
constexpr double compressionRampSeconds = 0.019999999552965164;   // 0.02f, widened
// Each step moves fadeIn to 1 - 0.99 x (1 - fadeIn): from 0 it goes 0.01, 0.0199, 0.0297, and so
// on.
constexpr float fadeInCoefficient = 0.99f;
// Once fadeIn reaches 0.999, which takes roughly 690 steps from 0, the next step sets it to
// exactly 1.
constexpr float fadeInComplete = 0.999f;
// fadeOut drops from 0.999 by 0.005 per sample, so it reaches 0 after 200 samples, matching
// fadeOutPositions.
constexpr float fadeOutStart = 0.999f;
constexpr float fadeOutStep = 0.005f;
constexpr double fadeOutPositions = 200.0;
// The loop start is kept at least this many frames before the loop end, unless that would fall
// below rangeStart.
constexpr int minimumLoopGap = 1000;
constexpr double defaultTempo = 120.0;

bool isNoteOnTrigger (Trigger t) noexcept
{
    // Only these two triggers reverse playback and get the run-up in getStartSample.
    return t == Trigger::noteOn || t == Trigger::noteOnSingle;
}

bool isLooping (LoopMode m) noexcept
{
    return m == LoopMode::loop || m == LoopMode::pingPong;
}

// How far a run keeps its positions from a bound it must not cross: clear of the rounding of
// positions, which grows with the length of the data.
double spanMargin (const LoopReader& rd) noexcept
{
    // For example, with rangeEnd at 1,000,000 the margin is 3.0 positions.
    return 2.0 + 1.0e-6 * (double) rd.rangeEnd;
}

// The compression amount that a value of the compression smoother stands for: 0..1.
float compressionAmount (float smoothed) noexcept
{
    // Smoother values below 0 count as no compression and values above 1 as full compression.
    return juce::jlimit (0.0f, 1.0f, smoothed);
}

// The integer part of x limited to lo..hi (the same as limiting first, for integer limits).
int truncateAndLimit (double x, int lo, int hi) noexcept
{
    // Limiting before the cast keeps the double within int range. For example, x = 12.7 with
    // limits 0..10 gives 10, and x = -3.2 gives 0.
    return static_cast<int> (juce::jlimit ((double) lo, (double) hi, x));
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
    // Filled anew for each block by renderNextBlock with the data, look-ahead and RMS level.
    VoiceCompressor::Setup compression;
    // Passed, together with crossfadeSeconds, to reader.setCrossfade each time setRatio runs.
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
    // Drops the reference to the point in the destructor body, before the members are destroyed.
    samplerPoint = nullptr;
}

//==============================================================================
bool SamplerSoundPlayer::startIfLoaded (int midiNote, float velocity)
{
    // An unloaded point leaves the player not started, so renderNextBlock renders nothing.
    if (! samplerPoint->isLoaded())
        return false;

    // With velocity forced to 1, the velocity gain set up in setupPlayback is 1 whatever velSens
    // is.
    if (! samplerPoint->shouldUseVelocity.get())
        velocity = 1.0f;

    // Set before setupPlayback, which may itself call finishNow when the range is empty.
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

    // The layer trigger is read after setup; for note-off triggers reversed stays false, so setup
    // already played forward.
    const auto trigger = getLayerTrigger();

    // A note-off-triggered player with reversal switched on is stopped immediately after being set
    // up.
    if (reverseType != ReverseType::off && (trigger == Trigger::noteOff || trigger == Trigger::noteOffNoSustain))
        finishNow();
}

void SamplerSoundPlayer::finishNow()
{
    // Resetting both envelopes and setting finished makes renderNextBlock return at once from now
    // on.
    envelope.reset();
    declickEnvelope.reset();
    finished = true;
}

//==============================================================================
float SamplerSoundPlayer::levelGainTarget() const
{
    // Reads normalisationGain, so setupPlayback must set that value before the first call.
    const auto& layer = *samplerPoint->getLayer();
    return layer.getPlaybackGain() * layer.getGain() * samplerPoint->gain.get() * normalisationGain;
}

float SamplerSoundPlayer::compressionTarget() const
{
    const auto& settings = samplerPoint->getLayer()->getSynth()->preset;
    // The choice follows the reverseType setting rather than the reversed flag, so note-off layers
    // also use the reverse value when reversal is on.
    return reverseType != ReverseType::off ? settings.reverseCompressVoices.get()
                                           : settings.forwardCompressVoices.get();
}

double SamplerSoundPlayer::tempo() const
{
    // Used whenever the host gives no play head, position or tempo.
    double bpm = defaultTempo;

    if (auto* playHead = samplerPoint->getLayer()->getSynth()->processor.getPlayHead())
        if (const auto info = playHead->getPosition())
            if (const auto hostBpm = info->getBpm())
                bpm = *hostBpm;

    // For example, a host tempo of 127.8 becomes 127; a value below 1 truncates to 0 and falls
    // back to 120, as does a non-finite one.
    bpm = std::trunc (bpm);
    return std::isfinite (bpm) && bpm > 0.0 ? bpm : defaultTempo;
}

//==============================================================================
void SamplerSoundPlayer::setupPlayback (int midiNote, float velocity)
{
    // The order of steps matters: the range must be set before getStartSample, which caps at
    // rangeEnd - 1; note and reversed must be set before pitchRatioFor; normalisationGain must be
    // set before levelGainTarget.
    auto& sp = *samplerPoint;
    const auto& settings = sp.getLayer()->getSynth()->preset;
    const double outputRate = voice.getSampleRate();
    const int sourceRate = sp.getSourceSampleRate();

    // Copies that stay fixed for the player's life.
    auto& rd = reader;   // range and loop
    rd.loopMode = sp.getLoopMode();
    reverseType = settings.reverseSamplers.get();
    reversed = isNoteOnTrigger (getLayerTrigger()) && reverseType != ReverseType::off;
    pingPongFlipped = false;

    // The frames that may be read: the playable range, limited to the loaded data.
    const auto& data = sp.getData();
    // Missing data or data without channels gives 0 frames, so the range is empty and the player
    // finishes at the end of setup.
    const int numFrames = data != nullptr && data->getNumChannels() > 0 ? data->getNumSamples() : 0;
    rd.rangeStart = juce::jlimit (0, numFrames, sp.getStartSample());
    // rangeEnd is limited from rangeStart upward, so the range is never negative.
    rd.rangeEnd = juce::jlimit (rd.rangeStart, numFrames, sp.getEndSample());

    // The pitch ratio without the wheel; the first block adds it.
    note = midiNote;
    // No pitch wheel yet; the first renderNextBlock replaces this value through getPitchRatio.
    const double ratio = pitchRatioFor (0.0f);
    pitchRatio = ratio;

    // The start position, and the start that a backward read must not pass.
    position = getStartSample ((float) pitchRatio);
    // pitchRatio has only just been set, so the base, fixed-point read position and read step are
    // rebuilt from it.
    rebasePosition();
    // Backward playback ends when position falls below this value, as both checkFinished and
    // planSpan use it.
    startPosition = offsetStart();

    // The level gain is at its full value from the first sample, without a ramp.
    const float normalisation = 0.01f / sp.getRmsLevel();
    normalisationGain = std::isfinite (normalisation) ? normalisation : 0.0f;
    gainSmoother.reset (gainRampSamples);
    // Setting the current and target values together means the first sample already plays at full
    // level.
    gainSmoother.setCurrentAndTargetValue (levelGainTarget());

    // For example, velocity 0.5 with velSens 1 gives 0.5, and with velSens 0 gives 1.
    const float velocityGain = 1.0f - (1.0f - velocity) * settings.velSens.get();
    velocityGains[0] = velocityGain;
    velocityGains[1] = velocityGain;
    // fadeIn starts at 0 and rises through stepFades; fadeOut at 1 means the end fade has not
    // begun.
    fadeIn = 0.0f;
    fadeOut = 1.0f;
    compressor.reset();

    // Loop positions; they scale with the pitch ratio.
    const double absRatio = std::abs (ratio);
    const float offset = settings.sampleOffset.get();
    // Loop points and offset are multiplied by the source rate and the pitch-ratio size. For
    // example, loop end 1.0, offset 0, rate 44100 and ratio 1 give 44100.
    const double loopEndValue = (double) ((sp.getLoopEnd() + offset) * (float) sourceRate) * absRatio;
    const double loopStartValue = (double) ((sp.getLoopStart() + offset) * (float) sourceRate) * absRatio;

    // Non-finite loop values turn looping off and put the loop points at the range ends.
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
        // For example, with range 0..50000, a loop end of 44100 and a loop start of 44000 give a
        // limit of 43100, so the start becomes 43100. With a loop end of 500 the limit is -500, so
        // the start is 0.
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

int SamplerSoundPlayer::offsetStart() const
{
    const auto& sp = *samplerPoint;
    const float offset = sp.getLayer()->getSynth()->preset.sampleOffset.get();
    // The sum is formed in float and then turned into an integer frame.
    return truncateToInt ((float) sp.getStartSample() + offset * (float) sp.getSourceSampleRate());
}

double SamplerSoundPlayer::getStartSample (float ratio)
{
    const auto& settings = samplerPoint->getLayer()->getSynth()->preset;

    double s = offsetStart();

    // Other triggers start at the offset start itself, with no run-up.
    if (isNoteOnTrigger (getLayerTrigger()))
    {
        // The run-up lasts its length in output time, whatever the data's own rate.
        const float rate = (float) voice.getSampleRate();

        switch (reverseType)
        {
            case ReverseType::time:
                // A reversed ratio is negative, so the start moves ahead of the offset start and
                // playback reads back towards it. For example, ratio -1 at 48000 Hz with 0.5 s
                // moves it on by 24000.
                s += -ratio * rate * settings.reverseSampleLength.get();
                break;

            case ReverseType::note:
                s += -ratio * rate * reverseNoteSeconds();
                break;

            case ReverseType::dotted:
                // A dotted length is 1.5 notes, and a triplet length (below) is 4/3 of a note.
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

    // Only the upper end is capped here; the start is not limited from below.
    const double last = (double) reader.rangeEnd - 1.0;
    return s < last ? s : last;
}

float SamplerSoundPlayer::reverseNoteSeconds() const
{
    // For example, tempo 120 with a setting of 1 gives 0.5 seconds.
    return 60.0f / (float) tempo() * samplerPoint->getLayer()->getSynth()->preset.reverseSampleLengthBpm.get();
}

double SamplerSoundPlayer::getPitchRatio()
{
    const int wheel = voice.getPitchWheel();
    // The centre value 8192 is special-cased because the formula would give a tiny nonzero bend
    // there (8192 / 16383 - 0.5). Otherwise 0 maps to -1 and 16383 maps to 1.
    double ratio = pitchRatioFor (wheel == 8192 ? 0.0f : 2.0f * ((float) wheel / 16383.0f - 0.5f));

    // Applied after pitchRatioFor has already given the reversal sign, so the two negations can
    // cancel.
    if (pingPongFlipped)
        ratio = -ratio;

    return ratio;
}

double SamplerSoundPlayer::pitchRatioFor (float bend) const
{
    auto& sp = *samplerPoint;
    const auto& settings = sp.getLayer()->getSynth()->preset;

    // Negative root notes count as 0.
    const int root = juce::jmax (0, sp.getRootMidiNote());
    // Without repitching the pitch equals the root, so the ratio is simply the source rate divided
    // by the output rate.
    const float pitch = sp.shouldRepitch.get()
                            ? (float) note + bend * (float) settings.pitchBendRange.get()
                                  + 0.01f * (float) sp.detuneCents.get() + 0.01f * (float) settings.detuneCents.get()
                            : (float) root;

    // For example, note 72 on root 60 at 44100 Hz source and 48000 Hz output gives 2 x 44100 /
    // 48000 = 1.8375.
    double ratio = std::pow (2.0, (double) (pitch - (float) root) / 12.0) * (double) sp.getSourceSampleRate()
                   / voice.getSampleRate();

    return reversed ? -ratio : ratio;
}

void SamplerSoundPlayer::stepFades() noexcept
{
    fadeIn = fadeIn < fadeInComplete ? 1.0f - fadeInCoefficient * (1.0f - fadeIn) : 1.0f;

    // fadeOut only moves once handleLoop has started the end fade, and it stops at 0.
    if (fadeOut < 1.0f)
        fadeOut = juce::jmax (fadeOut - fadeOutStep, 0.0f);
}

//==============================================================================
float SamplerSoundPlayer::getCrossFadedSample (const float* data, double p, double ratio)
{
    // Works on a copy, so the member reader's crossfade settings stay untouched.
    LoopReader r = reader;
    r.setCrossfade (ratio, (float) samplerPoint->getSourceSampleRate(), samplerPoint->getLoopCrossfadeSeconds());
    return r.read (data, p, ratio);
}

//==============================================================================
void SamplerSoundPlayer::rebasePosition() noexcept
{
    // After this, position = positionBase + positionSteps x pitchRatio, and readPosition advances
    // by readStep. Any direct change to position or to the ratio must rebase, or the next step
    // would start from the old base.
    positionBase = position;
    positionSteps = 0;
    readPosition = LoopReader::toFixed (position);
    readStep = LoopReader::toFixed (pitchRatio);
}

void SamplerSoundPlayer::stepPosition() noexcept
{
    ++positionSteps;
    // Rebuilding position from the base, instead of adding the ratio each step, gives the same
    // value that a run kernel computes for the same step.
    position = positionBase + (double) positionSteps * pitchRatio;
    readPosition += readStep;
}

void SamplerSoundPlayer::setRatio (double newRatio, const Block& b) noexcept
{
    // Rebases only on a change of ratio, so an unchanged ratio keeps the running base.
    if (newRatio != pitchRatio)
    {
        pitchRatio = newRatio;
        rebasePosition();
    }

    // The crossfade depends on the ratio, so it is set again even when the ratio is unchanged.
    reader.setCrossfade (newRatio, b.sourceRate, b.crossfadeSeconds);
}

void SamplerSoundPlayer::turnAround (const Block& b)
{
    const bool nowForward = pitchRatio < 0.0;
    // For example, a forward player reaching the loop end has pitchRatio > 0, so nowForward is
    // false, which equals reversed (false), and flipped becomes true, negating the ratio. At the
    // loop start, nowForward is true, so flipped becomes false again. For a reversed player the
    // comparisons swap.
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
                // For example, with a loop of 1000..5000 a position of 5000.7 wraps to 1000.7.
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
                // The position is reflected about the loop end, so 5000.7 becomes 4999.3. It is
                // rebased before turnAround so that setRatio works from the reflected position.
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
            // Backward playback ends at startPosition, and forward playback at rangeEnd.
            const double end = pitchRatio < 0.0 ? (double) startPosition : (double) reader.rangeEnd;

            // The end fade lasts 200 output samples at any pitch ratio.
            if (fadeOut == 1.0f && std::abs (position - end) < fadeOutPositions * std::abs (pitchRatio))
                fadeOut = fadeOutStart;

            // Without a loop no ping-pong reflection is in effect.
            pingPongFlipped = false;
            break;
        }
    }
}

bool SamplerSoundPlayer::checkFinished (bool envelopeActive)
{
    // After the cut, the declick envelope decides the end, and the main envelope no longer does.
    if (hardStop ? ! declickEnvelope.isActive() : ! envelopeActive)
    {
        finishNow();
        return true;
    }

    // A read also uses the frame after position, so position + 1 must stay within rangeEnd.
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
            // The declick starts once; a later check ends the player when the declick is no longer
            // active.
            hardStop = true;
            declickEnvelope.noteOff();
        }
    }

    return false;
}

bool SamplerSoundPlayer::renderSample (const Block& b, int index)
{
    const float sL = reader.read (b.left, readPosition, pitchRatio);
    // One-channel data reuses the left sample, so mixing still gets two samples.
    const float sR = b.stereoData ? reader.read (b.right, readPosition, pitchRatio) : sL;

    // The smoother advances every sample even when no compression applies, just as renderSpan
    // does.
    const float amount = compressionAmount (compressionSmoother.getNextValue());
    const bool compressed = amount > 0.0f && b.compressionAllowed;
    // The look-ahead read lies lookAhead read steps ahead of the current read position.
    const float c = compressed ? compressor.gain (b.compression, reader, position, pitchRatio,
                                                  readPosition + b.compression.lookAhead * readStep, amount)
                               : 1.0f;

    // The fades step before use, so the first sample already has fadeIn 0.01 rather than 0.
    stepFades();

    const float e = envelope.getNextSample();
    const bool envelopeActive = envelope.isActive();
    float level = fadeIn * e * fadeOut;

    if (hardStop)
        level *= declickEnvelope.getNextSample();

    // The gain uses the value before the smoother steps, in the same order as renderSpan.
    const float g = gainSmoother.getCurrentValue();
    gainSmoother.getNextValue();

    // x 1 without compression is exact.
    const float wL = SamplerRuns::weight (velocityGains[0], level, g) * c;
    const float wR = SamplerRuns::weight (velocityGains[1], level, g) * c;

    // With one output channel the two weighted samples are averaged into out0.
    if (b.out1 != nullptr)
        SamplerRuns::mixOut<true> (b.out0, b.out1, index, sL, sR, wL, wR);
    else
        SamplerRuns::mixOut<false> (b.out0, nullptr, index, sL, sR, wL, wR);

    // Loop handling runs before the finish check, so a wrapped or reflected position is what gets
    // tested against the range.
    stepPosition();
    handleLoop (b);
    return ! checkFinished (envelopeActive);
}

//==============================================================================
struct SamplerSoundPlayer::Span
{
    // Gives the number of samples in a run that renderSpan can render at once.
    int length = 0;        // 0: the next sample goes one by one
    // True when the run's reads lie past the crossfade zone's edge, in the current direction.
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

    // With runs switched off, every sample is rendered one by one.
    if (! renderSpans)
        return span;

    const auto& rd = reader;
    const bool looping = rd.loopMode != LoopMode::none;
    const double r = pitchRatio;
    const double step = std::abs (r);
    const double margin = spanMargin (rd);
    const double lowest = juce::jmax ((double) rd.rangeStart, (double) startPosition);
    const double highest = (double) rd.rangeEnd - 1.0;
    // maxSpanLength is checked against maxRunLength in renderSpan, so the kernels' buffers
    // suffice.
    remaining = juce::jmin (remaining, maxSpanLength);

    // A position within the margin of either range bound is rendered one by one.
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

            // A position within the margin of the zone's edge goes one by one, so a single sample
            // handles the crossing.
            if (! span.inFadeZone && position >= zone - margin)
                return span;

            // Inside the zone the run may reach the loop end; outside it the run stops at the
            // zone's edge.
            limit = juce::jmin (limit, span.inFadeZone ? (double) rd.loopEndPosition : zone);
        }

        // For example, limit 10000, margin 2.01, position 9000.5 and step 1.5 give floor(997.49 /
        // 1.5) = 664 steps.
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
        // With a ratio of zero the position never moves, so the whole remainder is one run.
        steps = (double) remaining;
    }

    // Zero or negative steps give a length of 0, so the next sample goes one by one.
    span.length = steps > 0.0 ? (int) juce::jmin ((double) remaining, steps) : 0;
    return span;
}

// Where the look-ahead reads of the next `length` samples lie, when all on one side of every
// decision of the reader (with the same margin as the run's own reads); else anywhere.
SamplerRuns::LookAhead SamplerSoundPlayer::lookAheadPlace (const Block& b, int length) const noexcept
{
    using namespace SamplerRuns;
    const auto& rd = reader;
    // The first look-ahead position, and the position length steps after it, bound every
    // look-ahead read of the run.
    const double first = position + pitchRatio * b.compression.lookAhead;
    const double last = first + pitchRatio * length;
    const double lowest = juce::jmin (first, last), highest = juce::jmax (first, last);
    const double margin = spanMargin (rd);

    // Look-ahead reads near or past the range bounds use the kernel that makes the reader's
    // decisions per read.
    if (! (lowest >= (double) rd.rangeStart + margin && highest <= (double) rd.rangeEnd - 1.0 - margin))
        return lookAheadAnywhere;

    // Without a loop, or with no movement, there is no crossfade zone to check.
    if (rd.loopMode == LoopMode::none || pitchRatio == 0.0)
        return lookAheadOutsideZone;

    if (pitchRatio > 0.0)
    {
        const double edge = (double) (rd.loopEndPosition - rd.fadeLength);
        // If every read is clear before the edge the result is outsideZone; if every read is past
        // the edge it is the forward zone; reads straddling the edge get anywhere.
        return highest < edge - margin ? lookAheadOutsideZone : lowest > edge + margin ? lookAheadForwardZone : lookAheadAnywhere;
    }

    const double edge = (double) (rd.loopStartPosition + rd.fadeLength);
    return lowest > edge + margin ? lookAheadOutsideZone : highest < edge - margin ? lookAheadBackwardZone : lookAheadAnywhere;
}

// Renders a planned run; returns the number of samples rendered (fewer when the sound ends).
int SamplerSoundPlayer::renderSpan (const Block& b, int index, const Span& span)
{
    using namespace SamplerRuns;
    static_assert (maxSpanLength <= maxRunLength);
    // The buffers live on the stack, sized for the longest run.
    float level[maxSpanLength], gain[maxSpanLength], amounts[maxSpanLength];

    // The envelope that ends the sound decides the run's length: the declick once cut.
    int length = span.length;
    bool ends = false;

    if (hardStop)
    {
        // The declick may end early and shorten the run; gain is borrowed to hold it until the
        // gains are written.
        length = declickEnvelope.render (gain, length);   // gain holds the declick for now
        ends = ! declickEnvelope.isActive();
        // The main envelope renders the same shortened length, so both envelopes advance together.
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

    // The declick values in gain are applied here, before gain is overwritten with the smoothed
    // gains.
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
        // A smoother that has settled stays at its current value, so filling with it matches
        // stepping it.
        std::fill (gain, gain + length, gainSmoother.getCurrentValue());
    }

    // The compression amount moves every sample, whether the player may be compressed or not.
    bool compressed = false;

    if (compressionSmoother.isSmoothing())
    {
        for (int j = 0; j < length; ++j)
            amounts[j] = compressionAmount (compressionSmoother.getNextValue());

        // While the amount ramps, the run is compressed whenever compression is allowed, even if
        // some amounts are 0.
        compressed = b.compressionAllowed;
    }
    else if (const float amount = compressionAmount (compressionSmoother.getTargetValue());
             amount > 0.0f && b.compressionAllowed)
    {
        std::fill (amounts, amounts + length, amount);
        compressed = true;
    }

    // The zone kernel is chosen from the span's side of the edge and the direction of reading.
    const Zone zone = ! span.inFadeZone ? outsideZone : pitchRatio > 0.0 ? forwardZone : backwardZone;
    const LookAhead lookAheadKind = compressed ? lookAheadPlace (b, length) : uncompressed;
    // The output pointers start at index, and the position fields follow the header's formula for
    // position j.
    const RunInput in { b.left, b.right, b.out0 + index, b.out1 != nullptr ? b.out1 + index : nullptr,
                        level, gain, amounts, velocityGains[0], velocityGains[1], readPosition, readStep,
                        positionBase, positionSteps, pitchRatio, length };
    render (in, b.stereoData, b.out1 != nullptr, zone, lookAheadKind, reader, compressor, b.compression);
    // Advances the same state that length calls of stepPosition would. No loop handling or finish
    // check follows, since planSpan kept the run clear of those events.
    positionSteps += length;
    position = positionBase + (double) positionSteps * pitchRatio;
    readPosition += (LoopReader::Fixed) length * readStep;

    // The run's last sample has already been written, then the player finishes.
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
    // Compression applies to noteOn only, not to noteOnSingle.
    b.compressionAllowed = getLayerTrigger() == Trigger::noteOn;
    b.compression.data = b.left;
    // The look-ahead is counted in output samples, with at least 1.
    b.compression.setLookAhead (juce::jmax (1, truncateToInt ((double) lookAheadSeconds * voice.getSampleRate())));
    b.compression.rmsLevel = samplerPoint->getRmsLevel();
    b.sourceRate = (float) samplerPoint->getSourceSampleRate();
    b.crossfadeSeconds = samplerPoint->getLoopCrossfadeSeconds();

    // Picks up the pitch wheel, and then rebases even when the ratio is unchanged.
    setRatio (getPitchRatio(), b);
    rebasePosition();
    // Level and compression changes during playback ramp towards these targets.
    gainSmoother.setTargetValue (levelGainTarget());
    compressionSmoother.setTargetValue (compressionTarget());

    for (int i = 0; i < numSamples;)
    {
        if (const auto span = planSpan (numSamples - i); span.length > 0)
        {
            // renderSpan returns fewer samples than planned when the sound ends, which the
            // finished test catches.
            i += renderSpan (b, startSample + i, span);

            if (finished)
                return;

            continue;
        }

        // renderSample returns false once the player has finished.
        if (! renderSample (b, startSample + i))
            return;

        ++i;
    }
}
