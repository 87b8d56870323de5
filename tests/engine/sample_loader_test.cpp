// The sample-data loader: progress of a load, slices of the monolith, points' own files, and the
// damaged, lying or hostile files that a sample set on the user's disk may hold.

#include <gtest/gtest.h>

#include "EngineTestHelpers.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"
#include "SamplerSoundPointLoader.h"
#include "common/MessagePump.h"
#include "fixtures/Fixtures.h"
#include "support/FinishesWithin.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
namespace fx = tolvani::fixtures;
using enginetest::TestProcessor;

struct ProgressStep
{
    float progress;
    bool notifies;
};

/** An engine that loads written fixture sets, records every progress step of its loader and
    finds the sampler points of its layers. */
struct LoaderRig
{
    LoaderRig()
    {
        engine.sampleLoader.setProgressObserver ([this] (float p, bool n) { steps.push_back ({ p, n }); });
    }

    void load (const fx::SampleSetPlan& plan)
    {
        written = fx::writeSampleSet (plan, folder);
        loadSet ({ written.tree, written.monolith });
    }

    void loadSet (std::pair<juce::ValueTree, juce::File> set)
    {
        engine.loadSampleSet (std::move (set));
    }

    // The pass that the last load started has ended (a pass that an earlier load started never
    // counts: the load's generation has replaced it).
    bool passEnded() { return ! engine.getLoadReadiness().isOpen (LoadReadiness::sampleData); }

    /** Waits for the end of the last load's pass, stops the loader (so that its records may be
        read) and runs the messages it left, which hand over the points with files of their own. */
    bool finish()
    {
        const bool done = pumpMessagesUntil ([this] { return passEnded(); }, 20000);
        engine.sampleLoader.stop();
        drainMessages();
        return done;
    }

    static void drainMessages()
    {
        auto marker = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([marker] { marker->store (true); });
        pumpMessagesUntil ([marker] { return marker->load(); });
    }

    /** The sampler points in document order, those inside multi points included. */
    std::vector<SamplerSoundPoint*> samplers()
    {
        std::vector<SamplerSoundPoint*> found;
        for (auto* layer : engine.layers)
            collect (*layer, found);
        return found;
    }

    static void collect (SoundLayer& layer, std::vector<SamplerSoundPoint*>& found)
    {
        for (const auto& point : layer.getSounds())
        {
            if (auto* s = dynamic_cast<SamplerSoundPoint*> (point.get()))
                found.push_back (s);
            else if (auto* m = dynamic_cast<MultiPoint*> (point.get()))
                collect (*m, found);
        }
    }

    int monolithChunksRead() const
    {
        int n = 0;
        for (const auto& s : steps)
            n += (s.notifies && s.progress > 0.0f && s.progress <= 0.5f) ? 1 : 0;
        return n;
    }

    fx::TempFolder folder;
    TestProcessor processor;
    Lumorator engine { processor };
    fx::WrittenSampleSet written;
    std::vector<ProgressStep> steps;
};

bool isLoaded (const SamplerSoundPoint& p)
{
    return p.isLoaded();
}

/** Whether frame k of every channel of the point's data is frame (start + k) of the source. */
::testing::AssertionResult holdsFrames (const SamplerSoundPoint& p, const fx::Audio& source, int start, int numFrames,
                                       bool allowSilence = false)
{
    if (! isLoaded (p) || p.getData() == nullptr)
        return ::testing::AssertionFailure() << "not loaded";

    if (p.getNumSamples() != numFrames || p.getData()->getNumSamples() != numFrames)
        return ::testing::AssertionFailure() << p.getNumSamples() << " frames, expected " << numFrames;

    for (int ch = 0; ch < p.getData()->getNumChannels(); ++ch)
    {
        for (int k = 0; k < numFrames; ++k)
        {
            const float got = p.getData()->getSample (ch, k);
            const float want = source.getSample (juce::jmin (ch, source.getNumChannels() - 1), start + k);

            if (got != want && ! (allowSilence && got == 0.0f))
                return ::testing::AssertionFailure() << "channel " << ch << " frame " << k << ": " << got << " instead of " << want;
        }
    }

    return ::testing::AssertionSuccess();
}

/** A set of `count` monolith points of `frames` frames each, coded by position. */
fx::SampleSetPlan positionSet (int count, int frames, int channels = 1,
                               std::optional<fx::AudioFileFormat> format = fx::AudioFileFormat::flac24)
{
    auto plan = fx::sampleSet ("Positions", format).monolith (format, channels);
    auto notes = fx::layer ("notes");

    for (int i = 0; i < count; ++i)
        notes.add (fx::sampler (40 + i, 100, fx::positionRamp (frames, channels, i * frames, 1000)));

    plan.add (std::move (notes));
    return plan;
}

/** Finds a four-byte tag in a file and returns its offset, or -1. */
juce::int64 findTag (const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* d = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (d + i, tag, 4) == 0)
            return (juce::int64) i;
    return -1;
}

void patchFile (const juce::File& file, const std::function<void (juce::MemoryBlock&)>& patch)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    patch (bytes);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void writeLittleEndian32 (juce::MemoryBlock& bytes, juce::int64 offset, juce::uint32 value)
{
    auto* d = static_cast<juce::uint8*> (bytes.getData()) + offset;
    for (int i = 0; i < 4; ++i)
        d[i] = (juce::uint8) (value >> (8 * i));
}
} // namespace

//==============================================================================
// Monolith chunks, then one step per sampler point (those in multi points included, basic-synth
// points not), then exactly 1, each with a change message but for the 0 and the 0.5 between the
// phases; the monolith buffer is gone at the end.
TEST (SampleLoader, ProgressSequence)
{
    LoaderRig rig;
    auto plan = fx::sampleSet ("Progress");
    plan.add (fx::layer ("notes")
                  .add (fx::sampler (60, 100, fx::positionRamp (6250)))
                  .add (fx::sampler (62, 100, fx::positionRamp (6250)))
                  .add (fx::basicSynth (64, 100))
                  .add (fx::multi (66, 100, { fx::sampler (66, 100, fx::positionRamp (6250)) }))
                  .add (fx::sampler (68, 100, fx::positionRamp (6250))));
    rig.load (plan);
    ASSERT_TRUE (rig.finish());

    const std::vector<std::pair<float, bool>> expected {
        { 0.0f, false }, { 0.2f, true }, { 0.4f, true }, { 0.5f, true },      // 25000 frames: 10000, 10000, 5000
        { 0.5f, false }, { 0.625f, true }, { 0.75f, true }, { 0.875f, true }, { 1.0f, true },
        { 1.0f, true } };

    ASSERT_EQ (rig.steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ (rig.steps[i].progress, expected[i].first) << i;
        EXPECT_EQ (rig.steps[i].notifies, expected[i].second) << i;
    }

    EXPECT_EQ (rig.engine.getLoadProgress(), 1.0f);
    EXPECT_EQ (rig.engine.getMonolith(), nullptr);
    EXPECT_EQ (rig.samplers().size(), 4u);
    for (auto* p : rig.samplers())
        EXPECT_TRUE (isLoaded (*p));
}

// Without sampler points and without a monolith: 0.5 at once, then 1 with one change message.
TEST (SampleLoader, ProgressOfASetWithoutSamplers)
{
    LoaderRig rig;
    auto plan = fx::sampleSet ("Tones", std::nullopt);
    plan.add (fx::layer ("tones").add (fx::basicSynth (60, 100)));
    rig.load (plan);
    ASSERT_TRUE (rig.finish());

    ASSERT_EQ (rig.steps.size(), 2u);
    EXPECT_EQ (rig.steps[0].progress, 0.5f);
    EXPECT_FALSE (rig.steps[0].notifies);
    EXPECT_EQ (rig.steps[1].progress, 1.0f);
    EXPECT_TRUE (rig.steps[1].notifies);
}

// Every slice holds exactly its frames of the monolith, on every channel, with its frame count,
// and its RMS level is that of channel 0.
TEST (SampleLoader, SlicesHoldTheirFramesOfTheMonolith)
{
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        LoaderRig rig;
        auto plan = positionSet (5, 12345, channels);
        plan.sliceGap = 77;
        rig.load (plan);
        ASSERT_TRUE (rig.finish());

        const auto points = rig.samplers();
        ASSERT_EQ (points.size(), rig.written.points.size());

        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto& w = rig.written.points[i];
            EXPECT_TRUE (holdsFrames (*points[i], rig.written.monolithAudio, w.monolithStart, w.monolithEnd - w.monolithStart)) << i;
            EXPECT_EQ (points[i]->getData()->getNumChannels(), channels);

            juce::AudioBuffer<float> channel0 (1, points[i]->getNumSamples());
            channel0.copyFrom (0, 0, *points[i]->getData(), 0, 0, points[i]->getNumSamples());
            EXPECT_FLOAT_EQ (points[i]->getRmsLevel(), SamplerSoundPointLoader::getRmsLevel (channel0));
            EXPECT_GT (points[i]->getRmsLevel(), 0.0f);
        }
    }
}

// Slices that do not lie in the monolith leave their points unloaded; one that runs past the end
// is cut there; the rest of the set loads.
TEST (SampleLoader, SlicesOutOfRange)
{
    constexpr int frames = 1000, count = 7, length = frames * count;

    struct Case
    {
        int start, end;
        int expectedFrames;   // -1: unloaded
    };

    const Case cases[count] = {
        { -5, 100, -1 },                      // start below 0
        { 100, 100, -1 },                     // empty
        { 200, 150, -1 },                     // end before start
        { length, length + 10, -1 },          // starts at the end
        { length + 500, length + 900, -1 },   // starts past the end
        { length - 50, length + 1000, 50 },   // cut at the end
        { 1000, 2000, 1000 },                 // fine
    };

    LoaderRig rig;
    auto plan = positionSet (count, frames);
    for (int i = 0; i < count; ++i)
        plan.layers[0].points[(size_t) i].slice (cases[i].start, cases[i].end);

    rig.load (plan);
    ASSERT_TRUE (rig.finish());
    const auto points = rig.samplers();

    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        if (cases[i].expectedFrames < 0)
        {
            EXPECT_FALSE (isLoaded (*points[(size_t) i]));
            EXPECT_EQ (points[(size_t) i]->getData(), nullptr);
        }
        else
        {
            EXPECT_TRUE (holdsFrames (*points[(size_t) i], rig.written.monolithAudio, cases[i].start, cases[i].expectedFrames));
        }
    }

    EXPECT_EQ (rig.engine.getLoadProgress(), 1.0f);
}

//==============================================================================
// Own files keep mono and stereo, and the first two channels of more; at most
// "maxSampleLengthSeconds" is read; the rate and a missing end reach the tree on the message
// thread, which hands the point over only then.
TEST (SampleLoader, OwnFilesInMonoStereoAndMoreChannels)
{
    constexpr int frames = 30000;
    constexpr double fileRate = 32000.0;

    LoaderRig rig;
    auto plan = fx::sampleSet ("Own", std::nullopt);
    auto notes = fx::layer ("notes");
    for (int channels : { 1, 2, 4 })
        notes.add (fx::ownFileSampler (60 + channels, 100, fx::positionRamp (frames, channels, 0, 5000), fx::AudioFileFormat::flac24, fileRate)
                       .without ("sourceSampleRate").without ("endSample").without ("startSample"));
    notes.add (fx::ownFileSampler (70, 100, fx::positionRamp (frames, 2, 0, 5000), fx::AudioFileFormat::wav24, fileRate)
                   .set ("maxSampleLengthSeconds", 0.25).set ("endSample", 1234));
    plan.add (std::move (notes));

    std::vector<bool> treeWritesOnMessageThread;

    struct WriteWatcher : juce::ValueTree::Listener
    {
        explicit WriteWatcher (std::vector<bool>& r) : record (r) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            if (id == juce::Identifier ("sourceSampleRate") || id == juce::Identifier ("startSample")
                || id == juce::Identifier ("endSample"))
                record.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        }
        std::vector<bool>& record;
    } watcher (treeWritesOnMessageThread);

    rig.engine.preset.presetTree.addListener (&watcher);
    rig.load (plan);

    // The loader finishes its pass, but nothing is handed over before the message thread has
    // written the tree.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (! rig.passEnded() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    for (auto* p : rig.samplers())
        EXPECT_FALSE (isLoaded (*p));

    ASSERT_TRUE (rig.finish());
    rig.engine.preset.presetTree.removeListener (&watcher);

    const auto points = rig.samplers();
    ASSERT_EQ (points.size(), 4u);
    const auto source = fx::positionRamp (frames, 4, 0, 5000);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& p = *points[(size_t) i];
        EXPECT_TRUE (holdsFrames (p, source, 0, frames));
        EXPECT_EQ (p.getData()->getNumChannels(), juce::jmin (2, i == 0 ? 1 : i == 1 ? 2 : 4));
        EXPECT_EQ (p.getSourceSampleRate(), (int) fileRate);
        EXPECT_EQ ((int) p.tree["sourceSampleRate"], (int) fileRate);
        EXPECT_EQ ((int) p.tree["startSample"], 0);
        EXPECT_EQ ((int) p.tree["endSample"], frames);
    }

    // A quarter of a second at 32 kHz; the stored end is kept.
    EXPECT_TRUE (holdsFrames (*points[3], source, 0, 8000));
    EXPECT_EQ ((int) points[3]->tree["endSample"], 1234);

    EXPECT_FALSE (treeWritesOnMessageThread.empty());
    for (bool onMessageThread : treeWritesOnMessageThread)
        EXPECT_TRUE (onMessageThread);
}

// A point with a file of its own counts as handed over only once it is loaded and its values are
// in the tree: the tree's listeners, which run while the values are written, still find the set
// unready, though the loader's pass is over.
TEST (SampleLoader, OwnFileHandOverCountsOnceThePointIsPublished)
{
    LoaderRig rig;
    auto plan = positionSet (2, 1000);
    plan.layers[0].add (fx::ownFileSampler (70, 100, fx::positionRamp (1000)).without ("sourceSampleRate"));

    struct ReadinessWatcher : juce::ValueTree::Listener
    {
        explicit ReadinessWatcher (Lumorator& e) : engine (e) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            if (id == juce::Identifier ("sourceSampleRate") || id == juce::Identifier ("endSample"))
                readyDuringWrites.push_back (engine.isSampleSetComplete());
        }
        Lumorator& engine;
        std::vector<bool> readyDuringWrites;
    } watcher (rig.engine);

    rig.engine.preset.presetTree.addListener (&watcher);
    rig.load (plan);

    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (! rig.passEnded() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    EXPECT_FALSE (rig.engine.isSampleSetComplete()) << "the hand-over is still to come";

    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.engine.isSampleSetComplete(); }, 20000));
    rig.engine.preset.presetTree.removeListener (&watcher);

    EXPECT_TRUE (isLoaded (*rig.samplers()[2]));
    ASSERT_FALSE (watcher.readyDuringWrites.empty());
    for (bool ready : watcher.readyDuringWrites)
        EXPECT_FALSE (ready);
}

// The length read from an own file: "maxSampleLengthSeconds" x rate taken in floating point and
// limited to the file; none or a negative length gives empty data.
TEST (SampleLoader, OwnFileLengthLimits)
{
    constexpr int frames = 4410;

    struct Case
    {
        juce::var maxSeconds;
        int expectedFrames;
    };

    const Case cases[] = {
        { 0.05, 2205 }, { 1.0e12, frames }, { 3.0e9, frames }, { -3.0, 0 }, { 0.0, 0 }, { juce::var(), 0 },
    };

    LoaderRig rig;
    auto plan = fx::sampleSet ("Lengths", std::nullopt);
    auto notes = fx::layer ("notes");
    for (const auto& c : cases)
    {
        auto point = fx::ownFileSampler (60, 100, fx::positionRamp (frames), fx::AudioFileFormat::wav24, 44100.0);
        if (c.maxSeconds.isVoid())
            point.without ("maxSampleLengthSeconds");
        else
            point.set ("maxSampleLengthSeconds", c.maxSeconds);
        notes.add (std::move (point));
    }
    plan.add (std::move (notes));
    rig.load (plan);
    ASSERT_TRUE (rig.finish());

    const auto points = rig.samplers();
    const auto source = fx::positionRamp (frames);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE (holdsFrames (*points[i], source, 0, cases[i].expectedFrames)) << i;
}

// A point that uses the monolith while the set has none reads its own file.
TEST (SampleLoader, MissingMonolithFallsBackToOwnFiles)
{
    LoaderRig rig;
    auto plan = fx::sampleSet ("NoMonolith", std::nullopt);
    plan.add (fx::layer ("notes").add (fx::ownFileSampler (60, 100, fx::positionRamp (500)).set ("usingMonolith", 1)));
    rig.load (plan);
    ASSERT_FALSE (rig.written.monolith.exists());
    ASSERT_TRUE (rig.finish());
    EXPECT_TRUE (holdsFrames (*rig.samplers()[0], fx::positionRamp (500), 0, 500));
}

//==============================================================================
// Damaged monolith files: whatever cannot be read stays silent or unloaded, the rest of the set
// loads, and nothing larger than the file can hold is allocated.
TEST (SampleLoader, TruncatedFlacMonolith)
{
    LoaderRig rig;
    rig.load (positionSet (4, 20000));
    rig.engine.sampleLoader.stop();
    fx::truncateFile (rig.written.monolith, rig.written.monolith.getSize() * 2 / 5);

    rig.loadSet ({ rig.written.tree, rig.written.monolith });
    ASSERT_TRUE (rig.finish());

    const auto points = rig.samplers();
    EXPECT_TRUE (holdsFrames (*points[0], rig.written.monolithAudio, 0, 20000));

    // Past the cut the frames read as silence, never as garbage.
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_TRUE (holdsFrames (*points[i], rig.written.monolithAudio, (int) i * 20000, 20000, true)) << i;
    EXPECT_EQ (points[3]->getRmsLevel(), 0.0f);
}

TEST (SampleLoader, WavMonolithWhoseHeaderClaimsMoreThanTheFileHolds)
{
    LoaderRig rig;
    auto plan = positionSet (3, 15000, 2, fx::AudioFileFormat::wav24);
    plan.layers[0].add (fx::sampler (70, 100, fx::positionRamp (10)).slice (200000, 200100));   // only in the claimed part
    rig.load (plan);
    rig.engine.sampleLoader.stop();

    patchFile (rig.written.monolith, [] (juce::MemoryBlock& bytes)
    {
        const auto data = findTag (bytes, "data");
        ASSERT_GE (data, 0);
        writeLittleEndian32 (bytes, data + 4, 0xfffffff0u);   // about a billion frames
    });

    rig.steps.clear();
    rig.loadSet ({ rig.written.tree, rig.written.monolith });
    ASSERT_TRUE (rig.finish());

    const auto points = rig.samplers();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (holdsFrames (*points[i], rig.written.monolithAudio, (int) i * 15000, 15000)) << i;
    EXPECT_FALSE (isLoaded (*points[3]));
    EXPECT_LE (rig.monolithChunksRead(), 5) << "read only what the file holds";
}

TEST (SampleLoader, FlacMonolithWhoseHeaderClaimsMoreThanAnIntCounts)
{
    LoaderRig rig;
    rig.load (positionSet (2, 1000));
    rig.engine.sampleLoader.stop();

    // STREAMINFO: "fLaC", a 4-byte block header, then 18 bytes of sizes and format before the
    // 36-bit sample count in the low 4 bits of byte 21 and bytes 22..25.
    patchFile (rig.written.monolith, [] (juce::MemoryBlock& bytes)
    {
        auto* d = static_cast<juce::uint8*> (bytes.getData());
        d[21] = (juce::uint8) (d[21] | 0x0f);
        for (int i = 22; i < 26; ++i)
            d[i] = 0xff;
    });

    rig.steps.clear();
    rig.loadSet ({ rig.written.tree, rig.written.monolith });
    ASSERT_TRUE (rig.finish());

    EXPECT_EQ (rig.monolithChunksRead(), 0);
    for (auto* p : rig.samplers())
        EXPECT_FALSE (isLoaded (*p));
}

// A small FLAC whose header claims 2^28 frames (a gibibyte of floats per channel): memory follows
// the frames the file holds, not the claim. Own files keep the frames the file holds (and up to
// a chunk of silence); monolith slices past them read as silence while the file's size could
// plausibly hold them and stay unloaded beyond that.
TEST (SampleLoader, FlacWhoseHeaderClaimsFarMoreThanTheFileHolds)
{
    constexpr int frames = 4410;
    const auto claim = [] (juce::MemoryBlock& bytes)
    {
        auto* d = static_cast<juce::uint8*> (bytes.getData());
        d[21] = (juce::uint8) (d[21] & 0xf0);
        d[22] = 0x10;
        d[23] = d[24] = d[25] = 0;
    };

    LoaderRig rig;
    auto plan = positionSet (2, frames, 1, fx::AudioFileFormat::flac24);
    plan.layers[0].add (fx::sampler (70, 100, fx::positionRamp (10)).slice (2 * frames + 20000, 2 * frames + 20100));
    plan.layers[0].add (fx::sampler (71, 100, fx::positionRamp (10)).slice (200000000, 200000100));
    for (int i = 0; i < 6; ++i)
    {
        auto point = fx::ownFileSampler (60 + i, 100, fx::positionRamp (frames), fx::AudioFileFormat::flac24, 44100.0);
        point.set ("maxSampleLengthSeconds", 1.0e12);
        plan.layers[0].add (std::move (point));
    }
    rig.written = fx::writeSampleSet (plan, rig.folder);

    const auto ownFile = rig.written.points[4].file;
    patchFile (ownFile, claim);
    patchFile (rig.written.monolith, claim);
    for (int i = 5; i < 10; ++i)
        fx::pointTree (rig.written.tree, 0, i).setProperty ("path", ownFile.getFullPathName(), nullptr);

    rig.loadSet ({ rig.written.tree, rig.written.monolith });
    ASSERT_TRUE (rig.finish());

    const auto points = rig.samplers();
    ASSERT_EQ (points.size(), 10u);
    EXPECT_TRUE (holdsFrames (*points[0], rig.written.monolithAudio, 0, frames));
    EXPECT_TRUE (holdsFrames (*points[1], rig.written.monolithAudio, frames, frames));
    EXPECT_TRUE (holdsFrames (*points[2], fx::Audio (1, 100), 0, 100, true));
    EXPECT_FALSE (isLoaded (*points[3]));
    EXPECT_LE (rig.monolithChunksRead(), 2) << "reading ends with the file's frames";

    const auto bound = (int) (ownFile.getSize() * 64);
    for (size_t i = 4; i < points.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (isLoaded (*points[i]));
        EXPECT_GE (points[i]->getNumSamples(), frames);
        EXPECT_LE (points[i]->getNumSamples(), juce::jmax (bound, SamplerSoundPointLoader::monolithChunkSize));
        EXPECT_TRUE (holdsFrames (*points[i], fx::positionRamp (points[i]->getNumSamples()), 0, points[i]->getNumSamples(), true));
        EXPECT_NE (points[i]->getData()->getSample (0, frames - 1), 0.0f);
    }
}

// Damaged own files: a truncated FLAC reads as far as it goes; a header with an absurd rate, a
// relative path, a folder and a missing file leave their points unloaded; the others load.
TEST (SampleLoader, DamagedOwnFiles)
{
    constexpr int frames = 20000;
    LoaderRig rig;
    auto plan = fx::sampleSet ("Damaged", std::nullopt);
    auto notes = fx::layer ("notes");
    for (int i = 0; i < 6; ++i)
        notes.add (fx::ownFileSampler (60 + i, 100, fx::positionRamp (frames), i == 0 ? fx::AudioFileFormat::flac24 : fx::AudioFileFormat::wav24));
    plan.add (std::move (notes));
    rig.written = fx::writeSampleSet (plan, rig.folder);

    const auto& w = rig.written.points;
    fx::truncateFile (w[0].file, w[0].file.getSize() / 2);

    patchFile (w[1].file, [] (juce::MemoryBlock& bytes)
    {
        const auto fmt = findTag (bytes, "fmt ");
        ASSERT_GE (fmt, 0);
        writeLittleEndian32 (bytes, fmt + 12, 0xffffffffu);   // sample rate
    });

    fx::pointTree (rig.written.tree, 0, 2).setProperty ("path", "relative/" + w[2].file.getFileName(), nullptr);
    fx::pointTree (rig.written.tree, 0, 3).setProperty ("path", rig.folder.getFolder().getFullPathName(), nullptr);
    fx::pointTree (rig.written.tree, 0, 4).setProperty ("path", rig.folder.getChildFile ("missing.wav").getFullPathName(), nullptr);

    rig.loadSet ({ rig.written.tree, juce::File() });
    ASSERT_TRUE (rig.finish());

    const auto points = rig.samplers();
    const auto source = fx::positionRamp (frames);
    EXPECT_TRUE (holdsFrames (*points[0], source, 0, frames, true));
    EXPECT_NE (points[0]->getData()->getSample (0, 100), 0.0f);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_FALSE (isLoaded (*points[i])) << i;
    EXPECT_TRUE (holdsFrames (*points[5], source, 0, frames));
}

// A description that names a FIFO (as the monolith or as a point's own file) never blocks the
// loader: nothing opens it, its points stay unloaded and the load ends at once.
TEST (SampleLoader, FifosAreNeverOpened)
{
    LoaderRig rig;
    auto plan = positionSet (2, 1000);
    plan.layers[0].add (fx::ownFileSampler (70, 100, fx::positionRamp (1000)));
    plan.layers[0].add (fx::ownFileSampler (72, 100, fx::positionRamp (1000)));
    rig.written = fx::writeSampleSet (plan, rig.folder);

    const auto monolithFifo = rig.folder.getChildFile ("monolith-fifo.flac");
    const auto pointFifo = rig.folder.getChildFile ("point-fifo.wav");
    ASSERT_EQ (::mkfifo (monolithFifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (pointFifo.getFullPathName().toRawUTF8(), 0600), 0);
    fx::pointTree (rig.written.tree, 0, 3).setProperty ("path", pointFifo.getFullPathName(), nullptr);

    rig.loadSet ({ rig.written.tree, monolithFifo });
    const bool finished = pumpMessagesUntil ([&] { return rig.passEnded(); }, 5000);

    EXPECT_TRUE (finished) << "the loader blocked";

    // Keeps waking readers blocked in opening a FIFO, so that a failure cannot hang the test run.
    std::atomic<bool> unblocking { true };
    std::thread unblocker ([&]
    {
        while (unblocking.load())
        {
            for (const auto& fifo : { monolithFifo, pointFifo })
            {
                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close (fd);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    const bool ended = rig.finish();
    unblocking.store (false);
    unblocker.join();
    ASSERT_TRUE (ended);
    const auto points = rig.samplers();
    EXPECT_FALSE (isLoaded (*points[0]));
    EXPECT_FALSE (isLoaded (*points[1]));
    EXPECT_TRUE (holdsFrames (*points[2], fx::positionRamp (1000), 0, 1000));
    EXPECT_FALSE (isLoaded (*points[3]));
}

//==============================================================================
// A new load at any moment of an earlier one (monolith read, points, finished) stops the earlier
// loader, and the new set loads completely. A watcher meanwhile checks the hand-over: whenever a
// point reads as loaded, its data and frame count are in place.
TEST (SampleLoader, ReloadDuringALoad)
{
    LoaderRig rig;
    auto first = positionSet (150, 4000);
    first.fileName = "First";
    auto second = positionSet (40, 3000, 2);
    second.fileName = "Second";
    second.layers[0].add (fx::ownFileSampler (90, 100, fx::positionRamp (3000, 2)));

    const auto firstSet = fx::writeSampleSet (first, rig.folder);
    const auto secondSet = fx::writeSampleSet (second, rig.folder);

    for (int delayMs : { 0, 1, 3, 10, 30 })
    {
        SCOPED_TRACE (delayMs);
        rig.loadSet ({ firstSet.tree, firstSet.monolith });

        // The watcher holds the old points while they are loading, then lets them go.
        {
            std::vector<SoundPoint::Ptr> held;
            for (auto* p : rig.samplers())
                held.push_back (p);

            std::atomic<bool> watching { true };
            std::atomic<int> faults { 0 };
            std::thread watcher ([&]
            {
                while (watching.load())
                {
                    for (auto& point : held)
                    {
                        auto* p = static_cast<SamplerSoundPoint*> (point.get());
                        if (p->isLoaded()
                            && (p->getData() == nullptr || p->getNumSamples() != p->getData()->getNumSamples() || p->getNumSamples() != 4000))
                            ++faults;
                    }
                }
            });

            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
            const auto start = juce::Time::getMillisecondCounterHiRes();
            rig.loadSet ({ secondSet.tree, secondSet.monolith });
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << "the reload does not hang";

            watching.store (false);
            watcher.join();
            EXPECT_EQ (faults.load(), 0);
        }

        // What an offline block waits for comes, though the first load's pass never ended.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.engine.isSampleSetComplete(); }, 20000));
        ASSERT_TRUE (rig.finish());
        const auto points = rig.samplers();
        ASSERT_EQ (points.size(), 41u);
        for (size_t i = 0; i < 40; ++i)
            ASSERT_TRUE (holdsFrames (*points[i], secondSet.monolithAudio, (int) i * 3000, 3000)) << i;
        EXPECT_TRUE (holdsFrames (*points[40], fx::positionRamp (3000, 2), 0, 3000));
    }
}

// Reading stops between chunks once the reading thread is asked to exit.
TEST (SampleLoader, ReadsStopBetweenChunksWhenAskedToExit)
{
    fx::TempFolder folder;
    const auto file = folder.getChildFile ("long.wav");
    fx::writeAudioFile (file, fx::positionRamp (20 * SamplerSoundPointLoader::monolithChunkSize), 44100.0, fx::AudioFileFormat::wav16);

    struct Reading : juce::Thread
    {
        explicit Reading (const juce::File& f) : juce::Thread ("reading"), file (f) { formats.registerBasicFormats(); }

        void run() override
        {
            auto reader = SamplerSoundPointLoader::openAudioFile (formats, file);
            juce::AudioBuffer<float> buffer (1, SamplerSoundPointLoader::getUsableLength (*reader));
            completed = SamplerSoundPointLoader::readInChunks (*reader, buffer, buffer.getNumSamples(), [this] (int)
            {
                if (++chunks == 3)
                    signalThreadShouldExit();
            });
        }

        juce::File file;
        juce::AudioFormatManager formats;
        std::atomic<int> chunks { 0 };
        std::atomic<bool> completed { true };
    } reading (file);

    reading.startThread();
    ASSERT_TRUE (reading.waitForThreadToExit (10000));
    EXPECT_EQ (reading.chunks.load(), 3);
    EXPECT_FALSE (reading.completed.load());
}

// A damaged FLAC whose decoder, asked to seek, searched the file for frames for ever: the read
// ends once the decoder has read far more than the file holds, and the file reads as silence.
TEST (SampleLoader, DamagedFlacThatSendsTheDecoderSearchingEndsTheRead)
{
    fx::TempFolder folder;
    const auto input = tolvani::testing::regressionInput ("sampleset", "flac-seek-search-never-ends");
    const std::string bytes (static_cast<const char*> (input.getData()), input.getSize());
    const std::string separator = "\n#tolvani-next-file#\n";
    const auto flacStart = bytes.find (separator) + separator.size();
    ASSERT_LT (flacStart, bytes.size());
    const auto file = folder.getChildFile ("damaged.flac");
    ASSERT_TRUE (file.replaceWithData (bytes.data() + flacStart, bytes.size() - flacStart));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = SamplerSoundPointLoader::openAudioFile (formats, file);
    ASSERT_NE (reader, nullptr);

    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    bool completed = false;
    ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&]
    {
        buffer = SamplerSoundPointLoader::readFrames (*reader, 1, SamplerSoundPointLoader::getUsableLength (*reader), completed);
    }));
    EXPECT_TRUE (completed);
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->getMagnitude (0, buffer->getNumSamples()), 0.0f);
}

// Well-formed compressed files read whole: neither the watch for the end of the file nor the
// bound on what a decoder may read cuts one short, also in a FLAC of several megabytes.
TEST (SampleLoader, WellFormedCompressedFilesReadWhole)
{
    fx::TempFolder folder;
    constexpr int frames = 3 * SamplerSoundPointLoader::monolithChunkSize + 123;
    const auto tone = fx::sine (440.0, 0.5f, frames, 44100.0);

    const auto flac = folder.getChildFile ("tone.flac");
    fx::writeAudioFile (flac, tone, 44100.0, fx::AudioFileFormat::flac24);

    constexpr int noiseFrames = 100 * SamplerSoundPointLoader::monolithChunkSize;
    auto noiseThenTone = fx::noise (noiseFrames + frames, 0.9f, 7);
    noiseThenTone.copyFrom (0, noiseFrames, tone, 0, 0, frames);
    const auto noisy = folder.getChildFile ("noise.flac");
    fx::writeAudioFile (noisy, noiseThenTone, 44100.0, fx::AudioFileFormat::flac24);
    ASSERT_GT (noisy.getSize(), 2 * 1024 * 1024) << "larger than the fixed part of the bound";

    const auto ogg = folder.getChildFile ("tone.ogg");
    {
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (ogg.createOutputStream().release(), 44100.0, 1, 16, {}, 5));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, frames));
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& file : { flac, ogg, noisy })
    {
        SCOPED_TRACE (file.getFileName());
        auto reader = SamplerSoundPointLoader::openAudioFile (formats, file);
        ASSERT_NE (reader, nullptr);
        const int length = SamplerSoundPointLoader::getUsableLength (*reader);
        const int toneEnd = file == noisy ? noiseFrames + frames : frames;
        EXPECT_GE (length, toneEnd);

        bool completed = false;
        const auto buffer = SamplerSoundPointLoader::readFrames (*reader, 1, length, completed);
        ASSERT_NE (buffer, nullptr);
        EXPECT_TRUE (completed);
        EXPECT_EQ (buffer->getNumSamples(), length);
        EXPECT_GT (buffer->getMagnitude (0, toneEnd - 200, 100), 0.3f) << "the last frames are read";
    }
}
