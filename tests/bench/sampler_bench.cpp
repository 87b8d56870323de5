// Renders 64 sounding sampler voices of looping stereo points at 48 kHz in blocks of 512 samples,
// with voice compression off and on, and prints the time per voice-sample and the real-time
// factor on one core; then the cost of one reversed, compressed voice over a tail of digital
// zeros against its cost over sound. Times are the rendering thread's CPU time (best of a few runs), so that
// other work on the machine disturbs them little.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <time.h>

#include <cstdio>
#include <vector>

#include "engine/sampler_rig.h"
#include "load_bench.h"

namespace
{
using namespace samplertest;
namespace fx = tolvani::fixtures;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numVoices = 64;
constexpr int firstNote = 30;
constexpr double warmUpSeconds = 1.0;
constexpr double measuredSeconds = 5.0;
constexpr int numRuns = 3;

// The targets: 64 voices without compression at most 2 ns per voice-sample, with compression at
// most 1.5x that, and the passage and the reversed voice over zeros no slower than before the
// exact read positions (measured then on the CI machine).
constexpr double targetOffNanoseconds = 2.0;
constexpr double targetOnOverOff = 1.5;
constexpr double passageRealTimeBefore = 76.1;
constexpr double overZerosSecondsBefore = 0.00027;

struct Result
{
    double nanosecondsPerVoiceSample = 0.0;
    double realTimeFactor = 0.0;
    int soundingVoices = 0;
};

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

int countSoundingVoices (Lumorator& engine)
{
    int n = 0;
    for (int i = 0; i < engine.getNumVoices(); ++i)
        if (auto* voice = engine.getVoicePoint (i); voice != nullptr && ! voice->getPlayers().isEmpty())
            ++n;
    return n;
}

// 64 voices of the eight looping stereo points, struck at once at the first block.
struct VoicesBench
{
    VoicesBench (float compression, const std::vector<Audio>& recordings)
    {
        engine.setCurrentPlaybackSampleRate (sampleRate);
        engine.preset.settingsTree.setProperty ("forwardcompressvoices", compression, nullptr);

        // Eight looping stereo points, roots an octave apart less a tone; each note picks the
        // nearest root at or above it, so every loop stays inside its data.
        auto* layer = engine.layers[0].get();

        for (size_t i = 0; i < recordings.size(); ++i)
        {
            PointProps props;
            props.rootMidiNote = 36 + 8 * (int) i;
            props.loopStart = 1.0f;
            props.loopEnd = 2.5f;
            props.loopCrossfadeSeconds = 0.1f;
            props.loopMode = 1;
            auto tree = samplerTree (props, recordings[i].getNumSamples());
            layer->tree.getChildWithName ("sounds").appendChild (tree, nullptr);
            auto point = SoundPointFactory::MakeSoundPoint (layer, tree);
            giveData (*dynamic_cast<SamplerSoundPoint*> (point.get()), recordings[i], rmsOf (recordings[i]));
            layer->appendSound (point);
            points.push_back (point);
        }

        for (int n = 0; n < numVoices; ++n)
            noteOns.addEvent (juce::MidiMessage::noteOn (1, firstNote + n, (juce::uint8) 100), 0);
    }

    // Renders blocks into the buffer (cleared before each); the notes start with the first block
    // of all. `sink` takes each block.
    template <typename Sink>
    void renderBlocks (int numBlocks, Sink&& sink)
    {
        for (int b = 0; b < numBlocks; ++b, ++blocksRendered)
        {
            buffer.clear();
            engine.renderNextBlock (buffer, blocksRendered == 0 ? noteOns : none, 0, blockSize);
            sink (buffer);
        }
    }

    RigProcessor processor;
    Lumorator engine { processor };
    std::vector<SoundPoint::Ptr> points;
    Audio buffer { 2, blockSize };
    juce::MidiBuffer noteOns, none;
    int blocksRendered = 0;
};

Result run (float compression, const std::vector<Audio>& recordings)
{
    VoicesBench bench (compression, recordings);
    bench.renderBlocks ((int) (warmUpSeconds * sampleRate / blockSize), [] (const Audio&) {});

    const int measuredBlocks = (int) (measuredSeconds * sampleRate / blockSize);
    const double start = threadSeconds();
    bench.renderBlocks (measuredBlocks, [] (const Audio&) {});
    const double elapsed = threadSeconds() - start;

    Result r;
    const double samples = (double) measuredBlocks * blockSize;
    r.nanosecondsPerVoiceSample = elapsed * 1e9 / (samples * numVoices);
    r.realTimeFactor = samples / sampleRate / elapsed;
    r.soundingVoices = countSoundingVoices (bench.engine);
    return r;
}
// One reversed voice with full voice compression, rendered over one second of the data: the second
// that follows the sound (exact zeros) when `overZeros`, else a second of sound. `skipZeroRuns`
// false re-reads the look-ahead for every output sample while the follower is 0.
double reversedVoiceSeconds (bool overZeros, bool skipZeroRuns)
{
    constexpr int frames = (int) (2 * sampleRate);
    constexpr int rendered = (int) sampleRate;
    constexpr int notesPerRun = 10;
    auto audio = fx::decayingTone (220.0, 0.5f, frames, sampleRate, 2);

    if (overZeros)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.clear (ch, frames / 2, frames / 2);

    Audio out (2, blockSize);
    double best = 0.0;

    for (int run = 0; run < numRuns; ++run)
    {
        double elapsed = 0.0;

        for (int n = 0; n < notesPerRun; ++n)
        {
            // The run-up starts at the last frame and reads backward, so the first second is
            // the data's second half.
            SamplerRig rig;
            rig.set ("reversesamplers", 1);
            rig.set ("reversesamplelength", 2.0f);
            rig.set ("reversecompressvoices", 1.0f);
            auto point = rig.addPoint ({}, audio, rmsOf (audio));
            point->setPlayerRenderOptions ({ true, skipZeroRuns });
            rig.start (point.get());

            const double start = threadSeconds();
            for (int pos = 0; pos < rendered; pos += blockSize)
            {
                out.clear();
                rig.voice.renderNextBlock (out, 0, juce::jmin (blockSize, rendered - pos));
            }
            elapsed += threadSeconds() - start;
        }

        const double perSecond = elapsed / notesPerRun;
        best = run == 0 ? perSecond : juce::jmin (best, perSecond);
    }

    return best;
}

// The audio whose changes a change of the engine must keep small: the 64 voices with voice
// compression off, then on (4 s each from the strike, past the loops' first turn), then one
// reversed compressed voice over sound (1 s); one 32-bit float WAV file.
bool writeRenders (const juce::File& file, const std::vector<Audio>& recordings)
{
    constexpr int voicesBlocks = (int) (4.0 * sampleRate / blockSize);
    Audio all (2, 2 * voicesBlocks * blockSize + (int) sampleRate);
    all.clear();
    int at = 0;

    for (float compression : { 0.0f, 0.5f })
    {
        VoicesBench bench (compression, recordings);
        bench.renderBlocks (voicesBlocks, [&] (const Audio& block)
        {
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, at, block, ch, 0, blockSize);
            at += blockSize;
        });
    }

    auto audio = fx::decayingTone (220.0, 0.5f, (int) (2 * sampleRate), sampleRate, 2);
    SamplerRig rig;
    rig.set ("reversesamplers", 1);
    rig.set ("reversesamplelength", 2.0f);
    rig.set ("reversecompressvoices", 1.0f);
    auto point = rig.addPoint ({}, audio, rmsOf (audio));
    rig.start (point.get());
    const auto reversed = rig.render ((int) sampleRate);
    for (int ch = 0; ch < 2; ++ch)
        all.copyFrom (ch, at, reversed, ch, 0, reversed.getNumSamples());

    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0)
                                                                       : nullptr);
    if (writer == nullptr)
        return false;

    stream.release();   // owned by the writer now
    return writer->writeFromAudioSampleBuffer (all, 0, all.getNumSamples());
}

// Prints the largest difference between two audio files of the same layout, in dB of full scale.
bool compareRenders (const juce::File& a, const juce::File& b)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> ra (formats.createReaderFor (a)), rb (formats.createReaderFor (b));

    if (ra == nullptr || rb == nullptr || ra->numChannels != rb->numChannels || ra->lengthInSamples != rb->lengthInSamples)
    {
        std::fprintf (stderr, "the files cannot be read, or differ in channels or length\n");
        return false;
    }

    const int length = (int) ra->lengthInSamples;
    Audio x ((int) ra->numChannels, length), y ((int) rb->numChannels, length);
    ra->read (&x, 0, length, 0, true, true);
    rb->read (&y, 0, length, 0, true, true);

    float largest = 0.0f, peak = 0.0f;
    int where = 0;

    for (int ch = 0; ch < x.getNumChannels(); ++ch)
    {
        for (int i = 0; i < length; ++i)
        {
            peak = juce::jmax (peak, std::abs (x.getSample (ch, i)));
            if (const float d = std::abs (x.getSample (ch, i) - y.getSample (ch, i)); d > largest)
            {
                largest = d;
                where = i;
            }
        }
    }

    std::printf ("largest difference %.1f dB of full scale (at sample %d; peak level %.1f dB), %d samples\n",
                 juce::Decibels::gainToDecibels (largest, -400.0f), where, juce::Decibels::gainToDecibels (peak, -400.0f), length);

    // And second by second.
    const int second = (int) ra->sampleRate;
    for (int from = 0; from < length; from += second)
    {
        float d = 0.0f;
        for (int ch = 0; ch < x.getNumChannels(); ++ch)
            for (int i = from; i < juce::jmin (length, from + second); ++i)
                d = juce::jmax (d, std::abs (x.getSample (ch, i) - y.getSample (ch, i)));
        std::printf ("  %3d s: %7.1f dB\n", from / second, juce::Decibels::gainToDecibels (d, -400.0f));
    }

    return true;
}
} // namespace

// Arguments "off" or "on" run only that setting of voice compression, "reversed" only the reversed
// voice (for profiling); "render <file.wav>" writes the voices' audio, "compare <a.wav> <b.wav>"
// prints the largest difference between two renders. Without arguments it runs everything and
// ends with the targets, each met or not.
int main (int argc, char** argv)
{
    const juce::String only = argc > 1 ? juce::String (argv[1]) : juce::String();
    juce::ScopedJuceInitialiser_GUI juce;

    const auto fileArgument = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i])); };

    if (only == "compare" && argc == 4)
        return compareRenders (fileArgument (2), fileArgument (3)) ? 0 : 1;

    const bool onlyReversed = only == "reversed";

    // First, while the process is fresh: its memory figures come from the resident size.
    double passageRealTime = 0.0;
    if (only.isEmpty() && ! runLoadBenchmark (passageRealTime))
        return 1;

    std::vector<Audio> recordings;
    for (int i = 0; i < 8; ++i)
        recordings.push_back (fx::decayingTone (65.4 * std::pow (2.0, (8 * i) / 12.0), 0.5f, (int) (4.0 * sampleRate), sampleRate, 2));

    if (only == "render" && argc == 3)
        return writeRenders (fileArgument (2), recordings) ? 0 : 1;

    std::printf ("sampler voices: %d looping stereo voices, %.0f Hz, blocks of %d, best of %d runs of %.0f s of audio, one core\n",
                 numVoices, sampleRate, blockSize, numRuns, measuredSeconds);

    Result results[2];

    for (float compression : { 0.0f, 0.5f })
    {
        if (onlyReversed || (only.isNotEmpty() && only != (compression > 0.0f ? "on" : "off")))
            continue;

        Result& r = results[compression > 0.0f ? 1 : 0];
        for (int i = 0; i < numRuns; ++i)
            if (const auto next = run (compression, recordings); i == 0 || next.nanosecondsPerVoiceSample < r.nanosecondsPerVoiceSample)
                r = next;

        std::printf ("  voice compression %-3s: %6.2f ns per voice-sample, %7.1fx real time (%d voices sounding)\n",
                     compression > 0.0f ? "on" : "off", r.nanosecondsPerVoiceSample, r.realTimeFactor, r.soundingVoices);
    }

    double overSound = 0.0, overZeros = 0.0;

    if (only.isEmpty() || onlyReversed)
    {
        overSound = reversedVoiceSeconds (false, true);
        overZeros = reversedVoiceSeconds (true, true);
        const double reReading = reversedVoiceSeconds (true, false);
        std::printf ("one reversed voice, voice compression on, best of %d runs:\n", numRuns);
        std::printf ("  over sound     %8.5f s of CPU per second of audio\n", overSound);
        std::printf ("  over zeros     %8.5f s of CPU per second of audio: %.2fx the cost over sound (target at most 1x)\n",
                     overZeros, overZeros / overSound);
        std::printf ("  over zeros, the look-ahead read again for every sample: %8.5f s (%.0fx the cost over sound)\n",
                     reReading, reReading / overSound);
    }

    if (only.isEmpty())
    {
        const auto verdict = [] (bool met) { return met ? "met" : "NOT MET"; };
        const double off = results[0].nanosecondsPerVoiceSample, on = results[1].nanosecondsPerVoiceSample;
        std::printf ("targets (best of %d runs, one core; \"before\" is the engine before exact read positions, on the CI machine):\n", numRuns);
        std::printf ("  64 looping stereo voices, compression off: %6.2f ns per voice-sample (at most %.2f): %s\n",
                     off, targetOffNanoseconds, verdict (off <= targetOffNanoseconds));
        std::printf ("  compression on against off:                %6.2fx (at most %.2fx): %s\n",
                     on / off, targetOnOverOff, verdict (on <= targetOnOverOff * off));
        std::printf ("  demo-set passage:                          %6.1fx real time (before %.1fx, no less): %s\n",
                     passageRealTime, passageRealTimeBefore, verdict (passageRealTime >= passageRealTimeBefore));
        std::printf ("  reversed voice over zeros:                 %8.5f s of CPU per second (before %.5f, no more): %s\n",
                     overZeros, overZerosSecondsBefore, verdict (overZeros <= overZerosSecondsBefore));
    }

    return 0;
}
