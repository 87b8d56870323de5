/*
 * Every text change is stored through its own Value on the caller's source.
 */
#include "ValueTextEditor.h"

ValueTextEditor::ValueTextEditor (juce::Value& value)
    : juce::TextEditor (juce::String(), 0), textValue (value)
{
    onTextChange = [this] { textValue = getText(); };
}

ValueTextEditor::~ValueTextEditor() = default;
