#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "BasicSynthSoundPoint.h"
#include "SoundPlayer.h"

/** Sounds a basic-synth point in one voice: a sine at the note's equal-tempered frequency, or
    white noise, through the player's envelopes. Frequency and level are fixed when the player
    starts; the waveform is read at the start of every block. */
class BasicSynthSoundPlayer : public SoundPlayer
{
public:
    BasicSynthSoundPlayer (juce::ReferenceCountedObjectPtr<BasicSynthSoundPoint> point, VoicePoint& voice);
    ~BasicSynthSoundPlayer() override;

    /** Starts the tone (with the point's transpose) and its envelope; the wheel is not used. */
    void startNoteOnTrigger (int note, float velocity, int pitchWheel) override;

    /** Starts the tone without the point's transpose; the envelope is left as it is. */
    void startNoteOffTrigger (int note, float velocity, bool) override;

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int pitchWheel) override;

    /** Peak of the tone value before the envelope: 0.15 times the point, layer and velocity gains. */
    static constexpr double baseLevel = 0.15;

private:
    juce::Random random;
    juce::ReferenceCountedObjectPtr<BasicSynthSoundPoint> synthPoint;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    double amplitude = 0.0;

    /** Marks the player started and fixes its phase, level and frequency. */
    void startTone (int note, float velocity, bool applyTranspose);

    /** The note whose frequency sounds: the played note detuned in whole semitones, or the
        point's own note when it does not repitch. */
    int getToneNote (int note) const;

    void finish() noexcept;

    JUCE_DECLARE_NON_COPYABLE (BasicSynthSoundPlayer)
};
