#pragma once

// Finding and using the type-in box that a right click on a PianoSlider opens on the desktop.
#include "editor/GuiTestSupport.h"
#include "plugin/editor/ValueTextEditor.h"

#include <gtest/gtest.h>

namespace type_in
{
inline juce::CallOutBox* findTypeInBox()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

inline ValueTextEditor* editorOf (juce::CallOutBox* box)
{
    return box != nullptr ? dynamic_cast<ValueTextEditor*> (box->getChildComponent (0)) : nullptr;
}

// Types the text as the user does: the editor mirrors it into the value on the next message.
inline void type (ValueTextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
    ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return editor.getTextValue().toString() == text; }));
}

inline bool boxIsGone()
{
    return tolvani::testing::runMessageLoopUntil ([] { return findTypeInBox() == nullptr; });
}
} // namespace type_in
