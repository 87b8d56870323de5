#pragma once

// Shared pieces of the fuzz targets: a private workspace (HOME and application data in a fresh
// temporary folder, so that a target never touches the user's folders), the message loop, inputs
// made of several files, and rendering with an output check.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// libFuzzer's entry points, which every target defines.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace tolvani::fuzz
{
// Separates the files of one input, e.g. a description and its audio file.
constexpr const char* partSeparator = "\n#tolvani-next-file#\n";

// Replaced in a description by the absolute path of the input's audio file.
constexpr const char* audioPathToken = "@AUDIO@";

// Replaced in a hand-off file by the absolute path of the installed sample folder.
constexpr const char* samplesPathToken = "@SAMPLES@";

struct Workspace
{
    juce::File root;        // removed at exit
    juce::File home;        // HOME
    juce::File user;        // per-user application data
    juce::File common;      // machine-wide application data
    juce::File samples;     // the sample folder the configuration names
    juce::File scratch;     // files of the current input
};

// Created by the first call: sets HOME, the user name (so the configuration lock is this
// process's own), the application-data locations and a message manager on the calling thread.
const Workspace& workspace();

// Writes "samplepath" into the configuration file (and removes every other key).
void useSampleFolder (const juce::File& folder);

// Empties the folder (creating it when missing).
void clearFolder (const juce::File& folder);

// The input cut at each separator into at most maxParts parts; the last part keeps the rest.
std::vector<std::string> splitInput (const std::uint8_t* data, std::size_t size, int maxParts);

// Replaces every occurrence of token in text.
void replaceToken (std::string& text, const std::string& token, const std::string& replacement);

// Replaces the file's contents by the bytes.
void writeFile (const juce::File& file, const std::string& bytes);

// Delivers the pending messages (a bounded number of them) on the message thread.
void pumpMessages();

// Pumps messages until the condition holds or timeoutMs have passed; returns the condition.
bool waitFor (const std::function<bool()>& condition, int timeoutMs);

// Stops the process (a finding) when the buffer holds a value that is not finite or is absurdly loud.
void requireSaneOutput (const juce::AudioBuffer<float>& buffer);

// Stops the process (a finding) when the state the processor saves does not read back.
void requireStateReadsBack (juce::AudioProcessor& processor);

// Renders a few blocks with notes, pedals and a rate change through the render call, checking
// every block.
void renderPhrase (const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>& render,
                   const std::function<void (double)>& setSampleRate);
} // namespace tolvani::fuzz
