#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

#include "FixedReferenceList.h"
#include "PlayerEnvelope.h"
#include "SoundLayer.h"
#include "SoundPlayerStorage.h"
#include "SoundPoint.h"

class VoicePoint;

/** One sound point sounding in one voice: the shared state flags, the amplitude envelope, the
    declick envelope that cuts the sound without a click, and the rule that decides what a key-up
    or pedal-up means for the player. Concrete players make the sound.

    Players are allocated from SoundPlayerStorage (class-level operator new), so subclasses must
    not be larger than SoundPlayerStorage::maxObjectSize.
*/
class SoundPlayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SoundPlayer>;

    static constexpr float declickSeconds = 0.005f;

    SoundPlayer (SoundPoint::Ptr point, VoicePoint& voice);

    /** Tells the engine of the point's layer that a player has gone. */
    ~SoundPlayer() override;

    /** Starts the player as a note-on sound; the base only marks it started. A player that
        cannot start (its point has no data yet) leaves `started` clear. */
    virtual void startNoteOnTrigger (int note, float velocity, int pitchWheelPosition);

    /** Ends the sound: with tail the envelope's release; without tail a declick cut of a started
        player, or an immediate finish of one that never started. */
    virtual void stopPlayingNote (float velocity, bool allowTailOff);

    /** Starts the player as a note-off or pedal sound; the base only marks it started. */
    virtual void startNoteOffTrigger (int note, float velocity, bool);

    /** Adds the player's samples for the range into the buffer. */
    virtual void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                  int pitchWheelPosition) = 0;

    /** What a key-up (pedalRelease false) or pedal-up (true) means for this player, by the
        trigger of its point's layer. */
    void stopNote (int note, float velocity, bool allowTailOff, bool pedalRelease);

    /** The trigger of the point's layer ("Note On" for a point without a layer). */
    SoundLayer::LayerTrigger getLayerTrigger() const noexcept;

    /** The envelope gain for the next output sample: the amplitude envelope times, once cut, the
        declick envelope. Sets `finished` when the cut has reached silence. */
    float getNextEnvelopeGain() noexcept;

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

    /** Marks the player released and stops it without tail. */
    void cut (float velocity)
    {
        released = true;
        stopPlayingNote (velocity, false);
    }

    /** Starts the amplitude envelope from silence with the parameters. */
    void startEnvelope (double sampleRate, const juce::ADSR::Parameters& parameters);

    /** The point that the player sounds. */
    const SoundPoint::Ptr& getPoint() const noexcept { return point; }

    const PlayerEnvelope& getEnvelope() const noexcept { return envelope; }

    /** Set once the player has started its sound. */
    bool isStarted() const noexcept { return started; }

    /** Set by a key-up, pedal-up or cut. */
    bool isReleased() const noexcept { return released; }

    /** Set once the sound has ended; the voice then drops the player. */
    bool isFinished() const noexcept { return finished; }

    /** Set by a cut: the declick envelope fades the sound out. */
    bool isHardStopped() const noexcept { return hardStop; }

    /** Set once a note-off sound has been started by its key-up. */
    bool isNoteOffDone() const noexcept { return noteOffDone; }

protected:
    SoundPoint::Ptr point;
    VoicePoint& voice;
    bool hardStop = false;
    bool finished = false;
    bool released = false;
    PlayerEnvelope envelope;
    PlayerEnvelope declickEnvelope;
    bool started = false;
    bool noteOffDone = false;

private:
    JUCE_DECLARE_NON_COPYABLE (SoundPlayer)
};

/** The players that a point makes for one voice start; fixed capacity, no heap use. */
class SoundPlayerList : public FixedReferenceList<SoundPlayer, 64>
{
};

/** The points of a voice, index for index with its players. */
class SoundPointList : public FixedReferenceList<SoundPoint, 64>
{
};
