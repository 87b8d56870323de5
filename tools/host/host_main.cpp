// tolvani_vst3_host: loads a VST3 bundle the way a host does, shows what the host sees, and
// renders MIDI through it into a WAV file.
#include "Vst3PluginHost.h"

#include <iostream>

namespace
{
using namespace tolvani::host;

// Shown for every command line run does not accept; exit code 2 tells usage errors apart from the
// failures that return 1.
int usage()
{
    std::cerr << "usage:\n"
                 "  tolvani_vst3_host info <bundle>\n"
                 "  tolvani_vst3_host render <bundle> <file.mid | --demo> <out.wav> [options]\n"
                 "      --seconds S       length (default: the MIDI's end plus 2 s)\n"
                 "      --rate R          sample rate (default 44100)\n"
                 "      --block N         block size (default 512)\n"
                 "      --load-timeout S  wait at most S seconds for the sample set (default 30)\n"
                 "      --state FILE      restore this plug-in state block first\n"
                 "      --save-state FILE save the plug-in state block afterwards\n"
                 "      --offline         render as an export does (the plug-in waits for its sample set)\n"
                 "  tolvani_vst3_host write-demo-midi <out.mid>\n";
    return 2;
}

// Relative paths resolve against the working directory, while getChildFile keeps an absolute path
// as given.
juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// Disabled buses print as none instead of an empty description.
juce::String layoutName (const juce::AudioChannelSet& set)
{
    return set.isDisabled() ? juce::String ("none") : set.getDescription();
}

// Prints the factory as the module itself reports it, then what JUCE's hosting sees after creating
// an instance at 44100 Hz with 512-sample blocks. A factory error stops before any instance is
// made.
int info (const juce::File& bundle)
{
    juce::String error;
    const auto factory = readFactory (bundle, error);
    if (error.isNotEmpty())
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    std::cout << "factory: vendor \"" << factory.vendor << "\", url \"" << factory.url << "\", e-mail \""
              << factory.email << "\"\n";
    for (const auto& c : factory.classes)
        std::cout << "class: \"" << c.category << "\" \"" << c.name << "\" sub-categories \"" << c.subCategories
                  << "\" version \"" << c.version << "\" sdk \"" << c.sdkVersion << "\" cardinality "
                  << c.cardinality << "\n";

    auto instance = loadPlugin (bundle, 44100.0, 512, error);
    if (instance == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    const auto layout = instance->getBusesLayout();
    std::cout << "name: " << instance->getName() << "\n"
              << "accepts MIDI: " << (instance->acceptsMidi() ? "yes" : "no") << "\n"
              << "input buses: " << instance->getBusCount (true) << ", output buses: " << instance->getBusCount (false) << "\n";
    for (int i = 0; i < instance->getBusCount (false); ++i)
        std::cout << "output bus " << i << ": \"" << instance->getBus (false, i)->getName() << "\" "
                  << layoutName (layout.getChannelSet (false, i)) << "\n";

    // Each candidate has one output bus and no inputs; the check only asks and does not change the
    // instance's layout.
    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(),
                             juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::create5point1() })
    {
        juce::AudioProcessor::BusesLayout candidate;
        candidate.outputBuses.add (set);
        std::cout << "output layout " << layoutName (set) << ": "
                  << (instance->checkBusesLayoutSupported (candidate) ? "accepted" : "refused") << "\n";
    }

    const auto& parameters = instance->getParameters();
    std::cout << "parameters: " << parameters.size() << "\n";
    for (auto* p : parameters)
    {
        // Only hosted parameters carry an ID, others print empty brackets; names and texts are cut
        // to 128 characters.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        std::cout << "  " << p->getParameterIndex() << " [" << (hosted != nullptr ? hosted->getParameterID() : juce::String())
                  << "] \"" << p->getName (128) << "\" default " << p->getDefaultValue() << " \""
                  << p->getText (p->getDefaultValue(), 128) << "\" steps " << p->getNumSteps()
                  << (p->isAutomatable() ? "" : " not-automatable") << "\n";
    }
    return 0;
}

// seconds at or below zero stands for the MIDI's end plus two seconds; an empty File in state or
// saveState means that option was not given.
struct RenderOptions
{
    double seconds = -1.0, rate = 44100.0, loadTimeout = 30.0;
    int block = 512;
    bool offline = false;
    juce::File state, saveState;
};

int render (const juce::File& bundle, const juce::String& source, const juce::File& output, const RenderOptions& options)
{
    juce::MidiMessageSequence events;
    double length = 0.0;
    // --demo uses the built-in phrase, so length is 7 s and the default render is 9 s.
    if (source == "--demo")
    {
        events = demoPhrase();
        length = events.getEndTime();
    }
    else if (! readMidiFile (fileArgument (source), events, length))
    {
        std::cerr << "error: cannot read MIDI file " << source << "\n";
        return 1;
    }

    juce::String error;
    auto instance = loadPlugin (bundle, options.rate, options.block, error);
    if (instance == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    // The state is restored before setNonRealtime and before the runner prepares the instance, so
    // playback starts from it.
    if (options.state != juce::File())
    {
        juce::MemoryBlock block;
        if (! options.state.loadFileAsData (block))
        {
            std::cerr << "error: cannot read " << options.state.getFullPathName() << "\n";
            return 1;
        }
        restoreProcessorState (*instance, block);
    }

    // Offline renders skip probing. Otherwise note 60 is probed, its audio is not part of the
    // output, and silence until the time-out only warns before rendering goes on.
    instance->setNonRealtime (options.offline);
    PluginRunner runner (*instance, options.rate, options.block);
    if (! options.offline && ! runner.waitUntilSounding (60, options.loadTimeout))
        std::cerr << "warning: no sound from the plug-in within " << options.loadTimeout
                  << " s (no sample set installed?)\n";

    const auto audio = runner.render (events, options.seconds > 0.0 ? options.seconds : length + 2.0);
    if (! writeWav (output, audio, options.rate))
    {
        std::cerr << "error: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    // Saved after rendering, so the block holds the instance's state as the render leaves it.
    if (options.saveState != juce::File())
    {
        const auto block = saveProcessorState (*instance);
        if (! options.saveState.replaceWithData (block.getData(), block.getSize()))
        {
            std::cerr << "error: cannot write " << options.saveState.getFullPathName() << "\n";
            return 1;
        }
    }

    // stdout carries only the WAV path; peak in dB and duration go to stderr.
    std::cout << output.getFullPathName() << std::endl;
    std::cerr << "peak " << juce::Decibels::gainToDecibels (peakLevel (audio)) << " dB, "
              << audio.getNumSamples() / options.rate << " s\n";
    return 0;
}

// info needs at least a bundle and ignores further arguments, write-demo-midi exactly one path,
// and render a bundle, a source and an output before any options.
int run (const juce::StringArray& args)
{
    if (args.size() >= 2 && args[0] == "info")
        return info (fileArgument (args[1]));

    if (args.size() == 2 && args[0] == "write-demo-midi")
        return writeMidiFile (fileArgument (args[1]), demoPhrase()) ? 0 : 1;

    if (args.size() >= 4 && args[0] == "render")
    {
        RenderOptions options;
        // --offline takes no value; every other option consumes the next argument, so "render
        // b.vst3 --demo out.wav --rate 48000 --offline" sets rate 48000 and offline mode. An
        // unknown option or a missing value prints usage.
        for (int i = 4; i < args.size(); ++i)
        {
            if (args[i] == "--offline")
            {
                options.offline = true;
                continue;
            }
            if (i + 1 >= args.size())
                return usage();
            const auto& value = args[++i];
            if (args[i - 1] == "--seconds")           options.seconds = value.getDoubleValue();
            else if (args[i - 1] == "--rate")         options.rate = value.getDoubleValue();
            else if (args[i - 1] == "--block")        options.block = value.getIntValue();
            else if (args[i - 1] == "--load-timeout") options.loadTimeout = value.getDoubleValue();
            else if (args[i - 1] == "--state")        options.state = fileArgument (value);
            else if (args[i - 1] == "--save-state")   options.saveState = fileArgument (value);
            else return usage();
        }
        // Text that is not a number parses as 0, so a bad rate or block size also ends here.
        if (options.rate <= 0.0 || options.block <= 0)
            return usage();
        return render (fileArgument (args[1]), args[2], fileArgument (args[3]), options);
    }

    return usage();
}
}

// Arguments are collected before JUCE starts; the initialiser sets up the message manager
// loadPlugin runs on and shuts JUCE down when run returns.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI juce;
    return run (args);
}
