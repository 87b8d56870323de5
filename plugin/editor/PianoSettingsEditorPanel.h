#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelloAudioProcessor;

// The narrow right-hand column of further settings, shown by the toolbar's "settings" switch.
class PianoSettingsEditorPanel : public juce::Component
{
public:
    explicit PianoSettingsEditorPanel (OrvelloAudioProcessor& processor);
    ~PianoSettingsEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSettingsEditorPanel)
};
