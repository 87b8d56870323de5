// Generated tones: a basic-synth point sounds a sine or white noise at the played note's
// equal-tempered pitch, through the engine from note-on (or key-up) to its end.

#include <gtest/gtest.h>

#include "BasicSynthSoundPlayer.h"
#include "BasicSynthSoundPoint.h"
#include "EngineTestHelpers.h"
#include "common/SignalAnalysis.h"
#include "fixtures/Fixtures.h"

#include <cmath>

namespace
{
namespace fx = tolvani::fixtures;
using enginetest::TestProcessor;

constexpr double rate = 48000.0;

/** An engine at 48 kHz holding one layer with one basic-synth point. */
struct SynthRig
{
    SynthRig() { engine.setCurrentPlaybackSampleRate (rate); }

    void load (fx::PointPlan point, const juce::String& trigger = "Note On", double layerGain = 1.0)
    {
        auto plan = fx::sampleSet ("Tones", std::nullopt);
        plan.add (fx::layer ("tones", trigger, layerGain).add (std::move (point)));
        engine.loadSampleSet ({ fx::makeDescriptionTree (plan, folder), juce::File() });
    }

    void set (const juce::Identifier& name, const juce::var& value)
    {
        engine.preset.settingsTree.setProperty (name, value, nullptr);
    }

    juce::AudioBuffer<float> render (int numSamples, const juce::MidiBuffer& midi = {}, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        engine.renderNextBlock (buffer, midi, 0, numSamples);
        return buffer;
    }

    juce::AudioBuffer<float> play (const juce::MidiMessage& message, int numSamples, int numChannels = 2)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        return render (numSamples, midi, numChannels);
    }

    bool anyVoiceActive()
    {
        for (int i = 0; i < engine.getNumVoices(); ++i)
            if (engine.getVoice (i)->isVoiceActive())
                return true;
        return false;
    }

    fx::TempFolder folder;
    TestProcessor processor;
    Lumorator engine { processor };
};

/** A sine point at note 69 with a flat envelope (sustain 1) and a short release. */
fx::PointPlan tone (int waveform = 0, int note = 69)
{
    return fx::basicSynth (note, 100, waveform).envelope (0.0, 0.0, 1.0, 0.05);
}

/** The frequency of a signal from its rising zero crossings. */
double frequencyOf (const juce::AudioBuffer<float>& b, int start, int num)
{
    return tolvani::analysis::zeroCrossingFrequency (b, rate, start, num);
}

double semitonesFrom440 (int semitones)
{
    return 440.0 * std::pow (2.0, semitones / 12.0);
}
} // namespace

//==============================================================================
// The tone's pitch: whole semitones of detune only, the point's transpose on note-on tones only,
// and the point's own note when it does not repitch.
TEST (BasicSynth, PitchFollowsNoteDetuneAndTranspose)
{
    struct Case
    {
        const char* name;
        int playedNote;
        int transpose;
        int pointDetune;
        int engineDetune;
        bool repitch;
        bool noteOffTone;
        double expected;
    };

    const Case cases[] = {
        { "A4", 69, 0, 0, 0, true, false, 440.0 },
        { "transposed octave", 69, 12, 0, 0, true, false, 880.0 },
        { "note-off tone ignores transpose", 69, 12, 0, 0, true, true, 440.0 },
        { "+99 cents in total stays", 69, 0, 50, 49, true, false, 440.0 },
        { "-1 cent drops a semitone", 69, 0, 0, -1, true, false, semitonesFrom440 (-1) },
        { "+100 cents raises a semitone", 69, 0, 100, 0, true, false, semitonesFrom440 (1) },
        { "own note without repitch", 81, 0, 0, 0, false, false, 220.0 },
        { "own note plus transpose", 30, 12, 0, 0, false, false, 440.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SynthRig rig;
        auto point = tone (0, 57).set ("transpose", c.transpose).set ("detuneCents", c.pointDetune).repitch (c.repitch);

        if (c.noteOffTone)
            point.envelope (0.0, 0.0, 1.0, 2.0);

        rig.load (std::move (point), c.noteOffTone ? "Note Off" : "Note On");
        rig.set ("detunecents", c.engineDetune);

        auto out = rig.play (juce::MidiMessage::noteOn (1, c.playedNote, (juce::uint8) 127), 24000);

        if (c.noteOffTone)
        {
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "waits for the key-up";
            out = rig.play (juce::MidiMessage::noteOff (1, c.playedNote), 24000);
        }

        EXPECT_NEAR (frequencyOf (out, 0, out.getNumSamples()), c.expected, 1.0);
    }
}

// Levels: 0.15 times the point, layer and velocity gains, applied twice to the sine and once to
// the noise; the velocity always counts, whatever "shouldUseVelocity" says.
TEST (BasicSynth, LevelsOfSineAndNoise)
{
    struct Case
    {
        const char* name;
        int waveform;
        float velocity;
        double velSens;
        double pointGain;
        double layerGain;
        bool useVelocity;
        double expectedPeak;
    };

    const double sineFull = 0.15 * 0.15;
    const double noiseFull = 0.125 * 0.15;

    const Case cases[] = {
        { "sine, all gains 1", 0, 1.0f, 1.0, 1.0, 1.0, true, sineFull },
        { "noise, all gains 1", 1, 1.0f, 1.0, 1.0, 1.0, true, noiseFull },
        { "sine, point and layer gains", 0, 1.0f, 1.0, 0.5, 0.8, true, sineFull * 0.4 * 0.4 },
        { "noise, point and layer gains", 1, 1.0f, 1.0, 0.5, 0.8, true, noiseFull * 0.4 },
        { "sine, half velocity, half sensitivity", 0, 0.5f, 0.5, 1.0, 1.0, true, sineFull * 0.75 * 0.75 },
        { "velocity 0 with full sensitivity", 0, 0.0f, 1.0, 1.0, 1.0, false, 0.0 },
        { "velocity 0 without sensitivity", 0, 0.0f, 0.0, 1.0, 1.0, false, sineFull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SynthRig rig;
        rig.load (tone (c.waveform).gain (c.pointGain).useVelocity (c.useVelocity), "Note On", c.layerGain);
        rig.set ("velsens", c.velSens);

        // Velocity 0 cannot travel as a MIDI note-on, so the note is played directly.
        rig.engine.noteOn (1, 69, c.velocity);
        const auto out = rig.render (48000);
        const double peak = out.getMagnitude (0, out.getNumSamples());

        EXPECT_LE (peak, c.expectedPeak + 1.0e-6);
        EXPECT_GE (peak, c.expectedPeak * 0.97);

        if (c.waveform == 1 && c.expectedPeak > 0.0)
        {
            // Uniform noise: its RMS is peak / sqrt 3, and it changes every sample.
            const double rms = out.getRMSLevel (0, 0, out.getNumSamples());
            EXPECT_NEAR (rms, c.expectedPeak / std::sqrt (3.0), c.expectedPeak * 0.02);
        }
    }
}

// Every output channel receives the same value: no spreading or averaging over channels.
TEST (BasicSynth, EveryChannelGetsTheSameValue)
{
    for (int waveform : { 0, 1 })
    {
        SynthRig mono, stereo;
        mono.load (tone (waveform));
        stereo.load (tone (waveform));

        const auto m = mono.play (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 4800, 1);
        const auto s = stereo.play (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 4800, 2);

        for (int i = 0; i < s.getNumSamples(); ++i)
            ASSERT_EQ (s.getSample (0, i), s.getSample (1, i)) << i;

        if (waveform == 0)   // the sine is deterministic: both engines give the same samples
        {
            for (int i = 0; i < m.getNumSamples(); ++i)
                ASSERT_EQ (m.getSample (0, i), s.getSample (0, i)) << i;
        }

        EXPECT_GT (m.getMagnitude (0, 0, m.getNumSamples()), 0.01f);
    }
}

// A waveform that is neither sine nor noise is silent, yet its envelope runs, and the player
// ends with its release and frees the voice.
TEST (BasicSynth, UnknownWaveformIsSilentAndEndsNormally)
{
    SynthRig rig;
    rig.load (tone (7));

    const auto held = rig.play (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 4800);
    EXPECT_EQ (held.getMagnitude (0, held.getNumSamples()), 0.0f);
    EXPECT_TRUE (rig.anyVoiceActive());

    rig.play (juce::MidiMessage::noteOff (1, 69), 4800);   // release 0.05 s = 2400 samples
    rig.render (64);
    EXPECT_FALSE (rig.anyVoiceActive());
}

// A sounding tone ends with its release after key-up; cut without tail it ends within the
// declick time.
TEST (BasicSynth, ReleaseAndCutEndTheTone)
{
    SynthRig rig;
    rig.load (tone());

    rig.play (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 480);
    const auto released = rig.play (juce::MidiMessage::noteOff (1, 69), 4800);
    EXPECT_GT (released.getMagnitude (0, 0, 1200), 0.005f);
    EXPECT_EQ (released.getMagnitude (0, 2401, 4800 - 2401), 0.0f);
    rig.render (64);
    EXPECT_FALSE (rig.anyVoiceActive());

    rig.play (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 480);
    const auto cut = rig.play (juce::MidiMessage::allNotesOff (1), 4800);
    const int declick = (int) std::ceil (SoundPlayer::declickSeconds * rate) + 1;
    EXPECT_EQ (cut.getMagnitude (0, declick, 4800 - declick), 0.0f);
    rig.render (64);
    EXPECT_FALSE (rig.anyVoiceActive());
}
