#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

#include "LoadReadiness.h"

class Lumorator;
class SoundLayer;

/** The engine's background thread that reads a sample set's data: the monolith file into the
    engine's monolith buffer, then every sampler point's own data, reporting progress through the
    engine. Each start makes one pass; then the thread waits until it is stopped.

    It is always stopped cooperatively (stop()): it looks at the exit request between chunks of
    every file it reads and between points, so a stop ends within milliseconds; it is never killed.

    Sample files come from the user's disk and may be damaged or hostile: only regular files are
    opened, buffer sizes taken from a file's header are checked before anything is allocated, and
    a file that cannot be read whole (or cannot be held in memory) leaves its points unloaded.
*/
class SamplerSoundPointLoader : public juce::Thread
{
public:
    explicit SamplerSoundPointLoader (Lumorator* synth);

    /** Stops the thread (cooperatively, without time limit). */
    ~SamplerSoundPointLoader() override;

    void run() override;

    /** Asks the thread to exit, wakes it and waits until its run has returned. Never kills it. */
    void stop();

    /** Loads the sampler points of one layer, multi points included. Loader thread. */
    void loadLayer (SoundLayer* layer);

    /** Frames read per step between two looks at the exit request. */
    static constexpr int monolithChunkSize = 10000;

    /** Most channels kept of a monolith file; players use the first two. */
    static constexpr int maxMonolithChannels = 8;

    //==============================================================================
    // Reading sample files, shared with the sampler points.

    /** A reader for the file, or null when it is not a regular file (a folder, a FIFO or a
        device, which could block the thread for ever) or cannot be opened as audio. */
    static std::unique_ptr<juce::AudioFormatReader> openAudioFile (juce::AudioFormatManager& formats,
                                                                    const juce::File& file);

    /** The number of frames the reader can give: its header's length, limited for formats of
        fixed-size frames (WAV, AIFF) to what the file's bytes can hold; 0 when the length is not
        positive or does not fit an int. */
    static int getUsableLength (const juce::AudioFormatReader& reader);

    /** A new buffer, or null when the memory cannot be had. */
    static std::unique_ptr<juce::AudioBuffer<float>> allocateBuffer (int numChannels, int numFrames);

    /** Reads the first numFrames frames of the file into the buffer in chunks of
        monolithChunkSize, calling afterChunk (frames read so far) after each; false when the
        calling thread was asked to exit before the end. */
    static bool readInChunks (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int numFrames,
                              const std::function<void (int)>& afterChunk = {});

    /** Reads the first numFrames frames of the file (numFrames from getUsableLength or less) into
        a new buffer of numChannels channels, in chunks of monolithChunkSize, calling afterChunk
        (frames read so far) after each. For a compressed file (opened by openAudioFile) the
        header's length is not trusted: memory for more than the file's size can plausibly hold
        is taken only as decoded frames arrive, and a file that runs out of frames early reads as
        silence up to at most that plausible length. Null when the memory cannot be had;
        completed is false when the calling thread was asked to exit before the end (the buffer
        then holds what was read). */
    static std::unique_ptr<juce::AudioBuffer<float>> readFrames (juce::AudioFormatReader& reader, int numChannels,
                                                                 int numFrames, bool& completed,
                                                                 const std::function<void (int)>& afterChunk = {});

    /** RMS level of channel 0 over the buffer's frames: squares in single precision summed in
        double; 0 without channels or frames, or for a buffer marked clear. */
    static float getRmsLevel (const juce::AudioBuffer<float>& buffer);

    /** Starts the thread for one pass over the engine's layers (it must not be running), for the
        load of the given generation: the pass closes its step once it is over, run to its end or
        ended by a failure; a stopped pass closes nothing. */
    void startPass (LoadReadiness::Generation generation);

    /** Passes that have run to their end (progress 1 written, monolith freed). Any thread. */
    int getCompletedPasses() const noexcept { return completedPasses.load(); }

    /** When set, hears every progress value the loader writes, on the loader thread, with
        whether a change message follows. Set it only while the thread is not running. */
    void setProgressObserver (std::function<void (float progress, bool notifies)> observer)
    {
        progressObserver = std::move (observer);
    }

private:
    std::atomic<int> completedPasses { 0 };
    std::function<void (float progress, bool notifies)> progressObserver;
    int numLoaded = 0;
    int numToLoad = 0;
    Lumorator* synth;
    LoadReadiness::Generation passGeneration = 0;   // written before the thread starts

    // Wakes the waiting thread for its stop; reset once it has ended, so that a stop of a thread
    // that is not running never wakes the next run early.
    juce::WaitableEvent wakeUp;

    void runPass();
    void readMonolith();
    void setProgress (float progress, bool notify);

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundPointLoader)
};

/** The number of sampler points in the layer, those inside multi points included. */
int getNumberOfSamplersInLayer (SoundLayer& layer);

class SamplerSoundPoint;

/** Calls the function with every sampler point of the layer, those inside multi points included. */
void forEachSamplerInLayer (SoundLayer& layer, const std::function<void (SamplerSoundPoint&)>& function);
