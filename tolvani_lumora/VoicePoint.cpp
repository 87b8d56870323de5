/*
 * Runs one engine voice. startNote asks the point for its players, starts each according to its
 * layer's trigger, gives it an envelope, and files it with its point in two index-matched lists
 * guarded by voiceLock. renderNextBlock mixes the players and drops those that have finished.
 * stopNote and cutPlayers release them with a velocity that fades over the holding time. Each
 * start's note and velocity go into one atomic word, which updateDisplayPoint later copies into
 * "noteVel".
 */
#include "VoicePoint.h"

#include "Lumorator.h"

namespace
{
// The note goes in the upper 32 bits and the velocity in the lower 32 bits; for example, note 60
// with velocity 100 packs to (60 << 32) | 100, and updateDisplayPoint splits it back the same way.
juce::uint64 packDisplayPoint (int note, int velocity) noexcept
{
    return ((juce::uint64) (juce::uint32) note << 32) | (juce::uint32) velocity;
}
} // namespace

VoicePoint::VoicePoint (bool shouldBeReserved, const AudioClock& audioClock)
    : reserved (shouldBeReserved),
      clock (audioClock)
{
    displayColour = juce::Colours::lightgreen;
    displayRadius = 10;
    noteVel = NoteVel { 0, 0 };
}

VoicePoint::~VoicePoint()
{
    // Players first (each tells the engine as it goes), then the points.
    players.clear();
    points.clear();
}

bool VoicePoint::canPlaySound (SoundPoint*)
{
    if (reserved)
        return false;

    // Only the first point's layer decides this: a voice whose first point sits on a "Note On (1)"
    // layer is never offered another sound.
    if (auto* first = points[0])
        if (first->getLayer() != nullptr
            && first->getLayer()->getLayerTrigger() == SoundLayer::LayerTrigger::noteOnSingle)
            return false;

    return true;
}

bool VoicePoint::isVoiceActive() const
{
    return ! points.isEmpty();
}

void VoicePoint::pitchWheelMoved (int newPosition)
{
    pitchWheel = newPosition;
}

void VoicePoint::controllerMoved (int, int) {}

juce::ADSR::Parameters VoicePoint::getEnvelopeParameters (const SoundPoint& point)
{
    // A point without a layer, or a layer without an engine, falls back to the point's own
    // envelope.
    const auto* engine = point.getLayer() != nullptr ? point.getLayer()->getSynth() : nullptr;

    if (engine != nullptr && engine->preset.useGlobalADSR.get())
    {
        const auto& settings = engine->preset;
        // The global sustain is held in decibels and converted to gain here, while a point's own
        // sustain is passed on as it stands.
        return { settings.attack.get(), settings.decay.get(),
                 Lumorator::decibelsToGain (settings.sustain.get()), settings.release.get() };
    }

    return { point.attack.get(), point.decay.get(), point.sustain.get(), point.release.get() };
}

void VoicePoint::startNote (int midiNoteNumber, float velocity, SoundPoint::Ptr point, int pitchWheelPosition)
{
    using Trigger = SoundLayer::LayerTrigger;

    jassert (point != nullptr);

    // Velocity on the 0..1 scale is rounded onto the MIDI scale; for example, 0.5 gives 63.5 and
    // rounds to 64, and input outside 0..1 is clamped to 0..127.
    lastVelocity = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    pitchWheel = pitchWheelPosition;
    pendingDisplayPoint.store (packDisplayPoint (juce::jmax (midiNoteNumber, 0), juce::jlimit (0, 126, lastVelocity)),
                               std::memory_order_relaxed);

    // The reused member list is emptied before and after each start, so no player reference stays
    // in it between notes.
    freshPlayers.clear();
    point->makeSoundPlayers (*this, freshPlayers);

    for (const auto& player : freshPlayers)
    {
        const auto trigger = player->getLayerTrigger();
        // Sustain-pedal triggers start at once through the note-off path. Any other trigger gets
        // no start call here, but it still gets its envelope and is kept.
        const bool startsNow = trigger == Trigger::noteOn || trigger == Trigger::noteOnSingle
                               || trigger == Trigger::sustainOn || trigger == Trigger::sustainOff;

        if (trigger == Trigger::noteOn || trigger == Trigger::noteOnSingle)
            player->startNoteOnTrigger (midiNoteNumber, velocity, pitchWheelPosition);
        else if (startsNow)
            player->startNoteOffTrigger (midiNoteNumber, velocity, true);

        player->startEnvelope (getSampleRate(), getEnvelopeParameters (*player->getPoint()));

        // A player that declined its start (no data yet) would keep the voice busy for ever.
        if (startsNow && ! player->isStarted())
            player->stopPlayingNote (velocity, false);

        keepPlayer (point, player);
    }

    freshPlayers.clear();
    startTime = clock.now();
}

void VoicePoint::keepPlayer (const SoundPoint::Ptr& point, SoundPlayer::Ptr player)
{
    SoundPlayer::Ptr replaced;

    {
        const juce::ScopedLock sl (voiceLock);

        // While there is room, point and player are appended side by side and ringIndex returns to
        // 0. Once the lists are full, each new pair replaces slot ringIndex, which then advances
        // modulo maxPlayers; with 64 slots, the 65th player replaces slot 0 and the 66th replaces
        // slot 1.
        if (! players.isFull())
        {
            points.add (point);
            players.add (std::move (player));
            ringIndex = 0;
        }
        else
        {
            points.exchange (ringIndex, point);
            replaced = players.exchange (ringIndex, std::move (player));
            ringIndex = (ringIndex + 1) % maxPlayers;
        }
    }

    // The replaced player goes silent at once; dropped here, with the lists already consistent.
    replaced = nullptr;
}

float VoicePoint::getReleaseVelocity (const SoundPlayer& player) const
{
    return getReleaseVelocity (player, clock.now());
}

float VoicePoint::getReleaseVelocity (const SoundPlayer& player, juce::uint32 nowMilliseconds) const
{
    const float base = (float) lastVelocity / 127.0f;
    const float maxLength = player.getPoint() != nullptr ? player.getPoint()->maxNoteOnLength.get() : 0.0f;

    // A zero, negative or NaN maxNoteOnLength means no fade, and the plain last velocity is
    // returned.
    if (! (maxLength > 0.0f))
        return base;

    // The unsigned subtraction wraps, so a clock counter that rolls over still gives the elapsed
    // milliseconds. For example, with velocity 100, a 2 s length and 0.5 s held: 0.787 × 1.5 / 2 ≈
    // 0.59, and anything held past 2 s gives 0.
    const float held = (float) (juce::uint32) (nowMilliseconds - startTime) / 1000.0f;
    return base * juce::jmax (maxLength - held, 0.0f) / maxLength;
}

void VoicePoint::stopNote (float, bool allowTailOff)
{
    if (players.isEmpty())
        return;

    const auto now = clock.now();

    for (const auto& player : players)
        player->stopNote (getCurrentlyPlayingNote(), getReleaseVelocity (*player, now), allowTailOff, false);

    // With tail-off, the voice stays busy until renderNextBlock drops its last finished player;
    // without it, the note is freed at once.
    if (! allowTailOff)
    {
        clearCurrentNote();
    }
}

void VoicePoint::cutPlayers()
{
    const auto now = clock.now();

    for (const auto& player : players)
    {
        player->cut (getReleaseVelocity (*player, now));
    }

    clearCurrentNote();
}

void VoicePoint::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (points.isEmpty())
        return;

    const juce::ScopedLock sl (voiceLock);

    for (const auto& player : players)
        player->renderNextBlock (output, startSample, numSamples, pitchWheel);

    // Walking backward means a removal at i leaves the indices still to be visited unchanged, and
    // removing the same index from both lists keeps them aligned.
    for (int i = players.size(); --i >= 0;)
    {
        if (! players[i]->isFinished())
            continue;

        auto removedPoint = points.removeAndReturn (i);
        auto removedPlayer = players.removeAndReturn (i);

        // Removing the last point frees the voice for the next note.
        if (points.isEmpty())
        {
            clearCurrentNote();
        }

        // Dropped here, with the lists already consistent: a destroyed player tells the engine.
        removedPlayer = nullptr;
        removedPoint = nullptr;
    }
}

void VoicePoint::updateDisplayPoint()
{
    const auto packed = pendingDisplayPoint.load (std::memory_order_relaxed);
    // Undoes packDisplayPoint: the high 32 bits become the note and the low 32 bits the velocity.
    noteVel = NoteVel { (int) (juce::uint32) (packed >> 32), (int) (juce::uint32) (packed & 0xffffffffu) };
}
