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

    juce::Value textValue;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTextEditor)
};
