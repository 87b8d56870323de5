#pragma once

#include "SampleButton.h"

#include <map>
#include <memory>
#include <vector>

class OrvelloAudioProcessor;

// The embedded sample-set pictures, each decoded once and shared while any editor is open
// (message thread only). Not juce::ImageCache: its purge timer outlives the plug-in's message
// thread when the host unloads the module, and JUCE then asserts on shutdown.
class EmbeddedPictures
{
public:
    // The picture of the named BinaryData resource; the same image on every call, null if unknown.
    juce::Image get (const char* resourceName);

private:
    std::map<const char*, juce::Image> decoded;
};

// The stack of sample-set buttons inside the column's viewport: one button per installed set,
// never fewer than three, each a square-ish row as wide as the list.
class SampleButtonList : public juce::Component
{
public:
    explicit SampleButtonList (OrvelloAudioProcessor& processor);
    ~SampleButtonList() override;

    void resized() override;

    static constexpr int minimumButtons = 3;

private:
    OrvelloAudioProcessor& processor;
    juce::SharedResourcePointer<EmbeddedPictures> pictures;
    std::vector<std::unique_ptr<SampleButton>> buttons;
    std::vector<juce::String> imageNames { "_1_png", "_2_png", "_3_png", "_4_png", "_5_png", "_6_png" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleButtonList)
};
