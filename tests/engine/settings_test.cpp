/*
 * Tests how a Preset's cached settings follow its settings tree. Each test writes properties into
 * preset.settingsTree, either directly, from parsed XML or by assigning to a cached member, and
 * reads them back through readSetting or the member's get(). readSetting turns every cached value
 * into a double by property name. The defaults table gives what each setting must read when its
 * property is absent. The range cases check that reads are limited, or fall back to the default,
 * while the tree keeps the stored value. The last test reads from a second thread while the tree
 * is rewritten.
 */
#include <gtest/gtest.h>

#include "Preset.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// NaN serves two roles: it is what readSetting returns for an unknown name, and it is a stored
// value that must read as the default.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Every cached setting as a double, by property name.
double readSetting (const Preset& p, const juce::String& name)
{
    // Enum settings are cast through int to double, so the tables can compare them as numbers. For
    // example, notesearchmode 1 reads as preferBelow.
    if (name == "notesearchmode")         return (double) static_cast<int> (p.noteSearchMode.get());
    if (name == "toneshift")              return p.toneShift.get();
    if (name == "useGlobalADSR")          return p.useGlobalADSR.get() ? 1.0 : 0.0;
    if (name == "forwardcompressvoices")  return p.forwardCompressVoices.get();
    if (name == "reversecompressvoices")  return p.reverseCompressVoices.get();
    if (name == "velsens")                return p.velSens.get();
    if (name == "outputvol")              return p.outputVol.get();
    if (name == "detunecents")            return p.detuneCents.get();
    if (name == "midichannel")            return p.midiChannel.get();
    if (name == "pitchbendrange")         return p.pitchBendRange.get();
    if (name == "sampleoffset")           return p.sampleOffset.get();
    if (name == "reversesamplers")        return (double) static_cast<int> (p.reverseSamplers.get());
    if (name == "reversesamplelength")    return p.reverseSampleLength.get();
    if (name == "reversesamplelengthbpm") return p.reverseSampleLengthBpm.get();
    if (name == "attack")                 return p.attack.get();
    if (name == "decay")                  return p.decay.get();
    if (name == "sustain")                return p.sustain.get();
    if (name == "release")                return p.release.get();
    // An unknown name fails the test but lets it go on. The NaN returned then also fails whatever
    // comparison uses it.
    ADD_FAILURE() << "unknown setting " << name;
    return notANumber;
}

// The same kind and value; doubles compare exactly, a NaN equal to a NaN.
bool sameVar (const juce::var& a, const juce::var& b)
{
    // When both are doubles they compare by value, and two NaNs count as equal because NaN never
    // equals itself. This lets the range test confirm that a stored NaN is kept in the tree.
    if (a.isDouble() && b.isDouble())
        return (double) a == (double) b || (std::isnan ((double) a) && std::isnan ((double) b));

    // Otherwise the kind must also match, so a stored string or int64 only matches the same kind
    // read back.
    return a.equalsWithSameType (b);
}

// A property name with the value its setting reads when the property is absent. The names must be
// ones readSetting knows, or ADD_FAILURE reports them.
struct Default { const char* name; double value; };
const Default defaults[] = {
    { "notesearchmode", 0 }, { "toneshift", 0 }, { "useGlobalADSR", 0 },
    { "forwardcompressvoices", 0 }, { "reversecompressvoices", 0 }, { "velsens", 1.0 },
    { "outputvol", 0 }, { "detunecents", 0 }, { "midichannel", 0 }, { "pitchbendrange", 2 },
    { "sampleoffset", 0 }, { "reversesamplers", 0 }, { "reversesamplelength", 1.5 },
    { "reversesamplelengthbpm", 1.0 }, { "attack", 0 }, { "decay", 0 }, { "sustain", 0 }, { "release", 0 },
};
} // namespace

// A fresh Preset has bare trees of types "preset" and "settings", and every cached setting reads
// its default.
TEST (Settings, NewPresetHasEmptyTreesAndDefaults)
{
    Preset preset;
    EXPECT_TRUE (preset.presetTree.hasType ("preset"));
    EXPECT_TRUE (preset.settingsTree.hasType ("settings"));
    EXPECT_EQ (preset.presetTree.getNumProperties() + preset.presetTree.getNumChildren(), 0);
    EXPECT_EQ (preset.settingsTree.getNumProperties() + preset.settingsTree.getNumChildren(), 0);
    // The settings tree has no parent: it is not placed under presetTree at construction.
    EXPECT_FALSE (preset.settingsTree.getParent().isValid());

    for (const auto& d : defaults)
        EXPECT_DOUBLE_EQ (readSetting (preset, d.name), d.value) << d.name;
}

TEST (Settings, FollowTheTreeAndReturnToDefaultWhenRemoved)
{
    Preset preset;
    auto& tree = preset.settingsTree;

    tree.setProperty ("pitchbendrange", 7.0, nullptr);
    tree.setProperty ("velsens", 0.5, nullptr);
    tree.setProperty ("useGlobalADSR", true, nullptr);
    // The stored double 3.0 reads as ReverseType::dotted, and notesearchmode 1 reads as
    // preferBelow.
    tree.setProperty ("reversesamplers", 3.0, nullptr);
    tree.setProperty ("notesearchmode", 1, nullptr);
    EXPECT_EQ (preset.pitchBendRange.get(), 7);
    EXPECT_FLOAT_EQ (preset.velSens.get(), 0.5f);
    EXPECT_TRUE (preset.useGlobalADSR.get());
    EXPECT_EQ (preset.reverseSamplers.get(), ReverseType::dotted);
    EXPECT_EQ (preset.noteSearchMode.get(), NoteSearchMode::preferBelow);

    // Removing one property returns only that setting to its default, here 2.
    tree.removeProperty ("pitchbendrange", nullptr);
    EXPECT_EQ (preset.pitchBendRange.get(), 2);

    // Clearing every property must reset all cached values, not only the ones set above.
    tree.removeAllProperties (nullptr);
    for (const auto& d : defaults)
        EXPECT_DOUBLE_EQ (readSetting (preset, d.name), d.value) << d.name;
}

// Properties copied from XML arrive as strings, so this checks that text such as "-3" and "-6.5"
// is parsed into the cached values. The attribute globalADSR="" is copied too, but nothing reads
// it.
TEST (Settings, ReadTextPropertiesOfASavedState)
{
    Preset preset;
    auto xml = juce::parseXML (R"(<settings toneshift="-3" velsens="0.25" useGlobalADSR="1"
                                            outputvol="-6.5" reversesamplers="4" globalADSR=""/>)");
    ASSERT_NE (xml, nullptr);
    preset.settingsTree.copyPropertiesFrom (juce::ValueTree::fromXml (*xml), nullptr);

    EXPECT_EQ (preset.toneShift.get(), -3);
    EXPECT_FLOAT_EQ (preset.velSens.get(), 0.25f);
    EXPECT_TRUE (preset.useGlobalADSR.get());
    EXPECT_FLOAT_EQ (preset.outputVol.get(), -6.5f);
    // The text "4" reads as ReverseType::triplet.
    EXPECT_EQ (preset.reverseSamplers.get(), ReverseType::triplet);
}

// Values from outside (saved states, configuration files) are limited to the host parameter
// ranges; values that are not finite read as the default; the tree keeps what it was given.
TEST (Settings, OutOfRangeAndNonFiniteValuesAreLimited)
{
    struct Case { const char* name; juce::var stored; double expected; };
    // Some worked cases: toneshift 2.7 reads 2, dropping the fraction. The string "1e999" reads
    // the default 0, as the values that are not finite do. The int64 -5000000000 lies outside int,
    // yet it reads -1200 rather than wrapping. notesearchmode keeps 7, and 1e20 stops at INT_MAX.
    // decay 0 is raised to 0.002, and sustain is held between -60 and 0.
    const Case cases[] = {
        { "outputvol", 1000.0, 20.0 },
        { "outputvol", -1000.0, -60.0 },
        { "outputvol", notANumber, 0.0 },
        { "outputvol", -infinity, 0.0 },
        { "outputvol", "1e999", 0.0 },
        { "pitchbendrange", -3.0, 0.0 },
        { "pitchbendrange", 13, 12.0 },
        { "pitchbendrange", notANumber, 2.0 },
        { "velsens", 5.0, 1.0 },
        { "velsens", -1.0, 0.0 },
        { "velsens", infinity, 1.0 },
        { "toneshift", 100.0, 24.0 },
        { "toneshift", "-30", -24.0 },
        { "toneshift", 2.7, 2.0 },
        { "detunecents", 1.0e12, 1200.0 },
        { "detunecents", (juce::int64) -5000000000LL, -1200.0 },
        { "midichannel", 17, 16.0 },
        { "midichannel", -1, 0.0 },
        { "reversesamplers", 9, 4.0 },
        { "reversesamplers", notANumber, 0.0 },
        { "reversesamplelength", 1.0e9, 10.0 },
        { "reversesamplelength", infinity, 1.5 },
        { "reversesamplelengthbpm", 0.0, 0.0625 },
        { "reversesamplelengthbpm", 100.0, 32.0 },
        { "sampleoffset", -1.0, 0.0 },
        { "sampleoffset", 50.0, 3.0 },
        { "forwardcompressvoices", 2.0, 1.0 },
        { "reversecompressvoices", notANumber, 0.0 },
        { "attack", 1.0e6, 5.0 },
        { "decay", 0.0, 0.002 },
        { "sustain", 10.0, 0.0 },
        { "sustain", -1000.0, -60.0 },
        { "release", notANumber, 0.0 },
        { "notesearchmode", 7, 7.0 },
        { "notesearchmode", 1.0e20, (double) std::numeric_limits<int>::max() },
        { "notesearchmode", notANumber, 0.0 },
        { "useGlobalADSR", notANumber, 0.0 },
    };

    for (const auto& c : cases)
    {
        // Each case uses a fresh Preset, so no earlier value stays in the tree.
        Preset preset;
        preset.settingsTree.setProperty (c.name, c.stored, nullptr);

        const auto label = juce::String (c.name) + " = " + c.stored.toString();
        // Values are compared as floats because several cached settings are float, such as
        // velSens. The label names the failing case.
        EXPECT_FLOAT_EQ ((float) readSetting (preset, c.name), (float) c.expected) << label;
        // The tree must still hold exactly the stored var, NaN included, so limiting happens only
        // when a value is read.
        EXPECT_TRUE (sameVar (preset.settingsTree[c.name], c.stored)) << label;
    }
}

// Assigning a cached member writes its property into the tree, with enums stored as their int
// value. For example, ReverseType::note is stored as 2.
TEST (Settings, AssignmentWritesTheTree)
{
    Preset preset;
    preset.velSens = 0.5f;
    preset.pitchBendRange = 4;
    preset.reverseSamplers = ReverseType::note;

    EXPECT_DOUBLE_EQ ((double) preset.settingsTree["velsens"], 0.5);
    EXPECT_EQ ((int) preset.settingsTree["pitchbendrange"], 4);
    EXPECT_EQ ((int) preset.settingsTree["reversesamplers"], 2);
    EXPECT_EQ (preset.reverseSamplers.get(), ReverseType::note);

    // A value beyond the range is stored as given and read limited.
    preset.outputVol = 100.0f;
    EXPECT_DOUBLE_EQ ((double) preset.settingsTree["outputvol"], 100.0);
    EXPECT_FLOAT_EQ (preset.outputVol.get(), 20.0f);
}

// The reader thread spins on outputVol.get() while this thread alternates the property between -12
// and 6. Any value other than these two or the initial 0 would mean a read saw a partly written
// value.
TEST (Settings, CachedValuesAreReadWholeWhileTheTreeChanges)
{
    Preset preset;
    // done is atomic so that the reader's loop sees the stop flag stored after the writes.
    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            const float v = preset.outputVol.get();
            if (v != 0.0f && v != -12.0f && v != 6.0f)
                ++badReads;
        }
    });

    for (int n = 0; n < 2000; ++n)
        preset.settingsTree.setProperty ("outputvol", (n % 2 == 0) ? -12.0 : 6.0, nullptr);

    done = true;
    // The test joins the reader before checking badReads, so that its final increments are
    // counted.
    reader.join();
    EXPECT_EQ (badReads.load(), 0);
}
