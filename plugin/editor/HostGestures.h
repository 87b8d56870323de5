#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Reports each drag of an ADSRSlider to the host as one change gesture of its parameter (the
// slider's own press handling sends no drag notifications to its attachment). The parameter
// outlives every editor.
inline void reportDragsAsGestures (juce::Slider& slider, juce::RangedAudioParameter* parameter)
{
    if (parameter == nullptr)
        return;

    slider.onDragStart = [parameter] { parameter->beginChangeGesture(); };
    slider.onDragEnd = [parameter] { parameter->endChangeGesture(); };
}
