#pragma once

#include "SoundPoint.h"

/** A sound point that sounds a generated tone: a sine or white noise. */
class BasicSynthSoundPoint : public SoundPoint
{
public:
    enum class Waveform : int
    {
        sine = 0,
        noise = 1
    };

    BasicSynthSoundPoint (SoundLayer* layer, juce::ValueTree& tree);
    ~BasicSynthSoundPoint() override;

    bool appliesToNote (int note) override;
    bool appliesToChannel (int channel) override;
    void makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out) override;

    ConstrainedCachedValue<Waveform> waveform;
    ConstrainedCachedValue<int> transpose;

private:
    JUCE_DECLARE_NON_COPYABLE (BasicSynthSoundPoint)
};
