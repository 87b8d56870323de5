/*
 * Hosts a VST3 bundle for tools and tests. readFactory opens the bundle's shared module directly
 * and lists its factory classes, while loadPlugin creates a playable instance through JUCE's
 * VST3PluginFormat. PluginRunner prepares such an instance on construction and feeds it MIDI block
 * by block into one output buffer; waitUntilSounding builds on render to poll until audio appears.
 * The level, WAV and MIDI helpers analyse and store what render produces. The state helpers unwrap
 * the instance's XML host blob to the component's bytes and strip JUCE's trailer, or wrap such
 * bytes back for restoring.
 */
#include "Vst3PluginHost.h"

#include "common/SignalAnalysis.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-parameter", "-Wnon-virtual-dtor", "-Wextra", "-Wpedantic", "-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstring>

namespace tolvani::host
{
namespace
{
    // Last bytes of a component state from JUCE's wrapper; withoutWrapperTrailer looks for them at
    // the very end of the block.
    constexpr const char* wrapperTrailerTag = "JUCEPrivateData";

    // Reads a fixed-size char field of an SDK struct; strnlen stops at maxLength, so a field that
    // fills its array without a terminating zero is still read within bounds.
    juce::String fromChars (const char* text, size_t maxLength)
    {
        return juce::String::fromUTF8 (text, static_cast<int> (strnlen (text, maxLength)));
    }

    // Keeps a module open and entered for as long as it lives.
    struct OpenModule
    {
        // A file that fails to open leaves the handle null and entered false, which readFactory
        // reports as two different errors. ModuleEntry receives the native library handle, and its
        // result decides whether ModuleExit runs later.
        explicit OpenModule (const juce::File& file)
        {
            if (! library.open (file.getFullPathName()))
                return;

            using EntryFunction = bool (*) (void*);
            if (auto entry = reinterpret_cast<EntryFunction> (library.getFunction ("ModuleEntry")))
                entered = entry (library.getNativeHandle());
        }

        // ModuleExit is only called when ModuleEntry succeeded, while the library is closed in
        // every case; factory references taken from the module are released before this runs.
        ~OpenModule()
        {
            using ExitFunction = bool (*)();
            if (entered)
                if (auto exitModule = reinterpret_cast<ExitFunction> (library.getFunction ("ModuleExit")))
                    exitModule();
            library.close();
        }

        juce::DynamicLibrary library;
        bool entered = false;
    };

    // Exclusive end of a sample range: a negative count means up to the buffer's end, otherwise
    // start plus count clipped to the length. For 1000 samples, start 900 and count 200 give 1000.
    int rangeEnd (const juce::AudioBuffer<float>& audio, int start, int numSamples)
    {
        return numSamples < 0 ? audio.getNumSamples() : juce::jmin (audio.getNumSamples(), start + numSamples);
    }
}

// For a bundle Foo.vst3 this is Foo.vst3/Contents/x86_64-linux/Foo.so; no other platform folder is
// tried.
juce::File moduleFileOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

// error is only written on failure and never cleared, so callers pass an empty string and test it
// afterwards. The module stays open until the function returns, after the factory has been
// released.
FactoryInfo readFactory (const juce::File& bundle, juce::String& error)
{
    FactoryInfo info;
    const auto file = moduleFileOf (bundle);
    OpenModule module (file);

    if (module.library.getNativeHandle() == nullptr)
    {
        error = "cannot open " + file.getFullPathName();
        return info;
    }
    if (! module.entered)
    {
        error = "ModuleEntry failed";
        return info;
    }

    using GetFactory = Steinberg::IPluginFactory* (*)();
    // A module without GetPluginFactory and one whose factory function returns null are reported
    // alike.
    auto getFactory = reinterpret_cast<GetFactory> (module.library.getFunction ("GetPluginFactory"));
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        error = "no plug-in factory";
        return info;
    }

    Steinberg::PFactoryInfo factoryInfo {};
    // Factory strings stay empty when getFactoryInfo fails; the class list is still read.
    if (factory->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
    {
        info.vendor = fromChars (factoryInfo.vendor, sizeof (factoryInfo.vendor));
        info.url = fromChars (factoryInfo.url, sizeof (factoryInfo.url));
        info.email = fromChars (factoryInfo.email, sizeof (factoryInfo.email));
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // IPluginFactory2 is optional: on success queryInterface hands back a counted reference
    // released at the end, on failure factory2 stays null.
    factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        FactoryClass entry;
        Steinberg::PClassInfo2 info2 {};

        // Class information 2 is preferred; the plain PClassInfo fills only category, name and
        // cardinality, and a class whose plain information also fails is skipped, so classes can
        // hold fewer entries than countClasses.
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            entry.category = fromChars (info2.category, sizeof (info2.category));
            entry.name = fromChars (info2.name, sizeof (info2.name));
            entry.subCategories = fromChars (info2.subCategories, sizeof (info2.subCategories));
            entry.vendor = fromChars (info2.vendor, sizeof (info2.vendor));
            entry.version = fromChars (info2.version, sizeof (info2.version));
            entry.sdkVersion = fromChars (info2.sdkVersion, sizeof (info2.sdkVersion));
            entry.cardinality = info2.cardinality;
        }
        else
        {
            Steinberg::PClassInfo plain {};
            if (factory->getClassInfo (i, &plain) != Steinberg::kResultOk)
                continue;
            entry.category = fromChars (plain.category, sizeof (plain.category));
            entry.name = fromChars (plain.name, sizeof (plain.name));
            entry.cardinality = plain.cardinality;
        }

        info.classes.push_back (entry);
    }

    // Both references are released here, before module leaves scope and calls ModuleExit.
    if (factory2 != nullptr)
        factory2->release();
    factory->release();
    return info;
}

// Only the first description found in the bundle is instantiated; on failure
// createInstanceFromDescription fills error and the result is null.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                        juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

//==============================================================================
PluginRunner::PluginRunner (juce::AudioPluginInstance& instanceToUse, double rate, int block)
    : instance (instanceToUse), sampleRate (rate), blockSize (block)
{
    // All buses are enabled before prepareToPlay, so the channel count in render covers every
    // output bus.
    instance.enableAllBuses();
    instance.prepareToPlay (sampleRate, blockSize);
}

PluginRunner::~PluginRunner()
{
    // The instance is held by reference and has to outlive the runner, which releases its
    // resources here.
    instance.releaseResources();
}

juce::AudioBuffer<float> PluginRunner::render (const juce::MidiMessageSequence& events, double seconds)
{
    // Length is rounded to whole samples: 0.15 s at 44100 Hz gives 6615, rendered as twelve blocks
    // of 512 and a last one of 471. At least one channel is kept so the buffers always have a
    // channel.
    const int total = juce::roundToInt (seconds * sampleRate);
    const int channels = juce::jmax (1, instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (channels, total);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    for (int position = 0; position < total; position += blockSize)
    {
        const int length = juce::jmin (blockSize, total - position);
        // The last argument keeps the allocation when the final block is shorter; clear removes
        // the previous block's output, since processBlock works in place.
        block.setSize (channels, length, false, false, true);
        block.clear();
        midi.clear();

        // Events have to be sorted by time: the loop stops at the first event that belongs to a
        // later block, and nextEvent carries over to it. An offset below zero is clamped to the
        // block start.
        while (nextEvent < events.getNumEvents())
        {
            const auto& message = events.getEventPointer (nextEvent)->message;
            const int sample = juce::roundToInt (message.getTimeStamp() * sampleRate);
            if (sample >= position + length)
                break;
            midi.addEvent (message, juce::jmax (0, sample - position));
            ++nextEvent;
        }

        instance.processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, position, block, juce::jmin (c, block.getNumChannels() - 1), 0, length);
    }

    return output;
}

bool PluginRunner::waitUntilSounding (int note, double timeoutSeconds)
{
    // A probe is a 0.15 s render with note-on at 0 and note-off at 0.075 s; it sounds when any
    // sample exceeds 1e-4 in magnitude. Failed probes are 50 ms apart, and the deadline runs on
    // the wall clock, not on rendered audio.
    constexpr double probeSeconds = 0.15;
    constexpr float audible = 1.0e-4f;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    bool sounded = false;

    while (! sounded && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        juce::MidiMessageSequence probe;
        probe.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0.0);
        probe.addEvent (juce::MidiMessage::noteOff (1, note), probeSeconds * 0.5);
        sounded = peakLevel (render (probe, probeSeconds)) > audible;
        if (! sounded)
            juce::Thread::sleep (50);
    }

    if (! sounded)
        return false;

    // The other points of the set follow the first within moments.
    juce::Thread::sleep (200);

    // All notes on channel 1 are stopped, then silence is rendered in 0.1 s chunks until the peak
    // falls below 1e-6; the loop's work is its condition, capped at 100 chunks (10 s of audio).
    // True is returned even if the tail has not decayed by then.
    juce::MidiMessageSequence allOff;
    allOff.addEvent (juce::MidiMessage::allNotesOff (1), 0.0);
    render (allOff, 0.05);
    for (int i = 0; i < 100 && peakLevel (renderSilence (0.1)) >= 1.0e-6f; ++i)
    {
    }

    return true;
}

//==============================================================================
float peakLevel (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    // Largest absolute sample over all channels in the range; 0 when the range is empty.
    const int end = rangeEnd (audio, start, numSamples);
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            peak = juce::jmax (peak, std::abs (audio.getSample (c, i)));
    return peak;
}

// Root mean square over every sample of every channel, summed in double. Two channels, one
// constant 0.5 and one silent, give sqrt(0.25 / 2) ≈ 0.354.
float rmsLevel (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    const int end = rangeEnd (audio, start, numSamples);
    if (end <= start || audio.getNumChannels() == 0)
        return 0.0f;

    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            sum += static_cast<double> (audio.getSample (c, i)) * audio.getSample (c, i);
    return static_cast<float> (std::sqrt (sum / ((end - start) * audio.getNumChannels())));
}

double zeroCrossingFrequency (const juce::AudioBuffer<float>& audio, double sampleRate, int start, int numSamples)
{
    return tolvani::analysis::zeroCrossingFrequency (audio, sampleRate, start, numSamples);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // The folder is created and an old file deleted first, because JUCE's file output stream
    // writes after the existing contents.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        return false;

    // From here the writer deletes the stream, so the unique_ptr has to give it up.
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& events, double& lengthSeconds)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return false;

    // Tick times become seconds with the file's tempo events before the tracks are merged;
    // lengthSeconds is the time of the last merged event.
    midi.convertTimestampTicksToSeconds();
    events.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        events.addSequence (*midi.getTrack (t), 0.0);
    events.updateMatchedPairs();
    lengthSeconds = events.getEndTime();
    return true;
}

bool writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& eventsInSeconds)
{
    // 960 ticks per quarter at the default 120 beats per minute: 1920 ticks per second.
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;
    for (const auto* holder : eventsInSeconds)
    {
        auto message = holder->message;
        // An event at 1.5 s becomes tick 2880.
        message.setTimeStamp (std::round (message.getTimeStamp() * ticksPerQuarter * 2.0));
        track.addEvent (message);
    }
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);

    // Deleted first so the stream does not write after old contents.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out);
}

juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence phrase;
    // Notes of a chord start spread seconds apart and all stop at start + length: the first
    // chord's six notes start at 0, 0.12 … 0.6 s and end together at 1.4 s.
    auto chord = [&phrase] (std::initializer_list<int> notes, double start, double length, int velocity, double spread)
    {
        double at = start;
        for (int note : notes)
        {
            phrase.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity)), at);
            phrase.addEvent (juce::MidiMessage::noteOff (1, note), start + length);
            at += spread;
        }
    };
    auto pedal = [&phrase] (bool down, double at)
    {
        // Controller 64 is the sustain pedal, 127 down and 0 up.
        phrase.addEvent (juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0), at);
    };

    pedal (true, 0.0);
    chord ({ 48, 55, 60, 64, 67, 72 }, 0.0, 1.4, 70, 0.12);
    // Each lift comes 0.05 s before the next press; the last lift at 7.0 s is the phrase's end
    // time.
    pedal (false, 1.45);
    pedal (true, 1.5);
    chord ({ 41, 53, 57, 60, 65, 69 }, 1.5, 1.4, 76, 0.1);
    pedal (false, 2.95);
    pedal (true, 3.0);
    chord ({ 43, 55, 59, 62, 65, 71 }, 3.0, 1.4, 84, 0.08);
    chord ({ 74, 77 }, 3.8, 0.5, 60, 0.1);
    pedal (false, 4.45);
    pedal (true, 4.5);
    chord ({ 36, 48, 55, 64, 72 }, 4.5, 2.5, 80, 0.04);
    pedal (false, 7.0);
    phrase.updateMatchedPairs();
    return phrase;
}

//==============================================================================
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    // Empty when the blob is not JUCE binary XML or has no IComponent child; the controller's
    // state in the blob is ignored.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateForComponent (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    // Only the component state is written, base64 in an IComponent element, so the blob carries no
    // controller state.
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

juce::MemoryBlock withoutWrapperTrailer (const juce::MemoryBlock& componentState)
{
    // The wrapper appends: 8 zero bytes, its private data, the private data's size (64 bits)
    // and the tag "JUCEPrivateData".
    const auto tagLength = std::strlen (wrapperTrailerTag);
    const auto size = componentState.getSize();
    const auto* bytes = static_cast<const char*> (componentState.getData());

    // A block shorter than the tag plus two 64-bit fields (31 bytes), or not ending in the tag, is
    // returned unchanged.
    if (size < tagLength + 16 || std::memcmp (bytes + size - tagLength, wrapperTrailerTag, tagLength) != 0)
        return componentState;

    juce::uint64 privateSize = 0;
    // The size field sits just before the tag and is read in the machine's byte order.
    std::memcpy (&privateSize, bytes + size - tagLength - sizeof (privateSize), sizeof (privateSize));
    // The trailer is tag, zero bytes, size field and private data: a 100-byte block with private
    // size 20 has a trailer of 15 + 16 + 20 = 51, leaving 49 bytes. A trailer longer than the
    // block leaves it unchanged.
    const auto trailer = tagLength + 2 * sizeof (juce::uint64) + privateSize;
    if (trailer > size)
        return componentState;

    return { bytes, size - trailer };
}

juce::MemoryBlock saveProcessorState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    return withoutWrapperTrailer (componentStateOf (hostState));
}

void restoreProcessorState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& processorState)
{
    const auto blob = hostStateForComponent (processorState);
    instance.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

std::unique_ptr<juce::XmlElement> settingsXmlOf (const juce::MemoryBlock& processorState)
{
    // Blocks under 9 bytes give null without parsing; otherwise the block is read as JUCE binary
    // XML, which also gives null when it is not.
    if (processorState.getSize() < 9)
        return {};
    return juce::AudioProcessor::getXmlFromBinary (processorState.getData(), static_cast<int> (processorState.getSize()));
}

} // namespace tolvani::host
