#pragma once

#include "PianoDynamicsEditorPanel.h"
#include "PianoLookAndFeel.h"
#include "PianoSettingsEditorPanel.h"
#include "PianoSoundEditorPanel.h"
#include "PianoToolbar.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelloAudioProcessor;
class OrvelloAudioProcessorEditor;

// The root of the window's components: the sound panel, the dynamics and settings panels that
// the toolbar's switches show, and the toolbar along the bottom. Everything below it draws
// through its PianoLookAndFeel.
class PianoPanel : public juce::Component
{
public:
    PianoPanel (OrvelloAudioProcessor&, OrvelloAudioProcessorEditor&);
    ~PianoPanel() override;

    void resized() override;

    // The window width for the shown side panels.
    static int widthFor (bool showDynamics, bool showSettings);

    // Sizes the editor and the top-level window for the processor's flags, then lays out.
    void applyWidthRule();

    static constexpr int toolbarHeight = 30;
    static constexpr int dynamicsWidth = 500;
    static constexpr int settingsWidth = 150;

private:
    OrvelloAudioProcessorEditor& editor;
    OrvelloAudioProcessor& processor;

    PianoSoundEditorPanel soundPanel;
    PianoDynamicsEditorPanel dynamicsPanel;
    PianoSettingsEditorPanel settingsPanel;
    PianoToolbar toolbar;
    PianoLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoPanel)
};
