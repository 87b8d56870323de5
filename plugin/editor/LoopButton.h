#pragma once

#include "PianoToggleButton.h"

// The loop-mode switch: the click-through switch drawn as an icon-font glyph, circular arrows
// for "off" and "on" (dark on light when on) and a two-headed arrow for ping-pong.
class LoopButton : public PianoToggleButton
{
public:
    LoopButton() = default;
    ~LoopButton() override = default;

    void paint (juce::Graphics& g) override;

    // The glyph's height in the icon image, which is drawn at half its size.
    static constexpr float glyphHeight = 60.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopButton)
};
