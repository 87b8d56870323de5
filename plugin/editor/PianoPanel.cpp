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
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (soundPanel);
    addAndMakeVisible (dynamicsPanel);
    addAndMakeVisible (settingsPanel);
    addAndMakeVisible (toolbar);

    applyWidthRule();
}

PianoPanel::~PianoPanel()
{
    setLookAndFeel (nullptr);
}

int PianoPanel::widthFor (bool showDynamics, bool showSettings)
{
    return (showDynamics ? OrvelloAudioProcessorEditor::smallestWidth + dynamicsWidth
                         : OrvelloAudioProcessorEditor::smallestWidth)
         + (showSettings ? settingsWidth : 0);
}

void PianoPanel::applyWidthRule()
{
    const auto width = widthFor (processor.showDynamics, processor.showSettings);
    editor.setSize (width, editor.getHeight());
    auto* topLevel = getTopLevelComponent();
    topLevel->setSize (width, topLevel->getHeight());
    resized();
}

void PianoPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto t = std::min (h, toolbarHeight);
    toolbar.setBounds (0, h - t, w, t);
    const auto panelHeight = h - t;
    auto rest = w;

    settingsPanel.setVisible (processor.showSettings);
    if (processor.showSettings)
    {
        const auto s = std::min (rest, settingsWidth);
        rest -= s;
        settingsPanel.setBounds (rest, 0, s, panelHeight);
    }
    else
    {
        settingsPanel.setBounds ({});
    }

    dynamicsPanel.setVisible (processor.showDynamics);
    if (processor.showDynamics)
    {
        const auto d = std::min (rest, dynamicsWidth);
        rest -= d;
        dynamicsPanel.setBounds (rest, 0, d, panelHeight);
    }
    else
    {
        dynamicsPanel.setBounds ({});
    }

    soundPanel.setBounds (0, 0, rest, panelHeight);
}
