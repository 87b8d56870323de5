#pragma once

#include "common/StubProcessor.h"

// A rig for sampler playback tests: an engine with one layer, sampler points built from trees
// with in-memory data marked loaded, and a voice that starts and renders them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "Lumorator.h"
#include "SamplerSoundPlayer.h"
#include "SamplerSoundPoint.h"
#include "SoundPointFactory.h"
#include "VoicePoint.h"
#include "samplesets/AudioContent.h"

namespace samplertest
{
using Trigger = SoundLayer::LayerTrigger;
using Audio = juce::AudioBuffer<float>;

/** The properties of a sampler point tree; every field is written. */
struct PointProps
{
    int sourceSampleRate = 48000;
    int rootMidiNote = 60;
    int startSample = 0;
    int endSample = -1;                 // -1: the length of the data
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    float loopCrossfadeSeconds = 0.0f;
    int loopMode = 0;
    bool shouldRepitch = true;
    bool shouldUseVelocity = true;
    int detuneCents = 0;
    float gain = 1.0f;
    // The envelope of the point's own (the engine's "useGlobalADSR" stays false).
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
};

/** RMS level of channel 0, the way the loader takes it. */
inline float rmsOf (const Audio& audio)
{
    if (audio.getNumChannels() == 0 || audio.getNumSamples() == 0)
        return 0.0f;

    double sum = 0.0;
    const float* d = audio.getReadPointer (0);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        sum += (double) (d[i] * d[i]);

    return (float) std::sqrt (sum / audio.getNumSamples());
}

inline juce::ValueTree samplerTree (const PointProps& p, int numFrames)
{
    juce::ValueTree t ("sound");
    t.setProperty ("type", "sampler", nullptr);
    t.setProperty ("sourceSampleRate", p.sourceSampleRate, nullptr);
    t.setProperty ("rootMidiNote", p.rootMidiNote, nullptr);
    t.setProperty ("startSample", p.startSample, nullptr);
    t.setProperty ("endSample", p.endSample < 0 ? numFrames : p.endSample, nullptr);
    t.setProperty ("loopCrossfadeSeconds", p.loopCrossfadeSeconds, nullptr);
    t.setProperty ("loopStart", p.loopStart, nullptr);
    t.setProperty ("loopEnd", p.loopEnd, nullptr);
    t.setProperty ("loopMode", p.loopMode, nullptr);
    t.setProperty ("shouldRepitch", p.shouldRepitch, nullptr);
    t.setProperty ("shouldUseVelocity", p.shouldUseVelocity, nullptr);
    t.setProperty ("detuneCents", p.detuneCents, nullptr);
    t.setProperty ("gain", p.gain, nullptr);
    t.setProperty ("attack", p.attack, nullptr);
    t.setProperty ("decay", p.decay, nullptr);
    t.setProperty ("sustain", p.sustain, nullptr);
    t.setProperty ("release", p.release, nullptr);
    juce::ValueTree display ("point");
    display.setProperty ("noteVel", juce::String (p.rootMidiNote) + "|100", nullptr);
    t.appendChild (display, nullptr);
    return t;
}

/** Gives the point its data the way the loader does: data, frame count and RMS level, then the
    loaded flag. */
inline void giveData (SamplerSoundPoint& point, const Audio& audio, float rmsLevel)
{
    point.handOverData (std::make_shared<Audio> (audio), rmsLevel);
}

/** A play head that reports a tempo set by the test. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

    double bpm = 120.0;
};

/** The smallest processor an engine can hold, with the tempo play head. */
class RigProcessor : public StubProcessor
{
public:
    RigProcessor() : StubProcessor ("sampler rig") { setPlayHead (&playHead); }

    TempoPlayHead playHead;
};

/** An engine with one layer ("notes") and one ordinary voice at the output rate. */
struct SamplerRig
{
    explicit SamplerRig (double outputRate = 48000.0, Trigger trigger = Trigger::noteOn)
    {
        engine.setCurrentPlaybackSampleRate (outputRate);
        layer = engine.createLayer ("notes");
        layer->setLayerTrigger (trigger);
        voice.setCurrentPlaybackSampleRate (outputRate);
    }

    juce::ValueTree& settings() { return engine.preset.settingsTree; }
    void set (const juce::Identifier& name, const juce::var& value) { settings().setProperty (name, value, nullptr); }

    /** A sampler point in the layer, its tree under the layer's "sounds"; loaded with the data
        (RMS level 0.01 unless given, so that the normalisation is exactly 1) unless `load` is false. */
    juce::ReferenceCountedObjectPtr<SamplerSoundPoint> addPoint (const PointProps& props, const Audio& audio,
                                                                 float rmsLevel = 0.01f, bool load = true)
    {
        auto tree = samplerTree (props, audio.getNumSamples());
        layer->tree.getChildWithName ("sounds").appendChild (tree, nullptr);
        auto made = SoundPointFactory::MakeSoundPoint (layer.get(), tree);
        layer->appendSound (made);
        auto* point = dynamic_cast<SamplerSoundPoint*> (made.get());

        if (load)
            giveData (*point, audio, rmsLevel);

        return point;
    }

    /** Starts the point on the voice as a note would, and returns its (newest) player. */
    SamplerSoundPlayer* start (SoundPoint* point, int note = 60, float velocity = 1.0f, int wheel = 8192)
    {
        voice.startNote (note, velocity, point, wheel);
        return dynamic_cast<SamplerSoundPlayer*> (voice.getPlayers()[voice.getPlayers().size() - 1]);
    }

    /** Renders numSamples in blocks into a cleared buffer of the given channel count. */
    Audio render (int numSamples, int numChannels = 2, int blockSize = 512)
    {
        Audio out (numChannels, numSamples);
        out.clear();

        for (int pos = 0; pos < numSamples; pos += blockSize)
            voice.renderNextBlock (out, pos, juce::jmin (blockSize, numSamples - pos));

        return out;
    }

    RigProcessor processor;
    Lumorator engine { processor };
    SoundLayer::Ptr layer;
    VoicePoint voice { false, engine.getClock() };
};

/** The index of the last sample whose magnitude (channel 0) exceeds the threshold, or -1. */
inline int lastAbove (const Audio& a, float threshold = 0.0f)
{
    for (int i = a.getNumSamples(); --i >= 0;)
        if (std::abs (a.getSample (0, i)) > threshold)
            return i;
    return -1;
}

/** The largest step between neighbouring samples of channel 0 within [from, to). */
inline float largestStep (const Audio& a, int from, int to)
{
    float largest = 0.0f;
    for (int i = juce::jmax (1, from); i < juce::jmin (to, a.getNumSamples()); ++i)
        largest = juce::jmax (largest, std::abs (a.getSample (0, i) - a.getSample (0, i - 1)));
    return largest;
}

/** The fade-in level of the k-th output sample (k from 0) of a player. */
inline float fadeInLevel (int k)
{
    float f = 0.0f;
    for (int i = 0; i <= k; ++i)
        f = f < 0.999f ? 1.0f - 0.99f * (1.0f - f) : 1.0f;
    return f;
}

/** Samples after which the fade-in has reached exactly 1. */
constexpr int fadeInSamples = 689;
} // namespace samplertest
