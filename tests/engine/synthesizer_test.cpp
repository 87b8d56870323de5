/*
 * Checks the synthesizer with recording doubles. RecordingSynth logs notes and events to a
 * journal, and the RecordingVoice objects it adds write starts and renders to the same journal, so
 * a single list shows how they interleave. The tests cover how a block is cut into sub-blocks
 * around MIDI events, how note, pitch wheel and controller messages reach the handlers and voices,
 * what a sample rate change does, and which voice findFreeVoice returns or steals.
 */
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"
#include "Synthesizer.h"

#include <string>
#include <vector>

using namespace enginetest;

namespace
{
/** A voice that records what the synthesizer asks of it. */
class RecordingVoice : public SynthesizerVoice
{
public:
    // Writes into the synthesizer's journal so voice and synth entries share one order.
    explicit RecordingVoice (std::vector<std::string>& journalToUse) : journal (journalToUse) {}

    // Setting usable to false makes the voice reject every sound, which keeps it out of voice
    // searches.
    bool canPlaySound (SoundPoint*) override { return usable; }
    void startNote (int note, float, SoundPoint::Ptr, int wheelPosition) override
    {
        journal.push_back ("start " + std::to_string (note) + " wheel " + std::to_string (wheelPosition));
    }
    // Counts stops and keeps the tail flag; only a stop without tail clears the note, so a
    // tail-off stop leaves the voice active.
    void stopNote (float, bool allowTailOff) override
    {
        ++stops;
        lastStopHadTail = allowTailOff;

        if (! allowTailOff)
        {
            clearCurrentNote();
        }
    }
    void pitchWheelMoved (int value) override { wheel = value; }
    void controllerMoved (int number, int value) override { controllers.push_back ({ number, value }); }
    // Renders are logged only when recordsRenders is set.
    void renderNextBlock (juce::AudioBuffer<float>&, int start, int num) override
    {
        if (recordsRenders)
            journal.push_back ("render " + std::to_string (start) + "+" + std::to_string (num));
    }
    using SynthesizerVoice::renderNextBlock;

    std::vector<std::string>& journal;
    bool usable = true;
    bool recordsRenders = false;
    int stops = 0;
    bool lastStopHadTail = true;
    // -1 means no pitch wheel message has reached this voice.
    int wheel = -1;
    std::vector<std::pair<int, int>> controllers;
};

/** A synthesizer that records the notes it is given and the events it handles. */
class RecordingSynth : public Synthesizer
{
public:
    void noteOn (int channel, int note, float velocity) override
    {
        journal.push_back ("on " + std::to_string (channel) + " " + std::to_string (note) + " "
                           + juce::String (velocity, 4).toStdString());
        // Passes on after logging so the base handling still runs.
        Synthesizer::noteOn (channel, note, velocity);
    }
    void noteOff (int channel, int note, float velocity, bool tail) override
    {
        journal.push_back ("off " + std::to_string (channel) + " " + std::to_string (note) + " "
                           + juce::String (velocity, 4).toStdString() + (tail ? " tail" : ""));
        Synthesizer::noteOff (channel, note, velocity, tail);
    }
    void handleMidiEvent (const juce::MidiMessage& m) override
    {
        // The logged timestamp equals the event's position in the MidiBuffer, as the expectations
        // show.
        if (recordsEvents)
            journal.push_back ("event " + std::to_string ((int) m.getTimeStamp()));
        Synthesizer::handleMidiEvent (m);
    }

    RecordingVoice& addRecordingVoice()
    {
        // addVoice returns the voice just added, so the cast is to the type created here.
        return *static_cast<RecordingVoice*> (addVoice (new RecordingVoice (journal)));
    }

    std::vector<std::string> journal;
    bool recordsEvents = false;
};

/** Something to make voices active with (the base counts a voice active while it has a point). */
SoundPoint::Ptr anyPoint()
{
    return new TestSoundPoint (nullptr, 60, 100);
}
} // namespace

//==============================================================================
// Block cutting: the first event may cut at any distance, later ones only 32 samples after the
// last cut; events at or after the end are handled after the whole block.
TEST (SynthesizerBlocks, CutsSubBlocksAroundEvents)
{
    struct Case
    {
        const char* name;
        std::vector<int> eventPositions;
        int startSample, numSamples;
        bool strict;
        std::vector<std::string> expected;
    };

    // Traced: with events at 0, 10 and 40 the event at 0 is handled before any render, 10 cuts a
    // 10-sample block, and 40 lies within 32 of that cut so it is handled without a cut, leaving
    // 10+502. In strict mode even the first event needs 32 samples, so 5 is handled first and the
    // block renders whole.
    const std::vector<Case> cases {
        { "events at 0, 10 and 40", { 0, 10, 40 }, 0, 512, false,
          { "event 0", "render 0+10", "event 10", "event 40", "render 10+502" } },
        { "first event at 5", { 5 }, 0, 512, false, { "render 0+5", "event 5", "render 5+507" } },
        { "strict first event at 5", { 5 }, 0, 512, true, { "event 5", "render 0+512" } },
        { "event at and after the end", { 512, 600 }, 0, 512, false, { "render 0+512", "event 512", "event 600" } },
        { "events spaced 32 apart", { 10, 42, 50 }, 0, 100, false,
          { "render 0+10", "event 10", "render 10+32", "event 42", "event 50", "render 42+58" } },
        { "events before the start are dropped", { 3, 120 }, 100, 100, false,
          { "render 100+20", "event 120", "render 120+80" } },
        { "no samples: events handled without rendering", { 5, 7 }, 0, 0, false, { "event 5", "event 7" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingSynth synth;
        // 32 samples is the smallest sub-block; strict applies it to the first event too.
        synth.setMinimumRenderingSubdivisionSize (32, c.strict);
        synth.recordsEvents = true;
        synth.addRecordingVoice().recordsRenders = true;

        juce::MidiBuffer midi;
        for (int pos : c.eventPositions)
            midi.addEvent (juce::MidiMessage::aftertouchChange (1, 1, 1), pos);

        juce::AudioBuffer<float> buffer (1, 1024);
        buffer.clear();
        synth.recordsEvents = true;
        synth.renderNextBlock (buffer, midi, c.startSample, c.numSamples);
        EXPECT_EQ (synth.journal, c.expected);
    }
}

TEST (SynthesizerBlocks, BufferWithoutChannelsHandlesEventsWithoutRendering)
{
    RecordingSynth synth;
    synth.recordsEvents = true;
    synth.addRecordingVoice().recordsRenders = true;

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 1, 1), 40);
    // With zero channels events are still handled, but no voice renders.
    juce::AudioBuffer<float> buffer (0, 128);
    synth.renderNextBlock (buffer, midi, 0, 128);

    EXPECT_EQ (synth.journal, (std::vector<std::string> { "event 40" }));
}

//==============================================================================
TEST (SynthesizerDispatch, NoteMessagesReachTheHandlers)
{
    RecordingSynth synth;

    // A note-on with velocity 0 arrives as a note-off with tail; velocities are value / 127, so 64
    // gives 0.5039.
    synth.handleMidiEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 127));
    synth.handleMidiEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8) 0));
    synth.handleMidiEvent (juce::MidiMessage::noteOff (16, 62, (juce::uint8) 64));

    EXPECT_EQ (synth.journal, (std::vector<std::string> { "on 3 60 1.0000", "off 3 61 0.0000 tail",
                                                          "off 16 62 0.5039 tail" }));
}

TEST (SynthesizerDispatch, PitchWheelIsStoredPerChannelBeforeVoicesHearIt)
{
    RecordingSynth synth;
    auto& onChannel2 = synth.addRecordingVoice();
    auto& onChannel16 = synth.addRecordingVoice();
    auto& onAnyChannel = synth.addRecordingVoice();
    // Note -1 gives the voice a channel without a note; onAnyChannel keeps channel 0.
    onChannel2.setCurrentNote (-1, 2, 0);
    onChannel16.setCurrentNote (-1, 16, 0);

    // Only the voice on channel 16 and the one on channel 0 hear the wheel; a channel without a
    // message reads 8192.
    synth.handleMidiEvent (juce::MidiMessage::pitchWheel (16, 12000));

    EXPECT_EQ (synth.getLastPitchWheelValue (16), 12000);
    EXPECT_EQ (synth.getLastPitchWheelValue (2), 8192);
    EXPECT_EQ (onChannel16.wheel, 12000);
    EXPECT_EQ (onAnyChannel.wheel, 12000);
    EXPECT_EQ (onChannel2.wheel, -1);

    // A note started later on channel 16 starts at the stored wheel position.
    synth.addSound (anyPoint());
    synth.journal.clear();
    // With the other voices unusable, the note goes to the channel-0 voice and starts at channel
    // 16's stored wheel value.
    onChannel16.usable = onChannel2.usable = false;
    synth.handleMidiEvent (juce::MidiMessage::noteOn (16, 50, (juce::uint8) 100));
    EXPECT_EQ (synth.journal.back(), "start 50 wheel 12000");
}

TEST (SynthesizerDispatch, ControllersReachPedalsAndVoices)
{
    RecordingSynth synth;
    auto& voice = synth.addRecordingVoice();

    struct Case
    {
        int value;
        bool pedalDown;
    };

    // Values 64 and above set the pedal bit and 63 and below clear it; each value is also passed
    // to the voice.
    for (const auto& c : { Case { 64, true }, Case { 63, false }, Case { 127, true }, Case { 0, false } })
    {
        voice.setKeyDown (true);
        voice.setSustainPedalDown (false);
        synth.handleMidiEvent (juce::MidiMessage::controllerEvent (5, 64, c.value));
        EXPECT_EQ (synth.getSustainPedalsDown()[5], c.pedalDown) << c.value;
        EXPECT_EQ (voice.controllers.back(), std::make_pair (64, c.value));
    }
}

// Controllers 120 and 123 stop the channel's voices (and those on channel 0) without tail and
// clear the pedal bits of every channel.
TEST (SynthesizerDispatch, AllNotesOffStopsTheChannelAndClearsAllPedalBits)
{
    for (int controller : { 120, 123 })
    {
        RecordingSynth synth;
        auto& onChannel3 = synth.addRecordingVoice();
        auto& onChannel4 = synth.addRecordingVoice();
        auto& onNoChannel = synth.addRecordingVoice();
        onChannel3.setCurrentNote (-1, 3, 0);
        onChannel4.setCurrentNote (-1, 4, 0);

        // The pedal is also down on channel 9, so its clearing shows every channel's bit is reset.
        synth.handleSustainPedal (3, true);
        synth.handleSustainPedal (9, true);
        synth.handleMidiEvent (juce::MidiMessage::controllerEvent (3, controller, 0));

        EXPECT_EQ (onChannel3.stops, 1);
        EXPECT_FALSE (onChannel3.lastStopHadTail);
        EXPECT_EQ (onNoChannel.stops, 1);
        EXPECT_EQ (onChannel4.stops, 0);
        EXPECT_TRUE (synth.getSustainPedalsDown().isZero()) << controller;
    }
}

TEST (SynthesizerDispatch, SameSampleRateStopsNothing)
{
    RecordingSynth synth;
    auto& voice = synth.addRecordingVoice();
    // A new rate stops each voice and hands the rate on; the same rate again does neither.
    synth.setCurrentPlaybackSampleRate (48000.0);
    EXPECT_EQ (voice.stops, 1);
    EXPECT_EQ (voice.getSampleRate(), 48000.0);

    synth.setCurrentPlaybackSampleRate (48000.0);
    EXPECT_EQ (voice.stops, 1);
}

//==============================================================================
// The steal choice: released voices first, then voices whose key is up, then any, oldest first,
// sparing the lowest and the highest held note.
TEST (SynthesizerStealing, ChoosesTheVoiceToSteal)
{
    struct VoiceState
    {
        int note;
        bool keyDown, sustain;
    };

    struct Case
    {
        const char* name;
        std::vector<VoiceState> voices;   // started in this order
        int expected;                     // index of the stolen voice
    };

    // First row: notes 40, 60, 50, 70 all held by the pedal; 40 and 70 are the lowest and highest
    // so they are spared, and of 60 and 50 the older, index 1, is taken. With only two held voices
    // both are lowest and highest, and the higher one goes.
    const std::vector<Case> cases {
        { "all held by the pedal: oldest unprotected", { { 40, false, true }, { 60, false, true }, { 50, false, true }, { 70, false, true } }, 1 },
        { "two held voices: the higher is taken", { { 60, true, false }, { 50, true, false } }, 0 },
        { "one of two released: that one", { { 60, true, false }, { 50, false, false } }, 1 },
        { "both released: the older", { { 60, false, false }, { 50, false, false } }, 0 },
        { "released beats key up", { { 40, true, false }, { 55, false, true }, { 57, false, false }, { 80, true, false } }, 2 },
        { "key up beats key down", { { 40, true, false }, { 55, true, false }, { 57, false, true }, { 80, true, false } }, 2 },
        { "all keys down: oldest unprotected", { { 40, true, false }, { 55, true, false }, { 57, true, false }, { 80, true, false } }, 1 },
        { "equal notes: the first stays protected", { { 60, true, false }, { 60, true, false }, { 60, true, false } }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingSynth synth;
        std::vector<RecordingVoice*> voices;

        for (size_t i = 0; i < c.voices.size(); ++i)
        {
            auto& v = synth.addRecordingVoice();
            v.setCurrentlyPlayingSound (anyPoint());
            // The third argument orders voices by start, so index 0 is the oldest.
            v.setCurrentNote (c.voices[i].note, 0, (juce::uint32) (i + 1));
            v.setKeyDown (c.voices[i].keyDown);
            v.setSustainPedalDown (c.voices[i].sustain);
            voices.push_back (&v);
        }

        EXPECT_EQ (synth.findFreeVoice (nullptr, 1, 64, true), voices[(size_t) c.expected]);
        // Without stealing nothing is returned, because every voice has a point and so is active.
        EXPECT_EQ (synth.findFreeVoice (nullptr, 1, 64, false), nullptr);
    }
}

TEST (SynthesizerStealing, OnlyUsableVoicesAreFoundOrStolen)
{
    RecordingSynth synth;
    // Voice 0 is free but rejects sounds; voice 1 accepts them but is busy.
    auto& unusableFree = synth.addRecordingVoice();
    auto& usableBusy = synth.addRecordingVoice();
    unusableFree.usable = false;
    usableBusy.setCurrentlyPlayingSound (anyPoint());
    usableBusy.setKeyDown (true);

    // The busy usable voice is stolen rather than the free voice that cannot play.
    EXPECT_EQ (synth.findFreeVoice (nullptr, 1, 60, true), &usableBusy);

    usableBusy.usable = false;
    EXPECT_EQ (synth.findFreeVoice (nullptr, 1, 60, true), nullptr);

    unusableFree.usable = true;
    // Once usable, the free voice is found without stealing.
    EXPECT_EQ (synth.findFreeVoice (nullptr, 1, 60, false), &unusableFree);
}
