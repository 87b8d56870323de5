#pragma once

#include "SampleButton.h"

#include <memory>
#include <vector>

class OrvelloAudioProcessor;

// The stack of sample-set buttons inside the column's viewport: one button per installed set,
// never fewer than three, each a square-ish row as wide as the list.
class SampleButtonList : public juce::Component
{
public:
    explicit SampleButtonList (OrvelloAudioProcessor& processor);
    ~SampleButtonList() override;

    void resized() override;

    OrvelloAudioProcessor& processor;
    std::vector<std::unique_ptr<SampleButton>> buttons;
    std::vector<juce::String> imageNames { "_1_png", "_2_png", "_3_png", "_4_png", "_5_png", "_6_png" };

    static constexpr int minimumButtons = 3;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleButtonList)
};
