// A sample set from outside: a description and one audio file (used as the monolith and by every
// own-file point naming "@AUDIO@"; empty when the input has no second part), listed by the
// configuration, loaded by the engine with a bounded wait, then played.

#include "FuzzSupport.h"

#include "Lumorator.h"
#include "common/StubProcessor.h"
#include "plugin/PluginConfig.h"

namespace
{
// Long enough for a small set's data; a load still running afterwards is stopped by the engine.
constexpr int loadTimeoutMs = 2000;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tolvani::fuzz;
    const auto& w = workspace();

    const auto parts = splitInput (data, size, 2);
    const auto audioFile = w.samples.getChildFile ("Fuzz.flac");

    clearFolder (w.samples);
    auto description = parts[0];
    replaceToken (description, audioPathToken, audioFile.getFullPathName().toStdString());
    writeFile (w.samples.getChildFile ("Fuzz.tolv"), description);

    writeFile (audioFile, parts.size() > 1 ? parts[1] : std::string());

    const PluginConfig config;
    StubProcessor owner;
    Lumorator engine (owner);

    for (const auto& set : config.getSampleSets())
    {
        const int passesBefore = engine.sampleLoader.getCompletedPasses();
        engine.loadSampleSet (set);
        waitFor ([&] { return engine.sampleLoader.getCompletedPasses() > passesBefore; }, loadTimeoutMs);

        renderPhrase ([&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                      { engine.renderNextBlock (buffer, midi, 0, buffer.getNumSamples()); },
                      [&] (double rate) { engine.setCurrentPlaybackSampleRate (rate); });
    }

    pumpMessages();
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tolvani::fuzz::useSampleFolder (tolvani::fuzz::workspace().samples);
    return 0;
}
