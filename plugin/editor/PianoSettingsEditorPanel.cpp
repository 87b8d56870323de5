/*
 * Builds the settings column as six labelled rows stacked top to bottom, with each slider bound to
 * its parameter and given its own text conversion for display and typing. All sliders get the dark
 * style and a fixed bar colour, and the two compression sliders share one row inside a plain
 * container with a smaller value font. Layout divides the height into equal rows and then splits
 * the compression row in half.
 */
#include "PianoSettingsEditorPanel.h"

#include "LumoraLookAndFeel.h"
#include "PluginProcessor.h"
#include "StylingProperties.h"
#include "ValueTexts.h"

PianoSettingsEditorPanel::PianoSettingsEditorPanel (OrvelloAudioProcessor& processor)
    : defaultSettingsButton (processor.synth)
{
    namespace R = SettingRanges;
    // SliderBindings attaches each slider to its parameter in the processor's parameter tree.
    bindings.bind (processor.parameters, { { R::detuneCents, detuneSlider },
                                           { R::pitchBendRange, pitchBendSlider },
                                           { R::velSens, velocitySlider },
                                           { R::midiChannel, midiChannelSlider },
                                           { R::forwardCompressAmount, forwardCompressSlider },
                                           { R::reverseCompressAmount, reverseCompressSlider } });

    compressRow.setComponentID ("compressrow");
    compressRow.addAndMakeVisible (forwardCompressSlider);
    compressRow.addAndMakeVisible (reverseCompressSlider);

    for (auto* slider : { &detuneSlider, &velocitySlider, &pitchBendSlider,
                          &forwardCompressSlider, &reverseCompressSlider, &midiChannelSlider })
    {
        slider->getProperties().set (StylingProperties::isDark, true);
        slider->getProperties().set (StylingProperties::sliderColour, "ffda8261");
        slider->getValueLabel().getProperties().set (StylingProperties::textDark, true);
        // The two compression sliders share a row, so their value text is drawn at 14 instead of
        // 20.
        const bool compact = slider == &forwardCompressSlider || slider == &reverseCompressSlider;
        slider->getValueLabel().getProperties().set (StylingProperties::fontHeight, compact ? 14 : 20);
    }

    // Detune draws as a bar from the centre out, sized by value over maximum.
    detuneSlider.getProperties().set (StylingProperties::centred, true);

    for (auto* label : rowLabels)
    {
        label->getProperties().set (StylingProperties::textDark, true);
        label->getProperties().set (StylingProperties::fontHeight, 12);
    }

    // One index walks both lists, pairing each control with its heading.
    for (size_t i = 0; i < rowControls.size(); ++i)
    {
        addAndMakeVisible (rowControls[i]);
        addAndMakeVisible (rowLabels[i]);
    }

    // A larger drag distance for the full range makes detune finer to set with the mouse.
    detuneSlider.setMouseDragSensitivity (2400);

    // Installs a display and an input conversion on the slider; the input's result is cast to
    // double for it.
    const auto setTexts = [] (juce::Slider& slider, auto display, auto input)
    {
        slider.textFromValueFunction = [display] (double value) { return display (value); };
        slider.valueFromTextFunction = [input] (const juce::String& text) { return (double) input (text); };
    };

    // Adapts a display function taking float to the slider's double signature.
    const auto asFloat = [] (auto function) { return [function] (double value) { return function ((float) value); }; };

    setTexts (detuneSlider, asFloat (centDisplay), centInput);
    setTexts (pitchBendSlider, asFloat (semitoneDisplay), semitoneInput);
    setTexts (forwardCompressSlider, forwardCompressText, percentInput);
    setTexts (reverseCompressSlider, reverseCompressText, percentInput);
    setTexts (velocitySlider, asFloat (percentDisplay), percentInput);
    setTexts (midiChannelSlider, asFloat (midiChannelDisplay), midiChannelInput);
}

PianoSettingsEditorPanel::~PianoSettingsEditorPanel() = default;

juce::String PianoSettingsEditorPanel::forwardCompressText (double value)
{
    // The prefix tells the forward and reverse values apart in their shared row.
    return "f: " + percentDisplay ((float) value);
}

juce::String PianoSettingsEditorPanel::reverseCompressText (double value)
{
    return "r: " + percentDisplay ((float) value);
}

void PianoSettingsEditorPanel::paint (juce::Graphics& g)
{
    // A 1-pixel dark line down the left edge separates this column from the panel to its left.
    g.fillAll (LumoraLookAndFeel::lightColour);
    g.setColour (LumoraLookAndFeel::darkColour);
    g.fillRect (0, 0, 1, getHeight());
}

void PianoSettingsEditorPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int n = (int) rowControls.size();

    if (n > 0)
    {
        const int innerW = juce::jmax (w - 20, 0);
        int remaining = juce::jmax (h - 20, 0);
        // Rows are h / n tall, but the total handed out is capped at h - 20: with h = 600 and six
        // rows, each row is 100 tall starting from y = 10, and the last one gets only the
        // remaining 80.
        const int rowH = h / n;
        int y = 10;

        for (size_t i = 0; i < rowControls.size(); ++i)
        {
            const int r = juce::jmin (remaining, rowH);
            remaining -= r;
            // Each label takes up to 20 pixels at the top of its row, and its control a fixed 30
            // pixels below that.
            const int l = juce::jmin (r, 20);
            rowLabels[i]->setBounds (10, y, innerW, l);
            rowControls[i]->setBounds (10, y + l, innerW, 30);
            y += r;
        }
    }

    // compressRow was sized by the loop above, so its halves are split only afterwards: a width of
    // 130 gives 65 and 65, and 131 gives 65 and 66.
    const int cw = compressRow.getWidth(), ch = compressRow.getHeight();
    const int half = juce::jmin (cw / 2, cw);
    forwardCompressSlider.setBounds (0, 0, half, ch);
    reverseCompressSlider.setBounds (half, 0, cw - half, ch);
}
