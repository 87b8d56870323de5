/*
 * Lays out the root of the window: the toolbar along the bottom, the settings and dynamics panels
 * stacked in from the right when the processor's flags show them, and the sound panel in whatever
 * width is left. The window width follows the same flags through widthFor, and applyWidthRule
 * pushes that width to the editor and the top-level window before laying out again.
 */
#include "PianoPanel.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

PianoPanel::PianoPanel (OrvelloAudioProcessor& p, OrvelloAudioProcessorEditor& e)
    : editor (e),
      processor (p),
      soundPanel (p),
      dynamicsPanel (p),
      settingsPanel (p),
      toolbar (p)
{
    // Every child panel draws through this look-and-feel unless it sets its own.
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (soundPanel);
    addAndMakeVisible (dynamicsPanel);
    addAndMakeVisible (settingsPanel);
    addAndMakeVisible (toolbar);

    // Before the panel has a parent, getTopLevelComponent returns the panel itself, so here the
    // rule sizes the panel directly.
    applyWidthRule();
}

PianoPanel::~PianoPanel()
{
    // lookAndFeel is the last member and so the first destroyed; detaching it first leaves no
    // component pointing at it when it goes.
    setLookAndFeel (nullptr);
}

int PianoPanel::widthFor (bool showDynamics, bool showSettings)
{
    // Both panels shown gives smallestWidth + 500 + 150; neither gives smallestWidth alone.
    return (showDynamics ? OrvelloAudioProcessorEditor::smallestWidth + dynamicsWidth
                         : OrvelloAudioProcessorEditor::smallestWidth)
         + (showSettings ? settingsWidth : 0);
}

void PianoPanel::applyWidthRule()
{
    const auto width = widthFor (processor.isDynamicsPanelShown(), processor.isSettingsPanelShown());
    editor.setSize (width, editor.getHeight());
    auto* topLevel = getTopLevelComponent();
    topLevel->setSize (width, topLevel->getHeight());
    // Called directly because the width may be unchanged while a panel's flag has changed, and an
    // unchanged size would not reach resized().
    resized();
}

void PianoPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The toolbar is capped at the window height, so a very short window leaves the panels zero
    // height.
    const auto t = std::min (h, toolbarHeight);
    toolbar.setBounds (0, h - t, w, t);
    const auto panelHeight = h - t;
    auto rest = w;

    // A shown panel takes its width (or what is left) from the right; a hidden one none.
    const auto placeFromRight = [&rest, panelHeight] (juce::Component& panel, bool shown, int width)
    {
        panel.setVisible (shown);

        if (! shown)
        {
            panel.setBounds ({});
            return;
        }

        const auto panelWidth = std::min (rest, width);
        rest -= panelWidth;
        panel.setBounds (rest, 0, panelWidth, panelHeight);
    };

    // Settings is placed first so it sits at the far right, with dynamics just left of it; in a
    // window narrower than both, the later panels get only what is left, down to 0 width.
    placeFromRight (settingsPanel, processor.isSettingsPanelShown(), settingsWidth);
    placeFromRight (dynamicsPanel, processor.isDynamicsPanelShown(), dynamicsWidth);

    soundPanel.setBounds (0, 0, rest, panelHeight);
}
