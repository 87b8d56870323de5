#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tolvani::analysis
{
/** Frequency of channel 0 from its rising zero crossings over the given range (to the end when
    numSamples is negative); 0 when there are fewer than three crossings. */
inline double zeroCrossingFrequency (const juce::AudioBuffer<float>& audio, double sampleRate, int start = 0,
                                     int numSamples = -1)
{
    const int end = numSamples < 0 ? audio.getNumSamples() : juce::jmin (audio.getNumSamples(), start + numSamples);
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = juce::jmax (1, start + 1); i < end; ++i)
    {
        const float a = audio.getSample (0, i - 1), b = audio.getSample (0, i);
        if (a < 0.0f && b >= 0.0f)
        {
            const double at = (i - 1) + a / (a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }

    return crossings < 3 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}
} // namespace tolvani::analysis
