#pragma once

#include "SampleButtonList.h"

class OrvelloAudioProcessor;

// The sound panel's first column: the sample-set buttons in a viewport that scrolls vertically
// with the mouse wheel and shows no scroll bar.
class SampleSetList : public juce::Viewport
{
public:
    explicit SampleSetList (OrvelloAudioProcessor& processor);
    ~SampleSetList() override;

    void resized() override;

private:
    SampleButtonList buttonList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleSetList)
};
