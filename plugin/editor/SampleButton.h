#pragma once

#include "PluginConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelloAudioProcessor;

// One picture button of the sample-set column. A click loads the button's set into the engine
// (unless a load is under way or the set is already loaded); a button beyond the installed sets
// is a nameless dark disc that opens the maker's sound-set page. The loaded set's button shows
// the remaining load as a pie; the other buttons are veiled.
class SampleButton : public juce::ImageButton,
                     public juce::ChangeListener
{
public:
    SampleButton (OrvelloAudioProcessor& processor, int index, const juce::Image& picture);
    ~SampleButton() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // A real button (with a set) whose set is the engine's loaded one.
    bool isLoadedSet() const;
    // A button beyond the installed sets.
    bool isFiller() const;

    // The page a filler button opens.
    static juce::URL soundSetPage();

    // The position in the column, from 0 at the top.
    int getIndex() const noexcept { return index; }
    // The set's display name; empty on a filler button.
    const juce::String& getSampleSetName() const noexcept { return sampleSetName; }
    // The height the name is drawn at: the tallest that fits the width at the last layout.
    int getLabelFontHeight() const noexcept { return labelFontHeight; }

private:
    OrvelloAudioProcessor& processor;
    const int index;
    // Before the first fit (and when no height fits) the name is drawn at this height.
    int labelFontHeight = 20;
    juce::String sampleSetName;
    juce::SharedResourcePointer<PluginConfig> sharedConfig;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleButton)
};
