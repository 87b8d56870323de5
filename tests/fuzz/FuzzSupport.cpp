/*
 * Supports fuzz targets. The first call to workspace builds a per-process folder tree under the
 * temp directory and points HOME, USER and the plugin's data locations at it. It then starts JUCE
 * with the calling thread as the message thread, and registers an exit hook that deletes the tree
 * and this process's lock files. The other helpers split a fuzz input into parts, substitute
 * tokens, pump the message queue and drive a fixed MIDI phrase. They abort the process on bad
 * audio or on state that will not read back, so the fuzzer records the input as a crash.
 */
#include "FuzzSupport.h"

#include "plugin/Resources.h"
#include "plugin/StateBlock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace juce
{
// The Linux message loop's single dispatch step.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tolvani::fuzz
{
namespace
{
// Lives until the process ends; the message thread is the fuzzing thread.
juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;

// The configuration lock is machine-wide and named after the user: each process takes a user
// name of its own, so that fuzz processes neither wait for each other nor for real instances.
juce::String processUserName (const juce::File& root)
{
    // Root folder name plus process id, unique to each running process.
    return root.getFileName() + "-" + juce::String (::getpid());
}

void removeWorkspace()
{
    const auto& w = workspace();
    w.root.deleteRecursively();

    // Files in either folder whose names end with this process's user name are its locks.
    for (const auto* folder : { "/var/tmp", "/tmp" })
        for (const auto& lock : juce::File (folder).findChildFiles (juce::File::findFiles, false,
                                                                     "*" + processUserName (w.root)))
            lock.deleteFile();
}

Workspace makeWorkspace()
{
    Workspace w;
    // A fresh folder that does not yet exist, so parallel runs never share one.
    w.root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("tolvani-fuzz", "", false);
    w.home = w.root.getChildFile ("home");
    w.user = w.root.getChildFile ("user");
    w.common = w.root.getChildFile ("common");
    w.samples = w.root.getChildFile ("samples");
    w.scratch = w.root.getChildFile ("scratch");

    for (const auto& folder : { w.home, w.user, w.common, w.samples, w.scratch })
        folder.createDirectory();

    ::setenv ("HOME", w.home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("USER", processUserName (w.root).toRawUTF8(), 1);
    // HOME, USER and the data locations are all set before the JUCE initialiser below is created.
    Resources::setApplicationDataLocationsForTesting (w.user, w.common);

    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    // Makes the fuzzing thread the message thread, which pumpMessages and waitFor dispatch on.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return w;
}
} // namespace

const Workspace& workspace()
{
    // Function-local statics: the workspace is built once, on the first call, and the exit hook is
    // registered once, after the workspace exists.
    static const Workspace w = makeWorkspace();
    static const bool cleanUp = std::atexit (removeWorkspace) == 0;
    juce::ignoreUnused (cleanUp);
    return w;
}

void useSampleFolder (const juce::File& folder)
{
    auto config = Resources::getConfigFile();
    // Clearing first leaves samplepath as the config's only value when it is saved.
    config->clear();
    config->setValue ("samplepath", folder.getFullPathName());
    config->save();
}

void clearFolder (const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();
}

std::vector<std::string> splitInput (const std::uint8_t* data, std::size_t size, int maxParts)
{
    std::vector<std::string> parts;
    const auto separatorLength = std::strlen (partSeparator);
    std::size_t start = 0;

    // Stops splitting after maxParts - 1 separators; the rest of the input, later separators
    // included, becomes the last part. For example with maxParts 2, "a<sep>b<sep>c" gives "a" and
    // "b<sep>c".
    for (std::size_t i = 0; (int) parts.size() < maxParts - 1 && i + separatorLength <= size;)
    {
        if (std::memcmp (data + i, partSeparator, separatorLength) == 0)
        {
            parts.emplace_back (reinterpret_cast<const char*> (data) + start, i - start);
            i += separatorLength;
            start = i;
        }
        else
        {
            ++i;
        }
    }

    // The final part is always added, so an empty input or a maxParts below 2 still gives one
    // part.
    parts.emplace_back (reinterpret_cast<const char*> (data) + start, size - start);
    return parts;
}

void replaceToken (std::string& text, const std::string& token, const std::string& replacement)
{
    // Searching resumes after the inserted replacement, so a replacement that contains the token
    // is not replaced again.
    for (auto at = text.find (token); at != std::string::npos; at = text.find (token, at + replacement.size()))
        text.replace (at, token.size(), replacement);
}

void writeFile (const juce::File& file, const std::string& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

void pumpMessages()
{
    // Dispatches pending messages until none is left, capped at 10000 so a queue that keeps
    // refilling cannot hang the run.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    // Deadline on JUCE's millisecond counter.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        // Dispatching gives messages a chance to change the condition; the thread yields when
        // nothing was pending.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::yield();
    }

    return true;
}

void requireSaneOutput (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Non-finite samples or magnitudes above 1e6 abort with the sample's place printed.
            if (! std::isfinite (samples[i]) || std::abs (samples[i]) > 1.0e6f)
            {
                std::fprintf (stderr, "output sample %d of channel %d is %g\n", i, channel, (double) samples[i]);
                std::abort();
            }
        }
    }
}

void renderPhrase (const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>& render,
                   const std::function<void (double)>& setSampleRate)
{
    // Short blocks keep a run fast; the rate changes while notes sound.
    constexpr int blockSize = 96;
    struct Step { int block; juce::MidiMessage message; };

    // Covers extreme notes, sustain (CC 64) and sostenuto (CC 66) on and off, a note on channel 2,
    // a note-off with release velocity and all-notes-off, grouped by block.
    const Step steps[] = {
        { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
        { 0, juce::MidiMessage::noteOn (1, 21, (juce::uint8) 1) },
        { 0, juce::MidiMessage::noteOn (1, 108, (juce::uint8) 127) },
        { 1, juce::MidiMessage::controllerEvent (1, 64, 127) },
        { 1, juce::MidiMessage::noteOn (2, 67, (juce::uint8) 64) },
        { 1, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 40) },
        { 2, juce::MidiMessage::controllerEvent (1, 66, 127) },
        { 2, juce::MidiMessage::controllerEvent (1, 64, 0) },
        { 3, juce::MidiMessage::noteOff (1, 21) },
        { 3, juce::MidiMessage::noteOn (1, 0, (juce::uint8) 127) },
        { 4, juce::MidiMessage::noteOn (1, 127, (juce::uint8) 50) },
        { 4, juce::MidiMessage::controllerEvent (1, 66, 0) },
        { 5, juce::MidiMessage::allNotesOff (1) },
        { 5, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90) },
    };

    juce::AudioBuffer<float> buffer (2, blockSize);
    setSampleRate (44100.0);

    for (int block = 0; block < 6; ++block)
    {
        // The rate changes from 44100 to 96000 Hz while notes still sound.
        if (block == 3)
            setSampleRate (96000.0);

        juce::MidiBuffer midi;

        // All events of a block share the offset (block times 37) mod 96, giving 0, 37, 74, 15, 52
        // and 89 for blocks 0 to 5.
        for (const auto& step : steps)
            if (step.block == block)
                midi.addEvent (step.message, (block * 37) % blockSize);

        buffer.clear();
        render (buffer, midi);
        requireSaneOutput (buffer);
    }
}
void requireStateReadsBack (juce::AudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // Aborts when the state just saved cannot be parsed back.
    if (! StateBlock::read (saved.getData(), (int) saved.getSize()).isValid())
    {
        std::fprintf (stderr, "the saved state does not read back\n");
        std::abort();
    }
}

} // namespace tolvani::fuzz
