/*
 * Runs the audio processor. It binds every host parameter to the engine's settings tree and steers
 * sample-set loads through the engine's LoadReadiness steps. The constructor opens a start-up
 * generation with the dueLoad and settings steps. The dueLoad step is closed by the 100 ms timer's
 * start-up load or by a restored state that names a set, and the settings step is closed by
 * handleAsyncUpdate once every binding has run. Offline, processBlock loops in renderWhenReady
 * until the engine reports the set ready or OfflineLoadWait gives up.
 */
#include "PluginProcessor.h"

#include "HostParameters.h"
#include "Resources.h"
#include "SamplerSoundPoint.h"
#include "StateBlock.h"
#include "OutsideInput.h"
#include "SettingRanges.h"
#include "TreeIDs.h"
#include "editor/PluginEditor.h"

#include <optional>

namespace
{
// Holds the message manager's lock while a host calls in from a thread other than JUCE's
// message thread, so that the call cannot overlap timers and binding updates there.
class MessageThreadAccess
{
public:
    // The lock is taken only when a message manager exists, this is not its thread, and this
    // thread does not hold the lock already.
    MessageThreadAccess()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager != nullptr && ! manager->isThisTheMessageThread() && ! manager->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;
};

namespace R = SettingRanges;
}

// The reverse-type callback runs only when the synced length is shown as text, after construction.
// The two cached amounts read the settings tree and fall back to 0.
OrvelloAudioProcessor::OrvelloAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "piano", HostParameters::createLayout ([this] { return currentReverseType(); })),
      synth (*this),
      volumeLayerNames { { R::hammerVol.parameterID, &hammerLayerNames },
                         { R::pedalVol.parameterID, &pedalLayerNames },
                         { R::noiseVol.parameterID, &noiseLayerNames },
                         { R::noteVol.parameterID, &noteLayerNames } },
      forwardCompressAmount (synth.preset.settingsTree, R::forwardCompressAmount.parameterID, nullptr, 0.0f),
      reverseCompressAmount (synth.preset.settingsTree, R::reverseCompressAmount.parameterID, nullptr, 0.0f)
{
    // Held until the constructor returns, so the timer and the binding updates cannot run in
    // between.
    const MessageThreadAccess access;

    // Until the start-up load has come and every load has had its bindings' values, the set is
    // not ready.
    synth.requireOnEveryLoad (LoadReadiness::settings);
    // The timer's load or a restored state closes dueLoad for this generation;
    // updateAllAttachments and handleAsyncUpdate handle settings.
    startUpGeneration = synth.getLoadReadiness().begin (LoadReadiness::dueLoad | LoadReadiness::settings);

    createAttachments();
    synth.preset.useGlobalADSR = true;
    loadDefaultSettings();
    startTimer (100);
    // Last, so that settings is opened and the bindings are queued only after the attachments
    // exist and the default settings are in the tree.
    updateAllAttachments();
}

OrvelloAudioProcessor::~OrvelloAudioProcessor()
{
    stopTimer();
    cancelPendingUpdate();
}

//==============================================================================
void OrvelloAudioProcessor::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);
    // A wait given up earlier would otherwise stay given up for the same generation.
    offlineWait.rearm();
}

void OrvelloAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    // Rearms only on a switch from live to offline, not on repeated offline calls.
    if (isNonRealtime && ! this->isNonRealtime())
        offlineWait.rearm();

    AudioProcessor::setNonRealtime (isNonRealtime);
}

void OrvelloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    // Cleared first, so a block that nothing renders into is silent.
    buffer.clear();

    // When the offline wait is given up, the block renders as a live block does.
    if (isNonRealtime() && renderWhenReady (buffer, midiMessages))
        return;

    synth.renderNextBlock (buffer, midiMessages, 0, buffer.getNumSamples());
}

//==============================================================================
bool OrvelloAudioProcessor::renderWhenReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // On the message thread nothing else can start the load, hand over points or run the
    // bindings: it is done here. Elsewhere the message thread does it while this thread sleeps.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto& readiness = synth.getLoadReadiness();

    for (;;)
    {
        if (synth.renderNextBlockIfReady (buffer, midiMessages, 0, buffer.getNumSamples()))
        {
            offlineWait.ready();
            return true;
        }

        // Read after the try: the load that held the block, though it began during the try.
        if (! offlineWait.shouldWait (readiness.getGeneration(), readiness.getProgress(), juce::Time::getMillisecondCounterHiRes()))
            return false;

        // Here nothing else would advance the load, so the steps run between tries.
        if (onMessageThread)
            runLoadStepsHere();

        // Elsewhere, the 1 ms sleep gives the message thread time to advance the load.
        juce::Thread::sleep (1);
    }
}

void OrvelloAudioProcessor::runLoadStepsHere()
{
    // A running timer means the start-up load is still to come. timerCallback stops the timer, so
    // this starts that load at most once.
    if (isTimerRunning())
        timerCallback();

    synth.handOverLoadedPoints();
    // Runs a pending binding update at once, which closes the settings step.
    handleUpdateNowIfNeeded();
}

bool OrvelloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    // Only a mono or stereo main output is accepted.
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* OrvelloAudioProcessor::createEditor()
{
    return new OrvelloAudioProcessorEditor (*this);
}

//==============================================================================
void OrvelloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const MessageThreadAccess access;
    StateBlock::write (synth.preset.settingsTree, destData);
}

void OrvelloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read before the lock is taken; an unreadable block leaves the instance unchanged.
    const auto restored = StateBlock::read (data, sizeInBytes);
    if (! restored.isValid())
        return;

    const MessageThreadAccess access;
    // Kept before loadSettings, which may overwrite or clear the choice. It is a void var when the
    // tree has no choice.
    const auto setChoice = synth.preset.settingsTree[TreeIDs::loadedMapping];
    synth.loadSettings (restored);

    const auto restoredName = restored[TreeIDs::loadedMapping].toString();

    if (restoredName.isEmpty())
    {
        // A state saved before any set was chosen (a host saving at once after creation): the
        // instance's own choice stands, the start-up load if it is still to come, or the set it
        // has loaded, which later saves then name.
        if (! setChoice.isVoid())
            synth.preset.settingsTree.setProperty (TreeIDs::loadedMapping, setChoice, nullptr);
    }
    else
    {
        // A name that matches no installed set loads nothing, but the timer is still stopped, so
        // no start-up load follows.
        const auto sampleSet = sharedConfig->getSampleSet (restoredName);
        if (sampleSet.first.isValid())
            synth.loadSampleSet (sampleSet);

        // Without this stop, the start-up load would replace the restored set.
        stopTimer();
    }

    synth.preset.useGlobalADSR = true;
    updateAllAttachments();

    // With an empty name dueLoad stays open until the timer's load closes it.
    if (restoredName.isNotEmpty())
        synth.getLoadReadiness().close (startUpGeneration, LoadReadiness::dueLoad);
}

//==============================================================================
void OrvelloAudioProcessor::timerCallback()
{
    // Stopped first, so the callback runs once whether the timer or runLoadStepsHere calls it.
    stopTimer();
    loadStartUpSampleSet();
}

void OrvelloAudioProcessor::loadStartUpSampleSet()
{
    const juce::SharedResourcePointer<PluginConfig> config;

    // The remembered choice is used only when default settings exist, because loadDefaultSettings
    // is what put it into the tree.
    const bool hasDefaultSettings = Resources::getConfigFile()->containsKey (Resources::defaultSettingsKey);
    bool loaded = false;

    if (hasDefaultSettings)
    {
        const auto remembered = config->getSampleSet (synth.preset.settingsTree[TreeIDs::loadedMapping].toString());
        if (remembered.first.isValid())
        {
            synth.loadSampleSet (remembered);
            loaded = true;
        }
    }

    // Falls back to the first set in sorted order. With no sets nothing is loaded, yet dueLoad is
    // still closed.
    if (const auto sets = config->getSampleSets(); ! loaded && ! sets.empty())
        synth.loadSampleSet (sets.front());

    updateAllAttachments();
    synth.getLoadReadiness().close (startUpGeneration, LoadReadiness::dueLoad);
}

void OrvelloAudioProcessor::updateAllAttachments()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    // Until the bindings have run, the set is not ready: whether a load has just begun or a
    // restored state has changed the settings of the set in place.
    auto& readiness = synth.getLoadReadiness();
    // Stored so that handleAsyncUpdate closes the same generation that was opened here.
    settingsGeneration.store (readiness.getGeneration());
    readiness.open (settingsGeneration.load(), LoadReadiness::settings);

    // Each binding queues its own update; the processor's update below runs any of them still
    // pending.
    for (auto& attachment : attachments)
        attachment->triggerAsyncUpdate();

    // Comes after the bindings' own updates, or runs them.
    triggerAsyncUpdate();
}

void OrvelloAudioProcessor::handleAsyncUpdate()
{
    // Runs the pending binding updates synchronously, so every binding has run before settings is
    // closed.
    for (auto& attachment : attachments)
        attachment->handleUpdateNowIfNeeded();

    // The bindings have served the load that was current when they were asked to; a load that
    // has begun since waits for the next request.
    synth.getLoadReadiness().close (settingsGeneration.load(), LoadReadiness::settings);
}

//==============================================================================
int OrvelloAudioProcessor::currentReverseType() const
{
    // The choice's raw value is its index as a float, so it is rounded; with no such parameter the
    // type is 0.
    const auto* value = parameters.getRawParameterValue (R::reverseSamplers.parameterID);
    return value != nullptr ? juce::roundToInt (value->load()) : 0;
}

void OrvelloAudioProcessor::createAttachments()
{
    // Each state child whose "id" names a parameter gets one binding; other children are skipped.
    for (const auto& child : parameters.state)
    {
        const auto id = child["id"].toString();
        if (auto* parameter = parameters.getParameter (id))
            attachments.push_back (std::make_unique<ValueParameterAttachment> (*parameter, synth.preset.settingsTree,
                                                                               juce::Identifier (id), callbackFor (id)));
    }
}

std::function<void (float)> OrvelloAudioProcessor::callbackFor (const juce::String& parameterID)
{
    // A change of reverse type also reapplies both compression amounts. Parameters with no entry
    // get an empty callback.
    if (volumeLayerNames.count (parameterID) != 0)
        return [this, parameterID] (float value) { applyLayerVolume (parameterID, value); };

    if (parameterID == R::reverseSamplers.parameterID || parameterID == R::forwardCompressAmount.parameterID
        || parameterID == R::reverseCompressAmount.parameterID)
        return [this] (float) { applyCompressAmounts(); };

    if (parameterID == R::loop.parameterID)
        return [this] (float value) { applyLoopMode (value); };

    return {};
}

void OrvelloAudioProcessor::loadDefaultSettings()
{
    juce::String text;
    {
        const auto config = Resources::getConfigFile();
        // Without a saved default the tree keeps its current settings.
        if (! config->containsKey (Resources::defaultSettingsKey))
            return;
        text = config->getValue (Resources::defaultSettingsKey);
    }

    // Unreadable text leaves the tree unchanged.
    if (const auto xml = OutsideInput::parseXml (text))
        synth.loadSettings (OutsideInput::toValueTree (*xml));
}

const juce::Array<juce::String>& OrvelloAudioProcessor::layerNamesFor (const juce::String& volumeParameterID) const
{
    // A static empty array, so the returned reference stays valid after the call.
    static const juce::Array<juce::String> none;
    const auto entry = volumeLayerNames.find (volumeParameterID);
    return entry == volumeLayerNames.end() ? none : *entry->second;
}

//==============================================================================
void OrvelloAudioProcessor::applyLayerVolume (const juce::String& parameterID, float decibels)
{
    const auto names = volumeLayerNames.find (parameterID);
    // Nothing to do before a set with layers is loaded; the next updateAllAttachments applies the
    // value then.
    if (names == volumeLayerNames.end() || synth.layers.isEmpty())
        return;

    // The value is converted from decibels to a gain and applied to each layer whose name is in
    // the parameter's list.
    const float gain = Lumorator::decibelsToGain (decibels);

    for (const auto& layer : synth.layers)
        if (names->second->contains (layer->getLayerName()))
            layer->setLayerPlaybackGain (gain);
}

void OrvelloAudioProcessor::applyCompressAmounts()
{
    // Both amounts are read from the settings tree through the cached values.
    synth.preset.forwardCompressVoices = forwardCompressAmount.get();
    synth.preset.reverseCompressVoices = reverseCompressAmount.get();
}

void OrvelloAudioProcessor::applyLoopMode (float choice)
{
    if (synth.layers.isEmpty())
        return;

    // 2 is ping-pong and 1 is loop, following the order of the Loop Tails items; any other value
    // means no loop.
    const auto mode = choice == 2.0f ? LoopMode::pingPong : (choice == 1.0f ? LoopMode::loop : LoopMode::none);

    for (const auto& layer : synth.layers)
    {
        // Only note-on layers change their loop mode.
        if (layer->getLayerTrigger() != SoundLayer::LayerTrigger::noteOn)
            continue;

        const auto points = layer->getSounds();
        for (const auto& point : points)
            if (auto* sampler = dynamic_cast<SamplerSoundPoint*> (point.get()))
                sampler->setLoopMode (mode);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvelloAudioProcessor();
}
