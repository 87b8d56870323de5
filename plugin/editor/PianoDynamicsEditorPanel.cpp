#include "PianoDynamicsEditorPanel.h"

#include "LumoraLookAndFeel.h"

PianoDynamicsEditorPanel::PianoDynamicsEditorPanel (OrvelloAudioProcessor&) {}

PianoDynamicsEditorPanel::~PianoDynamicsEditorPanel() = default;

void PianoDynamicsEditorPanel::paint (juce::Graphics& g)
{
    // Light top half, dark bottom half, a dark line along the left edge.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = std::min (h / 2, h);
    g.setColour (LumoraLookAndFeel::lightColour);
    g.fillRect (0, 0, w, half);
    g.setColour (LumoraLookAndFeel::darkColour);
    g.fillRect (0, h - half, w, half);
    g.fillRect (0, 0, 1, h);
}

void PianoDynamicsEditorPanel::resized() {}
