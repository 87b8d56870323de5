/*
 * Declares the settings column component, which owns its labels, sliders and settings button as
 * members and lists them in layout order. The compression sliders are children of compressRow,
 * which fills a single row.
 */
#pragma once

#include "ADSRSlider.h"
#include "SettingsButton.h"
#include "SliderBindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class OrvelloAudioProcessor;

// The settings column: detune, pitch-bend range, voice compression (forward and reverse),
// velocity sensitivity, MIDI channel and the default-settings buttons, one row each.
class PianoSettingsEditorPanel : public juce::Component
{
public:
    // The processor supplies the parameter tree for the bindings and the synth for the settings
    // button.
    explicit PianoSettingsEditorPanel (OrvelloAudioProcessor& processor);
    ~PianoSettingsEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Display texts for the two compression sliders: percent text with an "f: " or "r: " prefix.
    static juce::String forwardCompressText (double value);
    static juce::String reverseCompressText (double value);

private:
    juce::Label detuneLabel { "detuneLabel", "detune" };
    juce::Label velocityLabel { "velocityLabel", "velocity sensitivity" };
    juce::Label pitchBendLabel { "pitchBendLabel", "pitch bend range" };
    juce::Label compressVoicesLabel { "compressVoicesLabel", "compress voices" };
    juce::Label midiChannelLabel { "midiChannelLabel", "midi channel" };
    juce::Label settingsLabel { "settingsLabel", "default settings" };

    ADSRSlider detuneSlider;
    ADSRSlider velocitySlider;
    ADSRSlider pitchBendSlider;
    ADSRSlider forwardCompressSlider;
    ADSRSlider reverseCompressSlider;
    // A plain holder that draws nothing and gives the two compression sliders one row between
    // them.
    juce::Component compressRow;
    ADSRSlider midiChannelSlider;
    SettingsButton defaultSettingsButton;

    // Declared after the sliders it is given, so it is destroyed before them.
    SliderBindings bindings;

    // Top-to-bottom row order; rowLabels[i] heads rowControls[i], so both lists must keep the same
    // order and length.
    std::vector<juce::Component*> rowControls { &detuneSlider, &pitchBendSlider, &compressRow,
                                                &velocitySlider, &midiChannelSlider, &defaultSettingsButton };
    std::vector<juce::Label*> rowLabels { &detuneLabel, &pitchBendLabel, &compressVoicesLabel,
                                          &velocityLabel, &midiChannelLabel, &settingsLabel };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSettingsEditorPanel)
};
