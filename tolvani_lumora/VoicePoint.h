#pragma once

#include <atomic>

#include "AudioClock.h"
#include "NVStore.h"
#include "SoundPlayer.h"
#include "Synthesizer.h"

class Lumorator;

/** One voice of the engine: it sounds every point chosen for one note (or one pedal event)
    through the points' players, keeps at most 64 players (then replaced in ring order), gives
    each its envelope, and renders and drops them.

    It is also a display point: its "noteVel" shows the note and velocity of its latest start.
    The audio thread only records them; the message thread writes them into the tree
    (updateDisplayPoint), so that no tree is written while rendering.
*/
class VoicePoint : public SynthesizerVoice,
                   public NVStore
{
public:
    static constexpr int maxPlayers = SoundPlayerList::capacity;

    /** The clock gives the release velocity's holding time; it must outlive the voice. */
    VoicePoint (bool shouldBeReserved, const AudioClock& clock);
    ~VoicePoint() override;

    /** False for a reserved voice and for a voice that sounds a "Note On (1)" layer. */
    bool canPlaySound (SoundPoint*) override;

    /** Makes, starts and keeps the players of one point. */
    void startNote (int midiNoteNumber, float velocity, SoundPoint::Ptr point, int pitchWheelPosition) override;

    /** Passes every player the key-up rule (with tail) or a cut (without tail). */
    void stopNote (float velocity, bool allowTailOff) override;

    /** True while the voice holds points. */
    bool isVoiceActive() const override;

    void pitchWheelMoved (int newPosition) override;
    void controllerMoved (int, int) override;

    /** Renders the players and removes those that have finished. */
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using SynthesizerVoice::renderNextBlock;

    /** The last velocity (0..1), scaled down linearly to 0 over the player's point's
        "maxNoteOnLength" seconds of holding. */
    float getReleaseVelocity (const SoundPlayer& player) const;
    float getReleaseVelocity (const SoundPlayer& player, juce::uint32 nowMilliseconds) const;

    /** Marks every player released and cuts it; then clears the point and the channel. */
    void cutPlayers();

    /** Writes the latest start's note and velocity into "noteVel". Message thread. */
    void updateDisplayPoint();

    /** The envelope that a player of the point starts with: the engine's settings when its
        "useGlobalADSR" is set, else the point's own. */
    static juce::ADSR::Parameters getEnvelopeParameters (const SoundPoint& point);

    /** True for the voices kept for the pedal layers. */
    bool isReserved() const noexcept { return reserved; }

    /** The points the voice was started with, index for index with its players. */
    const SoundPointList& getPoints() const noexcept { return points; }

    /** The last start's velocity on the MIDI scale (0..127). */
    int getLastVelocity() const noexcept { return lastVelocity; }

    /** The engine's clock that the voice reads its holding times from. */
    const AudioClock& getClock() const noexcept { return clock; }

    /** The last pitch-wheel position that the voice was given (8192 is the centre). */
    int getPitchWheel() const noexcept { return pitchWheel; }

    /** The voice's players, index for index with its points. */
    const SoundPlayerList& getPlayers() const noexcept { return players; }

private:
    int pitchWheel = 8192;
    SoundPlayerList players;
    const bool reserved;
    SoundPointList points;
    juce::CriticalSection voiceLock;
    int ringIndex = -1;
    int lastVelocity = 0;
    juce::uint32 startTime = 0;
    const AudioClock& clock;
    void keepPlayer (const SoundPoint::Ptr& point, SoundPlayer::Ptr player);

    SoundPlayerList freshPlayers;
    std::atomic<juce::uint64> pendingDisplayPoint { 0 };   // note in the high half, velocity in the low

    JUCE_DECLARE_NON_COPYABLE (VoicePoint)
};
