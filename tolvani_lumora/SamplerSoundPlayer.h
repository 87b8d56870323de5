#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "EngineTypes.h"
#include "SamplerSoundPoint.h"
#include "SoundPlayer.h"

/** Plays one sampler point in one voice: a repitched, optionally reversed read of the point's
    data with a crossfaded plain or ping-pong loop, voice compression, fades, the envelopes and
    a smoothed level gain. Everything runs on the audio thread. */
class SamplerSoundPlayer : public SoundPlayer
{
public:
    SamplerSoundPlayer (juce::ReferenceCountedObjectPtr<SamplerSoundPoint> point, VoicePoint& voice);
    ~SamplerSoundPlayer() override;

    void startNoteOnTrigger (int note, float velocity, int pitchWheel) override;
    void startNoteOffTrigger (int note, float velocity, bool) override;
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int pitchWheel) override;

    /** Prepares a new start: pitch, positions, gains, fades and loop. */
    /** Starts the sound when the point's data is loaded; a point not loaded yet declines. */
    bool startIfLoaded (int midiNote, float velocity);
    void setupPlayback (int note, float velocity);

    /** The first read position for the given (signed) pitch ratio. */
    double getStartSample (float ratio);

    /** The current signed pitch ratio, with the voice's pitch wheel and the ping-pong direction. */
    double getPitchRatio();

    /** The interpolated sample of one channel at a position, crossfaded near the loop points. */
    float getCrossFadedSample (const float* data, float position, float ratio);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> compressionSmoother;
    float loopStartPosition = 0.0f;
    float loopEndPosition = 0.0f;
    double pitchRatio = 0.0;
    int note = 0;
    double position = 0.0;
    float velocityGains[2] = { 0.0f, 0.0f };
    float fadeIn = 0.0f;
    float fadeOut = 1.0f;
    float normalisationGain = 0.0f;
    float lookAheadSeconds = 0.05f;
    LoopMode loopMode = LoopMode::none;
    ReverseType reverseType = ReverseType::off;
    float envelopeFollower = 1.0f;
    int startPosition = 0;
    bool pingPongFlipped = false;
    juce::ReferenceCountedObjectPtr<SamplerSoundPoint> samplerPoint;

    // The frames that playback reads: "startSample" .. "endSample" limited to the loaded data.
    int rangeStart = 0;
    int rangeEnd = 0;

    // Stretches without fades, ramps, compression, loop points or range limits are rendered by
    // a plain loop that gives the same samples as the per-sample path; false renders every
    // sample through the per-sample path (for checking the two against each other).
    bool renderSpans = true;

private:
    struct Block;

    float levelGainTarget() const;
    float compressionTarget() const;
    double tempo() const;
    void finishNow();

    float limitPosition (float p) const noexcept;
    float interpolate (const float* data, float p) const noexcept;
    float crossFaded (const float* data, float p, float ratio, float length, float divisor) const noexcept;
    float compressionGain (const Block&, float amount);

    void setRatio (double newRatio, const Block&) noexcept;
    void turnAround (const Block&);
    void handleLoop (const Block&);
    bool checkFinished (bool envelopeActive);
    bool renderSample (const Block&, int index);
    int fastSpanLength (const Block&, int remaining) const;

    template <bool stereoData, bool stereoOutput>
    void renderSpan (const Block&, int index, int length);

    bool reversed = false;      // base direction backward
    float fadeLength = 0.0f;    // loop crossfade length in positions at the current ratio
    float fadeDivisor = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundPlayer)
};
