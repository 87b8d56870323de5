#pragma once

#include "TolvaniLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelloAudioProcessor;

// The strip along the bottom of the window: the "dynamics" and "settings" switches, the version
// label and the maker link. Building it starts the update check once per processor.
class PianoToolbar : public juce::Component
{
public:
    explicit PianoToolbar (OrvelloAudioProcessor&);
    ~PianoToolbar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int switchWidth = 80;

private:
    OrvelloAudioProcessor& processor;
    juce::TextButton dynamicsButton { "dynamics" };
    juce::TextButton settingsButton { "settings" };
    TolvaniLabel linkLabel;
    juce::Label versionLabel;

    void onDynamicsToggled();
    void onSettingsToggled();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoToolbar)
};
