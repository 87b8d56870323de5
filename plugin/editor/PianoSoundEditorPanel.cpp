/*
 * Builds the sound panel as five columns alternating light and dark, each with a large label
 * across the top and a tall control near the bottom. Tone, start and volume are bound to
 * parameters and draw as vertical bars with a popup value, and the start column holds the
 * sample-offset slider above the loop button. Any value change runs the layout again.
 */
#include "PianoSoundEditorPanel.h"

#include "LumoraLookAndFeel.h"
#include "PluginProcessor.h"
#include "SettingRanges.h"
#include "StylingProperties.h"
#include "ValueTexts.h"

PianoSoundEditorPanel::PianoSoundEditorPanel (OrvelloAudioProcessor& p)
    : processor (p),
      sampleSetList (p),
      reverseSlider (p)
{
    // controls are what each column lays out, sliders are what get the bar styling, and labels are
    // the column headings; they differ only in column 1, where the layout places startColumn but
    // the styling reaches startSlider inside it. The loops index these lists up to numColumns, so
    // each needs one entry per column.
    controls = { &sampleSetList, &startColumn, &toneSlider, &reverseSlider, &volumeSlider };
    sliders = { &sampleSetList, &startSlider, &toneSlider, &reverseSlider, &volumeSlider };
    labels = { &sampleSetLabel, &startLabel, &toneLabel, &reverseLabel, &volumeLabel };

    namespace R = SettingRanges;
    // The loop button is bound to its parameter the same way as the sliders.
    bindings.bind (processor.parameters, { { R::toneShift, toneSlider },
                                           { R::sampleOffset, startSlider },
                                           { R::outputVol, volumeSlider },
                                           { R::loop, loopButton } });
    startColumn.setComponentID ("startcolumn");

    for (size_t i = 0; i < (size_t) numColumns; ++i)
    {
        auto* label = labels[i];
        label->setJustificationType (juce::Justification::centred);
        label->getProperties().set (StylingProperties::fontHeight, 24);
        addAndMakeVisible (label);

        // Light columns (0, 2, 4) carry dark text and dark-on-light controls.
        const bool onLight = i % 2 == 0;
        label->getProperties().set (StylingProperties::textDark, onLight);
        controls[i]->getProperties().set (StylingProperties::isDark, onLight);
        addAndMakeVisible (controls[i]);
    }

    // Every change of a bar slider or of the reverse control runs resized() again.
    const auto relayoutOnSliderChange = [this] { resized(); };
    const auto relayoutOnReverseChange = [this] { resized(); };

    for (auto* component : sliders)
    {
        // The first cast that matches decides: a PianoSlider gets the vertical bar style, a popup
        // value shown on drag and hover that hides after 2000 ms, and the relayout callback;
        // otherwise a ReverseSlider gets the callback through onChange.
        if (auto* slider = dynamic_cast<PianoSlider*> (component))
        {
            slider->setSliderStyle (juce::Slider::LinearBarVertical);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            slider->setPopupDisplayEnabled (true, true, this, 2000);
            slider->onValueChange = relayoutOnSliderChange;
        }
        else if (auto* reverse = dynamic_cast<ReverseSlider*> (component))
        {
            reverse->onChange = relayoutOnReverseChange;
        }
    }

    toneSlider.getProperties().set (StylingProperties::centred, true);

    // Volume shows and reads decibels and start shows and reads a time; the typed text goes
    // through the input function and is cast to double.
    volumeSlider.textFromValueFunction = [] (double value) { return dbDisplay ((float) value); };
    volumeSlider.valueFromTextFunction = [] (const juce::String& text) { return (double) dbInput (text); };
    startSlider.textFromValueFunction = [] (double value) { return timeDisplay ((float) value); };
    startSlider.valueFromTextFunction = [] (const juce::String& text) { return (double) timeInput (text); };

    // These two live inside startColumn, so their bounds in resized() are relative to it.
    startColumn.addAndMakeVisible (startSlider);
    startColumn.addAndMakeVisible (loopButton);
}

PianoSoundEditorPanel::~PianoSoundEditorPanel() = default;

void PianoSoundEditorPanel::paint (juce::Graphics& g)
{
    // Float column widths fill the whole width with no gap: 600 pixels give five columns of 120.
    const float columnWidth = (float) getWidth() / (float) numColumns;
    const float height = (float) getHeight();

    for (int i = 0; i < numColumns; ++i)
    {
        g.setColour (i % 2 == 0 ? LumoraLookAndFeel::lightColour : LumoraLookAndFeel::darkColour);
        g.fillRect ((float) i * columnWidth, 0.0f, columnWidth, height);
    }
}

void PianoSoundEditorPanel::resized()
{
    const int panelWidth = getWidth();
    const int panelHeight = getHeight();
    // Integer columns, where each takes at most what is left: with width 603 all five are 120 wide
    // and the last 3 pixels on the right stay unused.
    const int columnWidth = panelWidth / numColumns;
    int x = 0;
    int remaining = panelWidth;

    for (size_t i = 0; i < (size_t) numColumns; ++i)
    {
        const int w = juce::jmin (columnWidth, remaining);
        const int labelHeight = juce::jmin (panelHeight, 100);
        labels[i]->setBounds (x, 0, w, labelHeight);

        // Controls end 20 pixels above the bottom: with height 400 the label is 100 tall and a
        // control spans y = 120 to 380. rest never drops below 20, so bottom never lies above the
        // label's lower edge.
        const int rest = juce::jmax (panelHeight - labelHeight, 20);
        const int bottom = labelHeight + rest - 20;

        // The list is 90 wide and shifted 20 left, keeping it centred where a 50-wide slider would
        // be: with w = 120 a slider starts at x + 35 and the list at x + 15, and both centre on x
        // + 60.
        if (controls[i] == &sampleSetList)
            controls[i]->setBounds (x + (w - 50) / 2 - 20, bottom - 260, 90, 260);
        else
            controls[i]->setBounds (x + (w - 50) / 2, bottom - 260, 50, 260);

        x += w;
        remaining -= w;
    }

    // startColumn was sized in the loop, so its children are laid out only afterwards: a 260-tall
    // column gives the loop button the bottom 50 and the slider the top 200, leaving a 10-pixel
    // gap between them.
    const int columnInnerWidth = startColumn.getWidth();
    const int columnHeight = startColumn.getHeight();
    const int loopHeight = juce::jmin (columnHeight, 50);
    loopButton.setBounds (0, columnHeight - loopHeight, columnInnerWidth, loopHeight);
    startSlider.setBounds (0, 0, columnInnerWidth, juce::jmax (columnHeight - loopHeight, 10) - 10);
}
