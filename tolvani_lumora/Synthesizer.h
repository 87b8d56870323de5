#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "SoundPoint.h"

/** The abstract voice of a Synthesizer: the state that the synthesizer reads and writes on every
    voice (note, channel, start order, sample rate, current point, key and pedal flags). */
class SynthesizerVoice
{
public:
    SynthesizerVoice() = default;
    virtual ~SynthesizerVoice();

    virtual bool canPlaySound (SoundPoint*) = 0;
    virtual void startNote (int midiNoteNumber, float velocity, SoundPoint::Ptr sound,
                            int currentPitchWheelPosition) = 0;
    virtual void stopNote (float velocity, bool allowTailOff) = 0;

    /** True while a point is set. */
    virtual bool isVoiceActive() const;

    virtual void pitchWheelMoved (int newPitchWheelValue) = 0;
    virtual void controllerMoved (int controllerNumber, int newControllerValue) = 0;
    virtual void aftertouchChanged (int newAftertouchValue);
    virtual void channelPressureChanged (int newChannelPressureValue);

    /** Adds the voice's sound into the buffer. */
    virtual void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) = 0;

    /** Renders through the float path into a scratch buffer and back. */
    virtual void renderNextBlock (juce::AudioBuffer<double>& outputBuffer, int startSample, int numSamples);

    virtual void setCurrentPlaybackSampleRate (double newRate);

    /** True when the voice has no channel (0) or plays the given one. */
    virtual bool isPlayingChannel (int midiChannel) const;

    /** Active, with key, sustain and sostenuto all up. */
    bool isPlayingButReleased() const;

    /** The note of the latest start (-1 before any); it stays after the voice ends. */
    int getCurrentlyPlayingNote() const noexcept { return currentlyPlayingNote; }

    /** The channel of the latest start; 0 once the voice has ended. */
    int getCurrentlyPlayingChannel() const noexcept { return currentPlayingMidiChannel; }

    /** The point the base synthesizer started the voice with; null when ended. */
    const SoundPoint::Ptr& getCurrentlyPlayingSound() const noexcept { return currentlyPlayingSound; }

    /** The output rate that the voice renders at. */
    double getSampleRate() const noexcept { return currentSampleRate; }

    /** Records a start: note, channel and its place in the synthesizer's start order. */
    void setCurrentNote (int midiNoteNumber, int midiChannel, juce::uint32 startOrder) noexcept
    {
        currentlyPlayingNote = midiNoteNumber;
        currentPlayingMidiChannel = midiChannel;
        noteOnTime = startOrder;
    }

    void setCurrentlyPlayingSound (SoundPoint::Ptr sound) noexcept { currentlyPlayingSound = std::move (sound); }

    /** True when this voice was started before the other. */
    bool wasStartedBefore (const SynthesizerVoice& other) const noexcept { return noteOnTime < other.noteOnTime; }

    bool isKeyDown() const noexcept { return keyIsDown; }
    void setKeyDown (bool isNowDown) noexcept { keyIsDown = isNowDown; }

    bool isSustainPedalDown() const noexcept { return sustainPedalDown; }
    void setSustainPedalDown (bool isNowDown) noexcept { sustainPedalDown = isNowDown; }

    bool isSostenutoPedalDown() const noexcept { return sostenutoPedalDown; }
    void setSostenutoPedalDown (bool isNowDown) noexcept { sostenutoPedalDown = isNowDown; }

protected:
    /** Drops the point and the channel when the voice ends; the note number stays. */
    void clearCurrentNote() noexcept
    {
        currentlyPlayingSound = nullptr;
        currentPlayingMidiChannel = 0;
    }

private:
    int currentlyPlayingNote = -1;
    int currentPlayingMidiChannel = 0;
    juce::uint32 noteOnTime = 0;
    double currentSampleRate = 44100.0;
    SoundPoint::Ptr currentlyPlayingSound;
    bool keyIsDown = false;
    bool sustainPedalDown = false;
    bool sostenutoPedalDown = false;
    juce::AudioBuffer<float> tempBuffer;

    JUCE_DECLARE_NON_COPYABLE (SynthesizerVoice)
};

/** The engine's polyphonic core: owns the voices, cuts each block at its MIDI events, dispatches
    the events, keeps the per-channel pitch-wheel and sustain-pedal state, and finds or steals
    voices. */
class Synthesizer
{
public:
    Synthesizer();
    virtual ~Synthesizer();

    virtual void noteOn (int midiChannel, int midiNoteNumber, float velocity);
    virtual void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff);
    virtual void allNotesOff (int midiChannel, bool allowTailOff);
    virtual void handlePitchWheel (int midiChannel, int wheelValue);
    virtual void handleController (int midiChannel, int controllerNumber, int controllerValue);
    virtual void handleAftertouch (int midiChannel, int midiNoteNumber, int aftertouchValue);
    virtual void handleChannelPressure (int midiChannel, int channelPressureValue);
    virtual void handleSustainPedal (int midiChannel, bool isDown);
    virtual void handleSostenutoPedal (int midiChannel, bool isDown);
    virtual void handleSoftPedal (int midiChannel, bool isDown);
    virtual void handleProgramChange (int midiChannel, int programNumber);
    virtual void setCurrentPlaybackSampleRate (double sampleRate);

    virtual void renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                  int startSample, int numSamples);
    virtual void renderNextBlock (juce::AudioBuffer<double>& outputAudio, const juce::MidiBuffer& inputMidi,
                                  int startSample, int numSamples);

    virtual void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples);
    virtual void renderVoices (juce::AudioBuffer<double>& outputAudio, int startSample, int numSamples);

    /** The first inactive voice that can play the point; else a stolen one when stealing is
        allowed; else null. */
    virtual SynthesizerVoice* findFreeVoice (SoundPoint* soundToPlay, int midiChannel, int midiNoteNumber,
                                             bool stealIfNoneAvailable) const;

    /** The voice to take when none is free: released voices first, then voices whose key is up,
        then any, oldest first, sparing the lowest and the highest held note. Caller holds `lock`. */
    virtual SynthesizerVoice* findVoiceToSteal (SoundPoint* soundToPlay, int midiChannel, int midiNoteNumber) const;

    virtual void handleMidiEvent (const juce::MidiMessage& message);

    /** Handles an event of the block being processed, framesIntoBlock after the block's start. */
    virtual void handleMidiEventAt (const juce::MidiMessage& message, int framesIntoBlock);

    /** Renders the block, cut at its MIDI events, handling each event. */
    template <typename FloatType>
    void processNextBlock (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                           int startSample, int numSamples);

    /** Takes ownership of the voice, gives it the current sample rate and returns it. */
    SynthesizerVoice* addVoice (SynthesizerVoice* newVoice);

    /** Adds a point that the base's noteOn may start (the engine chooses its points by layer). */
    void addSound (SoundPoint::Ptr newSound);

    /** The lock held while voices are rendered, started or replaced. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** The rate given to every voice; 0 until one is set. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** The last pitch-wheel position of a MIDI channel (1..16). */
    int getLastPitchWheelValue (int midiChannel) const noexcept;

    /** Bit n is set while the sustain pedal of MIDI channel n is down. */
    const juce::BigInteger& getSustainPedalsDown() const noexcept { return sustainPedalsDown; }

    /** Blocks are cut at events no closer than numSamples to the previous cut; unless strict,
        the first event of a block may cut at any distance. */
    void setMinimumRenderingSubdivisionSize (int numSamples, bool shouldBeStrict = false) noexcept;

    void setNoteStealingEnabled (bool shouldSteal) noexcept { shouldStealNotes = shouldSteal; }
    bool isNoteStealingEnabled() const noexcept { return shouldStealNotes; }

    int getNumVoices() const noexcept { return voices.size(); }

    /** The voice at the index; null when out of range. */
    SynthesizerVoice* getVoice (int index) const noexcept { return voices[index]; }

protected:
    juce::OwnedArray<SynthesizerVoice> voices;
    juce::CriticalSection lock;
    juce::ReferenceCountedArray<SoundPoint> sounds;
    int lastPitchWheelValues[16];
    juce::BigInteger sustainPedalsDown;
    double sampleRate = 0.0;
    juce::uint32 lastNoteOnCounter = 0;

private:
    int minimumSubBlockSize = 32;
    bool subBlockSubdivisionIsStrict = false;
    bool shouldStealNotes = true;

    JUCE_DECLARE_NON_COPYABLE (Synthesizer)
};
