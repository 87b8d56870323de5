#include "SamplerSoundPoint.h"

#include "SamplerSoundPlayer.h"

#include <limits>

namespace
{
// max (lo, min (hi, v)): when the bounds cross, the lower bound wins.
float limitLowWins (float lo, float hi, float v) noexcept
{
    return juce::jmax (lo, juce::jmin (hi, v));
}
} // namespace

SamplerSoundPoint::SamplerSoundPoint (SoundLayer* layerToUse, juce::ValueTree& pointTree)
    : SoundPoint (layerToUse, pointTree),
      path (tree, "path", nullptr),
      sourceSampleRate (tree, "sourceSampleRate", nullptr),
      usingMonolith (tree, "usingMonolith", nullptr),
      rootMidiNote (tree, "rootMidiNote", nullptr),
      rootMidiVelocity (tree, "rootMidiVelocity", nullptr),
      maxSampleLengthSeconds (tree, "maxSampleLengthSeconds", nullptr),
      monolithStartSample (tree, "monolithStartSample", nullptr),
      monolithEndSample (tree, "monolithEndSample", nullptr),
      startSample (tree, "startSample", nullptr),
      endSample (tree, "endSample", nullptr),
      loopCrossfadeSeconds (tree, "loopCrossfadeSeconds", nullptr, 0.0f),
      loopStart (tree, "loopStart", nullptr, 0.0f),
      loopEnd (tree, "loopEnd", nullptr, 0.0f),
      loopMode (tree, "loopMode", nullptr)
{
    formatManager.registerBasicFormats();

    // Defaults for a loop value that is later removed from the tree.
    const float crossfade = loopCrossfadeSeconds.get();
    const bool rateKnown = sourceSampleRate.get() > 0;
    loopStart.setDefault (startSeconds() + crossfade);
    loopEnd.setDefault (rateKnown ? endSeconds() - crossfade : 0.0f);

    loopStart.setConstrainer ([this] (float v) { return limitLoopStart (v); });
    loopEnd.setConstrainer ([this] (float v) { return limitLoopEnd (v); });
    loopCrossfadeSeconds.setConstrainer ([this] (float v) { return limitLoopCrossfade (v); });
}

SamplerSoundPoint::~SamplerSoundPoint()
{
    cancelPendingUpdate();
}

// Seconds of the first playable frame and of the end of the playable frames. Without a known
// sample rate (an own file whose rate the loader supplies later) the range is open-ended.
float SamplerSoundPoint::startSeconds() const
{
    const int sr = sourceSampleRate.get();
    return sr > 0 ? static_cast<float> (startSample.get()) / static_cast<float> (sr) : 0.0f;
}

float SamplerSoundPoint::endSeconds() const
{
    const int sr = sourceSampleRate.get();
    return sr > 0 ? static_cast<float> (endSample.get()) / static_cast<float> (sr)
                  : std::numeric_limits<float>::max();
}

float SamplerSoundPoint::limitLoopStart (float v) const
{
    return limitLowWins (startSeconds() + loopCrossfadeSeconds.get(), loopEnd.get(), v);
}

float SamplerSoundPoint::limitLoopEnd (float v) const
{
    return limitLowWins (loopStart.get(), endSeconds() - loopCrossfadeSeconds.get(), v);
}

float SamplerSoundPoint::limitLoopCrossfade (float v) const
{
    const float inner = limitLowWins (0.0f, loopStart.get() - startSeconds(), v);
    return limitLowWins (0.0f, endSeconds() - loopEnd.get(), inner);
}

bool SamplerSoundPoint::appliesToNote (int)
{
    return loaded.load (std::memory_order_acquire);
}

void SamplerSoundPoint::makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out)
{
    if (! out.isFull())
        out.add (new SamplerSoundPlayer (this, voice));
}

void SamplerSoundPoint::setEndSample (int newEndSample)
{
    endSample = newEndSample;
}

void SamplerSoundPoint::setLoopMode (LoopMode newLoopMode)
{
    loopMode = newLoopMode;
}

void SamplerSoundPoint::loadSampleData()
{
    // Reading the slice or own file is the sample loader's part of this class.
}

void SamplerSoundPoint::handleAsyncUpdate()
{
    tree.sendPropertyChangeMessage ("noteVel");
}
