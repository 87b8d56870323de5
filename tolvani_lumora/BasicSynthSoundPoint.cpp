/*
 * The point accepts every note and channel and gives each voice one BasicSynthSoundPlayer, adding
 * nothing when the list is already full.
 */
#include "BasicSynthSoundPoint.h"

#include "BasicSynthSoundPlayer.h"

BasicSynthSoundPoint::BasicSynthSoundPoint (SoundLayer* layerToUse, juce::ValueTree& pointTree)
    : SoundPoint (layerToUse, pointTree),
      waveform (tree, "waveform", nullptr),
      transpose (tree, "transpose", nullptr)
{
}

BasicSynthSoundPoint::~BasicSynthSoundPoint() = default;

bool BasicSynthSoundPoint::appliesToNote (int)
{
    return true;
}

bool BasicSynthSoundPoint::appliesToChannel (int)
{
    return true;
}

void BasicSynthSoundPoint::makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out)
{
    if (! out.isFull())
        out.add (new BasicSynthSoundPlayer (this, voice));
}
