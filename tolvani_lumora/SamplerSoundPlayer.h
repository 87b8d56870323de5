#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "EngineTypes.h"
#include "LoopReader.h"
#include "SamplerRuns.h"
#include "SamplerSoundPoint.h"
#include "SoundPlayer.h"
#include "VoiceCompressor.h"

/** Plays one sampler point in one voice: a repitched, optionally reversed read of the point's
    data with a crossfaded plain or ping-pong loop, voice compression, fades, the envelopes and
    a smoothed level gain. Everything runs on the audio thread.

    The player moves the read position, handles the loop points and the end, and renders in runs
    of samples between those events: the envelopes, fades and gain ramp give a run's levels, and
    the run kernels (SamplerRuns) its weights, compression gains, reads and mix. Samples at
    an event go one by one; both ways give the same output. */
class SamplerSoundPlayer : public SoundPlayer
{
public:
    SamplerSoundPlayer (juce::ReferenceCountedObjectPtr<SamplerSoundPoint> point, VoicePoint& voice,
                        SamplerRenderOptions options = {});
    ~SamplerSoundPlayer() override;

    void startNoteOnTrigger (int note, float velocity, int pitchWheel) override;
    void startNoteOffTrigger (int note, float velocity, bool) override;
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int pitchWheel) override;

    //==============================================================================
    // What the player has worked out, for looking at from outside.

    /** The signed pitch ratio of the last sample (or of the start). */
    double currentPitchRatio() const noexcept { return pitchRatio; }

    /** The read position, in frames of the data. */
    double currentPosition() const noexcept { return position; }

    /** The frame that a backward read ends at: the sample start with the offset. */
    int getStartPosition() const noexcept { return startPosition; }

    const LoopReader& getLoopReader() const noexcept { return reader; }
    const VoiceCompressor& getCompressor() const noexcept { return compressor; }

    float getNormalisationGain() const noexcept { return normalisationGain; }
    float getVelocityGain (int channel) const noexcept { return velocityGains[channel != 0 ? 1 : 0]; }
    float getLevelGain() const noexcept { return gainSmoother.getCurrentValue(); }
    float getCompressionAmount() const noexcept { return compressionSmoother.getCurrentValue(); }

private:
    /** Starts the sound when the point's data is loaded; a point not loaded yet declines. */
    bool startIfLoaded (int midiNote, float velocity);

    /** Prepares a new start: pitch, positions, gains, fades and loop. */
    void setupPlayback (int note, float velocity);

    /** The sample start moved on by the offset setting, in whole frames of the data. */
    int offsetStart() const;

    /** The first read position for the given (signed) pitch ratio. */
    double getStartSample (float ratio);

    /** The current signed pitch ratio, with the voice's pitch wheel and the ping-pong direction. */
    double getPitchRatio();

    /** The interpolated sample of one channel at a position, crossfaded near the loop points. */
    float getCrossFadedSample (const float* data, double position, double ratio);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> compressionSmoother;
    LoopReader reader;
    VoiceCompressor compressor;
    double pitchRatio = 0.0;
    int note = 0;
    double position = 0.0;
    float velocityGains[2] = { 0.0f, 0.0f };
    float fadeIn = 0.0f;
    float fadeOut = 1.0f;
    float normalisationGain = 0.0f;
    float lookAheadSeconds = 0.05f;
    ReverseType reverseType = ReverseType::off;
    int startPosition = 0;
    bool pingPongFlipped = false;
    juce::ReferenceCountedObjectPtr<SamplerSoundPoint> samplerPoint;

    const bool renderSpans;

    static constexpr int maxSpanLength = 256;

    struct Block;
    struct Span;

    float levelGainTarget() const;
    float compressionTarget() const;
    double tempo() const;
    void finishNow();

    /** The signed pitch ratio of the note with the bend (-1..1 of the range), before ping-pong. */
    double pitchRatioFor (float bend) const;

    /** One beat of the reversed run-up's note length at the host's tempo, in seconds. */
    float reverseNoteSeconds() const;

    /** Moves the start and end fades on by one sample. */
    void stepFades() noexcept;

    void setRatio (double newRatio, const Block&) noexcept;
    void turnAround (const Block&);
    void handleLoop (const Block&);
    bool checkFinished (bool envelopeActive);
    bool renderSample (const Block&, int index);

    Span planSpan (int remaining) const noexcept;
    int renderSpan (const Block&, int index, const Span&);
    SamplerRuns::LookAhead lookAheadPlace (const Block&, int length) const noexcept;


    bool reversed = false;      // base direction backward

    // The position is positionBase + positionSteps x pitchRatio: one rounding however far it has
    // moved, the same whether samples go one by one or in runs. The data is read at readPosition,
    // the same position in fixed point stepped by readStep; every block, jump or new ratio starts
    // both again from the position.
    double positionBase = 0.0;
    int positionSteps = 0;
    LoopReader::Fixed readPosition = 0;
    LoopReader::Fixed readStep = 0;

    void rebasePosition() noexcept;
    void stepPosition() noexcept;

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundPlayer)
};
