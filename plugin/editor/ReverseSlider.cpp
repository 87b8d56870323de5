/*
 * Binds the mode switch and both length sliders to their parameters, then shows only the slider
 * that the current mode calls for. A mode change repeats that choice and the layout before calling
 * onChange; a length change only calls onChange. Both sliders share one area under the switch.
 * paint draws the dashed frame around that area whether or not a slider is shown.
 */
#include "ReverseSlider.h"

#include "LumoraLookAndFeel.h"
#include "PluginProcessor.h"
#include "SettingRanges.h"
#include "ValueTexts.h"

ReverseSlider::ReverseSlider (OrvelloAudioProcessor& p)
    : processor (p)
{
    namespace R = SettingRanges;
    bindings.bind (processor.parameters, { { R::reverseSampleLength, timeSlider },
                                           { R::reverseSampleLengthBpm, syncedSlider },
                                           { R::reverseSamplers, modeSwitch } });

    for (auto* slider : { &syncedSlider, &timeSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearBarVertical);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider->setPopupDisplayEnabled (true, true, this, -1);
    }

    timeSlider.textFromValueFunction = [] (double value) { return timeDisplay ((float) value); };
    timeSlider.valueFromTextFunction = [] (const juce::String& text) { return (double) timeInput (text); };

    addAndMakeVisible (modeSwitch);
    addAndMakeVisible (timeSlider);
    addAndMakeVisible (syncedSlider);

    updateShownSlider();

    modeSwitch.onValueChange = [this]
    {
        updateShownSlider();
        resized();
        if (onChange)
            onChange();
    };

    const auto lengthChanged = [this]
    {
        if (onChange)
            onChange();
    };
    timeSlider.onValueChange = lengthChanged;
    syncedSlider.onValueChange = lengthChanged;
}

ReverseSlider::~ReverseSlider() = default;

void ReverseSlider::showSlider (PianoSlider& slider, bool shown)
{
    slider.setEnabled (shown);
    // Besides hiding the slider, its alpha goes to 0 and its popup is turned off, so a hidden
    // slider neither draws nor pops up.
    slider.setAlpha (shown ? 1.0f : 0.0f);
    slider.setPopupDisplayEnabled (shown, shown, this, -1);
    slider.setVisible (shown);
}

void ReverseSlider::updateShownSlider()
{
    auto* mode = processor.parameters.getParameter (SettingRanges::reverseSamplers.parameterID);
    // Converts the normalised value back to the mode number: 0 shows neither slider, 1 shows the
    // time slider, and 2 or more shows the synced slider.
    const float m = mode->convertFrom0to1 (mode->getValue());

    showSlider (timeSlider, m == 1.0f);
    showSlider (syncedSlider, m >= 2.0f);
}

void ReverseSlider::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The switch is at most 50 px tall, and the sliders take what remains below a 10 px gap. For
    // example, a 200 px column puts them at y = 60 with a height of 140 px.
    const int t = juce::jmin (h, 50);

    modeSwitch.setBounds (0, 2, w, t);
    const juce::Rectangle<int> sliderArea (0, t + 10, w, juce::jmax (h - t - 10, 0));
    timeSlider.setBounds (sliderArea);
    syncedSlider.setBounds (sliderArea);

    if (auto* parent = getParentComponent())
        parent->resized();
}

void ReverseSlider::paint (juce::Graphics& g)
{
    g.setColour (LumoraLookAndFeel::lightColour.withAlpha ((juce::uint8) 0xb2));

    const auto area = timeSlider.getBounds();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Dashes 2 px long every 4 px; the last one is cut at the frame's end.
    const auto dashes = [] (int start, int end, const std::function<void (int, int)>& fillDash)
    {
        // A span from 0 to 9 gives dashes at 0, 4 and 8, and the last one is only 1 px long.
        for (int pos = start; pos < end; pos += 4)
            fillDash (pos, juce::jmin (2, end - pos));
    };

    if (h - 2 > 0)
    {
        const int bottomEnd = y + h - 1;   // rows y + 1 .. y + h - 2
        // The two vertical sides sit one pixel inside the area: at its second column and its
        // last-but-one column.
        for (const int column : { x + 1, x + juce::jmax (w - 2, 0) })
            dashes (y + 1, bottomEnd, [&g, column] (int row, int length) { g.fillRect (column, row, 1, length); });
    }

    if (w - 2 > 0)
    {
        const int rightEnd = x + w - 1;    // columns x + 1 .. x + w - 2
        for (const int row : { y + juce::jmax (h - 2, 0), y + 1 })
            dashes (x + 1, rightEnd, [&g, row] (int column, int length) { g.fillRect (column, row, length, 1); });
    }
}
