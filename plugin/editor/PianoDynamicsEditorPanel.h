#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelloAudioProcessor;

// The panel of layer volumes and the envelope, shown by the toolbar's "dynamics" switch.
class PianoDynamicsEditorPanel : public juce::Component
{
public:
    explicit PianoDynamicsEditorPanel (OrvelloAudioProcessor& processor);
    ~PianoDynamicsEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoDynamicsEditorPanel)
};
