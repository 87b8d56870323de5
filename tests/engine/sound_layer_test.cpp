/*
 * Tests SoundLayer on trees built with the model_trees helpers. Construction writes missing
 * defaults into the layer's tree, the layer reads trigger, gain, visibility, colour and name from
 * it, and it builds one point per child of "sounds", in order. The search tests drive getBestSound
 * in each NoteSearchMode through found, which reports the chosen point's note and velocity, or
 * none. Later tests check that trigger, playback gain and colour reach nested multi points, that
 * AddSound moves a point and its tree between layers, and that a rebuild makes new point objects.
 */
#include <gtest/gtest.h>

#include "MultiPoint.h"
#include "SoundLayer.h"
#include "model_trees.h"

#include <limits>

using namespace model_trees;

namespace
{
constexpr auto above = NoteSearchMode::preferAbove;
constexpr auto below = NoteSearchMode::preferBelow;
// neither is mode value 2, made by a cast. The cases show that it favours neither side and keeps
// the earlier point on a tie.
const auto neither = static_cast<NoteSearchMode> (2);

// The display position of the point the search returns, or -1|-1 for none.
NoteVel found (SoundLayer& layer, int note, float velocity, NoteSearchMode mode)
{
    // Every search in these tests passes 1 as the first argument; only note, velocity and mode
    // vary.
    const auto p = layer.getBestSound (1, note, velocity, mode);
    return p != nullptr ? p->noteVel.get() : NoteVel { -1, -1 };
}

// A missing result is reported as -1|-1, so EXPECT_EQ can compare it like any found position.
const NoteVel none { -1, -1 };
} // namespace

// A bare layer tree gets trigger "Note On", gain 1, a bool visible and an empty "sounds" child
// written into it.
TEST (SoundLayer, WritesMissingDefaultsAtConstruction)
{
    juce::ValueTree tree ("layer");
    SoundLayer layer (nullptr, tree);

    EXPECT_EQ (tree["trigger"].toString(), "Note On");
    EXPECT_DOUBLE_EQ ((double) tree["gain"], 1.0);
    EXPECT_TRUE (tree["visible"].isBool());
    EXPECT_TRUE ((bool) tree["visible"]);
    // No colour is written at construction, so "col" only appears once a colour is set.
    EXPECT_FALSE (tree.hasProperty ("col"));
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (0).hasType ("sounds"));
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 0);

    EXPECT_TRUE (layer.getSounds().empty());
    EXPECT_EQ (layer.getLayerTrigger(), SoundLayer::LayerTrigger::noteOn);
    EXPECT_FLOAT_EQ (layer.getGain(), 1.0f);
    EXPECT_FLOAT_EQ (layer.getPlaybackGain(), 1.0f);
    EXPECT_EQ (layer.getLayerName(), "");
    // With no points, the search returns none.
    EXPECT_EQ (found (layer, 60, 0.5f, above), none);
}

// Properties already present are kept as stored: the string "0.5" stays a string, while the layer
// reads 0.5 from it.
TEST (SoundLayer, KeepsPresentPropertiesAndBuildsPointsInOrder)
{
    auto tree = layer ({ synthAt (60, 64), point ("sampler", "62|64"), synthAt (64, 64) });
    tree.setProperty ("trigger", "Note Off", nullptr);
    tree.setProperty ("gain", "0.5", nullptr);
    tree.setProperty ("visible", 0, nullptr);
    tree.setProperty ("layername", "hammers", nullptr);
    tree.setProperty ("col", "ff123456", nullptr);

    SoundLayer layer (nullptr, tree);
    EXPECT_EQ (tree["gain"].toString(), "0.5");
    EXPECT_EQ ((int) tree["visible"], 0);
    EXPECT_EQ (layer.getLayerTrigger(), SoundLayer::LayerTrigger::noteOff);
    EXPECT_FLOAT_EQ (layer.getGain(), 0.5f);
    EXPECT_FALSE (layer.isVisible());
    EXPECT_EQ (layer.getColour(), juce::Colour (0xff123456));
    EXPECT_EQ (layer.getLayerName(), "hammers");

    // There is one point per child of "sounds", in tree order, each tied to this layer and to its
    // own child tree. The notes 60, 62 and 64 make the order visible, and the unloaded sampler
    // point is listed too.
    ASSERT_EQ (layer.getSounds().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (layer.getSounds()[i]->noteVel.get().note, 60 + 2 * (int) i);
        EXPECT_EQ (layer.getSounds()[i]->getLayer(), &layer);
        EXPECT_EQ (layer.getSounds()[i]->tree, tree.getChild (0).getChild ((int) i));
    }

    // The name is read afresh each time.
    tree.setProperty ("layername", "notes", nullptr);
    EXPECT_EQ (layer.getLayerName(), "notes");

    // A trigger text that matches nothing reads "Note On".
    tree.setProperty ("trigger", "note off", nullptr);
    // "note off" differs from "Note Off" only in case, so the text match is case-sensitive.
    EXPECT_EQ (layer.getLayerTrigger(), SoundLayer::LayerTrigger::noteOn);
}

// Each case builds a fresh layer with the listed points in order, then checks which point the
// search finds for the given note, velocity and mode.
TEST (SoundLayer, NearestPointSearchInEachMode)
{
    struct Case
    {
        const char* what;
        std::vector<NoteVel> points;
        int note;
        float velocity;
        NoteSearchMode mode;
        NoteVel expected;
    };

    // Velocity 64/127 searches the stored velocity 64 exactly. The cases also show that 0.5 (63.5)
    // searches 64 and 1.0 searches 127.
    const float v64 = 64.0f / 127.0f;
    // In mode 1, a point above the note is only a fallback, taken within a distance of 50. From
    // 62, the point at 70 is too far, while 66 to 70 and 62 to 67 (exactly 50) are accepted, so
    // one note weighs 10. A point at or below the note wins even when a fallback is nearer. In
    // mode 0 the fallback has no limit: 50 is found from 62.
    const Case cases[] = {
        { "tie, mode 0 prefers above",      { { 60, 64 }, { 64, 64 } }, 62, v64, above,   { 64, 64 } },
        { "tie, mode 1 prefers below",      { { 60, 64 }, { 64, 64 } }, 62, v64, below,   { 60, 64 } },
        { "tie, mode 2 keeps the earlier",  { { 60, 64 }, { 64, 64 } }, 62, v64, neither, { 60, 64 } },
        { "tie, mode 2 keeps the earlier'", { { 64, 64 }, { 60, 64 } }, 62, v64, neither, { 64, 64 } },
        { "mode 1 fallback beyond 50",      { { 70, 64 } },             62, v64, below,   none },
        { "mode 1 fallback within 50",      { { 70, 64 } },             66, v64, below,   { 70, 64 } },
        { "mode 1 fallback exactly 50",     { { 67, 64 } },             62, v64, below,   { 67, 64 } },
        { "mode 0 fallback unlimited",      { { 50, 64 } },             62, v64, above,   { 50, 64 } },
        { "mode 0 nearer fallback",         { { 60, 100 }, { 61, 64 } }, 60, v64, above,  { 61, 64 } },
        { "mode 2 nearest",                 { { 60, 100 }, { 61, 64 } }, 60, v64, neither, { 61, 64 } },
        { "mode 1 primary beats fallback",  { { 60, 100 }, { 61, 64 } }, 60, v64, below,  { 60, 100 } },
        { "velocity 0.5 searches 64",       { { 60, 63 }, { 60, 64 } }, 60, 0.5f, neither, { 60, 64 } },
        { "velocity 1 searches 127",        { { 60, 126 }, { 60, 120 } }, 60, 1.0f, neither, { 60, 126 } },
        { "mode 0 equal note is primary",   { { 59, 64 }, { 60, 90 } }, 60, v64, above,   { 60, 90 } },
        // Distances compare in single precision: 1000000010 and 1000000000 round alike and tie.
        { "far-off tie keeps the earlier",  { { 100000001, 64 }, { 100000000, 64 } }, 0, v64, neither, { 100000001, 64 } },
    };

    for (const auto& c : cases)
    {
        // A fresh tree per case keeps points from earlier cases out of the search.
        auto tree = layer();
        for (const auto& p : c.points)
            tree.getChild (0).appendChild (synthAt (p.note, p.velocity), nullptr);

        SoundLayer layer (nullptr, tree);
        const auto result = found (layer, c.note, c.velocity, c.mode);
        EXPECT_EQ (result.note, c.expected.note) << c.what;
        EXPECT_EQ (result.velocity, c.expected.velocity) << c.what;
    }
}

// Note values at the ends of the int range must not overflow the distance.
TEST (SoundLayer, NearestPointDistanceDoesNotOverflow)
{
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();

    // The note text overflows int and is read as INT_MAX, as the assert confirms. This puts one
    // point at the top of the int range and one at 0.
    auto tree = layer ({ point ("basic-synth", "99999999999999999999|64"), synthAt (0, 64) });
    SoundLayer layer (nullptr, tree);
    ASSERT_EQ (layer.getSounds()[0]->noteVel.get().note, maxInt);

    // From INT_MIN, the point at 0 must win in each mode. That needs the distance to INT_MAX,
    // about 4.3 billion, to be computed without wrapping.
    EXPECT_EQ (found (layer, minInt, 0.5f, neither).note, 0);
    EXPECT_EQ (found (layer, minInt, 0.5f, above).note, 0);
    EXPECT_EQ (found (layer, maxInt, 0.5f, neither).note, maxInt);
    EXPECT_EQ (found (layer, maxInt - 1, 0.5f, below).note, 0);        // the point above is far beyond 50
    EXPECT_EQ (found (layer, 1500000000, 0.5f, neither).note, maxInt);  // 10 x distance exceeds int
    // From 600000000, the point at 0 is 600 million away and INT_MAX about 1.55 billion, so 0
    // wins.
    EXPECT_EQ (found (layer, 600000000, 0.5f, neither).note, 0);
}

// Layers triggered by either sustain-pedal trigger offer no point for a note, while a Note Off
// layer does.
TEST (SoundLayer, SomeLayersNeverOfferAPoint)
{
    for (const char* trigger : { "Sustain On", "Sustain Off" })
    {
        SoundLayer pedal (nullptr, with (layer ({ synthAt (60, 64) }), "trigger", trigger));
        EXPECT_EQ (found (pedal, 60, 0.5f, above), none) << trigger;
    }

    SoundLayer noteOff (nullptr, with (layer ({ synthAt (60, 64) }), "trigger", "Note Off"));
    EXPECT_EQ (found (noteOff, 60, 0.5f, above).note, 60);

    // Sampler points apply only once their data is loaded.
    SoundLayer unloaded (nullptr, layer ({ point ("sampler", "60|64"), point ("sampler", "70|64") }));
    EXPECT_EQ (found (unloaded, 60, 0.5f, neither), none);

    // A multi point applies whatever its children's state.
    auto multi = point ("multi", "66|64");
    multi.appendChild (juce::ValueTree ("sounds"), nullptr);
    // "sounds" is appended after the point's existing child, so it becomes child 1.
    multi.getChild (1).appendChild (point ("sampler", "60|64"), nullptr);
    SoundLayer withMulti (nullptr, layer ({ point ("sampler", "60|64"), multi }));
    // The multi point at 66 is found even though the unloaded sampler sits on the exact note 60.
    EXPECT_EQ (found (withMulti, 60, 0.5f, neither).note, 66);
}

TEST (SoundLayer, TriggerGainAndColourReachNestedMultiPoints)
{
    auto inner = point ("multi", "60|64");
    auto outer = point ("multi", "60|64");
    outer.appendChild (juce::ValueTree ("sounds"), nullptr);
    outer.getChildWithName ("sounds").appendChild (inner, nullptr);

    SoundLayer top (nullptr, layer ({ synthAt (50, 64), outer }));
    auto& outerPoint = dynamic_cast<MultiPoint&> (*top.getSounds()[1]);
    auto& innerPoint = dynamic_cast<MultiPoint&> (*outerPoint.getSounds()[0]);

    // Setting the trigger on the top layer writes its text into the layer tree and into the nested
    // multi point's tree as well.
    top.setLayerTrigger (SoundLayer::LayerTrigger::noteOffNoSustain);
    EXPECT_EQ (top.tree["trigger"].toString(), "Note Off (No Sustain)");
    EXPECT_EQ (innerPoint.getLayerTrigger(), SoundLayer::LayerTrigger::noteOffNoSustain);
    EXPECT_EQ (inner["trigger"].toString(), "Note Off (No Sustain)");

    // Playback gain passes down to every nesting level but is not stored in any tree.
    top.setLayerPlaybackGain (0.0f);
    EXPECT_FLOAT_EQ (top.getPlaybackGain(), 0.0f);
    EXPECT_FLOAT_EQ (outerPoint.getPlaybackGain(), 0.0f);
    EXPECT_FLOAT_EQ (innerPoint.getPlaybackGain(), 0.0f);
    EXPECT_FALSE (top.tree.hasProperty ("playbackGain"));

    // The colour is stored as ARGB hex text.
    top.setColour (juce::Colour (0xffff0000));
    EXPECT_EQ (top.tree["col"].toString(), "ffff0000");

    // Each nesting level derives its colour from the level above. Pure red with alpha 255 and
    // lightness 0.5 becomes alpha 230 (about 0.9 times) and lightness 0.55 (1.1 times), keeping
    // the hue. One level further gives 207 and 0.605.
    const auto first = outerPoint.getColour();
    EXPECT_EQ (first.getAlpha(), 230);
    EXPECT_NEAR (first.getLightness(), 0.55f, 0.01f);
    EXPECT_NEAR (first.getHue(), 0.0f, 0.01f);

    const auto second = innerPoint.getColour();
    EXPECT_EQ (second.getAlpha(), 207);
    EXPECT_NEAR (second.getLightness(), 0.605f, 0.01f);
}

TEST (SoundLayer, NestedColourLightnessStopsAtWhite)
{
    // The lightness of f0f0f0, about 0.94, times 1.1 passes 1, so it stops at white while alpha
    // drops from ff to e6 (230). A fully transparent colour stays at alpha 0.
    const auto c = SoundLayer::nestedColour (juce::Colour (0xfff0f0f0));
    EXPECT_EQ (c, juce::Colour (0xe6ffffff));
    EXPECT_EQ (SoundLayer::nestedColour (juce::Colour (0x00000000)).getAlpha(), 0);
}

TEST (SoundLayer, AddSoundListsThePointOnceAndMovesItsTree)
{
    auto fromTree = layer ({ synthAt (60, 64), synthAt (61, 64) });
    auto toTree = layer ({ synthAt (70, 64) });
    SoundLayer from (nullptr, fromTree);
    SoundLayer to (nullptr, toTree);

    // p holds its own reference while the point moves from one layer to the other.
    const SoundPoint::Ptr p = from.getSounds()[1];
    to.AddSound (p);
    // A null point is ignored: the count below stays at 2.
    to.AddSound (nullptr);

    ASSERT_EQ (to.getSounds().size(), 2u);
    EXPECT_EQ (to.getSounds()[1], p);
    EXPECT_EQ (from.getSounds().size(), 1u);
    EXPECT_EQ (p->getLayer(), &to);
    EXPECT_EQ (toTree.getChild (0).getNumChildren(), 2);
    EXPECT_EQ (fromTree.getChild (0).getNumChildren(), 1);

    // Adding a point that is already here moves it to the end, listed once.
    to.AddSound (to.getSounds()[0]);
    // p, formerly at index 1, is now first, and the point at note 70 is last.
    ASSERT_EQ (to.getSounds().size(), 2u);
    EXPECT_EQ (to.getSounds()[0], p);
    EXPECT_EQ (to.getSounds()[1]->noteVel.get().note, 70);
}

// InitializeSoundPointsFromTree makes a new object for every child. The first point is therefore a
// different object even though its tree has not changed.
TEST (SoundLayer, RebuildingReplacesThePoints)
{
    auto tree = layer ({ synthAt (60, 64) });
    SoundLayer layer (nullptr, tree);
    const SoundPoint::Ptr old = layer.getSounds()[0];

    tree.getChild (0).appendChild (synthAt (62, 64), nullptr);
    layer.InitializeSoundPointsFromTree();

    ASSERT_EQ (layer.getSounds().size(), 2u);
    EXPECT_NE (layer.getSounds()[0], old);
    EXPECT_EQ (layer.getSounds()[1]->noteVel.get().note, 62);
}
