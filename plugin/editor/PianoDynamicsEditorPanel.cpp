/*
 * Builds the dynamics panel. The upper half is light, with one column per volume bar. The lower
 * half is dark, with the envelope controls in a two-column grid on the left and the envelope
 * viewer on the right. Sliders get parameter bindings, text conversions and a relayout on each
 * value change. Listeners on the settings and preset trees schedule an async update. That update
 * enables and dims each volume bar by whether the loaded sample set has a layer for it.
 */
#include "PianoDynamicsEditorPanel.h"

#include "LumoraLookAndFeel.h"
#include "PluginProcessor.h"
#include "StylingProperties.h"
#include "TreeIDs.h"
#include "ValueTexts.h"

#include <cmath>
#include <iterator>

PianoDynamicsEditorPanel::PianoDynamicsEditorPanel (OrvelloAudioProcessor& p)
    : processor (p),
      adsrViewer (p)
{
    namespace R = SettingRanges;
    bindings.bind (processor.parameters, { { R::attack, attackSlider },
                                           { R::decay, decaySlider },
                                           { R::sustain, sustainSlider },
                                           { R::release, releaseSlider },
                                           { R::hammerVol, hammerVolSlider },
                                           { R::pedalVol, pedalVolSlider },
                                           { R::noiseVol, noiseVolSlider },
                                           { R::noteVol, noteVolSlider } });

    // Every value change of a bar or an envelope control re-runs resized().
    const auto relayoutOnVolumeChange = [this] { resized(); };
    const auto relayoutOnEnvelopeChange = [this] { resized(); };

    for (size_t i = 0; i < volumeSliders.size(); ++i)
    {
        auto* label = volumeLabels[i];
        label->setJustificationType (juce::Justification::centred);
        label->getProperties().set (StylingProperties::fontHeight, 16);
        label->getProperties().set (StylingProperties::textDark, true);

        auto* bar = volumeSliders[i];
        bar->getProperties().set (StylingProperties::isDark, true);
        bar->setSliderStyle (juce::Slider::LinearBarVertical);
        bar->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // The value popup appears on drag and on hover, inside this panel.
        bar->setPopupDisplayEnabled (true, true, this, -1);
        bar->onValueChange = relayoutOnVolumeChange;

        addAndMakeVisible (label);
        addAndMakeVisible (bar);
    }

    for (size_t i = 0; i < adsrSliders.size(); ++i)
    {
        auto* label = adsrLabels[i];
        label->setJustificationType (juce::Justification::centredLeft);
        label->getProperties().set (StylingProperties::fontHeight, 16);
        // Style flag 2 is italic.
        label->getProperties().set (StylingProperties::fontStyle, 2);

        auto* control = adsrSliders[i];
        control->getValueLabel().getProperties().set (StylingProperties::fontHeight, 16);
        control->onValueChange = relayoutOnEnvelopeChange;

        addAndMakeVisible (label);
        addAndMakeVisible (control);
    }

    // Adapts the float-based display and input functions to the slider's double-based hooks.
    const auto setTexts = [] (juce::Slider& slider, auto display, auto input)
    {
        slider.textFromValueFunction = [display] (double value) { return display ((float) value); };
        slider.valueFromTextFunction = [input] (const juce::String& text) { return (double) input (text); };
    };

    setTexts (attackSlider, timeDisplay, timeInput);
    setTexts (decaySlider, timeDisplay, timeInput);
    setTexts (sustainSlider, dbDisplay, dbInput);
    setTexts (releaseSlider, timeDisplay, timeInput);
    for (auto* bar : volumeSliders)
        setTexts (*bar, dbDisplay, dbInput);

    // Both trees are watched: a mapping change or an added or removed layer child can change which
    // volume bars apply.
    processor.synth.preset.settingsTree.addListener (this);
    processor.synth.preset.presetTree.addListener (this);

    setWantsKeyboardFocus (true);
    addAndMakeVisible (adsrViewer);

    // Runs the first availability check once construction finishes, without waiting for a tree
    // change.
    triggerAsyncUpdate();
}

PianoDynamicsEditorPanel::~PianoDynamicsEditorPanel()
{
    processor.synth.preset.settingsTree.removeListener (this);
    processor.synth.preset.presetTree.removeListener (this);
}

void PianoDynamicsEditorPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int topH = juce::jmin (h / 2, h);

    g.setColour (LumoraLookAndFeel::lightColour);
    g.fillRect (0, 0, w, topH);
    g.setColour (LumoraLookAndFeel::darkColour);
    g.fillRect (0, h - topH, w, topH);
    // A 1 px dark line down the left edge of both halves.
    g.fillRect (0, 0, 1, h);

    const int n = (int) volumeSliders.size();
    if (n > 1)
    {
        g.setColour (LumoraLookAndFeel::darkColour.withAlpha ((juce::uint8) 0x80));
        // Dashed dividers, 4 px on and 2 px off, sit at the right edge of every column but the
        // last: width 400 with four bars gives x 100, 200 and 300.
        const int colW = w / n;
        int x = 0, remaining = w;

        for (int i = 0; i < n - 1; ++i)
        {
            const int cw = juce::jmin (remaining, colW);
            remaining -= cw;
            x += cw;

            for (int y = 0; y < topH; y += 6)
                g.fillRect (x, y, 1, juce::jmin (4, topH - y));
        }
    }

    g.setColour (LumoraLookAndFeel::lightColour.withAlpha ((juce::uint8) 0x4c));
    const int middle = w / 2;
    // A faint dashed centre line down the lower half, repeating every 14 px: 4 px on, a 4 px gap,
    // then 2 px on.
    for (int y = h - h / 2; y < h; y += 14)
    {
        g.fillRect (middle, y, 1, juce::jmin (4, h - y));
        if (h - y - 8 > 0)
            g.fillRect (middle, y + 8, 1, juce::jmin (2, h - y - 8));
    }
}

void PianoDynamicsEditorPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int topH = juce::jmin (h / 2, h);

    const int n = (int) volumeSliders.size();
    if (n > 0)
    {
        const int colW = w / n;
        int x = 0, remaining = w;

        for (int i = 0; i < n; ++i)
        {
            // Every column is w / n wide, so a remainder of the width stays empty at the right:
            // width 403 with four bars leaves 3 px.
            const int cw = juce::jmin (remaining, colW);
            remaining -= cw;
            const int labelH = juce::jmin (topH, 60);
            const int rest = topH - labelH;
            volumeLabels[(size_t) i]->setBounds (x, 0, cw, labelH);
            // Bars are 30 x 120, centred in their column; with topH 300 the label is 60 high and
            // the bar's top lands at 60 + (240 - 150) / 2 = 105.
            volumeSliders[(size_t) i]->setBounds (x + (cw - 30) / 2, labelH + (juce::jmax (rest, 30) - 150) / 2, 30, 120);
            x += cw;
        }
    }

    const int leftW = juce::jmin (w / 2, w);
    // A fixed 200 x 75 viewer centred in the right half of the lower area.
    adsrViewer.setBounds (leftW + (w - leftW - 200) / 2, (h - topH) + (topH - 75) / 2, 200, 75);

    const int cellW = juce::jmax (leftW - 20, 0) / 2;
    const int controlW = juce::jmax (cellW, 5) - 5;
    const int cellH = topH / 2;
    // Each cell keeps 50 px free, then gives a third of the rest to the label: topH 300 gives
    // cellH 150, inner 100, label 33 and control 67.
    const int inner = juce::jmax (cellH, 50) - 50;
    const int labelH = inner / 3;
    const int controlH = inner - labelH;

    for (size_t i = 0; i < adsrSliders.size(); ++i)
    {
        // Items go two per row, each row a quarter of the height down from the lower half's top;
        // even indices sit at x 10, odd ones a cell further right.
        const int rowY = (int) (std::floor ((float) i * 0.5f) * (float) topH * 0.5f + (float) (h - topH));
        const int x = (i % 2 == 0) ? 10 : cellW + 10;
        adsrLabels[i]->setBounds (x, rowY + 25, controlW, labelH);
        adsrSliders[i]->setBounds (x, rowY + 25 + labelH, controlW, controlH);
    }
}

bool PianoDynamicsEditorPanel::loadedSetHasLayerFor (const juce::String& volumeID) const
{
    // The layer list changes only on this thread (sample-set loads run here).
    const auto& layers = processor.synth.layers;

    // True on the first loaded layer whose name matches any of the names listed for this volume;
    // null entries are skipped.
    for (const auto& name : processor.layerNamesFor (volumeID))
        for (int i = 0; i < layers.size(); ++i)
            if (const auto layer = layers[i]; layer != nullptr && layer->getLayerName() == name)
                return true;

    return false;
}

void PianoDynamicsEditorPanel::handleAsyncUpdate()
{
    // Bounded by both sizes, so a mismatch in lengths never indexes past either one.
    for (size_t i = 0; i < volumeSliders.size() && i < std::size (volumeIDs); ++i)
    {
        const bool available = loadedSetHasLayerFor (volumeIDs[i]);
        // A bar with no matching layer is disabled and faded to 30% along with its label.
        const float alpha = available ? 1.0f : 0.3f;
        volumeSliders[i]->setEnabled (available);
        volumeLabels[i]->setAlpha (alpha);
        volumeSliders[i]->setAlpha (alpha);
    }
}

void PianoDynamicsEditorPanel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Only the loaded-mapping property matters here; repeated triggers collapse into one update.
    if (property == TreeIDs::loadedMapping)
        triggerAsyncUpdate();
}

void PianoDynamicsEditorPanel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (TreeIDs::layer))
        triggerAsyncUpdate();
}

void PianoDynamicsEditorPanel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (TreeIDs::layer))
        triggerAsyncUpdate();
}
