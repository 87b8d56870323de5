/*
 * Runs a polyphonic MIDI core. processNextBlock walks a block's MIDI events, renders every voice
 * in the gaps between them, and passes each event through handleMidiEventAt to handleMidiEvent,
 * which routes it to the note, pedal, wheel and controller handlers. noteOn takes a voice from
 * findFreeVoice, which may steal through findVoiceToSteal, and sets its note, start order, point,
 * key and pedal flags. noteOff and the pedal handlers clear those flags and stop a voice once
 * nothing holds it. Voices and per-channel state are touched under lock, a reentrant
 * CriticalSection, so handlers may call one another while rendering holds it.
 */
#include "Synthesizer.h"

//==============================================================================
SynthesizerVoice::~SynthesizerVoice() = default;

bool SynthesizerVoice::isVoiceActive() const
{
    return currentlyPlayingSound != nullptr;
}

void SynthesizerVoice::aftertouchChanged (int) {}
void SynthesizerVoice::channelPressureChanged (int) {}

void SynthesizerVoice::setCurrentPlaybackSampleRate (double newRate)
{
    currentSampleRate = newRate;
}

bool SynthesizerVoice::isPlayingChannel (int midiChannel) const
{
    // A voice with channel 0, which an ended voice has, matches every channel.
    return currentPlayingMidiChannel == 0 || currentPlayingMidiChannel == midiChannel;
}

bool SynthesizerVoice::isPlayingButReleased() const
{
    // True for a voice that still has a point while no key or pedal holds it; findVoiceToSteal
    // takes these first.
    return isVoiceActive() && ! (keyIsDown || sustainPedalDown || sostenutoPedalDown);
}

void SynthesizerVoice::renderNextBlock (juce::AudioBuffer<double>& outputBuffer, int startSample, int numSamples)
{
    // subBuffer refers to outputBuffer's channels from startSample without copying. makeCopyOf
    // converts into the float tempBuffer, keeping its allocation when it is large enough; the
    // float overload then adds the voice, and the result is converted back over the region.
    juce::AudioBuffer<double> subBuffer (outputBuffer.getArrayOfWritePointers(),
                                         outputBuffer.getNumChannels(), startSample, numSamples);

    tempBuffer.makeCopyOf (subBuffer, true);
    renderNextBlock (tempBuffer, 0, numSamples);
    subBuffer.makeCopyOf (tempBuffer, true);
}

//==============================================================================
Synthesizer::Synthesizer()
{
    // 0x2000 is the centre of the 14-bit pitch-wheel range, so a channel whose wheel never moved
    // reads as no bend.
    for (auto& value : lastPitchWheelValues)
        value = 0x2000;
}

Synthesizer::~Synthesizer() = default;

SynthesizerVoice* Synthesizer::addVoice (SynthesizerVoice* newVoice)
{
    const juce::ScopedLock sl (lock);
    // Set under the same lock as setCurrentPlaybackSampleRate, so a voice added during a rate
    // change still ends with the new rate.
    newVoice->setCurrentPlaybackSampleRate (sampleRate);
    return voices.add (newVoice);
}

void Synthesizer::addSound (SoundPoint::Ptr newSound)
{
    const juce::ScopedLock sl (lock);
    sounds.add (std::move (newSound));
}

int Synthesizer::getLastPitchWheelValue (int midiChannel) const noexcept
{
    jassert (midiChannel >= 1 && midiChannel <= 16);
    // jlimit keeps release builds in range: channel 0 reads channel 1's value and channel 17 reads
    // channel 16's.
    return lastPitchWheelValues[juce::jlimit (1, 16, midiChannel) - 1];
}

void Synthesizer::setMinimumRenderingSubdivisionSize (int numSamples, bool shouldBeStrict) noexcept
{
    jassert (numSamples > 0);
    minimumSubBlockSize = numSamples;
    subBlockSubdivisionIsStrict = shouldBeStrict;
}

void Synthesizer::setCurrentPlaybackSampleRate (double newRate)
{
    // The rate is read and written under the lock, which is also held wherever voices are
    // added or replaced, so every voice ends with the same rate.
    const juce::ScopedLock sl (lock);

    // An unchanged rate returns without stopping any notes.
    if (sampleRate == newRate)
        return;

    // Channel 0 matches every voice and there is no tail-off, so every voice stops at once before
    // the new rate is set.
    allNotesOff (0, false);
    sampleRate = newRate;

    for (auto* voice : voices)
        voice->setCurrentPlaybackSampleRate (newRate);
}

template <typename FloatType>
void Synthesizer::processNextBlock (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                                    int startSample, int numSamples)
{
    // The first event at or after startSample; earlier events in the buffer are skipped.
    auto event = inputMidi.findNextSamplePosition (startSample);
    const auto end = inputMidi.cend();
    const int blockStart = startSample;
    const int blockLength = juce::jmax (0, numSamples);

    const auto handle = [&] (const juce::MidiMessageMetadata& metadata)
    {
        // Positions are given relative to the block's start and clamped to 0..blockLength. With
        // blockStart 100 and blockLength 512, an event at 250 gives 150 and one at 5000 gives 512.
        handleMidiEventAt (metadata.getMessage(), juce::jlimit (0, blockLength, metadata.samplePosition - blockStart));
    };

    // One lock covers the whole block; the handlers and renderVoices take it again, which the
    // reentrant CriticalSection allows.
    const juce::ScopedLock sl (lock);

    const auto render = [&] (int start, int count)
    {
        // A buffer with no channels gets no rendering, but its events are still handled.
        if (outputAudio.getNumChannels() > 0)
            renderVoices (outputAudio, start, count);
    };

    const auto handleRest = [&]
    {
        for (; event != end; ++event)
            handle (*event);
    };

    // With no samples, the events from startSample on are still handled, so no note-on or note-off
    // is lost.
    if (numSamples <= 0)
    {
        handleRest();
        return;
    }

    bool firstEvent = true;

    while (numSamples > 0)
    {
        if (event == end)
        {
            render (startSample, numSamples);
            return;
        }

        const auto metadata = *event;
        const int samplesToEvent = metadata.samplePosition - startSample;

        // Events past the block's end are handled after the last render, at the clamped position
        // blockLength.
        if (samplesToEvent >= numSamples)
        {
            render (startSample, numSamples);
            handleRest();
            return;
        }

        // Events closer than the threshold to the current start are handled there without a cut.
        // Unless strict, the first event may cut at any distance of 1 or more. With the default of
        // 32, non-strict: an event at offset 0 is handled before any render, one at offset 5
        // renders 5 samples and then cuts, and a later one 10 samples after that cut is handled at
        // the cut. firstEvent turns false only after a cut.
        const int threshold = (firstEvent && ! subBlockSubdivisionIsStrict) ? 1 : minimumSubBlockSize;

        if (samplesToEvent < threshold)
        {
            handle (metadata);
            ++event;
            continue;
        }

        // Renders up to the event, handles the event, then moves the start to its position.
        render (startSample, samplesToEvent);
        handle (metadata);
        ++event;
        startSample += samplesToEvent;
        numSamples -= samplesToEvent;
        firstEvent = false;
    }

    handleRest();
}

// The template is defined in this file, so both sample types are instantiated here for the
// renderNextBlock overloads.
template void Synthesizer::processNextBlock<float> (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int, int);
template void Synthesizer::processNextBlock<double> (juce::AudioBuffer<double>&, const juce::MidiBuffer&, int, int);

void Synthesizer::renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                   int startSample, int numSamples)
{
    processNextBlock (outputAudio, inputMidi, startSample, numSamples);
}

void Synthesizer::renderNextBlock (juce::AudioBuffer<double>& outputAudio, const juce::MidiBuffer& inputMidi,
                                   int startSample, int numSamples)
{
    processNextBlock (outputAudio, inputMidi, startSample, numSamples);
}

void Synthesizer::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    // Each voice adds into the same region, so the buffer ends up holding the sum of all voices.
    for (auto* voice : voices)
        voice->renderNextBlock (outputAudio, startSample, numSamples);
}

void Synthesizer::renderVoices (juce::AudioBuffer<double>& outputAudio, int startSample, int numSamples)
{
    for (auto* voice : voices)
        voice->renderNextBlock (outputAudio, startSample, numSamples);
}

void Synthesizer::handleMidiEventAt (const juce::MidiMessage& message, int)
{
    // The frame offset is not used here; handleMidiEvent acts on the event at once.
    handleMidiEvent (message);
}

void Synthesizer::handleMidiEvent (const juce::MidiMessage& m)
{
    // For channel messages getChannel gives 1..16, which the pitch-wheel array indexes as channel
    // - 1.
    const int channel = m.getChannel();

    // juce::MidiMessage::isNoteOn is false for a note-on of velocity 0, while isNoteOff is true
    // for it by default, so such a message reaches noteOff.
    if (m.isNoteOn())
    {
        noteOn (channel, m.getNoteNumber(), m.getFloatVelocity());
    }
    else if (m.isNoteOff())
    {
        noteOff (channel, m.getNoteNumber(), m.getFloatVelocity(), true);
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        // All-notes-off and all-sound-off both stop the channel's voices at once, without
        // tail-off.
        allNotesOff (channel, false);
    }
    else if (m.isPitchWheel())
    {
        const int wheelPos = m.getPitchWheelValue();
        // Stored before the voices hear it, so a note started later begins with this wheel
        // position.
        lastPitchWheelValues[channel - 1] = wheelPos;
        handlePitchWheel (channel, wheelPos);
    }
    else if (m.isAftertouch())
    {
        handleAftertouch (channel, m.getNoteNumber(), m.getAfterTouchValue());
    }
    else if (m.isChannelPressure())
    {
        handleChannelPressure (channel, m.getChannelPressureValue());
    }
    else if (m.isController())
    {
        handleController (channel, m.getControllerNumber(), m.getControllerValue());
    }
    else if (m.isProgramChange())
    {
        handleProgramChange (channel, m.getProgramChangeNumber());
    }
}

//==============================================================================
void Synthesizer::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);

    // Each point that applies to the note and channel gets its own voice. A voice already on the
    // same note and channel is stopped with tail-off first, and a found voice that still has a
    // point (a stolen one) is cut without tail-off. The start order comes from the pre-incremented
    // counter, the sustain flag from the channel's bit, and sostenuto starts up.
    for (auto* sound : sounds)
    {
        if (! (sound->appliesToNote (midiNoteNumber) && sound->appliesToChannel (midiChannel)))
            continue;

        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                voice->stopNote (1.0f, true);

        if (auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, shouldStealNotes))
        {
            if (voice->getCurrentlyPlayingSound() != nullptr)
                voice->stopNote (0.0f, false);

            voice->setCurrentNote (midiNoteNumber, midiChannel, ++lastNoteOnCounter);
            voice->setCurrentlyPlayingSound (sound);
            voice->setKeyDown (true);
            voice->setSostenutoPedalDown (false);
            voice->setSustainPedalDown (sustainPedalsDown[midiChannel]);
            // The channel's last wheel position lets the voice start with the current bend.
            voice->startNote (midiNoteNumber, velocity, sound, lastPitchWheelValues[midiChannel - 1]);
        }
    }
}

void Synthesizer::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    // Only voices on this note and channel whose point still applies have their key lifted. A
    // voice held by sustain or sostenuto keeps sounding until that pedal's release stops it.
    for (auto* voice : voices)
    {
        if (voice->getCurrentlyPlayingNote() != midiNoteNumber || ! voice->isPlayingChannel (midiChannel))
            continue;

        if (auto sound = voice->getCurrentlyPlayingSound())
        {
            if (sound->appliesToNote (midiNoteNumber) && sound->appliesToChannel (midiChannel))
            {
                voice->setKeyDown (false);

                if (! (voice->isSustainPedalDown() || voice->isSostenutoPedalDown()))
                    voice->stopNote (velocity, allowTailOff);
            }
        }
    }
}

void Synthesizer::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    // A channel of 0 or less stops every voice. The sustain bits of all channels are cleared, even
    // when a single channel is given.
    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->stopNote (1.0f, allowTailOff);

    sustainPedalsDown.clear();
}

void Synthesizer::handlePitchWheel (int midiChannel, int wheelValue)
{
    const juce::ScopedLock sl (lock);

    // A channel of 0 or less sends the wheel to every voice; voices with channel 0 receive any
    // channel's wheel, because isPlayingChannel matches them.
    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->pitchWheelMoved (wheelValue);
}

void Synthesizer::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    // CC 64, 66 and 67 are the sustain, sostenuto and soft pedals, counted down at values 64..127;
    // the pedal handlers take the lock themselves. Every controller, the pedals included, is then
    // passed to the channel's voices.
    switch (controllerNumber)
    {
        case 0x40: handleSustainPedal (midiChannel, controllerValue >= 64); break;
        case 0x42: handleSostenutoPedal (midiChannel, controllerValue >= 64); break;
        case 0x43: handleSoftPedal (midiChannel, controllerValue >= 64); break;
        default: break;
    }

    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->controllerMoved (controllerNumber, controllerValue);
}

void Synthesizer::handleAftertouch (int midiChannel, int midiNoteNumber, int aftertouchValue)
{
    const juce::ScopedLock sl (lock);

    // Only voices on the touched note receive polyphonic aftertouch.
    for (auto* voice : voices)
        if (voice->getCurrentlyPlayingNote() == midiNoteNumber
            && (midiChannel <= 0 || voice->isPlayingChannel (midiChannel)))
            voice->aftertouchChanged (aftertouchValue);
}

void Synthesizer::handleChannelPressure (int midiChannel, int channelPressureValue)
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->channelPressureChanged (channelPressureValue);
}

void Synthesizer::handleSustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);

    // Pressing marks only voices whose key is down, so a voice already released is not caught. The
    // channel's bit lets noteOn give the flag to notes started while the pedal is down.
    if (isDown)
    {
        sustainPedalsDown.setBit (midiChannel);

        for (auto* voice : voices)
            if (voice->isPlayingChannel (midiChannel) && voice->isKeyDown())
                voice->setSustainPedalDown (true);

        return;
    }

    // On release, each of the channel's voices loses the flag and stops with tail-off unless its
    // key or sostenuto still holds it; the bit is cleared last.
    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        voice->setSustainPedalDown (false);

        if (! (voice->isKeyDown() || voice->isSostenutoPedalDown()))
            voice->stopNote (1.0f, true);
    }

    sustainPedalsDown.clearBit (midiChannel);
}

void Synthesizer::handleSostenutoPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        // Pressing marks every voice on the channel, whatever the state of its key.
        if (isDown)
        {
            voice->setSostenutoPedalDown (true);
        }
        else if (voice->isSostenutoPedalDown())
        {
            // Cleared first: players keep sounding while the flag is set, so a voice asked to stop
            // with it would never end. A key still held releases its voice at its key-up.
            voice->setSostenutoPedalDown (false);

            if (! voice->isKeyDown())
                voice->stopNote (1.0f, true);
        }
    }
}

// Soft pedal and program change do nothing here; both are virtual for subclasses.
void Synthesizer::handleSoftPedal (int, bool) {}
void Synthesizer::handleProgramChange (int, int) {}

//==============================================================================
SynthesizerVoice* Synthesizer::findFreeVoice (SoundPoint* soundToPlay, int midiChannel, int midiNoteNumber,
                                              bool stealIfNoneAvailable) const
{
    const juce::ScopedLock sl (lock);

    // The first inactive voice in voice order that can play the point is chosen; the lock is
    // reentrant, so noteOn may call this while holding it.
    for (auto* voice : voices)
        if (! voice->isVoiceActive() && voice->canPlaySound (soundToPlay))
            return voice;

    if (stealIfNoneAvailable)
        return findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber);

    return nullptr;
}

SynthesizerVoice* Synthesizer::findVoiceToSteal (SoundPoint* soundToPlay, int, int) const
{
    // Protect the lowest and the highest held note (the bass line and the melody).
    SynthesizerVoice* low = nullptr;
    SynthesizerVoice* top = nullptr;
    bool anyUsable = false;

    // The protected notes are chosen among usable voices that are still held. With held notes 40,
    // 60 and 72 and no released voice, 40 and 72 are spared and 60 is taken. When only 40 and 72
    // can play the point, every tier finds nothing and the last line returns 72.
    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        anyUsable = true;

        if (voice->isPlayingButReleased())
            continue;

        const int note = voice->getCurrentlyPlayingNote();

        if (low == nullptr || note < low->getCurrentlyPlayingNote())
            low = voice;

        if (top == nullptr || note > top->getCurrentlyPlayingNote())
            top = voice;
    }

    // Null only when no voice can play the point.
    if (! anyUsable)
        return nullptr;

    // With one held voice both marks point at it; clearing top spares just that voice, and the
    // last line still returns it when nothing else is left.
    if (top == low)
        top = nullptr;

    // The oldest usable, unprotected voice that passes the test; the first in voice order on a tie.
    const auto oldest = [&] (auto&& passes) -> SynthesizerVoice*
    {
        SynthesizerVoice* best = nullptr;

        for (auto* voice : voices)
            if (voice != low && voice != top && voice->canPlaySound (soundToPlay) && passes (*voice)
                && (best == nullptr || voice->wasStartedBefore (*best)))
                best = voice;

        return best;
    };

    if (auto* voice = oldest ([] (const SynthesizerVoice& v) { return v.isPlayingButReleased(); }))
        return voice;

    if (auto* voice = oldest ([] (const SynthesizerVoice& v) { return ! v.isKeyDown(); }))
        return voice;

    if (auto* voice = oldest ([] (const SynthesizerVoice&) { return true; }))
        return voice;

    return top != nullptr ? top : low;
}
