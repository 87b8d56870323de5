#include <gtest/gtest.h>

#include "support/SamplerSoundPointTestPeer.h"

#include "BasicSynthSoundPoint.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"
#include "SoundLayer.h"
#include "fixtures/Fixtures.h"

namespace fx = tolvani::fixtures;

namespace
{
juce::ValueTree readDescription (const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse (file);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// The engine's copy of a description: properties and children copied deeply, in order.
juce::ValueTree engineCopy (const juce::ValueTree& description)
{
    juce::ValueTree preset ("preset");
    preset.copyPropertiesAndChildrenFrom (description, nullptr);
    return preset;
}

std::vector<std::unique_ptr<SoundLayer>> buildLayers (juce::ValueTree& preset)
{
    std::vector<std::unique_ptr<SoundLayer>> layers;
    for (auto child : preset)
        if (child.hasType ("layer"))
            layers.push_back (std::make_unique<SoundLayer> (nullptr, child));
    return layers;
}
} // namespace

// A written sample set read back as the engine reads it: layers in document order, points by
// kind, display positions, slice bounds and the defaults that land only in the copy.
TEST (SampleSetDescription, WrittenSetBuildsLayersAndPoints)
{
    fx::TempFolder folder;
    const double rate = 44100.0;

    auto set = fx::sampleSet ("Described")
                   .add (fx::layer ("notes")
                             .add (fx::sampler (64, 127, fx::sine (440.0, 0.5f, 4000, rate)))
                             .add (fx::basicSynth (70, 80).without ("gain"))
                             .add (fx::multi (72, 90, { fx::basicSynth (72, 90) }).without ("gain")))
                   .add (fx::layer ("hammers").without ("trigger"));
    set.extraChildren.push_back (juce::ValueTree ("something"));

    const auto written = fx::writeSampleSet (set, folder);
    auto preset = engineCopy (readDescription (written.description));
    ASSERT_EQ (preset.getNumChildren(), 3);

    auto layers = buildLayers (preset);
    ASSERT_EQ (layers.size(), 2u);
    EXPECT_EQ (layers[0]->getLayerName(), "notes");
    EXPECT_EQ (layers[1]->getLayerName(), "hammers");

    auto& notes = *layers[0];
    ASSERT_EQ (notes.getSounds().size(), 3u);

    auto* sampler = dynamic_cast<SamplerSoundPoint*> (notes.getSounds()[0].get());
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->noteVel.get(), (NoteVel { 64, 126 }));
    ASSERT_FALSE (written.points.empty());
    EXPECT_EQ (SamplerSoundPointTestPeer::monolithStartSample (*sampler), written.points[0].monolithStart);
    EXPECT_EQ (SamplerSoundPointTestPeer::monolithEndSample (*sampler), written.points[0].monolithEnd);
    EXPECT_EQ (sampler->getSourceSampleRate(), 44100);
    EXPECT_TRUE (SamplerSoundPointTestPeer::usingMonolith (*sampler));
    EXPECT_FALSE (sampler->appliesToNote (64));

    // A point without "gain" is silent; a multi point gains "gain" 1.0.
    EXPECT_NE (dynamic_cast<BasicSynthSoundPoint*> (notes.getSounds()[1].get()), nullptr);
    EXPECT_EQ (notes.getSounds()[1]->gain.get(), 0.0f);
    auto* multi = dynamic_cast<MultiPoint*> (notes.getSounds()[2].get());
    ASSERT_NE (multi, nullptr);
    EXPECT_FLOAT_EQ (multi->SoundPoint::gain.get(), 1.0f);
    EXPECT_EQ (multi->getSounds().size(), 1u);

    // Defaults land in the copy; the description file is unchanged.
    EXPECT_EQ (preset.getChild (1)["trigger"].toString(), "Note On");
    const auto reread = readDescription (written.description);
    EXPECT_FALSE (reread.getChild (1).hasProperty ("trigger"));
    EXPECT_FALSE (reread.getChild (0).getChildWithName ("sounds").getChild (2).hasProperty ("gain"));
}
