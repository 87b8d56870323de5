#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ValueTextEditor;

// A slider on which a right click opens a small type-in box. The typed text is read by the
// slider's valueFromTextFunction when the box applies it (Return, Escape or loss of focus).
class PianoSlider : public juce::Slider
{
public:
    PianoSlider();
    ~PianoSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

    // The text last typed into any type-in box of this slider (void until the first edit).
    const juce::Value& getTextValue() const noexcept { return textValue; }

protected:
    void lookAndFeelChanged() override;

private:
    juce::Value textValue;

    void openTypeInBox (const juce::MouseEvent&);
    void closeTypeInBox();

    // The open box lives on the desktop, not in this slider: it is dismissed when the slider goes
    // or its look-and-feel changes, and its callbacks check that the slider still exists.
    juce::Component::SafePointer<juce::CallOutBox> typeInBox;
    juce::Component::SafePointer<ValueTextEditor> typeInEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSlider)
};
