/*
 * Sizes the window to its fixed height and at least the smallest width, and lays its single panel
 * over the whole editor. It also makes its look-and-feel the default for as long as the editor
 * exists.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"

OrvelloAudioProcessorEditor::OrvelloAudioProcessorEditor (OrvelloAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      pianoPanel (p, *this)
{
    setResizable (false, false);
    addAndMakeVisible (pianoPanel);
    setSize (std::max (getWidth(), smallestWidth), windowHeight);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

OrvelloAudioProcessorEditor::~OrvelloAudioProcessorEditor()
{
    // Also when another window's look-and-feel is the default: none may outlive its owner.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void OrvelloAudioProcessorEditor::paint (juce::Graphics&) {}

void OrvelloAudioProcessorEditor::resized()
{
    pianoPanel.setBounds (getLocalBounds());
}
