#pragma once

#include "GlobalADSRViewer.h"
#include "ADSRSlider.h"
#include "PianoSlider.h"
#include "SettingRanges.h"
#include "SliderBindings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class OrvelloAudioProcessor;

// The dynamics panel: four layer-volume bars on the light top half, the four envelope controls
// and the envelope view on the dark bottom half. A volume bar is enabled only while the loaded
// sample set has a layer it addresses; the engine's trees tell the panel when that may change.
class PianoDynamicsEditorPanel : public juce::Component,
                                 public juce::ValueTree::Listener,
                                 public juce::AsyncUpdater
{
public:
    explicit PianoDynamicsEditorPanel (OrvelloAudioProcessor&);
    ~PianoDynamicsEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;

    // The volume parameter of each column, left to right.
    static constexpr const char* volumeIDs[] = { SettingRanges::hammerVol.parameterID, SettingRanges::pedalVol.parameterID,
                                                 SettingRanges::noiseVol.parameterID, SettingRanges::noteVol.parameterID };

private:
    OrvelloAudioProcessor& processor;

    juce::Label attackLabel { "attacklabel", "attack" };
    juce::Label decayLabel { "decaylabel", "decay" };
    juce::Label sustainLabel { "sustainlabel", "sustain" };
    juce::Label releaseLabel { "releaselabel", "release" };
    juce::Label hammerVolLabel { "hammervolLabel", "hammers" };
    juce::Label pedalVolLabel { "pedalVolLabel", "pedal" };
    juce::Label noiseVolLabel { "noiseVolLabel", "noise" };
    juce::Label noteVolLabel { "noteVolLabel", "notes" };

    ADSRSlider attackSlider, decaySlider, sustainSlider, releaseSlider;
    PianoSlider hammerVolSlider, pedalVolSlider, noiseVolSlider, noteVolSlider;

    GlobalADSRViewer adsrViewer;

    SliderBindings bindings;

    std::vector<ADSRSlider*> adsrSliders { &attackSlider, &sustainSlider, &decaySlider, &releaseSlider };
    std::vector<juce::Label*> adsrLabels { &attackLabel, &sustainLabel, &decayLabel, &releaseLabel };
    std::vector<PianoSlider*> volumeSliders { &hammerVolSlider, &pedalVolSlider, &noiseVolSlider, &noteVolSlider };
    std::vector<juce::Label*> volumeLabels { &hammerVolLabel, &pedalVolLabel, &noiseVolLabel, &noteVolLabel };

    bool loadedSetHasLayerFor (const juce::String& volumeID) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoDynamicsEditorPanel)
};
