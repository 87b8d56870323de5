#include "PianoSettingsEditorPanel.h"

#include "LumoraLookAndFeel.h"

PianoSettingsEditorPanel::PianoSettingsEditorPanel (OrvelloAudioProcessor&) {}

PianoSettingsEditorPanel::~PianoSettingsEditorPanel() = default;

void PianoSettingsEditorPanel::paint (juce::Graphics& g)
{
    // Light, with a dark line down the left edge.
    g.fillAll (LumoraLookAndFeel::lightColour);
    g.setColour (LumoraLookAndFeel::darkColour);
    g.fillRect (0, 0, 1, getHeight());
}

void PianoSettingsEditorPanel::resized() {}
