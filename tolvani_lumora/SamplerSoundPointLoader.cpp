#include "SamplerSoundPointLoader.h"

#include "Lumorator.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"

SamplerSoundPointLoader::SamplerSoundPointLoader (Lumorator* engine)
    : juce::Thread ("SamplerSoundPointLoader"), synth (engine)
{
}

SamplerSoundPointLoader::~SamplerSoundPointLoader()
{
    stop();
}

void SamplerSoundPointLoader::stop()
{
    signalThreadShouldExit();
    wakeUp.signal();
    waitForThreadToExit (-1);
    wakeUp.reset();
}

void SamplerSoundPointLoader::setProgress (float progress, bool notify)
{
    synth->loadProgress.store (progress);

    if (notify)
        synth->sendChangeMessage();
}

void SamplerSoundPointLoader::run()
{
    while (! threadShouldExit())
    {
        numLoaded = 0;
        numToLoad = 0;

        for (auto* layer : synth->layers)
            numToLoad += getNumberOfSamplersInLayer (*layer);

        readMonolith();

        if (threadShouldExit())
            return;

        setProgress (0.5f, false);

        bool stopped = false;

        for (auto* layer : synth->layers)
        {
            loadLayer (layer);

            if ((stopped = threadShouldExit()))
                break;
        }

        if (! stopped)
        {
            setProgress (1.0f, true);
            synth->monolith.reset();
        }

        wakeUp.wait (-1);
    }
}

void SamplerSoundPointLoader::readMonolith()
{
    const auto& file = synth->monolithFile;

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    synth->monolith.reset();

    std::unique_ptr<juce::AudioFormatReader> reader (synth->formatManager.createReaderFor (file));

    if (reader == nullptr)
        return;

    const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(),
                                            reader->lengthInSamples);
    synth->monolith = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels, length);
    synth->monolith->clear();
    setProgress (0.0f, false);

    for (int pos = 0; pos < length; pos += monolithChunkSize)
    {
        // A stop leaves the partly read buffer; the next pass replaces it.
        if (threadShouldExit())
            return;

        const int n = juce::jmin (monolithChunkSize, length - pos);
        reader->read (synth->monolith.get(), pos, n, pos, true, true);
        setProgress ((float) (pos + n) / (float) length * 0.5f, true);
    }
}

void SamplerSoundPointLoader::loadLayer (SoundLayer* layer)
{
    const auto points = layer->sounds;

    for (const auto& point : points)
    {
        if (point == nullptr)
            continue;

        if (auto* sampler = dynamic_cast<SamplerSoundPoint*> (point.get()))
        {
            if (! sampler->loadRequested.exchange (true))
                sampler->loadSampleData();

            if (numToLoad != 0)
            {
                ++numLoaded;
                setProgress (0.5f + 0.5f * juce::jmin (1.0f, (float) numLoaded / (float) numToLoad), true);
            }

            if (threadShouldExit())
                return;
        }
        else if (auto* multi = dynamic_cast<MultiPoint*> (point.get()))
        {
            loadLayer (multi);

            if (threadShouldExit())
                return;
        }
    }
}

int getNumberOfSamplersInLayer (SoundLayer& layer)
{
    int count = 0;
    const auto points = layer.sounds;

    for (const auto& point : points)
    {
        if (dynamic_cast<SamplerSoundPoint*> (point.get()) != nullptr)
            ++count;
        else if (auto* multi = dynamic_cast<MultiPoint*> (point.get()))
            count += getNumberOfSamplersInLayer (*multi);
    }

    return count;
}
