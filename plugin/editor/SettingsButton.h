#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Lumorator;

// "save" and "clear" side by side: store the engine's settings tree as the default settings in
// the configuration file, or remove them. Each click shows its feedback text for 2.5 s.
class SettingsButton : public juce::Component,
                       private juce::Timer
{
public:
    explicit SettingsButton (Lumorator&);
    ~SettingsButton() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void saveDefaults();
    void clearDefaults();

    static constexpr int feedbackMs = 2500;

private:
    void timerCallback() override;

    Lumorator& synth;

    juce::TextButton saveButton { "save", "save" };
    juce::TextButton clearButton { "clear", "clear" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsButton)
};
