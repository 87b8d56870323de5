/*
 * Both triggers go through startTone, which fixes phase, level and phase step from the point, its
 * layer and the layer's synth. renderNextBlock then adds the tone to every channel sample by
 * sample until the governing envelope ends, and finish() keeps later blocks silent.
 */
#include "BasicSynthSoundPlayer.h"

#include "Lumorator.h"
#include "VoicePoint.h"

#include <cmath>

// The base receives the raw pointer before synthPoint's initializer moves it out of pointToPlay.
BasicSynthSoundPlayer::BasicSynthSoundPlayer (juce::ReferenceCountedObjectPtr<BasicSynthSoundPoint> pointToPlay,
                                              VoicePoint& voiceToUse)
    : SoundPlayer (pointToPlay.get(), voiceToUse),
      synthPoint (std::move (pointToPlay))
{
    random.setSeedRandomly();
}

BasicSynthSoundPlayer::~BasicSynthSoundPlayer()
{
    // Releases the point's reference before the SoundPlayer base destructor runs.
    synthPoint = nullptr;
}

int BasicSynthSoundPlayer::getToneNote (int note) const
{
    const auto& p = *synthPoint;

    if (! p.shouldRepitch.get())
        return p.noteVel.get().note;

    const auto* engine = p.getLayer() != nullptr ? p.getLayer()->getSynth() : nullptr;
    const int engineDetune = engine != nullptr ? engine->preset.detuneCents.get() : 0;
    // Cents become fractions of a semitone and the int cast cuts the fraction, e.g. note 60 with
    // 150 cents gives 61.5 and tone note 61.
    const float detuned = (float) note + 0.01f * (float) p.detuneCents.get() + 0.01f * (float) engineDetune;
    return (int) detuned;
}

void BasicSynthSoundPlayer::startTone (int note, float velocity, bool applyTranspose)
{
    const auto& p = *synthPoint;
    const auto* layer = p.getLayer();
    const auto* engine = layer != nullptr ? layer->getSynth() : nullptr;

    started = true;
    phase = 0.0;

    const float layerGain = layer != nullptr ? layer->getPlaybackGain() * layer->getGain() : 1.0f;
    const float velSens = engine != nullptr ? engine->preset.velSens.get() : 1.0f;
    // With full sensitivity, velocity 0.5 gives gain 0.5; with sensitivity 0, every velocity gives
    // 1.
    const float velocityGain = 1.0f - (1.0f - velocity) * velSens;
    amplitude = (double) p.gain.get() * (double) layerGain * (double) velocityGain * baseLevel;

    const int n = getToneNote (note) + (applyTranspose ? p.transpose.get() : 0);
    // Equal temperament around A4: note 69 gives 440 Hz, note 81 gives 880 Hz.
    const double frequency = 440.0 * std::pow (2.0, (double) (n - 69) / 12.0);
    phaseIncrement = juce::MathConstants<double>::twoPi * frequency / voice.getSampleRate();
}

void BasicSynthSoundPlayer::startNoteOnTrigger (int note, float velocity, int)
{
    startTone (note, velocity, true);

    const auto& p = *synthPoint;
    envelope.setSampleRate (voice.getSampleRate());
    envelope.setParameters ({ p.attack.get(), p.decay.get(), p.sustain.get(), p.release.get() });
    envelope.noteOn();
}

void BasicSynthSoundPlayer::startNoteOffTrigger (int note, float velocity, bool)
{
    startTone (note, velocity, false);
}

void BasicSynthSoundPlayer::finish() noexcept
{
    envelope.reset();
    declickEnvelope.reset();
    finished = true;
}

void BasicSynthSoundPlayer::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int)
{
    using Waveform = BasicSynthSoundPoint::Waveform;

    // An unstarted player stays silent and waits for its trigger.
    if (numSamples <= 0 || ! started || finished)
        return;

    const auto waveform = synthPoint->waveform.get();
    const int numChannels = output.getNumChannels();
    auto* const* channels = output.getArrayOfWritePointers();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        float e = envelope.getNextSample();

        // During a hard stop the declick envelope fades the output on top of the note envelope.
        if (hardStop)
            e *= declickEnvelope.getNextSample();

        float v = 0.0f;

        // Noise is uniform in [-0.125, 0.125); any other waveform value leaves v at zero.
        if (waveform == Waveform::sine)
            v = (float) (std::sin (phase) * amplitude);
        else if (waveform == Waveform::noise)
            v = random.nextFloat() * 0.25f - 0.125f;

        const auto value = (float) ((double) v * ((double) e * amplitude));

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] += value;

        phase += phaseIncrement;

        // The declick envelope decides the end during a hard stop, the note envelope otherwise;
        // samples left in the block after finish() stay untouched.
        if (hardStop ? ! declickEnvelope.isActive() : ! envelope.isActive())
        {
            finish();
            return;
        }
    }
}
