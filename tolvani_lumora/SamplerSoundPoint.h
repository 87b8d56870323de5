#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include "EngineTypes.h"
#include "LoadReadiness.h"
#include "SoundPoint.h"

/** How a sampler point's players render: in runs of samples (else one by one), and skipping the
    compressor's reads over known zero frames. Both ways give the same output; the slow ways are
    there to check the fast ones against. */
struct SamplerRenderOptions
{
    bool spans = true;
    bool skipZeroRuns = true;
};

/** A sound point that plays one recording: a slice of the set's monolith or a file of its own.
    It declines every note until the loader has given it its data. */
class SamplerSoundPoint : public SoundPoint,
                          public juce::AsyncUpdater
{
public:
    SamplerSoundPoint (SoundLayer* layer, juce::ValueTree& tree);
    ~SamplerSoundPoint() override;

    /** True once the point's data is loaded, whatever the note. */
    bool appliesToNote (int note) override;

    /** Adds no player when playsAtFiniteRatios is false for the voice's rate. */
    void makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out) override;

    /** True when every pitch ratio the point can be played at (any note, bend and detune) and the
        read positions that follow from it are finite at the output rate: the source rate must be
        known and the point's detune within reach. A point that fails never sounds. */
    bool playsAtFiniteRatios (double outputRate) const;

    void setEndSample (int newEndSample);
    void setLoopMode (LoopMode newLoopMode);

    /** Reads the point's data (loader thread) for the load of the given generation: its slice
        of the engine's monolith, or its own file. A slice is handed over (`loaded`) at once. An
        own file's rate and length reach the tree on the message thread (handleAsyncUpdate),
        which then hands the point over, so the loader thread never writes a tree; until then the
        point keeps its load's generation unready. Whatever cannot be read leaves the point
        unloaded. */
    void loadSampleData (LoadReadiness::Generation generation);

    /** Writes the values of an own file that has just been read and hands the point over, and
        only then counts its hand-over done; then announces a "noteVel" change on the point's
        tree. Message thread. */
    void handleAsyncUpdate() override;

    /** True for the first call only: the loader reads each point once. Any thread. */
    bool takeLoadRequest() noexcept { return ! loadRequested.exchange (true); }

    /** True once the data is handed over; data, frame count and level may be read from then on. */
    bool isLoaded() const noexcept { return loaded.load (std::memory_order_acquire); }

    /** Hands over the data read for the point, with the RMS level of its channel 0, and marks the
        point loaded. */
    void handOverData (std::shared_ptr<juce::AudioBuffer<float>> buffer, float rms)
    {
        keepData (std::move (buffer), rms);
        loaded.store (true, std::memory_order_release);
    }

    const std::shared_ptr<juce::AudioBuffer<float>>& getData() const noexcept { return data; }
    int getNumSamples() const noexcept { return numSamples; }
    float getRmsLevel() const noexcept { return rmsLevel; }

    // The point's values that players read.
    int getSourceSampleRate() const noexcept { return sourceSampleRate.get(); }
    int getRootMidiNote() const noexcept { return rootMidiNote.get(); }
    int getStartSample() const noexcept { return startSample.get(); }
    int getEndSample() const noexcept { return endSample.get(); }
    float getLoopCrossfadeSeconds() const noexcept { return loopCrossfadeSeconds.get(); }
    float getLoopStart() const noexcept { return loopStart.get(); }
    float getLoopEnd() const noexcept { return loopEnd.get(); }
    LoopMode getLoopMode() const noexcept { return loopMode.get(); }

    /** The render options of the players that the point makes from now on. */
    void setPlayerRenderOptions (SamplerRenderOptions options) noexcept { playerOptions = options; }

private:
    friend struct SamplerSoundPointTestPeer;

    ConstrainedCachedValue<juce::String> path;
    ConstrainedCachedValue<int> sourceSampleRate;
    ConstrainedCachedValue<bool> usingMonolith;
    ConstrainedCachedValue<int> rootMidiNote;
    ConstrainedCachedValue<int> rootMidiVelocity;
    ConstrainedCachedValue<double> maxSampleLengthSeconds;
    ConstrainedCachedValue<int> monolithStartSample;
    ConstrainedCachedValue<int> monolithEndSample;
    ConstrainedCachedValue<int> startSample;
    ConstrainedCachedValue<int> endSample;
    ConstrainedCachedValue<float> loopCrossfadeSeconds;
    ConstrainedCachedValue<float> loopStart;
    ConstrainedCachedValue<float> loopEnd;
    ConstrainedCachedValue<LoopMode> loopMode;
    juce::AudioFormatManager formatManager;

    std::atomic<bool> loadRequested { false };
    std::atomic<bool> loaded { false };   // set with release ordering after data, numSamples and rmsLevel
    int numSamples = 0;
    float rmsLevel = 0.0f;
    std::shared_ptr<juce::AudioBuffer<float>> data;

    void keepData (std::shared_ptr<juce::AudioBuffer<float>> buffer, float rms)
    {
        rmsLevel = rms;
        numSamples = buffer->getNumSamples();
        data = std::move (buffer);
    }

    void loadFromMonolith (const juce::AudioBuffer<float>& monolith);
    void loadFromOwnFile (LoadReadiness::Generation generation);
    void publishOwnFileValues();

    SamplerRenderOptions playerOptions;
    int ownFileSampleRate = 0;                         // read by the loader, written into the tree later
    std::atomic<bool> ownFileValuesPending { false };
    LoadReadiness::Generation ownFileGeneration = 0;   // the load that waits for the hand-over

    // The limits of the three loop values against each other and the playable frames.
    float limitLoopStart (float v) const;
    float limitLoopEnd (float v) const;
    float limitLoopCrossfade (float v) const;
    float startSeconds() const;
    float endSeconds() const;

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundPoint)
};
