#include "SamplerSoundPoint.h"

#include "Lumorator.h"
#include "SamplerSoundPlayer.h"
#include "SamplerSoundPointLoader.h"
#include "TreeIDs.h"

#include <cmath>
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

bool SamplerSoundPoint::playsAtFiniteRatios (double outputRate) const
{
    const int sourceRate = sourceSampleRate.get();

    if (! (outputRate > 0.0) || sourceRate <= 0)
        return false;

    // The highest pitch above the root: note 127, a full bend and the engine's detune at their
    // widest (12 semitones each), and the point's own detune.
    const double semitones = 127.0 + 12.0 + 12.0 + 0.01 * (double) detuneCents.get() - (double) juce::jmax (0, rootMidiNote.get());
    const double ratio = std::pow (2.0, semitones / 12.0) * (double) sourceRate / outputRate;

    // Positions move by the ratio in single precision, over a reversed run-up of up to an hour.
    return std::isfinite ((float) (ratio * outputRate * 3600.0));
}

void SamplerSoundPoint::makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out)
{
    if (! out.isFull() && playsAtFiniteRatios (voice.getSampleRate()))
        out.add (new SamplerSoundPlayer (this, voice, playerOptions));
}

void SamplerSoundPoint::setEndSample (int newEndSample)
{
    endSample = newEndSample;
}

void SamplerSoundPoint::setLoopMode (LoopMode newLoopMode)
{
    loopMode = newLoopMode;
}

//==============================================================================
void SamplerSoundPoint::loadSampleData (LoadReadiness::Generation generation)
{
    auto* engine = getLayer() != nullptr ? getLayer()->getSynth() : nullptr;

    if (engine == nullptr)
        return;

    const auto& monolithFile = engine->getMonolithFile();

    if (usingMonolith.get() && monolithFile.getFullPathName().isNotEmpty() && monolithFile.existsAsFile())
    {
        if (const auto* monolith = engine->getMonolith())
            loadFromMonolith (*monolith);
    }
    else
    {
        loadFromOwnFile (generation);
    }
}

void SamplerSoundPoint::loadFromMonolith (const juce::AudioBuffer<float>& monolith)
{
    const int start = monolithStartSample.get();
    const int length = monolith.getNumSamples();

    // A slice that lies outside the monolith leaves the point unloaded; one that runs past its
    // end is cut there.
    if (start < 0 || start >= length || monolithEndSample.get() <= start)
        return;

    const int n = juce::jmin (monolithEndSample.get(), length) - start;
    auto slice = SamplerSoundPointLoader::allocateBuffer (monolith.getNumChannels(), n);

    if (slice == nullptr)
        return;

    for (int ch = 0; ch < monolith.getNumChannels(); ++ch)
        slice->copyFrom (ch, 0, monolith, ch, start, n);

    const float rms = SamplerSoundPointLoader::getRmsLevel (*slice);
    keepData (std::move (slice), rms);

    triggerAsyncUpdate();
    loaded.store (true, std::memory_order_release);
}

void SamplerSoundPoint::loadFromOwnFile (LoadReadiness::Generation generation)
{
    const auto filePath = path.get();

    if (! juce::File::isAbsolutePath (filePath))
        return;

    const auto reader = SamplerSoundPointLoader::openAudioFile (formatManager, juce::File (filePath));

    if (reader == nullptr)
        return;

    const double rate = reader->sampleRate;
    const int fileLength = SamplerSoundPointLoader::getUsableLength (*reader);

    if (! (rate >= 1.0 && rate <= (double) std::numeric_limits<int>::max()) || fileLength <= 0)
        return;

    const int rateAsInt = (int) rate;

    // At most "maxSampleLengthSeconds" of the file, never more than it holds; taken in floating
    // point, so a huge or negative length cannot wrap around.
    const double wanted = (double) rateAsInt * maxSampleLengthSeconds.get();
    const int n = wanted > 0.0 ? (int) juce::jmin (wanted, (double) fileLength) : 0;

    auto& readiness = getLayer()->getSynth()->getLoadReadiness();
    bool completed = false;
    auto buffer = SamplerSoundPointLoader::readFrames (*reader, juce::jmin ((int) reader->numChannels, 2), n, completed,
                                                       [&readiness] (int) { readiness.noteProgress(); });

    if (buffer == nullptr || ! completed)
        return;

    const float rms = SamplerSoundPointLoader::getRmsLevel (*buffer);
    keepData (std::move (buffer), rms);
    ownFileSampleRate = rateAsInt;

    // The tree learns the file's values on the message thread, which then hands the point over;
    // the load stays unready until then.
    ownFileGeneration = generation;
    readiness.openHandOver (generation);
    ownFileValuesPending.store (true, std::memory_order_release);
    triggerAsyncUpdate();
}

void SamplerSoundPoint::publishOwnFileValues()
{
    sourceSampleRate = ownFileSampleRate;
    startSample = startSample.get();
    setEndSample (tree.hasProperty (endSample.getPropertyID()) ? endSample.get() : numSamples);
    loaded.store (true, std::memory_order_release);
}

void SamplerSoundPoint::handleAsyncUpdate()
{
    if (ownFileValuesPending.exchange (false, std::memory_order_acquire))
    {
        publishOwnFileValues();

        // Tree listeners have run by now: the point is loaded and its values are published.
        if (auto* engine = getLayer() != nullptr ? getLayer()->getSynth() : nullptr)
            engine->getLoadReadiness().closeHandOver (ownFileGeneration);
    }

    tree.sendPropertyChangeMessage (TreeIDs::noteVel);
}
