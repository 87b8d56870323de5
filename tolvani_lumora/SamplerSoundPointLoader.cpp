#include "SamplerSoundPointLoader.h"

#include "Lumorator.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"

#include <cmath>
#include <limits>
#include <new>

#include <sys/stat.h>

namespace
{
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** Formats whose frames all take the same number of bytes, so a file cannot hold more frames
    than its size allows whatever its header says. */
bool hasFixedSizeFrames (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}

// The frames a compressed file is trusted to hold per byte before they have been decoded: far
// more than real recordings need, so only a header that lies about its length is affected.
constexpr juce::int64 plausibleFramesPerByte = 64;

// A file stream that notes when its reader asks for data at or past the end of the file: for a
// decoder reading in order, the sign that the file's frames have run out. It also ends the file
// early, for good, when the loader is asked to stop or when, after the header, the decoder has
// read, gone back and looked for the end far more than the file holds (a decoder searching a
// damaged file for frames can go round for ever).
class EndWatchingStream : public juce::InputStream
{
public:
    explicit EndWatchingStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s))
    {
        startReading();
    }

    /** Called once the header has been read: the watch and the budget start from here. */
    void startReading()
    {
        reachedEnd = false;
        ended = false;
        budget = 8 * juce::jmax ((juce::int64) 0, source->getTotalLength()) + 1024 * 1024;
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override    { return source->getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // Only a move back lets a decoder go round in circles; skipping ahead costs nothing.
        if (newPosition < furthest)
            spend (bytesPerSeek);

        return ! cutOff() && source->setPosition (newPosition);
    }

    bool isExhausted() override
    {
        spend (bytesPerEndCheck);
        const bool exhausted = cutOff() || source->isExhausted();
        reachedEnd = reachedEnd || exhausted;
        return exhausted;
    }

    int read (void* destination, int maxBytes) override
    {
        const int got = cutOff() ? 0 : source->read (destination, maxBytes);
        spend (got);
        furthest = juce::jmax (furthest, source->getPosition());
        reachedEnd = reachedEnd || (maxBytes > 0 && got <= 0);
        return got;
    }

    bool reachedEnd = false;

private:
    // What a seek and a look for the end count for, against the budget.
    static constexpr juce::int64 bytesPerSeek = 4096;
    static constexpr juce::int64 bytesPerEndCheck = 64;

    std::unique_ptr<juce::InputStream> source;
    juce::int64 budget = 0;
    juce::int64 furthest = 0;   // the furthest position that a read has reached
    bool ended = false;

    void spend (juce::int64 bytes) noexcept
    {
        budget -= juce::jmax ((juce::int64) 0, bytes);
    }

    bool cutOff()
    {
        ended = ended || budget < 0 || juce::Thread::currentThreadShouldExit();
        return ended;
    }
};
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> SamplerSoundPointLoader::openAudioFile (juce::AudioFormatManager& formats,
                                                                                 const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! isRegularFile (file))
        return {};

    // As AudioFormatManager::createReaderFor (File), with the stream watched for its end.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto fileStream = file.createInputStream();

        if (fileStream == nullptr)
            continue;

        auto* watched = new EndWatchingStream (std::move (fileStream));

        if (auto* reader = format->createReaderFor (watched, true))
        {
            // Reading the header may have looked at the end (a length scan, an Ogg file's last page).
            watched->startReading();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return {};
}

int SamplerSoundPointLoader::getUsableLength (const juce::AudioFormatReader& reader)
{
    auto length = reader.lengthInSamples;

    if (length <= 0 || length > std::numeric_limits<int>::max())
        return 0;

    if (hasFixedSizeFrames (reader) && reader.input != nullptr)
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
        const auto fileSize = reader.input->getTotalLength();

        if (bytesPerFrame > 0 && fileSize >= 0)
            length = juce::jmin (length, fileSize / bytesPerFrame);
    }

    return (int) juce::jmax ((juce::int64) 0, length);
}

std::unique_ptr<juce::AudioBuffer<float>> SamplerSoundPointLoader::allocateBuffer (int numChannels, int numFrames)
{
    if (numChannels <= 0 || numFrames < 0)
        return {};

    try
    {
        return std::make_unique<juce::AudioBuffer<float>> (numChannels, numFrames);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

bool SamplerSoundPointLoader::readInChunks (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer,
                                            int numFrames, const std::function<void (int)>& afterChunk)
{
    numFrames = juce::jmin (numFrames, buffer.getNumSamples());

    for (int pos = 0; pos < numFrames; pos += monolithChunkSize)
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;

        const int n = juce::jmin (monolithChunkSize, numFrames - pos);
        reader.read (&buffer, pos, n, pos, true, true);

        if (afterChunk)
            afterChunk (pos + n);
    }

    return true;
}

std::unique_ptr<juce::AudioBuffer<float>> SamplerSoundPointLoader::readFrames (juce::AudioFormatReader& reader, int numChannels,
                                                                            int numFrames, bool& completed,
                                                                            const std::function<void (int)>& afterChunk)
{
    completed = false;

    if (numChannels <= 0 || numFrames < 0)
        return {};

    auto* watched = dynamic_cast<EndWatchingStream*> (reader.input);
    const bool lengthIsTrusted = watched == nullptr || hasFixedSizeFrames (reader);
    const auto fileSize = reader.input != nullptr ? juce::jmax ((juce::int64) 0, reader.input->getTotalLength()) : 0;
    const int plausible = lengthIsTrusted ? numFrames
                                          : (int) juce::jmin ((juce::int64) numFrames, fileSize * plausibleFramesPerByte);

    auto buffer = allocateBuffer (numChannels, plausible);

    if (buffer == nullptr)
        return {};

    buffer->clear();
    int end = numFrames;

    try
    {
        for (int pos = 0; pos < numFrames; pos += monolithChunkSize)
        {
            if (juce::Thread::currentThreadShouldExit())
                return buffer;

            const int n = juce::jmin (monolithChunkSize, numFrames - pos);

            // Beyond the plausible length the buffer grows only as frames arrive.
            if (pos + n > buffer->getNumSamples())
                buffer->setSize (numChannels, juce::jmin (numFrames, juce::jmax (pos + n, buffer->getNumSamples() * 2)), true, true);

            reader.read (buffer.get(), pos, n, pos, true, true);

            if (afterChunk)
                afterChunk (pos + n);

            if (watched != nullptr && watched->reachedEnd)
            {
                end = pos + n;
                break;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }

    // A stop during the last chunk cut the file short: not its end.
    if (juce::Thread::currentThreadShouldExit())
        return buffer;

    // A file that ended early reads as silence up to its plausible length, so that the frames it
    // claims read as silence where memory allows, never as garbage.
    buffer->setSize (numChannels, juce::jmax (end, plausible), true, true, true);
    completed = true;
    return buffer;
}

float SamplerSoundPointLoader::getRmsLevel (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (buffer.getNumChannels() == 0 || n == 0 || buffer.hasBeenCleared())
        return 0.0f;

    const float* samples = buffer.getReadPointer (0);
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += (double) (samples[i] * samples[i]);

    return (float) std::sqrt (sum / (double) n);
}

//==============================================================================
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

void SamplerSoundPointLoader::startPass (LoadReadiness::Generation generation)
{
    passGeneration = generation;
    startThread();
}

void SamplerSoundPointLoader::setProgress (float progress, bool notify)
{
    synth->setLoadProgress (progress);
    synth->getLoadReadiness().noteProgress();

    if (progressObserver)
        progressObserver (progress, notify);

    if (notify)
        synth->sendChangeMessage();
}

void SamplerSoundPointLoader::run()
{
    // One start, one pass.
    const auto generation = passGeneration;

    while (! threadShouldExit())
    {
        // Nothing may leave the thread: a pass that fails ends like a stopped one, but is over.
        try
        {
            runPass();
        }
        catch (const std::exception&)
        {
        }

        if (threadShouldExit())
            return;

        synth->getLoadReadiness().close (generation, LoadReadiness::sampleData);

        wakeUp.wait (-1);
    }
}

void SamplerSoundPointLoader::runPass()
{
    numLoaded = 0;
    numToLoad = 0;

    for (auto* layer : synth->layers)
        numToLoad += getNumberOfSamplersInLayer (*layer);

    readMonolith();

    if (threadShouldExit())
        return;

    setProgress (0.5f, false);

    for (auto* layer : synth->layers)
    {
        loadLayer (layer);

        if (threadShouldExit())
            return;
    }

    setProgress (1.0f, true);
    synth->setMonolith (nullptr);
    ++completedPasses;
}

void SamplerSoundPointLoader::readMonolith()
{
    const auto& file = synth->getMonolithFile();

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    synth->setMonolith (nullptr);

    const auto reader = openAudioFile (synth->getFormatManager(), file);

    if (reader == nullptr)
        return;

    const int length = getUsableLength (*reader);
    const int numChannels = juce::jmin ((int) reader->numChannels, maxMonolithChannels);

    if (length <= 0 || numChannels <= 0)
        return;

    setProgress (0.0f, false);

    // A stop leaves the partly read buffer; the next pass replaces it or frees it.
    bool completed = false;
    synth->setMonolith (readFrames (*reader, numChannels, length, completed, [this, length] (int framesRead)
    {
        setProgress ((float) framesRead / (float) length * 0.5f, true);
    }));
}

void SamplerSoundPointLoader::loadLayer (SoundLayer* layer)
{
    const auto points = layer->getSounds();

    for (const auto& point : points)
    {
        if (point == nullptr)
            continue;

        if (auto* sampler = dynamic_cast<SamplerSoundPoint*> (point.get()))
        {
            if (sampler->takeLoadRequest())
            {
                // A point that cannot be loaded stays unloaded; the others go on.
                try
                {
                    sampler->loadSampleData (passGeneration);
                }
                catch (const std::exception&)
                {
                }
            }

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
    forEachSamplerInLayer (layer, [&count] (SamplerSoundPoint&) { ++count; });
    return count;
}

void forEachSamplerInLayer (SoundLayer& layer, const std::function<void (SamplerSoundPoint&)>& function)
{
    for (const auto& point : layer.getSounds())
    {
        if (auto* sampler = dynamic_cast<SamplerSoundPoint*> (point.get()))
            function (*sampler);
        else if (auto* multi = dynamic_cast<MultiPoint*> (point.get()))
            forEachSamplerInLayer (*multi, function);
    }
}
