#pragma once

#include "common/StubProcessor.h"

// Test-only pieces for driving the engine without a sampler or a host: a point and a player that
// sound a known signal and log what reaches them, a settable millisecond clock, a tempo source
// behind a minimal processor, and an engine fixture built on them.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Lumorator.h"
#include "SoundLayer.h"
#include "SoundPlayer.h"
#include "VoicePoint.h"

namespace enginetest
{
using Trigger = SoundLayer::LayerTrigger;

//==============================================================================
/** A play head that reports a tempo set by the test. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        return info;
    }

    std::atomic<double> bpm { 120.0 };
};

/** The smallest processor that an engine can hold; it carries the test play head. */
class TestProcessor : public StubProcessor
{
public:
    TestProcessor() { setPlayHead (&playHead); }

    TestPlayHead playHead;
};

//==============================================================================
/** What reached a test player. */
struct PlayerEvent
{
    enum Kind { noteOnTrigger, noteOffTrigger, stopNote, stopPlayingNote, destroyed };

    Kind kind;
    int player;
    int note = 0;
    float velocity = 0.0f;
    bool allowTailOff = false;
    bool pedalRelease = false;
};

/** A log with room reserved up front, so that logging on the audio thread never allocates
    (events beyond the room are dropped). */
struct PlayerLog
{
    PlayerLog() { events.reserve (20000); }

    void add (const PlayerEvent& e)
    {
        if (events.size() < events.capacity())
            events.push_back (e);
    }

    int count (PlayerEvent::Kind kind, int player = -1) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.kind == kind && (player < 0 || e.player == player))
                ++n;
        return n;
    }

    const PlayerEvent* last (PlayerEvent::Kind kind, int player = -1) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind && (player < 0 || it->player == player))
                return &*it;
        return nullptr;
    }

    std::vector<PlayerEvent> events;
};

class TestSoundPoint;

/** Sounds its point's constant level through the envelope and declick, on every channel. */
class TestSoundPlayer : public SoundPlayer
{
public:
    TestSoundPlayer (TestSoundPoint& point, VoicePoint& voice);
    ~TestSoundPlayer() override;

    void startNoteOnTrigger (int note, float velocity, int pitchWheelPosition) override;
    void startNoteOffTrigger (int note, float velocity, bool flag) override;
    void stopPlayingNote (float velocity, bool allowTailOff) override;
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int wheel) override;

    void log (PlayerEvent e) const;

    /** Ends the sound at once, as the end of its envelope would. */
    void finishNow() noexcept { finished = true; }

    static std::atomic<int>& nextId()
    {
        static std::atomic<int> value { 0 };
        return value;
    }

    TestSoundPoint& testPoint;
    const int id;       // unique among all test players
    const int serial;   // counts the players of its point
};

/** A point that makes `playersPerStart` test players per start and sounds `level`; with
    `declines` set, its players refuse to start (like a sampler point without data). */
class TestSoundPoint : public SoundPoint
{
public:
    TestSoundPoint (SoundLayer* layerToUse, int note, int velocity, float levelToUse = 0.25f)
        : SoundPoint (layerToUse, makeTree (note, velocity)), level (levelToUse)
    {
    }

    static juce::ValueTree makeTree (int note, int velocity)
    {
        juce::ValueTree t ("sound");
        t.setProperty ("type", "test", nullptr);
        t.setProperty ("sustain", 1.0, nullptr);
        juce::ValueTree display ("point");
        display.setProperty ("noteVel", juce::String (note) + "|" + juce::String (velocity), nullptr);
        t.appendChild (display, nullptr);
        return t;
    }

    void makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out) override
    {
        for (int i = 0; i < playersPerStart; ++i)
            out.add (new TestSoundPlayer (*this, voice));
    }

    float level;
    int playersPerStart = 1;
    bool declines = false;
    PlayerLog* log = nullptr;
    std::atomic<int> nextPlayerId { 0 };
    std::atomic<int> livingPlayers { 0 };
    std::atomic<int> cutsOfSoundingPlayers { 0 };
};

inline TestSoundPlayer::TestSoundPlayer (TestSoundPoint& p, VoicePoint& v)
    : SoundPlayer (&p, v), testPoint (p), id (nextId()++), serial (p.nextPlayerId++)
{
    ++testPoint.livingPlayers;
}

inline TestSoundPlayer::~TestSoundPlayer()
{
    --testPoint.livingPlayers;
    log ({ PlayerEvent::destroyed, id });
}

inline void TestSoundPlayer::log (PlayerEvent e) const
{
    if (testPoint.log != nullptr)
        testPoint.log->add (e);
}

inline void TestSoundPlayer::startNoteOnTrigger (int note, float velocity, int wheel)
{
    log ({ PlayerEvent::noteOnTrigger, id, note, velocity });

    if (! testPoint.declines)
        SoundPlayer::startNoteOnTrigger (note, velocity, wheel);
}

inline void TestSoundPlayer::startNoteOffTrigger (int note, float velocity, bool flag)
{
    log ({ PlayerEvent::noteOffTrigger, id, note, velocity });

    if (! testPoint.declines)
        SoundPlayer::startNoteOffTrigger (note, velocity, flag);
}

inline void TestSoundPlayer::stopPlayingNote (float velocity, bool allowTailOff)
{
    log ({ PlayerEvent::stopPlayingNote, id, 0, velocity, allowTailOff });

    if (! allowTailOff && started && ! hardStop)
        ++testPoint.cutsOfSoundingPlayers;

    SoundPlayer::stopPlayingNote (velocity, allowTailOff);
}

inline void TestSoundPlayer::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, int)
{
    if (! started || finished)
        return;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float value = testPoint.level * getNextEnvelopeGain();

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.addSample (ch, i, value);

        if (finished)
            return;
    }

    if (! hardStop && ! envelope.isActive())
        finished = true;
}

//==============================================================================
/** The text of a trigger as stored in trees. */
inline juce::String triggerText (Trigger t)
{
    return SoundLayer::triggerNames.at (t);
}

/** A description tree with one empty layer per trigger, named "layer<i>". */
inline juce::ValueTree describeLayers (const std::vector<Trigger>& triggers, const juce::String& relativePath = "test.tolv")
{
    juce::ValueTree description ("sampleset");
    description.setProperty ("name", "test", nullptr);
    description.setProperty ("relativepath", relativePath, nullptr);

    for (size_t i = 0; i < triggers.size(); ++i)
    {
        juce::ValueTree layer ("layer");
        layer.setProperty ("layername", "layer" + juce::String ((int) i), nullptr);
        layer.setProperty ("trigger", triggerText (triggers[i]), nullptr);
        layer.appendChild (juce::ValueTree ("sounds"), nullptr);
        description.appendChild (layer, nullptr);
    }

    return description;
}

/** An engine at 44.1 kHz, with helpers to fill its layers with test points and
    render blocks. */
struct EngineFixture
{
    explicit EngineFixture (double rate = 44100.0)
    {
        engine.setCurrentPlaybackSampleRate (rate);
    }

    /** Loads one empty layer per trigger and waits for the loader's pass (after which it no
        longer reads the layers, so that test points may be added). */
    void loadLayers (const std::vector<Trigger>& triggers)
    {
        engine.loadSampleSet ({ describeLayers (triggers), juce::File() });
        waitForLoader();
    }

    void waitForLoader()
    {
        for (int i = 0; i < 10000 && engine.getLoadProgress() != 1.0f; ++i)
            juce::Thread::sleep (1);
    }

    /** Adds a test point to the layer at the index. */
    TestSoundPoint& addPoint (int layerIndex, int note = 60, int velocity = 100, float level = 0.25f)
    {
        auto* layer = engine.layers[layerIndex].get();
        auto* point = new TestSoundPoint (layer, note, velocity, level);
        point->log = &log;
        layer->appendSound (point);
        return *point;
    }

    /** Renders numSamples into a cleared stereo buffer with the given MIDI. */
    juce::AudioBuffer<float> render (const juce::MidiBuffer& midi, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        engine.renderNextBlock (buffer, midi, 0, numSamples);
        return buffer;
    }

    juce::AudioBuffer<float> render (int numSamples) { return render (juce::MidiBuffer(), numSamples); }

    /** Renders one message at sample 0 of a short block. */
    void send (const juce::MidiMessage& message, int numSamples = 32)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        render (midi, numSamples);
    }

    VoicePoint& voice (int index) { return *engine.getVoicePoint (index); }

    /** The first voice (from index 2) that holds players, or null. */
    VoicePoint* firstSoundingVoice()
    {
        for (int i = Lumorator::numReservedVoices; i < engine.getNumVoices(); ++i)
            if (! engine.getVoicePoint (i)->getPlayers().isEmpty())
                return engine.getVoicePoint (i);
        return nullptr;
    }

    int numActiveVoices()
    {
        int n = 0;
        for (int i = 0; i < engine.getNumVoices(); ++i)
            n += engine.getVoice (i)->isVoiceActive() ? 1 : 0;
        return n;
    }

    PlayerLog log;   // outlives the engine: players log as they are destroyed
    TestProcessor processor;
    Lumorator engine { processor };
};

inline float peak (const juce::AudioBuffer<float>& b, int start = 0, int num = -1)
{
    if (num < 0)
        num = b.getNumSamples() - start;
    return b.getNumChannels() > 0 ? b.getMagnitude (start, num) : 0.0f;
}
} // namespace enginetest
