/*
 * Tests the fixture library that writes sample sets to disk. A plan built with sampleSet, layer
 * and the sampler builders goes through writeSampleSet, and the tests read back the XML
 * description and the audio files to check that properties, slice offsets and sample data survive
 * the trip. The monolith tests run over several file formats and channel counts, comparing each
 * point's slice with its source within a per-format tolerance. Other tests cover the
 * position-encoding ramp after FLAC, points kept in their own files, a point wider than the
 * monolith, the text and truncation helpers, TempFolder cleanup and the demo set.
 */
#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvani::fixtures;

namespace
{
// Returns an invalid ValueTree when the file does not parse as XML, so callers check isValid
// before reading any property.
juce::ValueTree parseDescription (const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse (file);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Largest absolute per-frame difference between one channel of each buffer over the first
// numFrames frames, and 0 when numFrames is 0. The channels are chosen separately so that a mono
// source can be compared with every channel of a wider slice.
float maxDifference (const Audio& a, int channelA, const Audio& b, int channelB, int numFrames)
{
    float worst = 0.0f;
    for (int i = 0; i < numFrames; ++i)
        worst = std::max (worst, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));
    return worst;
}

// Builds a fresh plan on each call, so one test can write it and then compare the result with
// makeDescriptionTree of an equal plan.
SampleSetPlan mixedSet()
{
    auto plan = sampleSet ("Mixed").set ("hidden", "no");
    // The notes layer holds a looped sine, a constant sampler stripped of endSample and of its
    // point child, and a multi made of a synth and a sampler with its own file. The hammers layer
    // has neither gain nor sounds.
    plan.add (layer ("notes", "Note On", 0.5)
                  .colour ("ff102030")
                  .add (sampler (60, 100, sine (440.0, 0.5f, 1000, 44100.0)).loop (0.005, 0.02, 0.001, 2))
                  .add (sampler (64, 90, constant (10, 0.25f)).without ("endSample").withoutDisplayPoint())
                  .add (multi (70, 80, { basicSynth (70, 80, 1), ownFileSampler (72, 80, silence (50, 2)) }, 0)))
        .add (layer ("hammers", "Note Off").without ("gain").withoutSounds());
    // A child that is not a layer; the parsed tree is expected to keep it as its third child,
    // after the two layers.
    plan.extraChildren.push_back (juce::ValueTree ("comment").setProperty ("text", "kept", nullptr));
    return plan;
}
} // namespace

TEST (FixtureSets, DescriptionParsesBackToTheWrittenTree)
{
    // TempFolder removes its folder when it goes out of scope, as the last FixtureFiles test
    // checks.
    TempFolder folder;
    const auto written = writeSampleSet (mixedSet(), folder);

    ASSERT_TRUE (written.description.existsAsFile());
    EXPECT_TRUE (written.description.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const auto parsed = parseDescription (written.description);
    ASSERT_TRUE (parsed.isValid());
    EXPECT_TRUE (parsed.isEquivalentTo (written.tree));
    // The file must parse to the same tree that makeDescriptionTree builds from an equal plan in
    // the same folder, so writing the file adds nothing to the description.
    EXPECT_TRUE (parsed.isEquivalentTo (makeDescriptionTree (mixedSet(), folder)));

    EXPECT_EQ (parsed["name"].toString(), "Mixed");
    EXPECT_EQ (parsed["monolithpath"].toString(), "Mixed.flac");
    EXPECT_EQ (parsed["hidden"].toString(), "no");
    EXPECT_EQ (written.monolith, folder.getChildFile ("Mixed.flac"));
    // Two layers plus the comment child.
    EXPECT_EQ (parsed.getNumChildren(), 3);
    EXPECT_TRUE (parsed.getChild (2).hasType ("comment"));

    const auto notes = layerTree (parsed, 0);
    EXPECT_EQ (notes["layername"].toString(), "notes");
    EXPECT_EQ (notes["trigger"].toString(), "Note On");
    EXPECT_DOUBLE_EQ ((double) notes["gain"], 0.5);
    EXPECT_EQ (notes["col"].toString(), "ff102030");

    const auto hammers = layerTree (parsed, 1);
    EXPECT_EQ (hammers["trigger"].toString(), "Note Off");
    EXPECT_FALSE (hammers.hasProperty ("gain"));
    EXPECT_FALSE (hammers.getChildWithName ("sounds").isValid());

    // The sine is the first audio in the monolith, so its slice runs from frame 0 to its 1000
    // frames. Its loop settings come back unchanged, and noteVel joins the root note and velocity
    // as "60|100".
    const auto sine = pointTree (parsed, 0, 0);
    EXPECT_EQ (sine["type"].toString(), "sampler");
    EXPECT_EQ ((int) sine["rootMidiNote"], 60);
    EXPECT_EQ (sine.getChildWithName ("point")["noteVel"].toString(), "60|100");
    EXPECT_TRUE ((bool) sine["usingMonolith"]);
    EXPECT_EQ ((int) sine["monolithStartSample"], 0);
    EXPECT_EQ ((int) sine["monolithEndSample"], 1000);
    EXPECT_EQ ((int) sine["sourceSampleRate"], 44100);
    EXPECT_EQ ((int) sine["startSample"], 0);
    EXPECT_EQ ((int) sine["endSample"], 1000);
    EXPECT_FLOAT_EQ ((float) sine["loopStart"], 0.005f);
    EXPECT_FLOAT_EQ ((float) sine["loopEnd"], 0.02f);
    EXPECT_FLOAT_EQ ((float) sine["loopCrossfadeSeconds"], 0.001f);
    EXPECT_EQ ((int) sine["loopMode"], 2);
    EXPECT_TRUE ((bool) sine["shouldRepitch"]);
    EXPECT_TRUE ((bool) sine["shouldUseVelocity"]);

    // The constant sampler follows the sine directly, from 1000 to 1010 for its 10 frames, so this
    // plan leaves no gap between slices. It has neither an endSample nor a point child.
    const auto plateau = pointTree (parsed, 0, 1);
    EXPECT_FALSE (plateau.hasProperty ("endSample"));
    EXPECT_FALSE (plateau.getChildWithName ("point").isValid());
    EXPECT_EQ ((int) plateau["monolithStartSample"], 1000);
    EXPECT_EQ ((int) plateau["monolithEndSample"], 1010);

    // The multi carries no gain, and its members sit under its own "sounds" child.
    const auto group = pointTree (parsed, 0, 2);
    EXPECT_EQ (group["type"].toString(), "multi");
    EXPECT_EQ ((int) group["multiType"], 0);
    EXPECT_FALSE (group.hasProperty ("gain"));
    const auto children = group.getChildWithName ("sounds");
    ASSERT_EQ (children.getNumChildren(), 2);
    EXPECT_EQ (children.getChild (0)["type"].toString(), "basic-synth");
    EXPECT_EQ ((int) children.getChild (0)["waveform"], 1);

    // The own-file sampler stays out of the monolith; its audio goes to a separate file next to
    // the description.
    const auto own = children.getChild (1);
    EXPECT_FALSE ((bool) own["usingMonolith"]);
    const juce::File ownFile (own["path"].toString());
    EXPECT_TRUE (ownFile.existsAsFile());
    EXPECT_EQ (ownFile.getParentDirectory(), folder.getFolder());
    // The rate times maxSampleLengthSeconds gives back the 50 frames of silence. The product is
    // truncated by the int cast.
    EXPECT_EQ ((int) ((int) own["sourceSampleRate"] * (double) own["maxSampleLengthSeconds"]), 50);
}

// One monolith case: the file format, the channel count of the monolith, and the largest
// per-sample difference allowed after reading back.
struct MonolithCase
{
    AudioFileFormat format;
    int channels;
    float tolerance;
};

class FixtureMonolith : public ::testing::TestWithParam<MonolithCase> {};

TEST_P (FixtureMonolith, SlicesHoldTheirPointsFrames)
{
    const auto param = GetParam();
    TempFolder folder;
    auto plan = sampleSet ("Slices", param.format).monolith (param.format, param.channels).rate (48000.0);
    // Seven frames of silence are written before each slice, the first one included; the gap check
    // below depends on that.
    plan.sliceGap = 7;
    plan.add (layer ("notes")
                  .add (sampler (40, 64, positionRamp (3000, param.channels, 100, 5000)))
                  .add (sampler (52, 64, sine (1000.0, 0.9f, 2000, 48000.0)))                // mono into every channel
                  .add (sampler (64, 64, twoPlateau (300, -0.75f, 200, 0.375f, param.channels)))
                  .add (sampler (76, 64, noise (500, 0.3f, 42))));

    const auto written = writeSampleSet (plan, folder);
    ASSERT_EQ (written.points.size(), 4u);

    const auto file = readAudioFile (written.monolith);
    EXPECT_EQ (file.sampleRate, 48000.0);
    EXPECT_EQ (file.audio.getNumChannels(), param.channels);
    // Four gaps of 7 frames plus the points' 3000, 2000, 300 + 200 and 500 frames come to 6028.
    EXPECT_EQ (file.lengthInFrames, 4 * 7 + 3000 + 2000 + 500 + 500);
    EXPECT_EQ (written.monolithAudio.getNumSamples(), file.lengthInFrames);

    const auto layerPlan = plan.layers[0];
    // Each point's tree offsets must match the recorded ones, and its slice must be as long as its
    // source audio.
    for (size_t p = 0; p < written.points.size(); ++p)
    {
        const auto& point = written.points[p];
        const auto& source = layerPlan.points[p].audio;
        SCOPED_TRACE ("point " + std::to_string (p));
        EXPECT_EQ ((int) point.tree["monolithStartSample"], point.monolithStart);
        EXPECT_EQ ((int) point.tree["monolithEndSample"], point.monolithEnd);
        ASSERT_EQ (point.monolithEnd - point.monolithStart, source.getNumSamples());

        const auto slice = readAudioFile (written.monolith, point.monolithStart, source.getNumSamples()).audio;
        for (int c = 0; c < param.channels; ++c)
            EXPECT_LE (maxDifference (slice, c, source, std::min (c, source.getNumChannels() - 1), source.getNumSamples()),
                       param.tolerance);

        // Reads the 7 frames just before the slice, which must be exactly zero.
        const auto gap = readAudioFile (written.monolith, point.monolithStart - 7, 7).audio;
        EXPECT_EQ (gap.getMagnitude (0, 7), 0.0f);
    }
}

// The 24-bit formats allow 2 / 2^23, two steps of a 24-bit sample. Float WAV must come back
// bit-exact.
INSTANTIATE_TEST_SUITE_P (Formats, FixtureMonolith,
                          ::testing::Values (MonolithCase { AudioFileFormat::flac24, 1, 2.0f / (1 << 23) },
                                             MonolithCase { AudioFileFormat::flac24, 2, 2.0f / (1 << 23) },
                                             MonolithCase { AudioFileFormat::wav24, 2, 2.0f / (1 << 23) },
                                             MonolithCase { AudioFileFormat::wavFloat, 1, 0.0f },
                                             MonolithCase { AudioFileFormat::wavFloat, 3, 0.0f }));

TEST (FixtureAudio, PositionEncodingDecodesExactlyAfterFlac)
{
    // Indices reduce modulo positionPeriod into [0, positionPeriod). So -1 decodes as
    // positionPeriod - 1, positionPeriod + 3 decodes as 3, and 1234567 decodes as its remainder.
    for (int index : { 0, 1, 2, positionPeriod / 2, positionPeriod - 1, positionPeriod, positionPeriod + 3, -1, 1234567 })
        EXPECT_EQ (decodePositionIndex (encodePosition (index)), ((index % positionPeriod) + positionPeriod) % positionPeriod)
            << index;

    TempFolder folder;
    const int numFrames = positionPeriod + 5000;   // crosses the wrap
    // As the check below shows, channel c at frame i encodes (17 + i + c * 1000) mod
    // positionPeriod. So 17 is the starting index and 1000 the offset between channels.
    const auto ramp = positionRamp (numFrames, 2, 17, 1000);
    const auto file = folder.getChildFile ("ramp.flac");
    writeAudioFile (file, ramp, 44100.0, AudioFileFormat::flac24);

    const auto read = readAudioFile (file);
    EXPECT_EQ (read.bitsPerSample, 24u);
    ASSERT_EQ (read.audio.getNumSamples(), numFrames);
    // A frame counts as a mismatch if it differs from the written sample or decodes to the wrong
    // index. One expectation thus covers both the lossless round trip and the decoding.
    int mismatches = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numFrames; ++i)
            if (read.audio.getSample (c, i) != ramp.getSample (c, i)
                || decodePositionIndex (read.audio.getSample (c, i)) != (17 + i + c * 1000) % positionPeriod)
                ++mismatches;
    EXPECT_EQ (mismatches, 0);

    // Interpolated values decode to fractional positions.
    EXPECT_DOUBLE_EQ (decodePosition (0.5f * (encodePosition (10) + encodePosition (11))), 10.5);
}

TEST (FixtureSets, OwnFilesKeepTheirChannelsAndRate)
{
    TempFolder folder;
    // With no format, no monolith is written at all: there is no monolithpath, and the monolith
    // file stays empty.
    auto plan = sampleSet ("Own", std::nullopt);
    plan.add (layer ("notes")
                  .add (ownFileSampler (60, 64, positionRamp (800, 1)))
                  .add (ownFileSampler (62, 64, positionRamp (900, 2, 0, 3000), AudioFileFormat::flac24, 22050.0))
                  .add (ownFileSampler (64, 64, positionRamp (700, 4, 0, 2000), AudioFileFormat::wavFloat, 96000.0)));
    const auto written = writeSampleSet (plan, folder);

    EXPECT_FALSE (written.tree.hasProperty ("monolithpath"));
    EXPECT_EQ (written.monolith, juce::File());
    // Three point files plus the description.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 4);

    // The first point was given no rate and is expected at 44100.
    const double rates[] { 44100.0, 22050.0, 96000.0 };
    for (size_t p = 0; p < 3; ++p)
    {
        const auto& point = written.points[p];
        const auto& source = plan.layers[0].points[p].audio;
        SCOPED_TRACE ("point " + std::to_string (p));
        EXPECT_EQ (point.placement, AudioPlacement::ownFile);
        EXPECT_EQ (point.tree["path"].toString(), point.file.getFullPathName());
        EXPECT_EQ ((int) point.tree["sourceSampleRate"], (int) rates[p]);

        const auto read = readAudioFile (point.file);
        EXPECT_EQ (read.sampleRate, rates[p]);
        ASSERT_EQ (read.audio.getNumChannels(), source.getNumChannels());
        ASSERT_EQ (read.audio.getNumSamples(), source.getNumSamples());
        // Own files must hold their source exactly, channel for channel, whatever the format.
        for (int c = 0; c < source.getNumChannels(); ++c)
            EXPECT_EQ (maxDifference (read.audio, c, source, c, source.getNumSamples()), 0.0f);
    }
}

TEST (FixtureSets, RejectsAPointWiderThanTheMonolith)
{
    TempFolder folder;
    // A mono monolith, while the only point holds 2 channels of silence; writing the set must
    // throw std::invalid_argument.
    auto plan = sampleSet ("Wide").monolith (AudioFileFormat::wav24, 1);
    plan.add (layer ("notes").add (sampler (60, 64, silence (10, 2))));
    EXPECT_THROW (writeSampleSet (plan, folder), std::invalid_argument);
}

TEST (FixtureFiles, RawTextTruncationAndTemporaryFolders)
{
    // The folder is kept outside the scope so the test can check, after TempFolder's destructor,
    // that the folder is gone.
    juce::File kept;
    {
        TempFolder folder;
        kept = folder.getFolder();
        // Unterminated XML is written as given, and the file reads back byte for byte.
        const auto text = writeTextFile (folder, "broken.tolv", "<sampleset name=\"x\"");
        EXPECT_EQ (text.loadFileAsString(), "<sampleset name=\"x\"");

        const auto audio = folder.getChildFile ("cut.wav");
        writeAudioFile (audio, sine (100.0, 0.5f, 4000, 44100.0), 44100.0, AudioFileFormat::wav16);
        // Cuts the 16-bit WAV to 100 bytes. Asking to lengthen it to 101 afterwards must throw.
        truncateFile (audio, 100);
        EXPECT_EQ (audio.getSize(), 100);
        EXPECT_THROW (truncateFile (audio, 101), std::invalid_argument);
        EXPECT_TRUE (kept.isDirectory());
    }
    EXPECT_FALSE (kept.exists());
}

TEST (FixtureSets, DemoSetHasItsLayersAndValidSlices)
{
    TempFolder folder;
    const auto written = writeDemoSampleSet (folder.getChildFile ("samples"));
    const auto tree = parseDescription (written.description);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["name"].toString(), "Demo Piano");
    EXPECT_TRUE (written.monolith.existsAsFile());
    // The monolith and the description together stay under 8 MiB.
    EXPECT_LT (written.monolith.getSize() + written.description.getSize(), 8 * 1024 * 1024);

    // The five demo layers in order, each with its name and trigger.
    const std::pair<const char*, const char*> layers[] { { "notes", "Note On" }, { "hammers", "Note Off" },
                                                         { "pedal on", "Sustain On" }, { "pedal off", "Sustain Off" },
                                                         { "noise", "Note On" } };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (layerTree (tree, i)["layername"].toString(), layers[i].first);
        EXPECT_EQ (layerTree (tree, i)["trigger"].toString(), layers[i].second);
        EXPECT_GT (layerTree (tree, i).getChildWithName ("sounds").getNumChildren(), 0);
    }
    // Counts notes inclusively from the lowest to the highest in steps; for example, a range of 0
    // to 12 with step 3 gives 5.
    const auto numNotes = (demoHighestNote - demoLowestNote) / demoNoteStep + 1;
    // The notes layer has one sound for each note at each demo velocity.
    EXPECT_EQ (layerTree (tree, 0).getChildWithName ("sounds").getNumChildren(), numNotes * (int) demoVelocities.size());

    const auto monolith = readAudioFile (written.monolith);
    // The whole monolith stays within plus or minus 1.
    EXPECT_LE (monolith.audio.getMagnitude (0, monolith.audio.getNumSamples()), 1.0f);
    for (const auto& point : written.points)
    {
        const auto frames = point.monolithEnd - point.monolithStart;
        EXPECT_GE (point.monolithStart, 0);
        EXPECT_LE (point.monolithEnd, monolith.lengthInFrames);
        // Each slice must carry signal, with an RMS above 0.001.
        EXPECT_GT (monolith.audio.getRMSLevel (0, point.monolithStart, frames), 0.001f);
        // For looped points, the loop and its crossfade fit inside the slice: loopStart minus the
        // crossfade is at least 0, loopStart is below loopEnd, and loopEnd plus the crossfade is
        // at most the slice length in seconds.
        if (point.tree.hasProperty ("loopStart"))
        {
            const auto seconds = frames / demoSampleRate;
            const auto crossfade = (double) point.tree["loopCrossfadeSeconds"];
            EXPECT_GE ((double) point.tree["loopStart"] - crossfade, 0.0);
            EXPECT_LT ((double) point.tree["loopStart"], (double) point.tree["loopEnd"]);
            EXPECT_LE ((double) point.tree["loopEnd"] + crossfade, seconds);
        }
    }
}
