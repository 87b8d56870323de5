#pragma once

#include "LumoraLookAndFeel.h"
#include "PianoPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class OrvelloAudioProcessor;

// The plug-in's window: one PianoPanel, 430 pixels high, as wide as the shown panels need.
// While it exists its LumoraLookAndFeel is the process-wide default look-and-feel.
class OrvelloAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OrvelloAudioProcessorEditor (OrvelloAudioProcessor&);
    ~OrvelloAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int windowHeight = 430;
    static constexpr int smallestWidth = 500;

private:
    PianoPanel pianoPanel;
    LumoraLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelloAudioProcessorEditor)
};
