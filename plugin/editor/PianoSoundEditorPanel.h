#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelloAudioProcessor;

// The always-shown left-hand panel of the window: sample sets, switches and the reverse section.
class PianoSoundEditorPanel : public juce::Component
{
public:
    explicit PianoSoundEditorPanel (OrvelloAudioProcessor& processor);
    ~PianoSoundEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSoundEditorPanel)
};
