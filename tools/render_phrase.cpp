// Renders a MIDI file through the sound engine with a sample set into a stereo WAV file and
// prints the WAV file's path:
//     tolvani_render_phrase <description.tolv> <phrase.mid> <out.wav> [sample rate] [block size]
// The set loads the way the plug-in loads it (description and monolith), the engine renders in
// blocks like a host, and two seconds follow the last event so that the sound can fade out.
// The engine's clock (release velocities) runs with the rendered audio, not the wall clock, so
// that renders of the same phrase repeat exactly.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <memory>

#include "Lumorator.h"
#include "common/MessagePump.h"
#include "common/StubProcessor.h"

namespace
{
/** The smallest processor that an engine can hold. */
class EngineHolder : public StubProcessor
{
public:
    EngineHolder() : StubProcessor ("render phrase") {}
};

juce::File fileArgument (const char* text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text));
}

/** The set's description and monolith ("monolithpath" beside it, else its name with "flac"). */
bool readSampleSet (const juce::File& description, std::pair<juce::ValueTree, juce::File>& set)
{
    const auto xml = juce::XmlDocument::parse (description);
    if (xml == nullptr)
        return false;

    set.first = juce::ValueTree::fromXml (*xml);
    auto monolith = set.first["monolithpath"].toString();
    if (monolith.isEmpty())
        monolith = set.first["name"].toString() + ".flac";
    set.second = description.getSiblingFile (monolith);
    return set.first.isValid();
}

/** The MIDI file's events with time stamps in seconds, its tracks merged. */
bool readMidi (const juce::File& file, juce::MidiMessageSequence& events)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return false;

    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        events.addSequence (*midi.getTrack (t), 0.0);
    events.updateMatchedPairs();
    return true;
}

juce::AudioBuffer<float> render (Lumorator& engine, const juce::MidiMessageSequence& events, double rate, int blockSize)
{
    const int length = (int) std::ceil ((events.getEndTime() + 2.0) * rate);
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    int next = 0;
    for (int pos = 0; pos < length; pos += blockSize)
    {
        const int num = juce::jmin (blockSize, length - pos);
        juce::MidiBuffer midi;

        for (; next < events.getNumEvents(); ++next)
        {
            const auto& message = events.getEventPointer (next)->message;
            const int at = (int) std::lround (message.getTimeStamp() * rate);
            if (at >= pos + num)
                break;
            midi.addEvent (message, juce::jmax (0, at - pos));
        }

        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, pos, num);
        engine.renderNextBlock (block, midi, 0, num);
    }

    return out;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();   // owned by the writer now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4 || argc > 6)
    {
        std::cerr << "usage: tolvani_render_phrase <description.tolv> <phrase.mid> <out.wav> [sample rate] [block size]\n";
        return 2;
    }

    const double rate = argc > 4 ? juce::String (argv[4]).getDoubleValue() : 44100.0;
    const int blockSize = argc > 5 ? juce::String (argv[5]).getIntValue() : 512;
    if (! (rate >= 8000.0 && rate <= 384000.0) || blockSize < 1)
    {
        std::cerr << "tolvani_render_phrase: bad sample rate or block size\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceSystem;

    std::pair<juce::ValueTree, juce::File> set;
    if (! readSampleSet (fileArgument (argv[1]), set))
    {
        std::cerr << "tolvani_render_phrase: cannot read the sample set " << argv[1] << "\n";
        return 1;
    }

    juce::MidiMessageSequence events;
    if (! readMidi (fileArgument (argv[2]), events))
    {
        std::cerr << "tolvani_render_phrase: cannot read the MIDI file " << argv[2] << "\n";
        return 1;
    }

    EngineHolder holder;
    auto engine = std::make_unique<Lumorator> (holder);
    engine->setCurrentPlaybackSampleRate (rate);
    engine->loadSampleSet (set);

    // The message loop hands over points with files of their own.
    if (! pumpMessagesUntil ([&] { return engine->sampleLoader.getCompletedPasses() > 0; }, 60000))
    {
        std::cerr << "tolvani_render_phrase: the sample set did not load\n";
        return 1;
    }
    pumpMessages (50);

    const auto output = fileArgument (argv[3]);
    if (! writeWav (output, render (*engine, events, rate, blockSize), rate))
    {
        std::cerr << "tolvani_render_phrase: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    engine.reset();
    std::cout << output.getFullPathName() << std::endl;
    return 0;
}
