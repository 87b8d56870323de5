// Notes and the sustain pedal end to end: MIDI into the engine, sound out, with a loaded sample
// set whose every layer sounds a tone of its own pitch, so the output shows which layers sound.

#include <gtest/gtest.h>

#include "EngineTestHelpers.h"
#include "fixtures/Fixtures.h"

#include <cmath>
#include <complex>

namespace
{
namespace fx = tolvani::fixtures;
using enginetest::TestProcessor;

constexpr double rate = 48000.0;

/** The amplitude of one frequency in a stretch of channel 0 (a single DFT bin). */
double amplitudeAt (const juce::AudioBuffer<float>& b, double frequency, int start, int num)
{
    std::complex<double> sum;
    const float* d = b.getReadPointer (0);
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;

    for (int i = 0; i < num; ++i)
        sum += (double) d[start + i] * std::polar (1.0, -w * i);

    return 2.0 * std::abs (sum) / num;
}

double frequencyOfNote (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** A sine of the point's own note (not repitched), sustained at full level, with a release. */
fx::PointPlan toneAt (int ownNote, double release = 0.05)
{
    return fx::basicSynth (ownNote, 100).repitch (false).envelope (0.0, 0.0, 1.0, release);
}

/** Full sine level of a basic-synth tone at velocity 1: (0.15)^2. */
constexpr double fullTone = 0.0225;

/** An engine at 48 kHz, fed MIDI and rendered in stretches. */
struct NoteRig
{
    NoteRig()
    {
        engine.setCurrentPlaybackSampleRate (rate);
    }

    void load (const fx::SampleSetPlan& plan)
    {
        engine.loadSampleSet ({ fx::makeDescriptionTree (plan, folder), juce::File() });
    }

    void set (const juce::Identifier& name, const juce::var& value)
    {
        engine.preset.settingsTree.setProperty (name, value, nullptr);
    }

    /** Sends the message at the start of a stretch of the given seconds and returns the stretch. */
    juce::AudioBuffer<float> play (const juce::MidiMessage& message, double seconds = 0.1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        return render (seconds, midi);
    }

    /** Renders in blocks of a host's usual size; the MIDI goes into the first block. */
    juce::AudioBuffer<float> render (double seconds, const juce::MidiBuffer& midi = {})
    {
        const int n = (int) std::lround (seconds * rate);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();

        for (int pos = 0; pos < n; pos += blockSize)
        {
            const int num = juce::jmin (blockSize, n - pos);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, pos, num);
            engine.renderNextBlock (block, pos == 0 ? midi : juce::MidiBuffer(), 0, num);
        }

        return buffer;
    }

    static constexpr int blockSize = 256;

    int numActiveVoices()
    {
        int n = 0;
        for (int i = 0; i < engine.getNumVoices(); ++i)
            n += engine.getVoice (i)->isVoiceActive() ? 1 : 0;
        return n;
    }

    fx::TempFolder folder;
    TestProcessor processor;
    Lumorator engine { processor };
};

juce::MidiMessage on (int note, int channel = 1, juce::uint8 velocity = 127)
{
    return juce::MidiMessage::noteOn (channel, note, velocity);
}

juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

juce::MidiMessage pedal (bool down, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, 64, down ? 127 : 0);
}

//==============================================================================
/** One layer per trigger, each sounding its own note. */
struct TriggerLayer
{
    const char* trigger;
    int note;
    double release;
};

const TriggerLayer triggerLayers[] = {
    { "Note On", 69, 0.05 },
    { "Note On (1)", 76, 0.05 },
    { "Note Off", 81, 0.3 },
    { "Note Off (No Sustain)", 85, 0.3 },
    { "Sustain On", 88, 0.05 },
    { "Sustain Off", 93, 0.05 },
    { "None", 97, 0.05 },
};

enum Layer { noteOn, noteOnSingle, noteOff, noteOffNoSustain, sustainOn, sustainOff, none, numLayers };

fx::SampleSetPlan triggerSet()
{
    auto plan = fx::sampleSet ("Triggers", std::nullopt);
    for (const auto& l : triggerLayers)
        plan.add (fx::layer (l.trigger, l.trigger).add (toneAt (l.note, l.release)));
    return plan;
}

/** Which layers sound in the stretch [start, start + num) of the buffer, as a bit mask. */
int soundingLayers (const juce::AudioBuffer<float>& b, int start = 0, int num = -1)
{
    if (num < 0)
        num = b.getNumSamples() - start;

    int mask = 0;
    for (int i = 0; i < numLayers; ++i)
        if (amplitudeAt (b, frequencyOfNote (triggerLayers[i].note), start, num) > 0.2 * fullTone)
            mask |= 1 << i;
    return mask;
}

constexpr int bit (Layer l) { return 1 << l; }

/** The first 20 ms of a stretch. */
int soundingAtStart (const juce::AudioBuffer<float>& b) { return soundingLayers (b, 0, 960); }
} // namespace

//==============================================================================
// "Note On" sounds while the key is held and ends with its release; "Note Off" and
// "Note Off (No Sustain)" wait for the key-up; "None" never sounds.
TEST (NotesAndPedal, NoteOnAndNoteOffLayers)
{
    NoteRig rig;
    rig.load (triggerSet());

    EXPECT_EQ (soundingLayers (rig.play (on (60))), bit (noteOn) | bit (noteOnSingle));

    const auto keyUp = rig.play (off (60), 0.2);
    EXPECT_EQ (soundingAtStart (keyUp), bit (noteOn) | bit (noteOnSingle) | bit (noteOff) | bit (noteOffNoSustain));
    EXPECT_EQ (soundingLayers (keyUp, 4800), bit (noteOnSingle) | bit (noteOff) | bit (noteOffNoSustain))
        << "the note-on sound has ended, the note-off sounds go on";
}

// "Note On (1)" starts once and is not started again while its player is unreleased (also when
// it sounds through a multi point); neither key-up nor pedal-up touch it; it is released once
// everything else has ended, and the next note starts a new instance.
TEST (NotesAndPedal, NoteOnSingleIsReleasedWhenAllElseHasEnded)
{
    for (bool inMultiPoint : { false, true })
    {
        SCOPED_TRACE (inMultiPoint ? "multi point" : "plain point");
        NoteRig rig;
        auto plan = fx::sampleSet ("Single", std::nullopt);
        plan.add (fx::layer ("notes", "Note On").add (toneAt (69, 0.2)));
        plan.add (fx::layer ("single", "Note On (1)").add (inMultiPoint ? fx::multi (76, 100, { toneAt (76), toneAt (76) }, 1) : toneAt (76)));
        rig.load (plan);

        const auto singleLevel = [] (const juce::AudioBuffer<float>& b, int start, int num)
        {
            return amplitudeAt (b, frequencyOfNote (76), start, num);
        };

        // Two notes: a second instance would double the level (both start at phase 0) or beat.
        rig.play (on (60), 0.05);
        const auto both = rig.play (on (64), 0.1);
        EXPECT_NEAR (singleLevel (both, 0, 4800), fullTone, 0.1 * fullTone);

        rig.play (pedal (true), 0.05);
        rig.play (pedal (false), 0.05);
        rig.play (off (60), 0.05);
        const auto afterKeyUps = rig.play (off (64), 0.1);
        EXPECT_NEAR (singleLevel (afterKeyUps, 0, 4800), fullTone, 0.1 * fullTone) << "key-ups leave it sounding";

        // The notes' release lasts 0.2 s; then the single sound gets its own 0.05 s release.
        const auto tail = rig.render (0.4);
        EXPECT_GT (singleLevel (tail, 0, 2400), 0.5 * fullTone);
        EXPECT_LT (singleLevel (tail, 14400, 4800), 0.01 * fullTone);
        EXPECT_EQ (rig.numActiveVoices(), 0);

        EXPECT_NEAR (singleLevel (rig.play (on (67)), 0, 4800), fullTone, 0.1 * fullTone) << "a new instance";
    }
}

// Pedal down starts "Sustain On" on reserved voice 0; pedal up starts "Sustain Off" on voice 1
// and leaves "Sustain On" playing; the next pedal down cuts "Sustain Off". Notes never take the
// reserved voices, and a repeated pedal message changes nothing.
TEST (NotesAndPedal, SustainOnAndSustainOffLayers)
{
    NoteRig rig;
    rig.load (triggerSet());

    EXPECT_EQ (soundingLayers (rig.play (pedal (true))), bit (sustainOn));
    EXPECT_TRUE (rig.engine.getVoicePoint (rig.engine.sustainOnVoice)->isVoiceActive());
    EXPECT_EQ (soundingLayers (rig.play (juce::MidiMessage::controllerEvent (1, 64, 100))), bit (sustainOn));

    EXPECT_EQ (soundingLayers (rig.play (pedal (false))), bit (sustainOn) | bit (sustainOff));
    EXPECT_TRUE (rig.engine.getVoicePoint (rig.engine.sustainOffVoice)->isVoiceActive());
    EXPECT_EQ (soundingLayers (rig.play (pedal (false))), bit (sustainOn) | bit (sustainOff));

    const auto again = rig.play (pedal (true));
    EXPECT_EQ (soundingLayers (again, 480), bit (sustainOn)) << "Sustain Off is cut within the declick";
}

// Under the pedal a released key sounds on; at pedal-up the note is released, its "Note Off"
// sound starts, and its "Note Off (No Sustain)" sound is cut without ever sounding.
TEST (NotesAndPedal, PedalHoldsNotesAndCutsNoSustainAtPedalUp)
{
    NoteRig rig;
    rig.load (triggerSet());

    rig.play (pedal (true));
    rig.play (on (62));
    const auto heldByPedal = rig.play (off (62), 0.2);
    EXPECT_EQ (soundingLayers (heldByPedal, 4800) & ~bit (sustainOn), bit (noteOn) | bit (noteOnSingle));

    const auto pedalUp = rig.play (pedal (false), 0.2);
    EXPECT_EQ (soundingAtStart (pedalUp) & ~(bit (sustainOn) | bit (sustainOff)),
               bit (noteOn) | bit (noteOnSingle) | bit (noteOff));
    EXPECT_EQ (soundingLayers (pedalUp, 4800) & bit (noteOffNoSustain), 0);
    EXPECT_EQ (soundingLayers (pedalUp, 4800) & bit (noteOn), 0) << "released at pedal-up";
}

// A key struck again while the pedal holds its earlier note cancels the earlier note's waiting
// note-off sounds, so one note-off sound follows at pedal-up, not two (also from multi points).
TEST (NotesAndPedal, RestruckKeyUnderThePedalGivesOneNoteOffSound)
{
    for (bool inMultiPoint : { false, true })
    {
        SCOPED_TRACE (inMultiPoint ? "multi point" : "plain point");
        NoteRig rig;
        auto plan = fx::sampleSet ("Restrike", std::nullopt);
        plan.add (fx::layer ("notes", "Note On").add (toneAt (69)));
        auto hammer = toneAt (81, 0.5);
        plan.add (fx::layer ("hammers", "Note Off").add (inMultiPoint ? fx::multi (81, 100, { hammer, hammer }, 1) : hammer));
        rig.load (plan);

        rig.play (pedal (true));
        for (int strike = 0; strike < 2; ++strike)
        {
            rig.play (on (64));
            rig.play (off (64));
        }

        // Both would start at phase 0 at pedal-up, doubling the level.
        const auto pedalUp = rig.play (pedal (false));
        EXPECT_NEAR (amplitudeAt (pedalUp, frequencyOfNote (81), 0, 960), fullTone, 0.1 * fullTone);
    }
}

// The note-off sound's velocity is the note's velocity scaled down linearly to 0 over the
// point's "maxNoteOnLength" of holding; the key-up's own velocity does not count.
TEST (NotesAndPedal, ReleaseVelocityFallsOverTheHoldingTime)
{
    struct Case
    {
        double maxNoteOnLength;
        double heldSeconds;
        double expectedVelocity;
    };

    const Case cases[] = {
        { 2.0, 0.5, 100.0 / 127.0 * 0.75 },
        { 2.0, 1.5, 100.0 / 127.0 * 0.25 },
        { 2.0, 3.0, 0.0 },
        { 0.0, 3.0, 100.0 / 127.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.heldSeconds);
        NoteRig rig;
        auto plan = fx::sampleSet ("Release", std::nullopt);
        plan.add (fx::layer ("hammers", "Note Off").add (toneAt (81, 10.0).set ("maxNoteOnLength", c.maxNoteOnLength)));
        rig.load (plan);

        rig.play (on (60, 1, 100), c.heldSeconds);
        const auto keyUp = rig.play (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 127), 0.02);

        // A tone at velocity v peaks at (0.15 v)^2 (velocity sensitivity 1).
        const double velocity = std::sqrt (amplitudeAt (keyUp, frequencyOfNote (81), 0, 960)) / 0.15;
        EXPECT_NEAR (velocity, c.expectedVelocity, 0.01);
    }
}

// "toneshift" moves the search for the point, not the pitch: the voice plays the played note.
TEST (NotesAndPedal, ToneShiftChoosesThePointButNotThePitch)
{
    for (int shift : { 0, 12 })
    {
        SCOPED_TRACE (shift);
        NoteRig rig;
        auto plan = fx::sampleSet ("Shift", std::nullopt);
        plan.add (fx::layer ("notes")
                      .add (fx::basicSynth (48, 100).envelope (0.0, 0.0, 1.0, 0.05).gain (1.0))
                      .add (fx::basicSynth (60, 100).envelope (0.0, 0.0, 1.0, 0.05).gain (0.5)));
        rig.load (plan);
        rig.set ("toneshift", shift);

        const auto out = rig.play (on (60), 0.2);
        const double expectedLevel = shift == 12 ? fullTone : fullTone * 0.25;
        EXPECT_NEAR (amplitudeAt (out, frequencyOfNote (60), 0, out.getNumSamples()), expectedLevel, 0.05 * expectedLevel);
        EXPECT_LT (amplitudeAt (out, frequencyOfNote (48), 0, out.getNumSamples()), 0.01 * fullTone);
    }
}

// With "midichannel" set, notes and the pedal on other channels are ignored (the keyboard state
// still records the keys); the set channel plays.
TEST (NotesAndPedal, MidiChannelFilters)
{
    NoteRig rig;
    rig.load (triggerSet());
    rig.set ("midichannel", 2);

    EXPECT_EQ (soundingLayers (rig.play (on (60, 1))), 0);
    EXPECT_TRUE (rig.engine.getKeyboardState().isNoteOn (1, 60));
    EXPECT_EQ (soundingLayers (rig.play (pedal (true, 1))), 0);

    EXPECT_EQ (soundingLayers (rig.play (on (60, 2))), bit (noteOn) | bit (noteOnSingle));
    EXPECT_EQ (soundingLayers (rig.play (off (60, 1)), 960) & bit (noteOn), bit (noteOn)) << "a key-up on channel 1 is ignored";
    EXPECT_EQ (soundingLayers (rig.play (pedal (true, 2))) & bit (sustainOn), bit (sustainOn));
}
