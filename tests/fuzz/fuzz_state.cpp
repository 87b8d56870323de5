// A state block from a host: restored into a new processor (which loads the set it names when
// that is installed), saved again, then played.

#include "FuzzSupport.h"
#include "InstalledSet.h"

#include "plugin/PluginConfig.h"
#include "plugin/PluginProcessor.h"

#include <limits>

namespace
{
constexpr int loadTimeoutMs = 2000;

// Kept for the whole run, so that the installed sets are listed once.
juce::SharedResourcePointer<PluginConfig>* sharedConfig = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tolvani::fuzz;

    if (size > (std::size_t) std::numeric_limits<int>::max())
        return -1;

    {
        OrvelloAudioProcessor processor;
        const int passesBefore = processor.synth.sampleLoader.getCompletedPasses();
        processor.setStateInformation (data, (int) size);

        if (processor.synth.getMappingTree().isValid())
            waitFor ([&] { return processor.synth.sampleLoader.getCompletedPasses() > passesBefore; }, loadTimeoutMs);

        pumpMessages();

        requireStateReadsBack (processor);

        renderPhrase ([&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processor.processBlock (buffer, midi); },
                      [&] (double rate) { processor.prepareToPlay (rate, 256); });
    }

    pumpMessages();
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    using namespace tolvani::fuzz;
    const auto& w = workspace();
    writeInstalledSet (w.samples);
    useSampleFolder (w.samples);
    sharedConfig = new juce::SharedResourcePointer<PluginConfig>();
    return 0;
}
