#include "PianoSoundEditorPanel.h"

#include "LumoraLookAndFeel.h"

PianoSoundEditorPanel::PianoSoundEditorPanel (OrvelloAudioProcessor&) {}

PianoSoundEditorPanel::~PianoSoundEditorPanel() = default;

void PianoSoundEditorPanel::paint (juce::Graphics& g)
{
    // Five columns, light and dark in turn.
    const auto columnWidth = static_cast<float> (getWidth()) / 5.0f;
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (i % 2 == 0 ? LumoraLookAndFeel::lightColour : LumoraLookAndFeel::darkColour);
        g.fillRect (juce::Rectangle<float> (static_cast<float> (i) * columnWidth, 0.0f, columnWidth,
                                            static_cast<float> (getHeight())));
    }
}

void PianoSoundEditorPanel::resized() {}
