/*
 * Checks how sound points are built from value trees and how they behave. The factory picks a
 * sampler, synth or multi point from an exact "type" string. Base points read shared properties
 * from their tree and follow later changes, and they take their display position from the first
 * "point" child. The setLayer tests follow both the layer's point list and the "sounds" child of
 * the trees. Sampler tests check loop values limited at construction and on later writes, and
 * multi tests check nesting, inherited trigger and colour, and how children are picked per note by
 * multiType.
 */
#include <gtest/gtest.h>

#include "support/SamplerSoundPointTestPeer.h"

#include "BasicSynthSoundPoint.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"
#include "SoundLayer.h"
#include "SoundPointFactory.h"
#include "model_trees.h"
#include "support/AssertionLog.h"

#include <algorithm>
#include <cmath>

using namespace model_trees;

namespace
{
// Uses dynamic_cast, so a class derived from Kind also counts; the factory tests use it to tell
// which of the three classes came out.
template <typename Kind>
bool isKind (const SoundPoint::Ptr& p)
{
    return dynamic_cast<Kind*> (p.get()) != nullptr;
}

// Counts list entries holding exactly p by pointer identity, so the setLayer tests can prove a
// moved point is listed once and not duplicated.
int countOf (const SoundLayer& layer, const SoundPoint* p)
{
    return (int) std::count_if (layer.getSounds().begin(), layer.getSounds().end(),
                                [p] (const SoundPoint::Ptr& e) { return e.get() == p; });
}
} // namespace

TEST (SoundPointFactory, MakesTheKindThatTypeNames)
{
    SoundLayer layer (nullptr, model_trees::layer());

    // Each case gives the type string, whether to set it at all, and which of the three classes
    // must be made.
    struct Case { const char* type; bool hasType; const char* kind; };
    // Only exact lower-case matches pick sampler or multi; other letter case, surrounding spaces,
    // an empty string and a missing property all give a basic synth point.
    const Case cases[] = {
        { "sampler", true, "sampler" },
        { "basic-synth", true, "synth" },
        { "multi", true, "multi" },
        { "Sampler", true, "synth" },
        { "SAMPLER", true, "synth" },
        { " sampler", true, "synth" },
        { "multi ", true, "synth" },
        { "", true, "synth" },
        { "", false, "synth" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("anything");
        if (c.hasType)
            tree.setProperty ("type", c.type, nullptr);

        // The point records the layer it was given, but the factory does not add it to that
        // layer's list.
        const auto point = SoundPointFactory::MakeSoundPoint (&layer, tree);
        ASSERT_NE (point, nullptr);
        EXPECT_EQ (point->getLayer(), &layer);

        const juce::String kind (c.kind);
        EXPECT_EQ (isKind<SamplerSoundPoint> (point), kind == "sampler") << c.type;
        EXPECT_EQ (isKind<BasicSynthSoundPoint> (point), kind == "synth") << c.type;
        EXPECT_EQ (isKind<MultiPoint> (point), kind == "multi") << c.type;
    }

    EXPECT_TRUE (layer.getSounds().empty());   // the factory does not list the point
}

TEST (SoundPoint, EmptyTreeMakesSilentSynthPointAtDefaults)
{
    // A tree without properties or children, and no layer, must still yield a synth point.
    juce::ValueTree tree ("sound");
    const auto point = SoundPointFactory::MakeSoundPoint (nullptr, tree);
    auto* synth = dynamic_cast<BasicSynthSoundPoint*> (point.get());
    ASSERT_NE (synth, nullptr);

    // Every shared value reads as false or zero when its property is missing.
    EXPECT_FALSE (point->shouldRepitch.get());
    EXPECT_FALSE (point->shouldUseVelocity.get());
    EXPECT_EQ (point->detuneCents.get(), 0);
    EXPECT_EQ (point->maxNoteOnLength.get(), 0.0f);
    EXPECT_EQ (point->attack.get(), 0.0f);
    EXPECT_EQ (point->decay.get(), 0.0f);
    EXPECT_EQ (point->sustain.get(), 0.0f);
    EXPECT_EQ (point->release.get(), 0.0f);
    EXPECT_EQ (point->gain.get(), 0.0f);
    EXPECT_EQ (synth->waveform.get(), BasicSynthSoundPoint::Waveform::sine);
    EXPECT_EQ (synth->transpose.get(), 0);
    // With defaults the point accepts any note and channel, shown here for note 60 and channel 3.
    EXPECT_TRUE (point->appliesToNote (60));
    EXPECT_TRUE (point->appliesToChannel (3));

    EXPECT_EQ (tree.getNumProperties(), 0);   // construction writes nothing
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST (SoundPoint, ReadsSharedPropertiesAndFollowsChanges)
{
    // The second argument of point() is note and velocity joined by '|'; it lands in a "point"
    // child, which the next test shows is where the position is read.
    auto tree = point ("basic-synth", "60|100");
    // Values are set as strings to check conversion: "1" and "true" both read as true, and numeric
    // strings become ints and floats.
    tree.setProperty ("shouldRepitch", "1", nullptr);
    tree.setProperty ("shouldUseVelocity", "true", nullptr);
    tree.setProperty ("detuneCents", "-12", nullptr);
    tree.setProperty ("maxNoteOnLength", "2.5", nullptr);
    tree.setProperty ("attack", "0.01", nullptr);
    tree.setProperty ("decay", "0.2", nullptr);
    tree.setProperty ("sustain", "0.5", nullptr);
    tree.setProperty ("release", "0.3", nullptr);
    tree.setProperty ("gain", "0.75", nullptr);
    // Waveform 1 reads as the noise enumerator, as the expectation below shows.
    tree.setProperty ("waveform", "1", nullptr);
    tree.setProperty ("transpose", "-7", nullptr);

    const auto p = SoundPointFactory::MakeSoundPoint (nullptr, tree);
    auto& synth = dynamic_cast<BasicSynthSoundPoint&> (*p);

    EXPECT_TRUE (p->shouldRepitch.get());
    EXPECT_TRUE (p->shouldUseVelocity.get());
    EXPECT_EQ (p->detuneCents.get(), -12);
    EXPECT_FLOAT_EQ (p->maxNoteOnLength.get(), 2.5f);
    EXPECT_FLOAT_EQ (p->attack.get(), 0.01f);
    EXPECT_FLOAT_EQ (p->decay.get(), 0.2f);
    EXPECT_FLOAT_EQ (p->sustain.get(), 0.5f);
    EXPECT_FLOAT_EQ (p->release.get(), 0.3f);
    EXPECT_FLOAT_EQ (p->gain.get(), 0.75f);
    EXPECT_EQ (synth.waveform.get(), BasicSynthSoundPoint::Waveform::noise);
    EXPECT_EQ (synth.transpose.get(), -7);
    EXPECT_EQ (p->noteVel.get(), (NoteVel { 60, 100 }));

    // Changes made after construction are seen at once, so the point follows the tree rather than
    // reading it once.
    tree.setProperty ("gain", 0.5, nullptr);
    tree.setProperty ("waveform", 4, nullptr);
    EXPECT_FLOAT_EQ (p->gain.get(), 0.5f);
    // Waveform 4 is compared only as an int, so the stored number comes through unchanged.
    EXPECT_EQ (static_cast<int> (synth.waveform.get()), 4);
}

TEST (SoundPoint, DisplayPositionComesFromTheFirstPointChild)
{
    // Properties on the point's own tree are not its display position.
    auto own = with (point ("sampler"), "noteVel", "60|100");
    // A noteVel property on the point's own tree is ignored: the position stays {0, 0} because
    // there is no "point" child to read.
    const auto ownPoint = SoundPointFactory::MakeSoundPoint (nullptr, own);
    EXPECT_EQ (ownPoint->noteVel.get(), (NoteVel { 0, 0 }));
    // Qualified with NVStore because the point also has its own tree member, the one the setLayer
    // tests compare.
    EXPECT_FALSE (ownPoint->NVStore::tree.isValid());

    // Without a "point" child nothing is created and assignments only change the cache (JUCE's
    // cached value asserts on the invalid tree; the engine never assigns a sound point's position).
    ownPoint->noteVel = NoteVel { 5, 6 };
    // Collects the assertion raised by that assignment so it does not remain in the log.
    tolvani::testing::takeAssertions();
    // The assignment neither created a child nor changed the property on the point's own tree.
    EXPECT_EQ (own.getNumChildren(), 0);
    EXPECT_EQ (own["noteVel"].toString(), "60|100");

    // point() already adds one "point" child holding 64|80; a second child with 10|10 shows that
    // only the first is read.
    auto twoChildren = point ("sampler", "64|80");
    juce::ValueTree second ("point");
    second.setProperty ("noteVel", "10|10", nullptr);
    twoChildren.appendChild (second, nullptr);
    const auto p = SoundPointFactory::MakeSoundPoint (nullptr, twoChildren);
    EXPECT_EQ (p->noteVel.get(), (NoteVel { 64, 80 }));
    // The store binds to child 0 itself, so position writes would go to that child.
    EXPECT_EQ (p->NVStore::tree, twoChildren.getChild (0));

    auto loud = point ("sampler", "64|127");
    // Velocity 127 reads back as 126.
    EXPECT_EQ (SoundPointFactory::MakeSoundPoint (nullptr, loud)->noteVel.get(), (NoteVel { 64, 126 }));
}

TEST (SoundPoint, SetLayerMovesPointAndTree)
{
    // synthAt builds a synth point tree at a note and velocity, and layer() puts those trees under
    // a "sounds" child.
    auto first = layer ({ synthAt (60, 64), synthAt (62, 64) });
    auto second = layer ({ synthAt (70, 64) });
    SoundLayer from (nullptr, first);
    SoundLayer to (nullptr, second);

    // Held in a Ptr so the point stays alive while it is removed from the source layer's list.
    const SoundPoint::Ptr moving = from.getSounds()[0];
    // The point leaves the old layer's list and its tree leaves the old "sounds" child; both are
    // appended to the new layer.
    moving->setLayer (&to);

    EXPECT_EQ (moving->getLayer(), &to);
    ASSERT_EQ (from.getSounds().size(), 1u);
    // The remaining point is the one at note 62, so the first entry was removed rather than the
    // last.
    EXPECT_EQ (from.getSounds()[0]->noteVel.get().note, 62);
    ASSERT_EQ (to.getSounds().size(), 2u);
    EXPECT_EQ (to.getSounds().back(), moving);
    EXPECT_EQ (first.getChildWithName ("sounds").getNumChildren(), 1);
    EXPECT_EQ (second.getChildWithName ("sounds").getNumChildren(), 2);
    // The moved tree becomes the last child of the target's "sounds" node.
    EXPECT_EQ (second.getChildWithName ("sounds").getChild (1), moving->tree);
}

TEST (SoundPoint, SetLayerToALayerWithoutSoundsDetachesTheTree)
{
    auto first = layer ({ synthAt (60, 64) });
    SoundLayer from (nullptr, first);
    SoundLayer to (nullptr, layer());
    // Removing the "sounds" child leaves the target layer with no node to hold point trees.
    to.tree.removeChild (to.tree.getChildWithName ("sounds"), nullptr);

    const SoundPoint::Ptr moving = from.getSounds()[0];
    moving->setLayer (&to);

    EXPECT_TRUE (from.getSounds().empty());
    // The point is still listed in the target once, though its tree has no parent there.
    EXPECT_EQ (countOf (to, moving.get()), 1);
    // The tree was detached from the source and attached nowhere.
    EXPECT_FALSE (moving->tree.getParent().isValid());
    EXPECT_EQ (first.getChildWithName ("sounds").getNumChildren(), 0);
}

TEST (SoundPoint, SetLayerToItsOwnLayerMovesItToTheEnd)
{
    auto tree = layer ({ synthAt (60, 64), synthAt (62, 64), synthAt (64, 64) });
    SoundLayer same (nullptr, tree);

    const SoundPoint::Ptr p = same.getSounds()[0];
    // Moving a point to its own layer neither duplicates nor drops it: the count stays at three
    // and the point ends last in both the list and the "sounds" children.
    p->setLayer (&same);

    ASSERT_EQ (same.getSounds().size(), 3u);
    EXPECT_EQ (countOf (same, p.get()), 1);
    EXPECT_EQ (same.getSounds().back(), p);
    EXPECT_EQ (tree.getChildWithName ("sounds").getChild (2), p->tree);
}

//==============================================================================
namespace
{
// A sampler point tree over 10 seconds at 44100 Hz with the given loop values (negative: missing).
juce::ValueTree samplerTree (double loopStart, double loopEnd, double crossfade)
{
    // 441000 samples at 44100 Hz is 10 seconds; the loop values are in seconds.
    auto tree = point ("sampler", "60|64");
    tree.setProperty ("sourceSampleRate", 44100, nullptr);
    tree.setProperty ("startSample", 0, nullptr);
    tree.setProperty ("endSample", 441000, nullptr);

    // Negative arguments leave a property unset, so the constructor's defaults can be tested.
    if (loopStart >= 0) tree.setProperty ("loopStart", loopStart, nullptr);
    if (loopEnd >= 0) tree.setProperty ("loopEnd", loopEnd, nullptr);
    if (crossfade >= 0) tree.setProperty ("loopCrossfadeSeconds", crossfade, nullptr);
    return tree;
}

// Passed for a loop value that must stay unset.
constexpr double missing = -1.0;
} // namespace

TEST (SamplerSoundPoint, LimitsLoopValuesAtConstruction)
{
    // -1 in the expectations: the property must still be missing (nothing written).
    struct Case { double start, end, xf; float cachedStart, cachedEnd, cachedXf; double treeStart, treeEnd, treeXf; };
    // Traced from the rows: an end of 12 becomes 9.9 with a 0.1 s crossfade but 10 without one, so
    // the end is kept a crossfade short of the 10 s length. 0.5..9.8 with a 1 s crossfade becomes
    // 1..9, leaving crossfade room at both ends. A start after the end (6, 4) is pulled down to
    // the end. Missing values take the crossfade, and a start of 9.95 with a missing end gives 0.1
    // for both.
    const Case cases[] = {
        { 2, 8, 0.1,                 2.0f, 8.0f, 0.1f,    2, 8, 0.1 },
        { missing, missing, 0.1,     0.1f, 0.1f, 0.1f,    0.1, 0.1, 0.1 },
        { missing, missing, missing, 0.0f, 0.0f, 0.0f,    0, 0, 0 },
        { 2, 12, 0.1,                2.0f, 9.9f, 0.1f,    2, 9.9, 0.1 },
        { 2, 12, missing,            2.0f, 10.0f, 0.0f,   2, 10, 0 },
        { 0.5, 9.8, 1,               1.0f, 9.0f, 1.0f,    1, 9, 1 },
        { 6, 4, missing,             4.0f, 4.0f, 0.0f,    4, 4, 0 },
        { 9.95, missing, 0.1,        0.1f, 0.1f, 0.1f,    0.1, 0.1, 0.1 },
    };

    for (const auto& c : cases)
    {
        auto tree = samplerTree (c.start, c.end, c.xf);
        // Counts property changes from here on, so any write made by the constructor shows up.
        ChangeCounter counter (tree);
        SamplerSoundPoint p (nullptr, tree);

        const auto label = juce::String (c.start) + " " + juce::String (c.end) + " " + juce::String (c.xf);
        EXPECT_NEAR (p.getLoopStart(), c.cachedStart, 1.0e-5f) << label;
        EXPECT_NEAR (p.getLoopEnd(), c.cachedEnd, 1.0e-5f) << label;
        EXPECT_NEAR (p.getLoopCrossfadeSeconds(), c.cachedXf, 1.0e-5f) << label;
        // Limited values are written back, so the tree and the cached value agree after
        // construction.
        EXPECT_NEAR ((double) tree["loopStart"], c.treeStart, 1.0e-5) << label;
        EXPECT_NEAR ((double) tree["loopEnd"], c.treeEnd, 1.0e-5) << label;
        EXPECT_NEAR ((double) tree["loopCrossfadeSeconds"], c.treeXf, 1.0e-5) << label;

        // Only the row that needs no limiting checks that nothing was written.
        if (c.start == 2 && c.end == 8)
        {
            EXPECT_EQ (counter.count, 0) << "values within their limits are not rewritten";
        }
    }
}

TEST (SamplerSoundPoint, LaterWritesAreLimitedButKeptInTheTree)
{
    auto tree = samplerTree (2, 8, 0.1);
    SamplerSoundPoint p (nullptr, tree);

    // A later out-of-range write stays in the tree as written while the cached end is limited: 20
    // reads as 9.9 for 10 s with a 0.1 s crossfade.
    tree.setProperty ("loopEnd", 20.0, nullptr);
    EXPECT_DOUBLE_EQ ((double) tree["loopEnd"], 20.0);
    EXPECT_NEAR (p.getLoopEnd(), 9.9f, 1.0e-5f);

    // Removing a loop value brings back its construction-time default (not limited).
    tree.removeProperty ("loopStart", nullptr);
    // The start returns to 0.1, the value a missing start got at construction.
    EXPECT_NEAR (p.getLoopStart(), 0.1f, 1.0e-6f);
    tree.removeProperty ("loopEnd", nullptr);
    EXPECT_NEAR (p.getLoopEnd(), 9.9f, 1.0e-5f);

    // Changes of the playable range limit nothing again.
    tree.setProperty ("loopEnd", 8.0, nullptr);
    // Shrinking the playable range to one second leaves the loop end at 8 s, past the new range;
    // the range change does not re-limit loop values.
    p.setEndSample (44100);
    EXPECT_EQ ((int) tree["endSample"], 44100);
    EXPECT_FLOAT_EQ (p.getLoopEnd(), 8.0f);
}

TEST (SamplerSoundPoint, SetLoopModeAndEndSampleWriteOnlyChanges)
{
    auto tree = samplerTree (2, 8, 0.1);
    SamplerSoundPoint p (nullptr, tree);
    // Attached after construction, so only the setters' writes are counted.
    ChangeCounter counter (tree);

    // pingPong is stored as the int 2, not as text.
    p.setLoopMode (LoopMode::pingPong);
    EXPECT_TRUE (tree["loopMode"].isInt());
    EXPECT_EQ ((int) tree["loopMode"], 2);
    EXPECT_EQ (counter.count, 1);

    // Setting the same mode, or the endSample already in the tree, writes nothing, so the count
    // stays at 1.
    p.setLoopMode (LoopMode::pingPong);
    p.setEndSample (441000);
    EXPECT_EQ (counter.count, 1);
}

TEST (SamplerSoundPoint, ReadsItsPropertiesAndDeclinesNotesUntilLoaded)
{
    auto tree = samplerTree (2, 8, 0.1);
    tree.setProperty ("path", "/tmp/x.wav", nullptr);
    tree.setProperty ("usingMonolith", 1, nullptr);
    tree.setProperty ("rootMidiNote", 61, nullptr);
    tree.setProperty ("rootMidiVelocity", 90, nullptr);
    tree.setProperty ("maxSampleLengthSeconds", 1.5, nullptr);
    tree.setProperty ("monolithStartSample", 1000, nullptr);
    tree.setProperty ("monolithEndSample", 5000, nullptr);
    tree.setProperty ("loopMode", 1, nullptr);

    SamplerSoundPoint p (nullptr, tree);
    // Private values are read through the test peer class.
    EXPECT_EQ (SamplerSoundPointTestPeer::path (p), "/tmp/x.wav");
    EXPECT_TRUE (SamplerSoundPointTestPeer::usingMonolith (p));
    EXPECT_EQ (p.getRootMidiNote(), 61);
    EXPECT_EQ (SamplerSoundPointTestPeer::rootMidiVelocity (p), 90);
    EXPECT_DOUBLE_EQ (SamplerSoundPointTestPeer::maxSampleLengthSeconds (p), 1.5);
    EXPECT_EQ (SamplerSoundPointTestPeer::monolithStartSample (p), 1000);
    EXPECT_EQ (SamplerSoundPointTestPeer::monolithEndSample (p), 5000);
    EXPECT_EQ (p.getLoopMode(), LoopMode::loop);
    // Before data is handed over the level is zero and there is no buffer.
    EXPECT_EQ (p.getRmsLevel(), 0.0f);
    EXPECT_EQ (p.getData(), nullptr);
    // At least one audio format is known right after construction.
    EXPECT_GT (SamplerSoundPointTestPeer::numKnownFormats (p), 0);

    // Without data the point declines notes, even 60 from its own position, while channels are
    // still accepted.
    EXPECT_FALSE (p.appliesToNote (60));
    EXPECT_TRUE (p.appliesToChannel (1));
    // Handing over even an empty buffer makes the point accept notes, here note 0.
    p.handOverData (std::make_shared<juce::AudioBuffer<float>>(), 0.0f);
    EXPECT_TRUE (p.appliesToNote (0));
}

TEST (SamplerSoundPoint, WithoutSampleRateBuildsFiniteLoopValues)
{
    // There is no sourceSampleRate, so sample counts cannot become seconds, yet the given loop
    // values come through unlimited.
    auto tree = point ("sampler", "60|64");
    tree.setProperty ("startSample", 100, nullptr);
    tree.setProperty ("loopStart", 2.0, nullptr);
    tree.setProperty ("loopEnd", 8.0, nullptr);
    tree.setProperty ("loopCrossfadeSeconds", 0.1, nullptr);

    SamplerSoundPoint p (nullptr, tree);
    EXPECT_FLOAT_EQ (p.getLoopStart(), 2.0f);
    EXPECT_FLOAT_EQ (p.getLoopEnd(), 8.0f);
    EXPECT_FLOAT_EQ (p.getLoopCrossfadeSeconds(), 0.1f);

    tree.removeProperty ("loopEnd", nullptr);
    // The default computed for a removed end must still be finite.
    EXPECT_TRUE (std::isfinite (p.getLoopEnd()));
}

TEST (SamplerSoundPoint, AsyncUpdateAnnouncesNoteVelWithoutChangingIt)
{
    // The point sits in a real layer so changes on its tree reach listeners on the layer tree.
    auto layerTree = layer ({ samplerTree (2, 8, 0.1) });
    SoundLayer layer (nullptr, layerTree);
    auto* p = dynamic_cast<SamplerSoundPoint*> (layer.getSounds()[0].get());
    ASSERT_NE (p, nullptr);

    // A deep copy taken before the update, to compare structure and values afterwards.
    const auto before = layerTree.createCopy();
    ChangeCounter counter (layerTree);
    // Called directly, without going through the message loop.
    p->handleAsyncUpdate();

    // One change is reported, for noteVel, yet the tree still matches the copy: the value is
    // announced, not altered.
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (counter.last, juce::Identifier ("noteVel"));
    EXPECT_TRUE (layerTree.isEquivalentTo (before));
}

//==============================================================================
namespace
{
// Builds a multi point tree at the given position whose "sounds" child holds the given point
// trees.
juce::ValueTree multiTree (std::initializer_list<juce::ValueTree> children, const juce::String& noteVel = "60|64")
{
    auto tree = point ("multi", noteVel);
    juce::ValueTree sounds ("sounds");
    for (const auto& c : children)
        sounds.appendChild (c, nullptr);
    tree.appendChild (sounds, nullptr);
    return tree;
}
} // namespace

TEST (MultiPoint, BuildsItsLayerPartAndWritesItsDefaults)
{
    // A bare multi tree without trigger, gain, visible or "sounds", to see what construction adds.
    auto bare = point ("multi", "60|64");
    auto layerTree = with (with (layer ({ bare }), "trigger", "Note Off"), "col", "ffff0000");
    SoundLayer parent (nullptr, layerTree);

    auto* multi = dynamic_cast<MultiPoint*> (parent.getSounds()[0].get());
    ASSERT_NE (multi, nullptr);

    // Construction copies the layer's trigger into the point tree and writes gain 1, visible true
    // and an empty "sounds" child; expanded and multiType stay unwritten, yet read as true and
    // round robin below.
    EXPECT_EQ (bare["trigger"].toString(), "Note Off");
    EXPECT_DOUBLE_EQ ((double) bare["gain"], 1.0);
    EXPECT_TRUE ((bool) bare["visible"]);
    EXPECT_TRUE (bare.getChildWithName ("sounds").isValid());
    EXPECT_FALSE (bare.hasProperty ("expanded"));
    EXPECT_FALSE (bare.hasProperty ("multiType"));

    EXPECT_FLOAT_EQ (multi->SoundPoint::gain.get(), 1.0f);   // the point part reads the written gain
    EXPECT_EQ (multi->getLayerTrigger(), SoundLayer::LayerTrigger::noteOff);
    EXPECT_EQ (multi->getColour(), juce::Colour (0xffff0000));
    EXPECT_TRUE (multi->isExpanded());
    EXPECT_EQ (multi->getMultiType(), MultiPoint::MultiType::roundRobin);
    // As a layer the multi point has no synth of its own.
    EXPECT_EQ (multi->SoundLayer::getSynth(), nullptr);
    // A multi point accepts any note and channel; its children decide what plays.
    EXPECT_TRUE (multi->appliesToNote (1));
    EXPECT_TRUE (multi->appliesToChannel (1));
    EXPECT_EQ (multi->noteVel.get(), (NoteVel { 60, 64 }));
}

TEST (MultiPoint, NestedChildrenUseTheLayerPartAndTheEnclosingTrigger)
{
    auto inner = multiTree ({ synthAt (40, 64) });
    auto outer = multiTree ({ synthAt (50, 64), inner });
    SoundLayer parent (nullptr, with (layer ({ outer }), "trigger", "Sustain On"));

    auto* outerPoint = dynamic_cast<MultiPoint*> (parent.getSounds()[0].get());
    ASSERT_NE (outerPoint, nullptr);
    ASSERT_EQ (outerPoint->getSounds().size(), 2u);
    // The children's layer is the multi point's layer part.
    EXPECT_EQ (outerPoint->getSounds()[0]->getLayer(), static_cast<SoundLayer*> (outerPoint));

    auto* innerPoint = dynamic_cast<MultiPoint*> (outerPoint->getSounds()[1].get());
    ASSERT_NE (innerPoint, nullptr);
    EXPECT_EQ (innerPoint->getSounds().size(), 1u);
    // The nested multi point takes the trigger of the outermost layer, and the value is written
    // into its tree as well.
    EXPECT_EQ (innerPoint->getLayerTrigger(), SoundLayer::LayerTrigger::sustainOn);
    EXPECT_EQ (inner["trigger"].toString(), "Sustain On");
}

namespace
{
// A point that records which of its siblings was asked for players.
struct RecordingPoint : SoundPoint
{
    // Made with no layer and an empty tree; only the log and the id matter.
    RecordingPoint (std::vector<int>& logToUse, int idToUse)
        : SoundPoint (nullptr, juce::ValueTree ("sound")), log (logToUse), id (idToUse) {}

    // Records its id in place of making players; both arguments are ignored.
    void makeSoundPlayers (VoicePoint&, SoundPlayerList&) override { log.push_back (id); }

    std::vector<int>& log;
    int id;
};

// Stand-ins for the voice and player list: the recording points never touch them.
alignas (std::max_align_t) unsigned char voiceStandIn[64];
alignas (std::max_align_t) unsigned char listStandIn[64];

// Replaces each child of multi with a recording point numbered by position, asks for players once
// per note, and returns the ids in the order they were chosen.
std::vector<int> choices (MultiPoint& multi, int notes)
{
    std::vector<int> log;
    // The count is taken before removal so as many recording points are added as there were
    // children.
    const int n = (int) multi.getSounds().size();
    while (! multi.getSounds().empty())
        multi.removeSound (multi.getSounds().front().get());
    for (int i = 0; i < n; ++i)
        multi.AddSound (new RecordingPoint (log, i));

    for (int i = 0; i < notes; ++i)
        multi.makeSoundPlayers (*reinterpret_cast<VoicePoint*> (voiceStandIn),
                                *reinterpret_cast<SoundPlayerList*> (listStandIn));
    return log;
}

// One multi point with numChildren synth children at notes 60 upward; a void multiType leaves the
// property unset.
std::unique_ptr<SoundLayer> layerWithMulti (int numChildren, const juce::var& multiType)
{
    auto tree = multiTree ({});
    for (int i = 0; i < numChildren; ++i)
        tree.getChildWithName ("sounds").appendChild (synthAt (60 + i, 64), nullptr);
    if (! multiType.isVoid())
        tree.setProperty ("multiType", multiType, nullptr);
    return std::make_unique<SoundLayer> (nullptr, layer ({ tree }));
}

MultiPoint& firstMulti (SoundLayer& layer)
{
    // dynamic_cast to a reference throws std::bad_cast if the first sound is not a MultiPoint.
    return dynamic_cast<MultiPoint&> (*layer.getSounds()[0]);
}
} // namespace

TEST (MultiPoint, ChoosesChildrenByMultiType)
{
    // Type 1 steps through the children starting after index 0, so three children over five notes
    // give 1, 2, 0, 1, 2.
    auto roundRobin = layerWithMulti (3, 1);
    EXPECT_EQ (choices (firstMulti (*roundRobin), 5), (std::vector<int> { 1, 2, 0, 1, 2 }));

    // A missing multiType behaves like type 1.
    auto missingType = layerWithMulti (3, {});
    EXPECT_EQ (choices (firstMulti (*missingType), 4), (std::vector<int> { 1, 2, 0, 1 }));

    auto single = layerWithMulti (1, 1);
    // With one child that child is picked every time.
    EXPECT_EQ (choices (firstMulti (*single), 3), (std::vector<int> { 0, 0, 0 }));

    auto all = layerWithMulti (3, 5);
    // Type 5 asks every child on each note, so two notes log 0, 1, 2 twice.
    EXPECT_EQ (choices (firstMulti (*all), 2), (std::vector<int> { 0, 1, 2, 0, 1, 2 }));

    auto empty = layerWithMulti (0, 1);
    // With no children nothing is picked and nothing is logged.
    EXPECT_TRUE (choices (firstMulti (*empty), 2).empty());
}

TEST (MultiPoint, RandomChoiceFollowsTheCLibraryGenerator)
{
    auto random = layerWithMulti (4, 0);
    auto& multi = firstMulti (*random);

    // The choice equals rand() % count, so seeding with the same value before the run reproduces
    // the sequence computed here.
    std::srand (1234);
    std::vector<int> expected;
    for (int i = 0; i < 8; ++i)
        expected.push_back (std::rand() % 4);

    std::srand (1234);
    EXPECT_EQ (choices (multi, 8), expected);
    // The last random choice is kept as the last index.
    EXPECT_EQ (multi.getLastIndex(), expected.back());

    // Round robin continues from the last random choice.
    multi.tree.setProperty ("multiType", 1, nullptr);
    std::vector<int> log;
    while (! multi.getSounds().empty())
        multi.removeSound (multi.getSounds().front().get());
    for (int i = 0; i < 4; ++i)
        multi.AddSound (new RecordingPoint (log, i));
    multi.makeSoundPlayers (*reinterpret_cast<VoicePoint*> (voiceStandIn), *reinterpret_cast<SoundPlayerList*> (listStandIn));
    EXPECT_EQ (log, (std::vector<int> { (expected.back() + 1) % 4 }));
}

TEST (MultiPoint, ColoursFollowTheParentLayer)
{
    auto inner = multiTree ({});
    auto outer = multiTree ({ inner });
    SoundLayer parent (nullptr, with (layer ({ outer }), "col", "ff336699"));

    auto& outerPoint = firstMulti (parent);
    auto& innerPoint = dynamic_cast<MultiPoint&> (*outerPoint.getSounds()[0]);
    EXPECT_EQ (outerPoint.getColour(), juce::Colour (0xff336699));
    // Each nesting level derives its colour from the enclosing one through nestedColour.
    EXPECT_EQ (innerPoint.getColour(), SoundLayer::nestedColour (juce::Colour (0xff336699)));

    // Moving the multi point into another layer gives it that layer's colour.
    SoundLayer other (nullptr, with (layer(), "col", "ff00ff00"));
    // setLayer refreshes the colour of the moved multi point and of its nested children.
    outerPoint.setLayer (&other);
    EXPECT_EQ (outerPoint.getColour(), juce::Colour (0xff00ff00));
    EXPECT_EQ (innerPoint.getColour(), SoundLayer::nestedColour (juce::Colour (0xff00ff00)));
    EXPECT_EQ (other.getSounds().size(), 1u);
    EXPECT_TRUE (parent.getSounds().empty());
}
