/*
 * Runs the sampler as a synthesizer: the preset tree's layers hold the sound points, a fixed set
 * of voices plays them, and a background loader fills in the sample data. A load on the message
 * thread marks the set unready, stops the loader, rebuilds voices and layers under sampleSetLock
 * and starts a new pass. Rendering try-locks that lock. While a load holds it, a block plays no
 * notes but records sustain, sostenuto, all-notes-off and pitch-wheel messages, and the next
 * rendered block replays them before its own MIDI. Note and pedal handling run under the
 * synthesizer lock.
 */
#include "Lumorator.h"

#include "SamplerSoundPoint.h"
#include "TreeIDs.h"

#include <cmath>

namespace
{
bool isNoteOffTrigger (SoundLayer::LayerTrigger trigger) noexcept
{
    return trigger == SoundLayer::LayerTrigger::noteOff || trigger == SoundLayer::LayerTrigger::noteOffNoSustain;
}

int wheelIndex (int midiChannel) noexcept
{
    // Channels outside 1..16 are limited first, so channel 0 reads index 0 and channel 17 reads
    // index 15.
    return juce::jlimit (1, 16, midiChannel) - 1;
}

// A player belongs to the layer of the point that its voice was started with (the voice's points
// and players go index for index): for a point inside a multi point, the multi point's layer, not
// the multi point's own layer part.
bool playerBelongsTo (const VoicePoint& voice, int index, const SoundLayer* layer)
{
    const auto* startedPoint = voice.getPoints()[index];
    return startedPoint != nullptr && startedPoint->getLayer() == layer;
}
} // namespace

//==============================================================================
/** Copies the voices' latest starts into their display points on the message thread. */
class Lumorator::DisplayTimer : public juce::Timer
{
public:
    explicit DisplayTimer (Lumorator& engineToUpdate) : engine (engineToUpdate) {}
    ~DisplayTimer() override { stopTimer(); }

    void timerCallback() override { engine.updateVoiceDisplays(); }

private:
    Lumorator& engine;
};

//==============================================================================
Lumorator::Lumorator (juce::AudioProcessor& owningProcessor)
    : processor (owningProcessor),
      sampleLoader (this)
{
    setup();

    // A new engine gets one layer; loadSampleSet keeps the same rule after a rebuild.
    if (layers.isEmpty())
        createLayer ("Layer 1");

    formatManager.registerBasicFormats();
    // The volume ramp takes outputRampSteps values, one per sample in applyOutputVolume.
    outputGain.reset (outputRampSteps);

    displayTimer = std::make_unique<DisplayTimer> (*this);
    displayTimer->startTimerHz (10);
}

Lumorator::~Lumorator()
{
    // The timer goes first, so that no display update walks the voices while they are torn down;
    // the loader is stopped before the voices go.
    displayTimer.reset();
    sampleLoader.stop();

    // Destroyed players report to the engine through their layers, which must still exist.
    voices.clear();
}

float Lumorator::decibelsToGain (float decibels) noexcept
{
    // Levels at or below -100 dB, and NaN, give silence; otherwise 10^(dB/20), e.g. -6 dB gives
    // about 0.501.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

VoicePoint* Lumorator::getVoicePoint (int index) const noexcept
{
    // setup adds only VoicePoint voices, so the cast holds; an index out of range gives null,
    // which the sustain voices' lookups check for.
    return static_cast<VoicePoint*> (voices[index]);
}

void Lumorator::updateVoiceDisplays()
{
    for (int i = 0; i < voices.size(); ++i)
        getVoicePoint (i)->updateDisplayPoint();
}

//==============================================================================
void Lumorator::setup()
{
    jassert (voices.isEmpty());

    for (int i = 0; i < numVoices; ++i)
    {
        // The first numReservedVoices voices are built with true, the rest with false; all share
        // the engine's clock, which each render advances.
        addVoice (new VoicePoint (i < numReservedVoices, clock));
    }

    setNoteStealingEnabled (true);
}

SoundLayer::Ptr Lumorator::createLayer (const juce::String& name)
{
    auto& random = juce::Random::getSystemRandom();
    const auto red = (juce::uint8) random.nextInt (256);
    const auto green = (juce::uint8) random.nextInt (256);
    const auto blue = (juce::uint8) random.nextInt (256);

    // "col" and "layername" come first; the layer then adds its defaults and its "sounds".
    juce::ValueTree layerTree (TreeIDs::layer);
    layerTree.setProperty (TreeIDs::colour, juce::VariantConverter<juce::Colour>::toVar (juce::Colour (red, green, blue)), nullptr);
    layerTree.setProperty (TreeIDs::layerName, name, nullptr);

    SoundLayer::Ptr layer = new SoundLayer (this, layerTree);
    preset.presetTree.appendChild (layerTree, nullptr);
    layers.add (layer);
    // noteOn pushes at most one point per layer into chosenPoints, so reserving that much here
    // keeps the audio thread from allocating.
    chosenPoints.reserve ((size_t) layers.size());
    return layer;
}

void Lumorator::loadSettings (juce::ValueTree settings)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    preset.settingsTree.copyPropertiesFrom (settings, nullptr);
    preset.settingsTree.setProperty (TreeIDs::globalADSR, settings.getProperty (TreeIDs::globalADSR), nullptr);
}

void Lumorator::loadSampleSet (std::pair<juce::ValueTree, juce::File> sampleSet)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // Not ready from here on: no offline block renders what the load is about to replace.
    const auto generation = readiness.begin (LoadReadiness::sampleData | stepsOfEveryLoad);

    // Stopped before the lock, so the audio thread is shut out only for the rebuild, and before
    // the monolith file changes, which the loader reads.
    sampleLoader.stop();

    // Held to the end of the function: rendering only try-locks it, so blocks rendered meanwhile
    // take the shut-out path.
    const juce::ScopedLock sl (sampleSetLock);

    mappingTree = sampleSet.first;
    monolithFile = sampleSet.second;
    loadProgress.store (0.0f);

    {
        // The synthesizer lock too: a host thread's rate change walks the voices under it alone.
        const juce::ScopedLock voicesLock (lock);

        for (auto* voice : voices)
            voice->stopNote (0.0f, false);

        voices.clear();
        setup();
    }

    // The old layers go before the tree is replaced; a layer is then built for each layer child of
    // the copied tree, in tree order.
    layers.clear();
    preset.presetTree.copyPropertiesAndChildrenFrom (mappingTree, nullptr);

    for (const auto& child : preset.presetTree)
        if (child.hasType (TreeIDs::layer))
            layers.add (new SoundLayer (this, child));

    if (layers.isEmpty())
        createLayer ("Layer 1");

    // Reserved again because the number of layers may have changed.
    chosenPoints.reserve ((size_t) layers.size());

    preset.settingsTree.setProperty (TreeIDs::loadedMapping, mappingTree.getProperty (TreeIDs::relativePath), nullptr);

    // The pass carries the generation begun above, so its closings count only while no newer load
    // has begun.
    sampleLoader.startPass (generation);
}

void Lumorator::requireOnEveryLoad (juce::uint32 steps) noexcept
{
    // Later loads open these steps together with sampleData, so a set stays unready until the
    // owner closes them too.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    stepsOfEveryLoad = steps;
}

void Lumorator::handOverLoadedPoints()
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto* layer : layers)
        forEachSamplerInLayer (*layer, [] (SamplerSoundPoint& point) { point.handleUpdateNowIfNeeded(); });
}

//==============================================================================
void Lumorator::renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                 int startSample, int numSamples)
{
    renderBlock (outputAudio, inputMidi, startSample, numSamples);
}

void Lumorator::renderNextBlock (juce::AudioBuffer<double>& outputAudio, const juce::MidiBuffer& inputMidi,
                                 int startSample, int numSamples)
{
    renderBlock (outputAudio, inputMidi, startSample, numSamples);
}

bool Lumorator::renderNextBlockIfReady (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                        int startSample, int numSamples)
{
    // Unlike renderBlock, a refused block does nothing at all: no pedals are recorded, the volume
    // ramp and the clock stay put, and the buffer is left untouched.
    const juce::ScopedNoDenormals noDenormals;
    const juce::ScopedTryLock tryLock (sampleSetLock);

    // Checked under the lock: a load marks the set unready before it takes the lock, so a load
    // cannot begin between the check and the render.
    if (! tryLock.isLocked() || ! readiness.isReady())
        return false;

    renderHoldingSampleSet (outputAudio, inputMidi, startSample, numSamples);
    return true;
}

template <typename FloatType>
void Lumorator::renderBlock (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                             int startSample, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::ScopedTryLock tryLock (sampleSetLock);

    if (tryLock.isLocked())
    {
        renderHoldingSampleSet (outputAudio, inputMidi, startSample, numSamples);
        return;
    }

    // A load holds the set. The block's notes are dropped, but its pedal, all-notes-off and
    // pitch-wheel messages are kept for the next rendered block, and the volume ramp and the clock
    // move on so that timing stays continuous.
    recordShutOutPedals (inputMidi, startSample);
    applyOutputVolume (outputAudio, startSample, numSamples);
    clock.advance (numSamples, sampleRate);
}

template <typename FloatType>
void Lumorator::renderHoldingSampleSet (juce::AudioBuffer<FloatType>& outputAudio, const juce::MidiBuffer& inputMidi,
                                        int startSample, int numSamples)
{
    // Pedal states recorded while shut out apply before this block's own MIDI, which then acts on
    // top of them.
    applyShutOutPedals();
    processNextBlock (outputAudio, inputMidi, startSample, numSamples);
    applyOutputVolume (outputAudio, startSample, numSamples);
    clock.advance (numSamples, sampleRate);
}

template <typename FloatType>
void Lumorator::applyOutputVolume (juce::AudioBuffer<FloatType>& outputAudio, int startSample, int numSamples)
{
    const float target = preset.outputVol.get();

    // The ramp runs in decibels and each value is turned into gain, so a move from 0 to -12 dB
    // falls evenly in dB over outputRampSteps samples.
    if (target != outputGain.getTargetValue())
        outputGain.setTargetValue (target);

    // A buffer still marked clear is left alone (asking for write pointers would unmark it), but
    // the ramp moves on all the same.
    if (outputAudio.hasBeenCleared() || outputAudio.getNumChannels() == 0)
    {
        for (int i = 0; i < numSamples; ++i)
            outputGain.getNextValue();

        return;
    }

    const int numChannels = outputAudio.getNumChannels();
    auto* const* channels = outputAudio.getArrayOfWritePointers();

    if (! outputGain.isSmoothing())
    {
        const auto gain = (FloatType) decibelsToGain (outputGain.getTargetValue());

        // Exactly 0 dB gives gain 1, and the samples are left as they are.
        if (gain != (FloatType) 1)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (channels[ch] + startSample, gain, numSamples);
    }
    else
    {
        // One ramp value per frame, shared by every channel.
        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const auto gain = (FloatType) decibelsToGain (outputGain.getNextValue());

            if (gain != (FloatType) 1)
                for (int ch = 0; ch < numChannels; ++ch)
                    channels[ch][i] = gain == (FloatType) 0 ? (FloatType) 0 : channels[ch][i] * gain;
        }
    }

    // Nothing that is not a finite number leaves the engine.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = startSample; i < startSample + numSamples; ++i)
            if (! std::isfinite (channels[ch][i]))
                channels[ch][i] = 0;
}

//==============================================================================
void Lumorator::handleMidiEventAt (const juce::MidiMessage& message, int framesIntoBlock)
{
    // The clock takes the event's offset into the block before the event is handled, so times read
    // while handling it fall at that frame.
    clock.setEventOffset (framesIntoBlock, sampleRate);
    handleMidiEvent (message);
}

void Lumorator::handleMidiEvent (const juce::MidiMessage& message)
{
    // The keyboard state is updated first, so a later pedal-up sees which keys are still held.
    keyboardState.processNextMidiEvent (message);
    Synthesizer::handleMidiEvent (message);
}

bool Lumorator::holdsUnreleasedPlayerOf (const SoundLayer* layer) const
{
    // True if any unreleased player, in any voice, was started with a point of this layer.
    for (int i = 0; i < voices.size(); ++i)
    {
        const auto& voice = *getVoicePoint (i);

        for (int p = 0; p < voice.getPlayers().size(); ++p)
            if (! voice.getPlayers()[p]->isReleased() && playerBelongsTo (voice, p, layer))
                return true;
    }

    return false;
}

void Lumorator::cancelPendingNoteOffPlayers (const SoundLayer* layer, int midiChannel, int midiNoteNumber)
{
    for (int i = 0; i < voices.size(); ++i)
    {
        auto& voice = *getVoicePoint (i);

        if (voice.getCurrentlyPlayingNote() != midiNoteNumber || ! voice.isPlayingChannel (midiChannel))
            continue;

        for (int p = 0; p < voice.getPlayers().size(); ++p)
        {
            auto* player = voice.getPlayers()[p];

            // A player that has not started yet is cut at full velocity when its note and channel
            // are struck again.
            if (! player->isStarted() && playerBelongsTo (voice, p, layer))
            {
                player->cut (1.0f);
            }
        }
    }
}

void Lumorator::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    using Trigger = SoundLayer::LayerTrigger;

    const int channelFilter = preset.midiChannel.get();

    // Channel setting 0 accepts every channel.
    if (channelFilter != 0 && channelFilter != midiChannel)
        return;

    const juce::ScopedLock sl (lock);

    // The search uses the note less the tone shift, e.g. note 60 with a shift of 2 looks for
    // points at 58; the voice still plays note 60.
    const int searchNote = midiNoteNumber - preset.toneShift.get();
    const auto searchMode = preset.noteSearchMode.get();
    chosenPoints.clear();

    for (auto* layer : layers)
    {
        const auto trigger = layer->getLayerTrigger();

        if (trigger == Trigger::none)
            continue;

        // A single-trigger layer starts nothing while one of its players is unreleased; otherwise
        // its point gets a voice of its own.
        if (trigger == Trigger::noteOnSingle)
        {
            if (holdsUnreleasedPlayerOf (layer))
                continue;

            auto point = layer->getBestSound (midiChannel, searchNote, velocity, searchMode);

            if (point == nullptr)
                continue;

            auto* voice = findFreeVoice (point.get(), midiChannel, midiNoteNumber, isNoteStealingEnabled());
            startVoice (static_cast<VoicePoint*> (voice), &point, 1, midiChannel, midiNoteNumber, velocity);
            continue;
        }

        auto point = layer->getBestSound (midiChannel, searchNote, velocity, searchMode);

        if (point == nullptr)
            continue;

        // A new key-down cancels this layer's note-off sounds for the same note that have not
        // started.
        if (isNoteOffTrigger (trigger))
            cancelPendingNoteOffPlayers (layer, midiChannel, midiNoteNumber);

        // Room for one point per layer is reserved whenever the layers change.
        jassert (chosenPoints.size() < chosenPoints.capacity());
        chosenPoints.push_back (std::move (point));
    }

    // The points of all other layers share one voice, found with the first point.
    if (! chosenPoints.empty())
    {
        auto* voice = findFreeVoice (chosenPoints.front().get(), midiChannel, midiNoteNumber, isNoteStealingEnabled());
        startVoice (static_cast<VoicePoint*> (voice), chosenPoints.data(), (int) chosenPoints.size(),
                    midiChannel, midiNoteNumber, velocity);
    }

    chosenPoints.clear();
}

void Lumorator::noteOff (int midiChannel, int midiNoteNumber, float, bool allowTailOff)
{
    // A key-up ends what its key-down started, whatever the channel setting is now; on a channel
    // that the setting excludes it starts no note-off sound.
    const bool startsSounds = playsChannel (midiChannel);

    const juce::ScopedLock sl (lock);

    for (int v = 0; v < voices.size(); ++v)
    {
        auto* voice = getVoicePoint (v);

        for (const auto& point : voice->getPoints())
        {
            // Scanning this voice stops at a point of a single-trigger layer, so key-ups leave
            // such a voice playing.
            if (point->getLayer() != nullptr
                && point->getLayer()->getLayerTrigger() == SoundLayer::LayerTrigger::noteOnSingle)
                break;

            if (! (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel)
                   && point->appliesToNote (midiNoteNumber) && point->appliesToChannel (midiChannel)))
                continue;

            voice->setKeyDown (false);

            // With the sustain pedal down, only the key flag drops; the voice is released at
            // pedal-up.
            if (! sustainPedalsDown[midiChannel] && ! voice->getPlayers().isEmpty())
            {
                if (allowTailOff)
                    endPlayers (*voice, midiNoteNumber, false, startsSounds);
                else
                {
                    voice->cutPlayers();
                }
            }

            // Further matching points of this voice would repeat exactly the same.
            break;
        }
    }
}

void Lumorator::handleSustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);

    // A pedal-up ends what its pedal-down started, whatever the channel setting is now; on a
    // channel that the setting excludes it starts no sound.
    const bool startsSounds = playsChannel (midiChannel);

    // A pedal-down on an excluded channel is ignored entirely, so it sets no bit for a later
    // pedal-up to find.
    if (isDown && ! startsSounds)
        return;

    changeSustainPedal (midiChannel, isDown, startsSounds);
}

void Lumorator::changeSustainPedal (int midiChannel, bool isDown, bool startsSounds)
{
    using Trigger = SoundLayer::LayerTrigger;

    const bool wasDown = sustainPedalsDown[midiChannel];

    if (isDown)
    {
        // A repeated pedal-down changes nothing.
        if (wasDown)
            return;

        sustainPedalsDown.setBit (midiChannel);

        // Only voices whose key is still down are held by the pedal; voices already released go on
        // releasing.
        for (auto* voice : voices)
            if (voice->isPlayingChannel (midiChannel) && voice->isKeyDown())
                voice->setSustainPedalDown (true);

        // Each sustainOn layer starts all of its sounds on the fixed sustainOnVoice, as note 0 at
        // full velocity.
        if (startsSounds)
            for (auto* layer : layers)
                if (layer->getLayerTrigger() == Trigger::sustainOn)
                    startVoice (getVoicePoint (sustainOnVoice), layer->getSounds().data(),
                                (int) layer->getSounds().size(), midiChannel, 0, 1.0f);

        // Whatever the sustainOffVoice is playing stops without tail-off when the pedal goes down.
        if (auto* voice = getVoicePoint (sustainOffVoice))
            voice->stopNote (1.0f, false);

        return;
    }

    // All-notes-off on another channel may have cleared this pedal's bit while it still held
    // voices: those are released all the same, but no "Sustain Off" sound starts.
    releaseHeldVoicesAtPedalUp (midiChannel, ! wasDown, startsSounds);

    // Without a real pedal-down to end, no sustainOff sounds start and no bit is cleared.
    if (! wasDown)
        return;

    if (startsSounds)
        for (auto* layer : layers)
            if (layer->getLayerTrigger() == Trigger::sustainOff)
                startVoice (getVoicePoint (sustainOffVoice), layer->getSounds().data(), (int) layer->getSounds().size(),
                            midiChannel, 0, 1.0f);

    sustainPedalsDown.clearBit (midiChannel);
}

void Lumorator::releaseHeldVoicesAtPedalUp (int midiChannel, bool onlyFlaggedVoices, bool startsNoteOffSounds)
{
    for (int v = 0; v < voices.size(); ++v)
    {
        auto* voice = getVoicePoint (v);

        // When the bit was already clear, only voices still flagged as held are released.
        if (! voice->isPlayingChannel (midiChannel) || (onlyFlaggedVoices && ! voice->isSustainPedalDown()))
            continue;

        voice->setSustainPedalDown (false);

        const int note = voice->getCurrentlyPlayingNote();
        // A key still held on the keyboard keeps its voice sounding; the check runs only for notes
        // 0..127 and channels 1..16.
        const bool keyHeld = juce::isPositiveAndBelow (note, 128) && juce::isPositiveAndBelow (midiChannel - 1, 16)
                             && keyboardState.isNoteOn (midiChannel, note);

        // Voices with their key down, with sostenuto held, or with no players are also left alone.
        if (keyHeld || voice->isKeyDown() || voice->isSostenutoPedalDown() || voice->getPlayers().isEmpty())
            continue;

        endPlayers (*voice, note, true, startsNoteOffSounds);
    }
}

void Lumorator::endPlayers (VoicePoint& voice, int midiNoteNumber, bool pedalRelease, bool startsNoteOffSounds)
{
    using Trigger = SoundLayer::LayerTrigger;

    // One clock reading serves every player, so each one's release velocity is taken at the same
    // moment.
    const auto now = voice.getClock().now();

    for (const auto& player : voice.getPlayers())
    {
        const auto velocity = voice.getReleaseVelocity (*player, now);
        const auto trigger = player->getLayerTrigger();

        // A note-off sound that has not started is cancelled unheard.
        if (! startsNoteOffSounds && isNoteOffTrigger (trigger) && ! player->isNoteOffDone())
        {
            player->cut (velocity);
            continue;
        }

        // A noteOffNoSustain layer ends without tail-off when the pedal releases it; a key-up
        // keeps its tail.
        const bool allowTailOff = ! (pedalRelease && trigger == Trigger::noteOffNoSustain);
        player->stopNote (midiNoteNumber, velocity, allowTailOff, pedalRelease);
    }
}

bool Lumorator::playsChannel (int midiChannel) const noexcept
{
    const int channelFilter = preset.midiChannel.get();
    return channelFilter == 0 || channelFilter == midiChannel;
}

//==============================================================================
void Lumorator::recordShutOutPedals (const juce::MidiBuffer& midi, int startSample) noexcept
{
    // Only fills shutOut, which the next rendered block replays.
    for (const auto metadata : midi)
    {
        // Messages before startSample, and messages shorter than three bytes, are skipped;
        // pitch-wheel and controller messages have three.
        if (metadata.samplePosition < startSample || metadata.numBytes < 3)
            continue;

        const int status = metadata.data[0] & 0xf0;
        const int channel = (metadata.data[0] & 0x0f) + 1;

        if (status == 0xe0)
        {
            // Notes played after the load start at the wheel's last position.
            shutOut.pitchWheel[(size_t) channel] = 1 + ((metadata.data[1] & 0x7f) | ((metadata.data[2] & 0x7f) << 7));
            shutOut.pending = true;
            continue;
        }

        if (status != 0xb0)
            continue;

        const int controller = metadata.data[1];
        // Values of 64 and above count as down.
        const auto change = metadata.data[2] >= 64 ? ShutOutPedals::down : ShutOutPedals::up;

        // Controllers 120 and 123 mark the channel for allNotesOff; pedal-downs recorded before
        // them are dropped, while pedal-ups stay.
        if (controller == 120 || controller == 123)
        {
            // All-notes-off clears every channel's sustain pedal.
            shutOut.allNotesOff |= 1u << channel;

            for (auto& sustain : shutOut.sustain)
                if (sustain == ShutOutPedals::down)
                    sustain = ShutOutPedals::unchanged;
        }
        else if (controller == 64)
        {
            shutOut.sustain[(size_t) channel] = change;
        }
        else if (controller == 66)
        {
            shutOut.sostenuto[(size_t) channel] = change;
        }
        else
        {
            // Any other controller leaves nothing pending.
            continue;
        }

        shutOut.pending = true;
    }
}

void Lumorator::applyShutOutPedals()
{
    if (! shutOut.pending)
        return;

    const juce::ScopedLock sl (lock);

    // All-notes-off goes first: downs recorded before it were already dropped, so the downs that
    // remain came after it and must outlast it.
    for (int channel = 1; channel <= 16; ++channel)
        if ((shutOut.allNotesOff & (1u << channel)) != 0)
            allNotesOff (channel, false);

    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto sustain = shutOut.sustain[(size_t) channel];

        // A pedal-up always applies, and a pedal-down only on a channel the setting plays; neither
        // starts sustain sounds.
        if (sustain == ShutOutPedals::up || (sustain == ShutOutPedals::down && playsChannel (channel)))
            changeSustainPedal (channel, sustain == ShutOutPedals::down, false);

        if (shutOut.sostenuto[(size_t) channel] != ShutOutPedals::unchanged)
            handleSostenutoPedal (channel, shutOut.sostenuto[(size_t) channel] == ShutOutPedals::down);

        if (const int wheel = shutOut.pitchWheel[(size_t) channel]; wheel != 0)
        {
            // Stored as well, so that notes started later read this wheel position in startVoice.
            lastPitchWheelValues[channel - 1] = wheel - 1;
            handlePitchWheel (channel, wheel - 1);
        }
    }

    // Cleared back to no pending changes.
    shutOut = {};
}

void Lumorator::startVoice (VoicePoint* voice, const SoundPoint::Ptr* pointsToStart, int numPoints,
                            int midiChannel, int midiNoteNumber, float velocity)
{
    // A missing voice, such as none free with stealing refused or a sustain voice index out of
    // range, starts nothing.
    if (voice == nullptr || numPoints <= 0)
        return;

    // The players of a reused voice are cut before the new note starts.
    if (voice->isVoiceActive() && ! voice->getPlayers().isEmpty())
        voice->cutPlayers();

    // Each start takes a counter value one above the last, ordering voices by age.
    voice->setCurrentNote (midiNoteNumber, midiChannel, ++noteOnCounter);
    voice->setKeyDown (true);
    voice->setSostenutoPedalDown (false);
    // The voice starts out held if its channel's sustain pedal is already down.
    voice->setSustainPedalDown (sustainPedalsDown[midiChannel]);

    const int wheel = lastPitchWheelValues[wheelIndex (midiChannel)];

    // Every point starts on the same voice, at the channel's last wheel position.
    for (int i = 0; i < numPoints; ++i)
        if (pointsToStart[i] != nullptr)
            voice->startNote (midiNoteNumber, velocity, pointsToStart[i], wheel);
}

void Lumorator::playerFinished()
{
    // Returns at the first player of an active voice whose layer is not single-trigger.
    for (int v = 0; v < voices.size(); ++v)
    {
        auto* voice = getVoicePoint (v);

        if (! voice->isVoiceActive())
            continue;

        for (const auto& player : voice->getPlayers())
            if (player->getLayerTrigger() != SoundLayer::LayerTrigger::noteOnSingle)
                return;
    }

    // Only single-trigger players remain, so every voice's players are released with tail-off,
    // each at its own release velocity.
    for (int v = 0; v < voices.size(); ++v)
    {
        auto* voice = getVoicePoint (v);

        if (voice->getPlayers().isEmpty())
            continue;

        const auto now = voice->getClock().now();

        for (const auto& player : voice->getPlayers())
            player->stopNote (voice->getCurrentlyPlayingNote(), voice->getReleaseVelocity (*player, now), true, false);
    }
}
