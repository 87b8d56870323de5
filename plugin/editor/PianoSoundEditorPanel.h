#pragma once

#include "LoopButton.h"
#include "PianoSlider.h"
#include "ReverseSlider.h"
#include "SampleSetList.h"
#include "SliderBindings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class OrvelloAudioProcessor;

// The always-shown panel: five columns, light and dark in turn, each a label over one control:
// the sample-set buttons, sample start with the loop switch, tone shift, the reverse section and
// the output volume.
class PianoSoundEditorPanel : public juce::Component
{
public:
    explicit PianoSoundEditorPanel (OrvelloAudioProcessor& processor);
    ~PianoSoundEditorPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int numColumns = 5;

private:
    OrvelloAudioProcessor& processor;

    SampleSetList sampleSetList;
    PianoSlider toneSlider;
    ReverseSlider reverseSlider;
    juce::Component startColumn;
    PianoSlider startSlider;
    LoopButton loopButton;
    PianoSlider volumeSlider;

    juce::Label sampleSetLabel { "samplesetLabel", "sound" };
    juce::Label toneLabel { "toneshiftLabel", "tone" };
    juce::Label reverseLabel { "reverseLabel", "reverse" };
    juce::Label startLabel { "startlabel", "start" };
    juce::Label volumeLabel { "outputvolLabel", "volume" };

    std::vector<juce::Component*> controls;
    std::vector<juce::Component*> sliders;
    std::vector<juce::Label*> labels;

    SliderBindings bindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSoundEditorPanel)
};
