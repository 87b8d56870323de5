#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one-line editor of a slider's type-in box: every change of its text is written into the
// value it was given. It holds its own juce::Value on the same shared source, so the text stays
// writable when the slider that owns the source is gone before the box.
class ValueTextEditor : public juce::TextEditor
{
public:
    explicit ValueTextEditor (juce::Value& value);
    ~ValueTextEditor() override;

    // The value that every change of the text is written into.
    const juce::Value& getTextValue() const noexcept { return textValue; }

private:
    juce::Value textValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTextEditor)
};
