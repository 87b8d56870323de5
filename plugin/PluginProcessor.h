#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Lumorator.h"
#include "OfflineLoadWait.h"
#include "PluginConfig.h"
#include "ValueTreeParameterAttachment.h"

#include <map>
#include <memory>
#include <vector>

// The plug-in's audio processor: owns the sound engine, the 21 host parameters and their
// bindings to the engine's "settings" tree, saves and restores that tree as its state, and loads
// a sample set 100 ms after construction unless a restored state naming a set has taken over.
//
// Rendering offline (a host's export, isNonRealtime()), a block is never rendered before the
// sample set that the state or the start-up choice names is completely loaded and the bindings
// have passed their values to it: processBlock waits for the engine's load readiness, for as
// long as OfflineLoadWait allows. The start-up load and the bindings are steps of that
// readiness. Live, it never waits: blocks during a load stay silent.
//
// Threads: JUCE's VST3 wrapper on Linux may call the constructor and the state calls on the
// host's thread while JUCE's own message thread runs timers and binding updates; those calls
// then hold the message manager's lock, so they never overlap (the engine's loads assert it).
// The audio thread only renders.
class OrvelloAudioProcessor : public juce::AudioProcessor,
                              private juce::Timer,
                              private juce::AsyncUpdater
{
public:
    OrvelloAudioProcessor();
    ~OrvelloAudioProcessor() override;

    const juce::String getName() const override { return "tolvani piano 2"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void setNonRealtime (bool isNonRealtime) noexcept override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** How long offline blocks wait for a load; past the limits they render as live blocks do. */
    void setOfflineWaitLimits (OfflineLoadWait::Limits limits) noexcept { offlineWait.setLimits (limits); }

    // Has every binding write its parameter's value into the "settings" tree again and run its
    // callback, on the message thread, so that a newly loaded sample set gets the layer volumes,
    // loop mode and voice-compression amounts.
    void updateAllAttachments();

    // The editor's own flags, read and written only by the editor on the message thread;
    // not saved, false in every new instance.
    bool isDynamicsPanelShown() const noexcept { return showDynamics; }
    void setDynamicsPanelShown (bool shown) noexcept { showDynamics = shown; }
    bool isSettingsPanelShown() const noexcept { return showSettings; }
    void setSettingsPanelShown (bool shown) noexcept { showSettings = shown; }
    bool hasUpdateCheckStarted() const noexcept { return updateCheckStarted; }
    void setUpdateCheckStarted() noexcept { updateCheckStarted = true; }

    // The names ("layername") of the layers that a volume parameter addresses; empty for any
    // other parameter.
    const juce::Array<juce::String>& layerNamesFor (const juce::String& volumeParameterID) const;

    // The host parameters; the editor's controls bind to them.
    juce::AudioProcessorValueTreeState parameters;

    // The sound engine; the editor reads its sample set and trees and starts loads on it.
    Lumorator synth;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void loadStartUpSampleSet();

    /** Offline: renders the block once the sample set is ready, doing the message thread's share
        of the load itself when called there; false when the wait is given up (nothing rendered). */
    bool renderWhenReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);
    void runLoadStepsHere();

    int currentReverseType() const;
    void createAttachments();
    std::function<void (float)> callbackFor (const juce::String& parameterID);
    void loadDefaultSettings();

    void applyLayerVolume (const juce::String& parameterID, float decibels);
    void applyCompressAmounts();
    void applyLoopMode (float choice);

    bool showDynamics = false;
    bool showSettings = false;
    bool updateCheckStarted = false;

    juce::SharedResourcePointer<PluginConfig> sharedConfig;

    juce::Array<juce::String> hammerLayerNames { "hammers" };
    juce::Array<juce::String> pedalLayerNames { "pedal on", "pedal off" };
    juce::Array<juce::String> noiseLayerNames { "noise" };
    juce::Array<juce::String> noteLayerNames { "notes" };
    // Volume parameter ID to the names ("layername") of the layers it addresses.
    std::map<juce::String, juce::Array<juce::String>*> volumeLayerNames;

    juce::CachedValue<float> forwardCompressAmount;
    juce::CachedValue<float> reverseCompressAmount;
    std::vector<std::unique_ptr<ValueParameterAttachment>> attachments;

    OfflineLoadWait offlineWait;
    LoadReadiness::Generation startUpGeneration = 0;   // the load that the start-up timer owes
    std::atomic<LoadReadiness::Generation> settingsGeneration { 0 };   // the load the bindings serve

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelloAudioProcessor)
};
