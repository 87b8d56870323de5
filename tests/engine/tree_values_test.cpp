/*
 * Tests how tree properties become cached engine values. It covers how ConstrainedCachedValue
 * reads, constrains and writes a property, and how it reads under load from another thread. It
 * also covers the text forms of NoteVel, layer triggers and colours, and the NVStore that groups a
 * point's display properties. Each test builds its own juce::ValueTree and sets properties on it
 * directly. It then checks both what the cached object returns and what the tree ends up holding,
 * so reads and writes are checked in both directions.
 */
#include <gtest/gtest.h>

#include "BasicSynthSoundPoint.h"
#include "ConstrainedCachedValue.h"
#include "NVStore.h"
#include "NoteVel.h"
#include "SoundLayer.h"
#include "model_trees.h"
#include "support/AssertionLog.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using model_trees::ChangeCounter;

namespace
{
// Clamp used as a constrainer in the tests below; for example 5 becomes 1 and -3 becomes 0.
float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }
} // namespace

TEST (ConstrainedCachedValue, ReadsPropertyOrDefault)
{
    juce::ValueTree tree ("t");
    tree.setProperty ("present", 0.25, nullptr);

    ConstrainedCachedValue<float> present (tree, "present", nullptr, 7.0f);
    ConstrainedCachedValue<float> missing (tree, "missing", nullptr, 7.0f);
    // With no explicit default, the value is the type's default-constructed one, here 0.
    ConstrainedCachedValue<int> missingInt (tree, "missing", nullptr);

    EXPECT_FLOAT_EQ (present.get(), 0.25f);
    EXPECT_FLOAT_EQ (missing.get(), 7.0f);
    EXPECT_EQ (missingInt.get(), 0);
    EXPECT_FALSE (tree.hasProperty ("missing"));   // reading never writes
}

TEST (ConstrainedCachedValue, ClampInstalledLaterLimitsCacheAndWritesOnce)
{
    juce::ValueTree tree ("t");
    tree.setProperty ("v", 5.0, nullptr);
    ConstrainedCachedValue<float> value (tree, "v", nullptr);

    // Installing a constrainer on a valid tree passes the current value through it and stores the
    // result, so 5 becomes 1 in both the cache and the tree.
    value.setConstrainer (clamp01);
    EXPECT_FLOAT_EQ (value.get(), 1.0f);
    EXPECT_DOUBLE_EQ ((double) tree["v"], 1.0);

    // Someone else writes: the cache is limited, the tree keeps what it was given.
    tree.setProperty ("v", -3.0, nullptr);
    EXPECT_FLOAT_EQ (value.get(), 0.0f);
    EXPECT_DOUBLE_EQ ((double) tree["v"], -3.0);
}

TEST (ConstrainedCachedValue, DefaultIsNotConstrained)
{
    juce::ValueTree tree ("t");
    ConstrainedCachedValue<float> value (tree, "v", nullptr, 5.0f);
    ConstrainedCachedValue<float> other (tree, "w", nullptr, 5.0f);

    juce::ValueTree invalid;
    ConstrainedCachedValue<float> onInvalid (invalid, "v", nullptr, 5.0f);
    onInvalid.setConstrainer (clamp01);
    EXPECT_FLOAT_EQ (onInvalid.get(), 5.0f);   // invalid tree: only the function is replaced

    // With a valid tree, installing the clamp assigns the clamped value (the property is missing).
    value.setConstrainer (clamp01);
    EXPECT_FLOAT_EQ (value.get(), 1.0f);
    EXPECT_DOUBLE_EQ ((double) tree["v"], 1.0);

    // Removing the property brings back the default, not passed through the clamp.
    tree.removeProperty ("v", nullptr);
    EXPECT_FLOAT_EQ (value.get(), 5.0f);
    // 'other' watches a different property, so removing "v" leaves it at its own default.
    EXPECT_FLOAT_EQ (other.get(), 5.0f);
}

TEST (ConstrainedCachedValue, AssignmentWritesOnlyChangesAndMissingProperties)
{
    juce::ValueTree tree ("t");
    tree.setProperty ("v", 3, nullptr);
    ConstrainedCachedValue<int> value (tree, "v", nullptr);
    ConstrainedCachedValue<int> missing (tree, "m", nullptr, 4);
    // Counts the tree changes caused by the assignments below; the expectations rely on it
    // starting at 0.
    ChangeCounter counter (tree);

    // Assigning the value already held makes no change, so nothing is written.
    value = 3;
    EXPECT_EQ (counter.count, 0);

    value = 8;
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ ((int) tree["v"], 8);

    missing = missing.get();   // stores the default
    // The value equals the default, but the property was missing, so the write still reaches the
    // tree and counts.
    EXPECT_EQ (counter.count, 2);
    EXPECT_EQ ((int) tree["m"], 4);

    ConstrainedCachedValue<float> f (tree, "f", nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f = nan;
    f = nan;   // a NaN always counts as changed
    // Two earlier changes plus both NaN writes give 4.
    EXPECT_EQ (counter.count, 4);
    EXPECT_TRUE (std::isnan (f.get()));
}

TEST (ConstrainedCachedValue, IgnoresOtherTreesAndProperties)
{
    juce::ValueTree tree ("t");
    juce::ValueTree child ("c");
    tree.appendChild (child, nullptr);
    tree.setProperty ("v", 1, nullptr);
    ConstrainedCachedValue<int> value (tree, "v", nullptr);

    // A property of the same name on a child tree, and a different property on the watched tree,
    // both leave the cached value at 1.
    child.setProperty ("v", 9, nullptr);
    tree.setProperty ("w", 9, nullptr);
    EXPECT_EQ (value.get(), 1);

    // A second handle on the same tree does reach the value.
    juce::ValueTree sameTree (tree);
    sameTree.setProperty ("v", 2, nullptr);
    EXPECT_EQ (value.get(), 2);
}

TEST (ConstrainedCachedValue, InvalidTreeChangesOnlyTheCache)
{
    juce::ValueTree invalid;
    ConstrainedCachedValue<int> value (invalid, "v", nullptr, 3);
    EXPECT_EQ (value.get(), 3);
    value = 5;
    EXPECT_EQ (value.get(), 5);
    // Assignment never creates or validates the tree.
    EXPECT_FALSE (invalid.isValid());
}

TEST (ConstrainedCachedValue, ConvertsEachValueType)
{
    juce::ValueTree tree ("t");
    // Mixed-type properties are converted on read. " YES " reads as true, "12abc" as 12 and the
    // number 42 as the text "42". Enum types read from the stored integer even when it is stored
    // as text.
    tree.setProperty ("bool", " YES ", nullptr);
    tree.setProperty ("int", "12abc", nullptr);
    tree.setProperty ("float", "0.1", nullptr);
    tree.setProperty ("double", "0.1", nullptr);
    tree.setProperty ("text", 42, nullptr);
    tree.setProperty ("loop", "2", nullptr);
    tree.setProperty ("wave", 1, nullptr);

    ConstrainedCachedValue<bool> b (tree, "bool", nullptr);
    ConstrainedCachedValue<int> i (tree, "int", nullptr);
    ConstrainedCachedValue<float> f (tree, "float", nullptr);
    ConstrainedCachedValue<double> d (tree, "double", nullptr);
    ConstrainedCachedValue<juce::String> s (tree, "text", nullptr);
    ConstrainedCachedValue<LoopMode> l (tree, "loop", nullptr);
    ConstrainedCachedValue<BasicSynthSoundPoint::Waveform> w (tree, "wave", nullptr);

    EXPECT_TRUE (b.get());
    EXPECT_EQ (i.get(), 12);
    // Both parse the same text, so the float read equals the literal 0.1f exactly and the double
    // equals 0.1.
    EXPECT_EQ (f.get(), 0.1f);
    EXPECT_EQ (d.get(), 0.1);
    EXPECT_EQ (s.get(), "42");
    EXPECT_EQ (l.get(), LoopMode::pingPong);
    EXPECT_EQ (w.get(), BasicSynthSoundPoint::Waveform::noise);

    b = false;
    i = 7;
    f = 0.5f;
    d = 0.25;
    s = juce::String ("x");
    l = LoopMode::loop;
    w = BasicSynthSoundPoint::Waveform::sine;

    // Writes store each type natively: bool, int, float as double and String as string. Both enum
    // types are stored as their integer values, loop as 1 and sine as 0.
    EXPECT_TRUE (tree["bool"].isBool());
    EXPECT_TRUE (tree["int"].isInt());
    EXPECT_TRUE (tree["float"].isDouble());
    EXPECT_TRUE (tree["double"].isDouble());
    EXPECT_TRUE (tree["text"].isString());
    EXPECT_TRUE (tree["loop"].isInt());
    EXPECT_EQ ((int) tree["loop"], 1);
    EXPECT_TRUE (tree["wave"].isInt());
    EXPECT_EQ ((int) tree["wave"], 0);
}

// The cached scalar is read on the audio thread while another thread writes the property.
TEST (ConstrainedCachedValue, ScalarReadsAreWholeWhileAnotherThreadWrites)
{
    juce::ValueTree tree ("t");
    tree.setProperty ("v", 1.0, nullptr);
    ConstrainedCachedValue<double> value (tree, "v", nullptr);
    // The identity constrainer leaves each value unchanged, so the reader can only see the two
    // values written below.
    value.setConstrainer ([] (double v) { return v; });

    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            const double v = value.get();
            // Any other value means the reader saw a partly updated double.
            if (v != 1.0 && v != 1.0e300)
                ++badReads;
        }
    });

    // Alternating writes while the reader spins; 2000 changes give it many chances to catch a
    // partial update.
    for (int n = 0; n < 2000; ++n)
        tree.setProperty ("v", (n % 2 == 0) ? 1.0e300 : 1.0, nullptr);

    // Stopping and joining the reader before the check makes badReads final.
    done = true;
    reader.join();
    EXPECT_EQ (badReads.load(), 0);
}

//==============================================================================
TEST (NoteVel, ReadsTextForms)
{
    // Each case gives a text form and the note and velocity it must read as.
    struct Case { const char* text; int note; int velocity; };
    // A negative note or velocity becomes 0, and velocity is capped at 126 while the note has no
    // upper cap. A missing or unreadable part reads as 0, and parts after the second are ignored.
    // Each part is read like atoi, accepting leading whitespace, a plus sign and trailing junk.
    const Case cases[] = {
        { "60|100", 60, 100 },
        { "60|127", 60, 126 },
        { "64|127", 64, 126 },
        { "-5|-3", 0, 0 },
        { "70", 70, 0 },
        { "", 0, 0 },
        { "abc", 0, 0 },
        { "1|2|3", 1, 2 },
        { "200|50", 200, 50 },
        { "|5", 0, 5 },
        { " 42abc|\t7x", 42, 7 },
        { "+5|+6", 5, 6 },
        // Long digit strings saturate instead of overflowing.
        { "99999999999999999999|5", std::numeric_limits<int>::max(), 5 },
        { "2147483648|2147483648", std::numeric_limits<int>::max(), 126 },
        { "-99999999999999999999|99999999999999999999", 0, 126 },
        { "00000000000000000000000061|000000000000000000000000000090", 61, 90 },
    };

    for (const auto& c : cases)
    {
        // Reads go through the VariantConverter, the same path a CachedValue<NoteVel> uses.
        const auto nv = juce::VariantConverter<NoteVel>::fromVar (juce::var (c.text));
        EXPECT_EQ (nv.note, c.note) << c.text;
        EXPECT_EQ (nv.velocity, c.velocity) << c.text;
    }
}

TEST (NoteVel, ParsesIntegersLikeAtoiButSaturating)
{
    // Text beyond the int range clamps to the nearest limit instead of wrapping, so -2147483649
    // gives the minimum.
    EXPECT_EQ (parseIntSaturating ("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ (parseIntSaturating ("-2147483649"), std::numeric_limits<int>::min());
    EXPECT_EQ (parseIntSaturating ("2147483647"), std::numeric_limits<int>::max());
    EXPECT_EQ (parseIntSaturating ("  \n-12"), -12);
    // A gap between sign and digits, or a leading non-digit, stops parsing at once and gives 0.
    EXPECT_EQ (parseIntSaturating ("- 12"), 0);
    EXPECT_EQ (parseIntSaturating ("x1"), 0);
}

TEST (NoteVel, WritesTextForm)
{
    EXPECT_EQ (juce::VariantConverter<NoteVel>::toVar ({ 60, 100 }).toString(), "60|100");
    // Writing does not clamp: a note of -1 is stored as written, though reading "-1|5" back would
    // give note 0.
    EXPECT_EQ (juce::VariantConverter<NoteVel>::toVar ({ -1, 5 }).toString(), "-1|5");

    juce::ValueTree tree ("point");
    juce::CachedValue<NoteVel> cached (tree, "noteVel", nullptr);
    // Through a CachedValue the same text form lands in the tree.
    cached = NoteVel { 61, 20 };
    EXPECT_EQ (tree["noteVel"].toString(), "61|20");
}

//==============================================================================
TEST (LayerTriggerText, ReadsExactTextsOnly)
{
    using T = SoundLayer::LayerTrigger;
    struct Case { const char* text; T expected; };
    // Matching is exact. A change of case, a trailing space, an empty text or a number all fall
    // back to noteOn, the same value "Note On" gives.
    const Case cases[] = {
        { "Note On", T::noteOn },
        { "Note On (1)", T::noteOnSingle },
        { "Note Off", T::noteOff },
        { "Note Off (No Sustain)", T::noteOffNoSustain },
        { "Sustain On", T::sustainOn },
        { "Sustain Off", T::sustainOff },
        { "None", T::none },
        { "note off (no sustain)", T::noteOn },
        { "Note Off (No Sustain) ", T::noteOn },
        { "", T::noteOn },
        { "3", T::noteOn },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::VariantConverter<T>::fromVar (juce::var (c.text)), c.expected) << c.text;

    // One name for each of the seven triggers read above.
    EXPECT_EQ (SoundLayer::triggerNames.size(), 7u);
}

TEST (LayerTriggerText, WritesTextOrEmpty)
{
    juce::ValueTree tree ("layer");
    juce::CachedValue<SoundLayer::LayerTrigger> trigger (tree, "trigger", nullptr);

    trigger = SoundLayer::LayerTrigger::none;
    EXPECT_EQ (tree["trigger"].toString(), "None");

    // A value with no entry in triggerNames is written as an empty string, which reads back as
    // noteOn.
    trigger = static_cast<SoundLayer::LayerTrigger> (7);
    EXPECT_TRUE (tree["trigger"].isString());
    EXPECT_EQ (tree["trigger"].toString(), "");
    EXPECT_EQ (juce::VariantConverter<SoundLayer::LayerTrigger>::fromVar (tree["trigger"]), SoundLayer::LayerTrigger::noteOn);
}

TEST (ColourText, WritesLowercaseHexWithoutLeadingZeros)
{
    juce::ValueTree tree ("t");
    juce::CachedValue<juce::Colour> colour (tree, "col", nullptr);

    struct Case { juce::uint32 argb; const char* text; };
    // Texts are the lowercase hex of the full ARGB value with leading zeros dropped, so 0x00000000
    // writes as "0" and 0x000000ff as "ff".
    const Case cases[] = {
        { 0xffffffff, "ffffffff" },
        { 0x00000000, "0" },
        { 0x000000ff, "ff" },
        { 0xff4a90d9, "ff4a90d9" },
    };

    for (const auto& c : cases)
    {
        colour = juce::Colour (c.argb);
        EXPECT_EQ (tree["col"].toString(), c.text);
    }

    // Reading accepts uppercase hex and restores all eight digits, alpha included.
    tree.setProperty ("col", "FF0000FF", nullptr);
    EXPECT_EQ (colour.get(), juce::Colour (0xff0000ff));
    EXPECT_EQ (colour.get().getAlpha(), 0xff);
    EXPECT_EQ (colour.get().getBlue(), 0xff);
}

//==============================================================================
TEST (NVStore, FollowsItsPointTree)
{
    juce::ValueTree tree ("point");
    tree.setProperty ("noteVel", "64|80", nullptr);
    tree.setProperty ("displayRadius", 7, nullptr);
    tree.setProperty ("displayColour", "ff00ff00", nullptr);

    // The store reads noteVel, displayRadius and displayColour from the tree it is given, and
    // writes back to that tree.
    NVStore store (tree);
    EXPECT_EQ (store.noteVel.get(), (NoteVel { 64, 80 }));
    EXPECT_EQ (store.displayRadius.get(), 7);
    EXPECT_EQ (store.displayColour.get(), juce::Colour (0xff00ff00));

    store.noteVel = NoteVel { 30, 40 };
    EXPECT_EQ (tree["noteVel"].toString(), "30|40");
}

TEST (NVStore, NewStoreHasItsOwnPointTree)
{
    // A default store makes its own empty tree of type "point", so every value reads as its
    // default.
    NVStore store;
    EXPECT_TRUE (store.tree.hasType ("point"));
    EXPECT_EQ (store.tree.getNumProperties(), 0);
    EXPECT_EQ (store.noteVel.get(), (NoteVel { 0, 0 }));
    EXPECT_EQ (store.displayColour.get(), juce::Colour());
}

TEST (NVStore, InvalidTreeReadsDefaultsAndKeepsAssignments)
{
    // An invalid tree gives defaults, and assignments live only in the cache.
    NVStore store { juce::ValueTree() };
    EXPECT_EQ (store.noteVel.get(), (NoteVel { 0, 0 }));
    EXPECT_EQ (store.displayRadius.get(), 0);

    store.noteVel = NoteVel { 12, 34 };
    tolvani::testing::takeAssertions();   // JUCE's cached value asserts on the invalid tree
    EXPECT_EQ (store.noteVel.get(), (NoteVel { 12, 34 }));
    EXPECT_FALSE (store.tree.isValid());
}
