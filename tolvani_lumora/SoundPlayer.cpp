/*
 * Implements the base player's lifetime rules. The declick envelope is armed at construction with
 * full sustain, so it passes gain 1 until a cut calls its noteOff. stopNote maps a key-up or
 * pedal-up onto stopPlayingNote or a note-off start, depending on the layer's trigger.
 * getNextEnvelopeGain multiplies both envelopes per sample and marks the end of a cut. Memory
 * comes from the SoundPlayerStorage singleton, and the destructor reports each departure to the
 * engine.
 */
#include "SoundPlayer.h"

#include "Lumorator.h"
#include "VoicePoint.h"

//==============================================================================
SoundPlayer::SoundPlayer (SoundPoint::Ptr pointToPlay, VoicePoint& voiceToUse)
    : point (std::move (pointToPlay)), voice (voiceToUse)
{
    declickEnvelope.setSampleRate (voice.getSampleRate());
    // Zero attack and decay with sustain 1 hold the gain at 1; noteOff then fades to silence over
    // declickSeconds (5 ms).
    declickEnvelope.setParameters ({ 0.0f, 0.0f, 1.0f, declickSeconds });
    declickEnvelope.noteOn();
}

SoundPlayer::~SoundPlayer()
{
    // Each link is checked, so a point without a layer or a layer without an engine reports
    // nothing.
    if (point != nullptr && point->getLayer() != nullptr && point->getLayer()->getSynth() != nullptr)
        point->getLayer()->getSynth()->playerFinished();
}

void* SoundPlayer::operator new (std::size_t size)
{
    return SoundPlayerStorage::getInstance().allocate (size);
}

void SoundPlayer::operator delete (void* p) noexcept
{
    SoundPlayerStorage::getInstance().deallocate (p);
}

SoundLayer::LayerTrigger SoundPlayer::getLayerTrigger() const noexcept
{
    if (point != nullptr && point->getLayer() != nullptr)
        return point->getLayer()->getLayerTrigger();

    return SoundLayer::LayerTrigger::noteOn;
}

void SoundPlayer::startEnvelope (double sampleRate, const juce::ADSR::Parameters& parameters)
{
    envelope.setSampleRate (sampleRate);
    envelope.setParameters (parameters);
    // The reset makes the envelope start from silence instead of from the level of a previous
    // note.
    envelope.reset();
    envelope.noteOn();
}

void SoundPlayer::startNoteOnTrigger (int, float, int)
{
    started = true;
}

void SoundPlayer::startNoteOffTrigger (int, float, bool)
{
    started = true;
}

void SoundPlayer::stopPlayingNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        envelope.noteOff();
        return;
    }

    // A started player fades through the declick envelope, and getNextEnvelopeGain sets finished
    // at its end; an unstarted one has nothing to fade, so it finishes at once.
    if (started)
    {
        hardStop = true;
        declickEnvelope.noteOff();
        return;
    }

    envelope.reset();
    declickEnvelope.reset();
    finished = true;
}

void SoundPlayer::stopNote (int note, float velocity, bool allowTailOff, bool pedalRelease)
{
    using Trigger = SoundLayer::LayerTrigger;

    // Set even when a pedal holds the note below.
    released = true;

    if (! allowTailOff)
    {
        stopPlayingNote (velocity, false);
        return;
    }

    envelope.setSampleRate (voice.getSampleRate());

    const auto trigger = getLayerTrigger();
    const bool isNoteOffSound = trigger == Trigger::noteOff || trigger == Trigger::noteOffNoSustain;

    // Re-arm: a note-off sound starts straight in its release, from the level one sample into the
    // point's own envelope.
    if (isNoteOffSound && ! noteOffDone)
    {
        envelope.setParameters ({ 0.0f, point->decay.get(), point->sustain.get(), point->release.get() });
        envelope.noteOn();
        envelope.getNextSample();
        envelope.noteOff();
    }

    // A held pedal defers the key-up; the later pedal-up call (pedalRelease true) reaches the
    // switch instead.
    if ((voice.isSustainPedalDown() || voice.isSostenutoPedalDown()) && ! pedalRelease)
        return;

    switch (trigger)
    {
        case Trigger::noteOn:
        case Trigger::noteOnSingle:
            stopPlayingNote (velocity, true);
            break;

        case Trigger::noteOffNoSustain:
            // Only a key-up starts this trigger's sound; a pedal-up is ignored.
            if (pedalRelease)
                break;
            [[fallthrough]];

        case Trigger::noteOff:
            // The flag stops a key-up and a later pedal-up from both starting the sound.
            if (! noteOffDone)
            {
                startNoteOffTrigger (note, velocity, true);
                noteOffDone = true;

                // A note-off sound that cannot start (no data yet) would otherwise wait for ever.
                if (! started)
                    stopPlayingNote (velocity, false);
            }
            break;

        case Trigger::sustainOn:
        case Trigger::sustainOff:
        case Trigger::none:
            break;
    }
}

float SoundPlayer::getNextEnvelopeGain() noexcept
{
    auto gain = envelope.getNextSample();

    // The declick only scales the gain after a cut, so a normal tail release is never shortened.
    if (hardStop)
    {
        gain *= declickEnvelope.getNextSample();

        if (! declickEnvelope.isActive())
            finished = true;
    }

    return gain;
}
