#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "LoadReadiness.h"
#include "Preset.h"
#include "SamplerSoundPointLoader.h"
#include "SoundLayer.h"
#include "SoundPlayer.h"
#include "Synthesizer.h"
#include "VoicePoint.h"

/** The sound engine: the synthesizer into which the processor renders every block, holding the
    loaded sample set's layers, the "preset" and "settings" trees, the 66 voices (two reserved for
    the pedal layers), the sample-data loader thread and the smoothed output volume.

    Threads: construction, destruction, loadSettings and loadSampleSet run on the message thread
    (or a thread holding its lock, as the loads assert);
    renderNextBlock on the audio thread, which only tries the sample-set lock, so a load shuts it
    out (silent block, notes dropped, pedal changes kept for the next block) without ever making
    it wait. A host thread may change the sample rate at any time.

    Locks: the sample-set lock before the synthesizer lock. A load replaces the voices holding
    both; everything else that walks them holds the synthesizer lock or runs on the message
    thread, where loads run.
*/
class Lumorator : public Synthesizer,
                  public juce::ChangeBroadcaster
{
public:
    static constexpr int numReservedVoices = 2;
    static constexpr int numNormalVoices = 64;
    static constexpr int numVoices = numReservedVoices + numNormalVoices;

    /** Steps of the output volume's ramp. */
    static constexpr int outputRampSteps = 2000;

    explicit Lumorator (juce::AudioProcessor& owningProcessor);
    ~Lumorator() override;

    //==============================================================================
    // Note and pedal handling (audio thread, under `lock`).
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleMidiEvent (const juce::MidiMessage& message) override;
    void handleMidiEventAt (const juce::MidiMessage& message, int framesIntoBlock) override;

    /** Starts the points on the voice: a voice that still sounds is cut first. No lock of its own. */
    void startVoice (VoicePoint* voice, const SoundPoint::Ptr* pointsToStart, int numPoints,
                     int midiChannel, int midiNoteNumber, float velocity);

    /** Called by every player as it is destroyed: once only "Note On (1)" players still sound,
        they are released. */
    void playerFinished();

    //==============================================================================
    /** Renders the voices (when no load holds the sample-set lock) and applies the output volume. */
    void renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                          int startSample, int numSamples) override;
    void renderNextBlock (juce::AudioBuffer<double>& outputAudio, const juce::MidiBuffer& inputMidi,
                          int startSample, int numSamples) override;

    /** Renders as renderNextBlock does, but only when the sample set is ready and no load holds
        it; otherwise renders nothing, leaves the MIDI unplayed and returns false. For offline
        blocks, which try again until the set is ready. */
    bool renderNextBlockIfReady (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                 int startSample, int numSamples);

    //==============================================================================
    /** Appends the 66 voices to an empty voice list. */
    void setup();

    /** Makes an empty layer with the name, appends its tree to the "preset" tree and the layer to
        `layers`, and returns it. */
    SoundLayer::Ptr createLayer (const juce::String& name);

    /** Replaces the properties of the "settings" tree by those of the given tree. */
    void loadSettings (juce::ValueTree settings);

    /** Replaces the sample set: marks it unready, stops the loader, then, under the sample-set
        lock, rebuilds the voices and the layers from the description and restarts the loader.
        Message thread. */
    void loadSampleSet (std::pair<juce::ValueTree, juce::File> sampleSet);

    /** Steps of the owner's (LoadReadiness::Step) that every later load also waits for; the owner
        closes them for each load's generation. Message thread. */
    void requireOnEveryLoad (juce::uint32 steps) noexcept;

    /** Whether the sample set is ready: every load's generation and its open steps. */
    LoadReadiness& getLoadReadiness() noexcept { return readiness; }

    /** True when the sample set is completely loaded: the loader has read every point's data,
        the message thread has handed over the points that read files of their own, and the
        owner's steps are done. Any thread. */
    bool isSampleSetComplete() const noexcept { return readiness.isReady(); }

    /** Hands over, at once, the points whose own files have been read. Message thread. */
    void handOverLoadedPoints();

    /** The voice at the index as a VoicePoint (null when out of range). */
    VoicePoint* getVoicePoint (int index) const noexcept;

    /** The engine's audio-time millisecond counter (release velocities' holding times). */
    const AudioClock& getClock() const noexcept { return clock; }

    /** Writes every voice's latest start into its display point. Message thread; also runs
        regularly on a timer while the engine lives. */
    void updateVoiceDisplays();

    /** 10^(dB/20), or exactly 0 at -100 dB and below. */
    static float decibelsToGain (float decibels) noexcept;

    /** The reserved voices of the "Sustain On" and "Sustain Off" layers. */
    static constexpr int sustainOnVoice = 0;
    static constexpr int sustainOffVoice = 1;

    /** The loader's progress through the sample set (0..1). Any thread. */
    float getLoadProgress() const noexcept { return loadProgress.load(); }

    /** The loaded sample set's description tree (invalid before the first load). */
    const juce::ValueTree& getMappingTree() const noexcept { return mappingTree; }

    /** The loaded sample set's monolith file (none before the first load). */
    const juce::File& getMonolithFile() const noexcept { return monolithFile; }

    /** The monolith's data while the loader's pass needs it; null otherwise. */
    const juce::AudioBuffer<float>* getMonolith() const noexcept { return monolith.get(); }

    /** The formats that sample files are read with. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    /** The notes and pedal that the engine has been played with. */
    const juce::MidiKeyboardState& getKeyboardState() const noexcept { return keyboardState; }

    /** Held by a load while it replaces the voices and layers; the audio thread only tries it. */
    const juce::CriticalSection& getSampleSetLock() const noexcept { return sampleSetLock; }

    //==============================================================================
    // Shared by design: the owning processor (players read its play head), the "preset" and
    // "settings" trees, the layer list and the loader (whose pass the tools and benchmarks follow).
    juce::AudioProcessor& processor;
    Preset preset;
    juce::ReferenceCountedArray<SoundLayer, juce::CriticalSection> layers;
    SamplerSoundPointLoader sampleLoader;

private:
    // The loader writes the progress and the monolith as it reads; tests set the progress.
    friend class SamplerSoundPointLoader;
    friend struct LumoratorTestPeer;

    /** Sets the load progress that the editor shows. */
    void setLoadProgress (float progress) noexcept { loadProgress.store (progress); }

    /** Replaces (or, with null, frees) the monolith's data. Loader thread. */
    void setMonolith (std::unique_ptr<juce::AudioBuffer<float>> newMonolith) { monolith = std::move (newMonolith); }

    class DisplayTimer;

    template <typename FloatType>
    void renderBlock (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                      int startSample, int numSamples);

    template <typename FloatType>
    void renderHoldingSampleSet (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                                 int startSample, int numSamples);

    template <typename FloatType>
    void applyOutputVolume (juce::AudioBuffer<FloatType>& outputAudio, int startSample, int numSamples);

    bool holdsUnreleasedPlayerOf (const SoundLayer* layer) const;
    void cancelPendingNoteOffPlayers (const SoundLayer* layer, int midiChannel, int midiNoteNumber);

    /** True when the "midichannel" setting lets notes and the pedal of the channel sound. */
    bool playsChannel (int midiChannel) const noexcept;

    /** The sustain pedal's change; without startsSounds it starts no "Sustain On", "Sustain Off"
        or note-off sound (a channel the setting excludes, or a change from a shut-out block). */
    void changeSustainPedal (int midiChannel, bool isDown, bool startsSounds);
    void releaseHeldVoicesAtPedalUp (int midiChannel, bool onlyFlaggedVoices, bool startsNoteOffSounds);

    /** Ends a voice's players at key-up or pedal-up; without startsNoteOffSounds a note-off sound
        that has not started is cancelled unheard. */
    void endPlayers (VoicePoint& voice, int midiNoteNumber, bool pedalRelease, bool startsNoteOffSounds);

    /** Pedal changes, all-notes-off and pitch-wheel positions of blocks that a load shut out:
        noted while the sample-set lock is taken and applied before the next block that renders
        (they start no sound). Audio thread only. */
    struct ShutOutPedals
    {
        enum Change : juce::int8 { unchanged, down, up };

        std::array<Change, 17> sustain {};     // by MIDI channel 1..16
        std::array<Change, 17> sostenuto {};
        std::array<int, 17> pitchWheel {};     // last position + 1; 0: unchanged
        juce::uint32 allNotesOff = 0;          // bit n: channel n
        bool pending = false;
    };

    void recordShutOutPedals (const juce::MidiBuffer& midi, int startSample) noexcept;
    void applyShutOutPedals();

    // Room for every player that the voices (and one start) can hold at once.
    SoundPlayerStorage::Reservation playerStorage { (numVoices + 1) * VoicePoint::maxPlayers };
    std::vector<SoundPoint::Ptr> chosenPoints;
    ShutOutPedals shutOut;
    AudioClock clock;
    LoadReadiness readiness;
    juce::uint32 stepsOfEveryLoad = 0;   // message thread
    std::unique_ptr<DisplayTimer> displayTimer;
    std::atomic<float> loadProgress { 0.0f };   // written by the loader thread, read by the window
    static_assert (std::is_same_v<decltype (loadProgress), std::atomic<float>>);
    juce::ValueTree mappingTree;
    juce::File monolithFile;
    juce::MidiKeyboardState keyboardState;
    juce::uint32 noteOnCounter = 0;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioBuffer<float>> monolith;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    juce::CriticalSection sampleSetLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lumorator)
};
