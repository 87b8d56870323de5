#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SettingRanges.h"

class OrvelloAudioProcessor;

// Draws the global envelope (attack, decay, sustain, release) as a curve with three handles.
// Follows the four host parameters whoever changes them: the listener only schedules a repaint,
// so automation on the audio thread never paints.
class GlobalADSRViewer : public juce::Component,
                         public juce::AudioProcessorValueTreeState::Listener,
                         public juce::AsyncUpdater
{
public:
    explicit GlobalADSRViewer (OrvelloAudioProcessor&);
    ~GlobalADSRViewer() override;

    void paint (juce::Graphics&) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    // The curve's key points for a view of width x height and the four parameter values
    // (seconds, and decibels for the sustain).
    struct Shape
    {
        float bottom, attackX, decayX, sustainY, sustainEndX, releaseX;
    };

    Shape shapeFor (float width, float height, float attack, float decay, float sustainDb, float release) const;

    // The ranges that the curve's proportions use: the parameters' own, once built.
    const juce::NormalisableRange<float>& getAttackRange() const noexcept { return attackRange; }
    const juce::NormalisableRange<float>& getDecayRange() const noexcept { return decayRange; }
    const juce::NormalisableRange<float>& getSustainRange() const noexcept { return sustainRange; }
    const juce::NormalisableRange<float>& getReleaseRange() const noexcept { return releaseRange; }

private:
    OrvelloAudioProcessor& processor;

    juce::NormalisableRange<float> attackRange { 0.0f, 10.0f, 0.001f, 0.30103f };
    juce::NormalisableRange<float> decayRange { 0.0f, 20.0f, 0.001f, 0.43067655f };
    juce::NormalisableRange<float> sustainRange { 0.0f, 1.0f, 0.0f, 0.30103f };
    juce::NormalisableRange<float> releaseRange { 0.0f, 60.0f, 0.001f, 0.14478295f };

    static constexpr const char* envelopeIDs[] = { SettingRanges::attack.parameterID, SettingRanges::decay.parameterID,
                                                   SettingRanges::sustain.parameterID, SettingRanges::release.parameterID };

    float currentValue (const char* parameterID) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalADSRViewer)
};
