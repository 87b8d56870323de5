#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small square click-through switch for a choice parameter: a slider (bound like any other)
// whose click moves to the next state, wrapping after the last, and whose right click returns to
// the first. Draws one geometric icon per state 0 to 4.
class PianoToggleButton : public juce::Slider
{
public:
    PianoToggleButton();
    ~PianoToggleButton() override = default;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;

    // The state a click with these modifiers leads to.
    int nextState (const juce::ModifierKeys& mods) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoToggleButton)
};
