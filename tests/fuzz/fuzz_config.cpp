// The configuration file "config" (binary or XML form, with its "defaultSettings") and the
// hand-off file "samplepath.txt" ("@SAMPLES@" in it names the installed sample folder): read as
// a new processor is created, which then saves its state.

#include "FuzzSupport.h"
#include "InstalledSet.h"

#include "plugin/PluginProcessor.h"
#include "plugin/Resources.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tolvani::fuzz;
    const auto& w = workspace();

    const auto parts = splitInput (data, size, 2);
    const auto dataFolder = Resources::getDataFolder();
    clearFolder (dataFolder);
    writeFile (dataFolder.getChildFile ("config"), parts[0]);

    if (parts.size() > 1)
    {
        auto handOff = parts[1];
        replaceToken (handOff, samplesPathToken, w.samples.getFullPathName().toStdString());
        writeFile (dataFolder.getChildFile ("samplepath.txt"), handOff);
    }

    {
        OrvelloAudioProcessor processor;
        pumpMessages();

        requireStateReadsBack (processor);
    }

    pumpMessages();
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tolvani::fuzz::writeInstalledSet (tolvani::fuzz::workspace().samples);
    return 0;
}
