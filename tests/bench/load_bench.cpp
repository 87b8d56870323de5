// Figures of the sample loader and of a realistic passage:
// - the load of a generated 60 s stereo 48 kHz FLAC monolith with 300 slice points, next to the
//   time `flac -d` takes to decode the same file to /dev/null (best of a few runs each; the ratio
//   is taken of CPU times, which other work on a busy machine disturbs little);
// - the process's peak memory during the load and its memory after it (monolith freed), over
//   the memory before the load (with the set's points and trees already built once), next to
//   the decoded audio as float and the points' data;
// - the render cost of the demo set through Lumorator::renderNextBlock: a 16-note chord under
//   the pedal with repeated notes, so that voices are stolen, as a real-time factor (the
//   rendering thread's CPU time).
// The sample sets are written by a child process, so that writing them leaves no trace in this
// process's memory. Linux only (/proc, fork).
#include <juce_events/juce_events.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "load_bench.h"

#include "SamplerSoundPoint.h"
#include "engine/EngineTestHelpers.h"
#include "fixtures/Fixtures.h"

namespace
{
namespace fx = tolvani::fixtures;
using Clock = std::chrono::steady_clock;

constexpr double monolithRate = 48000.0;
constexpr int monolithChannels = 2;
constexpr int numSlices = 300;
constexpr int sliceFrames = 9600;   // 300 x 0.2 s = 60 s
constexpr int numRuns = 5;

constexpr double renderRate = 48000.0;
constexpr int blockSize = 512;
constexpr double passageSeconds = 10.0;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

/** A value in kB from /proc/self/status ("VmRSS", "VmHWM"), in bytes. */
double procStatusBytes (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key + ":", 0) == 0)
            return std::stod (line.substr (key.size() + 1)) * 1024.0;
    return 0.0;
}

/** Starts a new peak: the high-water mark becomes the current resident size. */
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

double megabytes (double bytes) { return bytes / (1024.0 * 1024.0); }

/** Piano-like slices: decaying harmonic tones over the keyboard with a little noise, so that the
    FLAC file compresses like a recording. */
fx::SampleSetPlan benchSet()
{
    auto notes = fx::layer ("notes");
    for (int i = 0; i < numSlices; ++i)
    {
        const int note = 21 + (i * 7) % 88;
        auto tone = fx::decayingTone (440.0 * std::pow (2.0, (note - 69) / 12.0), 0.5f, sliceFrames, monolithRate, monolithChannels);
        const auto hiss = fx::noise (sliceFrames, 0.003f, i, monolithChannels);
        for (int ch = 0; ch < monolithChannels; ++ch)
            tone.addFrom (ch, 0, hiss, ch, 0, sliceFrames);
        notes.add (fx::sampler (note, 40 + (i % 3) * 40, std::move (tone)));
    }

    auto plan = fx::sampleSet ("Bench", fx::AudioFileFormat::flac24).rate (monolithRate).monolith (fx::AudioFileFormat::flac24, monolithChannels);
    plan.add (std::move (notes));
    return plan;
}

/** Writes both sample sets into the folder from a child process. */
bool writeSetsInChildProcess (const juce::File& folder)
{
    const pid_t child = fork();

    if (child == 0)
    {
        try
        {
            fx::writeSampleSet (benchSet(), folder.getChildFile ("bench"));
            fx::writeDemoSampleSet (folder.getChildFile ("demo"));
            _exit (0);
        }
        catch (...)
        {
            _exit (1);
        }
    }

    int status = 0;
    return child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** The description and monolith of a written set, as the plug-in's discovery would pass them. */
std::pair<juce::ValueTree, juce::File> readSet (const juce::File& description)
{
    const auto xml = juce::XmlDocument::parse (description);
    auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    return { tree, description.getSiblingFile (tree["monolithpath"].toString()) };
}

struct Timing
{
    double wall = 0.0;   // seconds
    double cpu = 0.0;    // seconds of CPU time of the working thread or process

    Timing best (const Timing& other) const { return { std::min (wall, other.wall), std::min (cpu, other.cpu) }; }
};

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

Timing flacDecode (const juce::File& file)
{
    const auto command = "flac -d -s -c \"" + file.getFullPathName().toStdString() + "\" > /dev/null";
    const double cpuBefore = childrenCpuSeconds();
    const auto start = Clock::now();
    const int result = std::system (command.c_str());
    const Timing t { secondsSince (start), childrenCpuSeconds() - cpuBefore };
    return result == 0 ? t : Timing { -1.0, -1.0 };
}

/** Loads the set into the engine and waits for the end of the pass: the time from the call until
    the loader wrote progress 1, and the loader thread's CPU time until then (the thread is made
    anew for every load). */
Timing load (Lumorator& engine, const std::pair<juce::ValueTree, juce::File>& set)
{
    std::atomic<double> finishedAt { -1.0 }, loaderCpu { -1.0 };
    const auto start = Clock::now();
    engine.sampleLoader.stop();
    // The last write of a complete pass is 1, with a change message.
    engine.sampleLoader.setProgressObserver (
        [&] (float progress, bool)
        {
            if (progress == 1.0f)
            {
                loaderCpu.store (threadSeconds());
                finishedAt.store (secondsSince (start));
            }
        });

    const int passes = engine.sampleLoader.getCompletedPasses();
    engine.loadSampleSet (set);

    while (engine.sampleLoader.getCompletedPasses() == passes)
        std::this_thread::sleep_for (std::chrono::microseconds (200));

    engine.sampleLoader.stop();
    engine.sampleLoader.setProgressObserver (nullptr);
    return { finishedAt.load(), loaderCpu.load() };
}

double pointDataBytes (Lumorator& engine)
{
    double bytes = 0.0;
    for (auto* layer : engine.layers)
        for (const auto& point : layer->getSounds())
            if (auto* s = dynamic_cast<SamplerSoundPoint*> (point.get()); s != nullptr && s->getData() != nullptr)
                bytes += (double) s->getData()->getNumChannels() * (double) s->getData()->getNumSamples() * sizeof (float);
    return bytes;
}

void benchmarkLoad (const juce::File& description)
{
    const auto set = readSet (description);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (set.second));
    const double decodedBytes = (double) reader->lengthInSamples * reader->numChannels * sizeof (float);
    std::printf ("load: %.1f s of %u-channel %.0f Hz %u-bit FLAC (%.1f MB file, %.1f MB as float), %d slice points\n",
                 (double) reader->lengthInSamples / reader->sampleRate, reader->numChannels, reader->sampleRate,
                 reader->bitsPerSample, megabytes ((double) set.second.getSize()), megabytes (decodedBytes), numSlices);
    reader.reset();

    flacDecode (set.second);   // warms the file cache for both

    enginetest::TestProcessor processor;
    auto engine = std::make_unique<Lumorator> (processor);

    // The set's points and trees without any audio (the monolith left out, so no point loads),
    // then the first load with audio over the memory just before it: the new points take the
    // place of the old ones, so what it adds is what the audio costs.
    const double beforeObjects = procStatusBytes ("VmRSS");
    load (*engine, { set.first, juce::File() });
    const double objects = procStatusBytes ("VmRSS") - beforeObjects;

    resetPeakMemory();
    const double before = procStatusBytes ("VmRSS");
    const auto firstLoad = load (*engine, set);
    const double peak = procStatusBytes ("VmHWM") - before;
    const double after = procStatusBytes ("VmRSS") - before;
    const double points = pointDataBytes (*engine);

    auto bestLoad = firstLoad;
    auto bestFlac = flacDecode (set.second);
    for (int i = 1; i < numRuns; ++i)
    {
        bestLoad = bestLoad.best (load (*engine, set));
        bestFlac = bestFlac.best (flacDecode (set.second));
    }

    std::printf ("  load time      %6.3f s CPU (%.3f s wall; first load %.3f s CPU, %.3f s wall), flac -d to /dev/null %6.3f s CPU (%.3f s wall): %.2fx (target at most 1.5x)\n",
                 bestLoad.cpu, bestLoad.wall, firstLoad.cpu, firstLoad.wall, bestFlac.cpu, bestFlac.wall, bestLoad.cpu / bestFlac.cpu);
    std::printf ("  peak memory    %6.1f MB over the %.1f MB before the load: %.2fx the decoded float size (target at most 2.2x)\n",
                 megabytes (peak), megabytes (before), peak / decodedBytes);
    std::printf ("  after the load %6.1f MB, point data %.1f MB: %.2fx the point data (target at most 1.1x); the set's points and trees without audio take %.1f MB\n",
                 megabytes (after), megabytes (points), after / points, megabytes (objects));
}

int countSoundingVoices (Lumorator& engine)
{
    int n = 0;
    for (int i = 0; i < engine.getNumVoices(); ++i)
        n += engine.getVoicePoint (i)->getPlayers().isEmpty() ? 0 : 1;
    return n;
}

/** A 16-note chord struck under the pedal, then four of its notes struck again every 125 ms, in
    turn, so that the 64 voices fill up and later notes steal them. */
juce::MidiBuffer passageBlock (int blockIndex)
{
    static const int chord[16] = { 33, 40, 45, 48, 52, 55, 57, 60, 64, 67, 69, 72, 76, 79, 81, 84 };
    const int blockStart = blockIndex * blockSize;
    const int strikeEvery = (int) (0.125 * renderRate);
    juce::MidiBuffer midi;

    if (blockIndex == 0)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        for (int note : chord)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);
    }

    for (int at = ((blockStart + strikeEvery - 1) / strikeEvery) * strikeEvery; at < blockStart + blockSize; at += strikeEvery)
    {
        if (at == 0)
            continue;

        const int strike = at / strikeEvery;
        for (int k = 0; k < 4; ++k)
        {
            const int note = chord[(strike * 4 + k) % 16];
            midi.addEvent (juce::MidiMessage::noteOff (1, note), at - blockStart);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + 15 * k)), at - blockStart);
        }
    }

    return midi;
}

double benchmarkPassage (const juce::File& description)
{
    enginetest::TestProcessor processor;
    Lumorator engine (processor);
    engine.setCurrentPlaybackSampleRate (renderRate);
    load (engine, readSet (description));

    const int numBlocks = (int) (passageSeconds * renderRate / blockSize);
    std::vector<juce::MidiBuffer> midi;
    for (int b = 0; b < numBlocks; ++b)
        midi.push_back (passageBlock (b));

    double best = 0.0;
    int steals = 0, mostVoices = 0;

    for (int run = 0; run < numRuns; ++run)
    {
        engine.allNotesOff (0, false);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < 64; ++b)
            engine.renderNextBlock (buffer, {}, 0, blockSize);   // lets the cut voices go

        double cpu = 0.0;
        steals = mostVoices = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            const int sounding = countSoundingVoices (engine);
            mostVoices = std::max (mostVoices, sounding);
            if (sounding >= Lumorator::numNormalVoices)
                steals += midi[(size_t) b].getNumEvents() / 2;

            buffer.clear();
            const double start = threadSeconds();
            engine.renderNextBlock (buffer, midi[(size_t) b], 0, blockSize);
            cpu += threadSeconds() - start;
        }

        if (run == 0 || cpu < best)
            best = cpu;
    }

    std::printf ("passage: demo set at %.0f Hz in blocks of %d, 16-note chord under the pedal with repeated notes, %.0f s\n",
                 renderRate, blockSize, passageSeconds);
    std::printf ("  render cost    %7.1fx real time on one core (%.3f s of CPU, up to %d voices sounding, about %d notes stolen a voice)\n",
                 passageSeconds / best, best, mostVoices, steals);
    return passageSeconds / best;
}
} // namespace

bool runLoadBenchmark (double& passageRealTime)
{
    const fx::TempFolder folder ("tolvani-load-bench");

    if (! writeSetsInChildProcess (folder))
    {
        std::fprintf (stderr, "could not write the sample sets\n");
        return false;
    }

    benchmarkLoad (folder.getChildFile ("bench/Bench.tolv"));
    passageRealTime = benchmarkPassage (folder.getChildFile ("demo/Demo Piano.tolv"));
    return true;
}
