// Multi points with sampler children: the caps on nesting and on the players of one start, and
// what the children's players take from the layers above them.
#include <gtest/gtest.h>

#include <vector>

#include "MultiPoint.h"
#include "sampler_rig.h"

using namespace samplertest;
namespace fx = tolvani::fixtures;

namespace
{
juce::ValueTree samplerChild (int note)
{
    // The root note is the only setting changed from the defaults, so each child built here is its
    // own sampler point.
    PointProps props;
    props.rootMidiNote = note;
    return samplerTree (props, 48000);
}

// The display child gives the multi point noteVel "60|100". The "sounds" child keeps the children
// in the order given, and the first test depends on that order.
juce::ValueTree multiTree (const juce::var& multiType, const std::vector<juce::ValueTree>& children)
{
    juce::ValueTree t ("sound");
    t.setProperty ("type", "multi", nullptr);

    // A void multiType leaves the property out entirely rather than storing an empty value.
    if (! multiType.isVoid())
        t.setProperty ("multiType", multiType, nullptr);

    juce::ValueTree display ("point");
    display.setProperty ("noteVel", "60|100", nullptr);
    t.appendChild (display, nullptr);

    juce::ValueTree sounds ("sounds");
    for (const auto& child : children)
        sounds.appendChild (child, nullptr);
    t.appendChild (sounds, nullptr);
    return t;
}

// Root notes count up from 40, so ten children span notes 40 to 49.
std::vector<juce::ValueTree> samplerChildren (int count)
{
    std::vector<juce::ValueTree> children;
    for (int i = 0; i < count; ++i)
        children.push_back (samplerChild (40 + i));
    return children;
}

/** A layer (built by the engine's rules) holding one point tree. */
struct MultiRig
{
    // The layer tree is appended to the preset tree before the SoundLayer is made from it, so the
    // layer is built from a tree already inside the preset.
    explicit MultiRig (const juce::ValueTree& pointTree, const juce::String& trigger = "Note On")
    {
        juce::ValueTree layerTree ("layer");
        layerTree.setProperty ("trigger", trigger, nullptr);
        layerTree.setProperty ("col", "ff4a90d9", nullptr);
        juce::ValueTree sounds ("sounds");
        sounds.appendChild (pointTree, nullptr);
        layerTree.appendChild (sounds, nullptr);
        engine.preset.presetTree.appendChild (layerTree, nullptr);
        layer = new SoundLayer (&engine, layerTree);
        voice.setCurrentPlaybackSampleRate (48000.0);
    }

    // The rig's layer holds exactly one point, so its first sound is the multi point under test.
    MultiPoint& multi() { return *dynamic_cast<MultiPoint*> (layer->getSounds()[0].get()); }

    /** The number of players that one start makes. */
    int countPlayers()
    {
        // A fresh list on each call keeps counts from piling up across calls.
        SoundPlayerList list;
        multi().makeSoundPlayers (voice, list);
        return list.size();
    }

    // Members are initialised in declaration order. The engine needs the processor, and the voice
    // needs the engine's clock, so this order must stay. The layer is destroyed before the engine.
    RigProcessor processor;
    Lumorator engine { processor };
    SoundLayer::Ptr layer;
    VoicePoint voice { false, engine.getClock() };
};
} // namespace

//==============================================================================
TEST (MultiPointPlayers, OneStartMakesAtMostSixtyFourPlayers)
{
    // "All" inside "all": 10 x 10 sampler points.
    std::vector<juce::ValueTree> inner;
    for (int i = 0; i < 10; ++i)
        inner.push_back (multiTree (2, samplerChildren (10)));

    // Ten inner multi points of ten samplers each make 100 leaves, more than the cap of 64.
    MultiRig rig (multiTree (2, inner));
    SoundPlayerList list;
    rig.multi().makeSoundPlayers (rig.voice, list);

    ASSERT_EQ (list.size(), 64);

    // Players come out depth first. For example, player 63 belongs to inner point 6, leaf 3. The
    // cap drops the last 36 leaves.
    for (int i = 0; i < 64; ++i)
    {
        auto* child = dynamic_cast<MultiPoint*> (rig.multi().getSounds()[(size_t) (i / 10)].get());
        EXPECT_EQ (list[i]->getPoint(), child->getSounds()[(size_t) (i % 10)]) << i;
    }
}

TEST (MultiPointPlayers, NestingDeeperThanTheLimitBuildsEmpty)
{
    // The depths cover exactly at the limit, one level past it, and far past it.
    for (int depth : { MultiPoint::maxNestingDepth, MultiPoint::maxNestingDepth + 1, 40 })
    {
        SCOPED_TRACE (depth);
        auto tree = multiTree (1, { samplerChild (60) });
        // Each pass wraps one more multi level around the tree, so depth counts every multi level,
        // the innermost one included.
        for (int i = 1; i < depth; ++i)
            tree = multiTree (1, { tree });

        MultiRig rig (tree);

        // Walk down as far as the points were built.
        MultiPoint* m = &rig.multi();
        int builtDepth = 1;
        while (! m->getSounds().empty() && dynamic_cast<MultiPoint*> (m->getSounds()[0].get()) != nullptr)
        {
            m = dynamic_cast<MultiPoint*> (m->getSounds()[0].get());
            ++builtDepth;
        }

        const bool withinLimit = depth <= MultiPoint::maxNestingDepth;
        // For example, a depth of maxNestingDepth + 1, or of 40, builds maxNestingDepth + 1
        // levels. The deepest level built is a multi point with no sounds.
        EXPECT_EQ (builtDepth, juce::jmin (depth, MultiPoint::maxNestingDepth + 1));
        EXPECT_EQ (m->getSounds().size(), withinLimit ? 1u : 0u);
        EXPECT_EQ (m->tree.getChildWithName ("sounds").getNumChildren(), 1);   // the tree keeps its points
        EXPECT_EQ (rig.countPlayers(), withinLimit ? 1 : 0);
    }
}

TEST (MultiPointPlayers, ChildrenTakeTriggerPlaybackGainAndColourFromAbove)
{
    // Layer "Sustain On" > multi > multi (gain 2) > sampler point.
    auto inner = multiTree (1, { samplerChild (60) });
    inner.setProperty ("gain", 2.0, nullptr);
    auto outer = multiTree (1, { inner });
    MultiRig rig (outer, "Sustain On");
    // Only the playback gain set on the next line should reach the leaf.
    rig.layer->tree.setProperty ("gain", 0.25, nullptr);   // the enclosing layer's gain does not reach the children
    rig.layer->setLayerPlaybackGain (0.5f);

    auto& top = rig.multi();
    auto* nested = dynamic_cast<MultiPoint*> (top.getSounds()[0].get());
    ASSERT_NE (nested, nullptr);
    auto* leaf = dynamic_cast<SamplerSoundPoint*> (nested->getSounds()[0].get());
    ASSERT_NE (leaf, nullptr);

    // The nested multi point is the leaf's layer, and it hands down the outer layer's trigger and
    // playback gain.
    EXPECT_EQ (leaf->getLayer(), static_cast<SoundLayer*> (nested));
    EXPECT_EQ (leaf->getLayer()->getLayerTrigger(), Trigger::sustainOn);
    EXPECT_EQ (leaf->getLayer()->getPlaybackGain(), 0.5f);

    const auto colour = rig.layer->getColour();
    EXPECT_EQ (top.getColour(), colour);
    // Each level below the top takes nestedColour of the colour above it.
    EXPECT_EQ (nested->getColour(), SoundLayer::nestedColour (colour));

    // A pedal start sounds the leaf at its own multi point's gain times the playback gain.
    giveData (*leaf, fx::constant (48000, 0.5f), 0.01f);
    rig.voice.startNote (60, 1.0f, &top, 8192);
    ASSERT_EQ (rig.voice.getPlayers().size(), 1);
    auto* player = dynamic_cast<SamplerSoundPlayer*> (rig.voice.getPlayers()[0]);
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->getLayerTrigger(), Trigger::sustainOn);
    EXPECT_TRUE (player->isStarted());
    // The inner multi's gain of 2 times the playback gain of 0.5 gives 1.0. The layer's gain of
    // 0.25 is not part of it.
    EXPECT_FLOAT_EQ (player->getLevelGain(), 2.0f * 0.5f);
}

TEST (MultiPointPlayers, UnloadedChildrenGivePlayersThatStaySilent)
{
    // giveData is never called here, so both sampler children have no data.
    MultiRig rig (multiTree (2, samplerChildren (2)));
    rig.voice.startNote (60, 1.0f, &rig.multi(), 8192);
    // Unloaded children still make one player each.
    EXPECT_EQ (rig.voice.getPlayers().size(), 2);

    Audio out (2, 512);
    out.clear();
    rig.voice.renderNextBlock (out, 0, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
}
