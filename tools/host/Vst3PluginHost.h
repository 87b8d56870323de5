#pragma once

// A small VST3 host on JUCE's VST3 hosting: loads a bundle the way a host does, reads its class
// information, drives its audio and state. Used by the host program (tolvani_vst3_host) and the
// end-to-end tests.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace tolvani::host
{

// One class of the bundle's factory (IPluginFactory2's class information).
struct FactoryClass
{
    juce::String category;      // "Audio Module Class", "Component Controller Class"
    juce::String name;
    juce::String subCategories;
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;
    int cardinality = 0;
};

struct FactoryInfo
{
    juce::String vendor, url, email;
    std::vector<FactoryClass> classes;
};

// The shared module inside a Linux bundle: <bundle>/Contents/x86_64-linux/<name>.so.
juce::File moduleFileOf (const juce::File& bundle);

// Opens the bundle's module through its entry points and reads its factory. Empty classes and
// an error text when the module cannot be loaded.
FactoryInfo readFactory (const juce::File& bundle, juce::String& error);

// Creates an instance exactly as a host does (VST3PluginFormat). Call on the message thread.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                        juce::String& error);

// Sends events to an instance and collects its output, block by block, keeping time across calls.
class PluginRunner
{
public:
    PluginRunner (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
    ~PluginRunner();

    // Renders seconds of audio; event times are seconds from the start of this call.
    juce::AudioBuffer<float> render (const juce::MidiMessageSequence& events, double seconds);
    juce::AudioBuffer<float> renderSilence (double seconds) { return render ({}, seconds); }

    // Plays short probe notes until one sounds (the sample set has loaded), then lets the sound
    // die away. Returns false when nothing sounded within the time-out.
    bool waitUntilSounding (int note, double timeoutSeconds);

    double getSampleRate() const noexcept { return sampleRate; }

private:
    juce::AudioPluginInstance& instance;
    double sampleRate;
    int blockSize;
};

// Output analysis.
float peakLevel (const juce::AudioBuffer<float>& audio, int startSample = 0, int numSamples = -1);
float rmsLevel (const juce::AudioBuffer<float>& audio, int startSample = 0, int numSamples = -1);
// Frequency of channel 0 from its rising zero crossings over the given range; 0 when too few.
double zeroCrossingFrequency (const juce::AudioBuffer<float>& audio, double sampleRate, int startSample = 0,
                              int numSamples = -1);

// 24-bit WAV.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// A MIDI file's events (all tracks merged) with times in seconds.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& events, double& lengthSeconds);
bool writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& eventsInSeconds);

// A short phrase with chords and the sustain pedal, about eight seconds long.
juce::MidiMessageSequence demoPhrase();

// The host's own state blob (JUCE's "VST3PluginState" XML with the component's and the
// controller's states) and the component's state inside it.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);
// A host state blob that restores only the given component state.
juce::MemoryBlock hostStateForComponent (const juce::MemoryBlock& componentState);
// The processor's own block: a component state without the trailer that JUCE's wrapper appends.
juce::MemoryBlock withoutWrapperTrailer (const juce::MemoryBlock& componentState);

// The plug-in's state block as the instance saves it now.
juce::MemoryBlock saveProcessorState (juce::AudioPluginInstance& instance);
// Restores a processor block as a host does (through the component's setState).
void restoreProcessorState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& processorState);

// The "settings" XML inside a processor block, or null.
std::unique_ptr<juce::XmlElement> settingsXmlOf (const juce::MemoryBlock& processorState);

} // namespace tolvani::host
