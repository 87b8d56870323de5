#pragma once

#include <juce_core/juce_core.h>

class Lumorator;
class SoundLayer;

/** The engine's background thread that reads a sample set's data: the monolith file into the
    engine's monolith buffer, then every sampler point's own data, reporting progress through the
    engine. Each start makes one pass; then the thread waits until it is stopped.

    It is always stopped cooperatively (stop()): it looks at the exit request between chunks of
    the monolith and between points, so a stop ends within milliseconds; it is never killed.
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

    /** Samples of the monolith read per step between two looks at the exit request. */
    static constexpr int monolithChunkSize = 10000;

    int numLoaded = 0;
    int numToLoad = 0;
    Lumorator* synth;

private:
    // Wakes the waiting thread for its stop; reset once it has ended, so that a stop of a thread
    // that is not running never wakes the next run early.
    juce::WaitableEvent wakeUp;

    void readMonolith();
    void setProgress (float progress, bool notify);

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundPointLoader)
};

/** The number of sampler points in the layer, those inside multi points included. */
int getNumberOfSamplersInLayer (SoundLayer& layer);
