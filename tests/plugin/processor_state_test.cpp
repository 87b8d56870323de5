/*
 * Tests saving and restoring the processor's state block, which holds a four-byte tag, a four-byte
 * little-endian length, single-line settings XML and a closing zero byte. blockOf builds such
 * blocks by hand and can skew their length. save, restore and StateBlock::read carry the blocks
 * through processors. The tests check the exact byte layout, round trips across instances, blocks
 * that are rejected or leniently read, partial trees, and how a restored set name competes with
 * the start-up load.
 */
#include "processor_rig.h"
#include "plugin/StateBlock.h"

#include <cstring>

using namespace processor_rig;

namespace
{
// The length field counts only the text, and lengthAdjust skews it; for the 25-character settings
// used below, -25 gives 0 and -35 gives -10.
juce::MemoryBlock blockOf (const std::string& xmlText, int lengthAdjust = 0)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (xmlText.size()) + lengthAdjust);
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String settingsText (OrvelloAudioProcessor& p)
{
    // Single-line text, so two trees compare as plain strings.
    return p.synth.preset.settingsTree.toXmlString (juce::XmlElement::TextFormat().singleLine());
}

// Every property of the earlier save stands in the later one with the same text; a restore also
// adds "globalADSR" (an empty value here), which the loading of settings always writes.
void expectSameProperties (const juce::MemoryBlock& earlier, const juce::MemoryBlock& later)
{
    const auto a = StateBlock::read (earlier.getData(), static_cast<int> (earlier.getSize()));
    const auto b = StateBlock::read (later.getData(), static_cast<int> (later.getSize()));
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        ASSERT_TRUE (b.hasProperty (name)) << name.toString();
        EXPECT_EQ (a[name].toString(), b[name].toString()) << name.toString();
    }
    // A restore adds globalADSR only when the earlier save lacked it, so the later save holds at
    // most one more property.
    EXPECT_EQ (b.getNumProperties(), a.getNumProperties() + (a.hasProperty ("globalADSR") ? 0 : 1));
    EXPECT_TRUE (b["globalADSR"].toString().isEmpty());
}
}

TEST_F (ProcessorTest, SavedBlockHasTheExactLayout)
{
    installNoSets();
    OrvelloAudioProcessor p;
    pumpMessages (20);

    // The block starts with 10000 zero bytes, so the length check below passes only if saving
    // leaves the block exactly as long as its data.
    juce::MemoryBlock block (10000, true);
    p.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The tag, the length and the closing zero take 9 bytes, so the little-endian length must
    // equal the size minus 9; the text runs from byte 8 to the byte before the zero.
    EXPECT_EQ (static_cast<size_t> (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes) + 8),
                             juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes) + size - 1));
    // One line: the XML declaration, a space, then a settings root with attributes only, closed by
    // a self-closing tag.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains (" useGlobalADSR=\"1\""));
    EXPECT_TRUE (text.endsWith ("/>"));
}

TEST_F (ProcessorTest, RestoreIntoAFreshInstanceBringsParametersAndSet)
{
    installStandardSets();
    juce::MemoryBlock saved;
    {
        OrvelloAudioProcessor first;
        ASSERT_TRUE (waitForLoadedSet (first));
        // Loading C Sine by hand and pushing the attachments makes the saved set differ from A
        // Sine, the set the start-up load picks.
        first.synth.loadSampleSet (juce::SharedResourcePointer<PluginConfig>()->getSampleSet ("C Sine.tolv"));
        first.updateAllAttachments();
        setPlain (first, "velsens", 0.5f);
        setPlain (first, "toneshift", -3.0f);
        setPlain (first, "loop", 2.0f);
        setPlain (first, "reversesamplelengthbpm", 2.0f);
        pumpMessages (20);
        saved = save (first);
    }

    OrvelloAudioProcessor second;
    // The parameters and the set are restored before any message is pumped.
    restore (second, saved);
    EXPECT_FLOAT_EQ (plain (second, "velsens"), 0.5f);
    EXPECT_FLOAT_EQ (plain (second, "toneshift"), -3.0f);
    EXPECT_FLOAT_EQ (plain (second, "loop"), 2.0f);
    EXPECT_FLOAT_EQ (plain (second, "reversesamplelengthbpm"), 2.0f);
    EXPECT_EQ (second.synth.getMappingTree()["relativepath"].toString(), "C Sine.tolv");

    pumpMessages (300); // the start-up load would have come by now
    // The pending start-up load did not replace the restored set.
    EXPECT_EQ (second.synth.getMappingTree()["relativepath"].toString(), "C Sine.tolv");
    const auto secondSave = save (second);
    expectSameProperties (saved, secondSave);

    OrvelloAudioProcessor third;
    restore (third, secondSave);
    pumpMessages (20);
    // A state that has been through one restore comes back byte for byte.
    EXPECT_EQ (save (third), secondSave);
}

TEST_F (ProcessorTest, BlocksThatAreNotSettingsStatesChangeNothing)
{
    installStandardSets();
    const std::string settings = "<settings velsens=\"0.5\"/>";

    struct Case { const char* what; juce::MemoryBlock block; };
    // The blocks are: too short to hold any text, a wrong tag, a length of 0 or -10 for the
    // 25-character text, text that does not parse, and a root other than settings.
    const Case cases[] = {
        { "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) },
        { "wrong fourth byte", [&] { auto b = blockOf (settings); b[3] = '?'; return b; }() },
        { "zero length", blockOf (settings, -static_cast<int> (settings.size())) },
        { "negative length", blockOf (settings, -static_cast<int> (settings.size()) - 10) },
        { "not XML", blockOf ("velsens=0.5") },
        { "root preset", blockOf ("<preset velsens=\"0.5\"/>") },
    };

    for (const auto& c : cases)
    {
        OrvelloAudioProcessor p;
        pumpMessages (5);
        const auto before = settingsText (p);
        restore (p, c.block);
        EXPECT_EQ (settingsText (p), before) << c.what;
        EXPECT_TRUE (waitForLoadedSet (p)) << c.what << ": the start-up load still comes";
    }
}

TEST_F (ProcessorTest, LenientBlocksAreRestored)
{
    installNoSets();
    struct Case { const char* what; juce::MemoryBlock block; };
    // The root name is matched without regard to case, and a length field 4000 bytes past the data
    // is still read.
    const Case cases[] = {
        { "root in capitals", blockOf ("<SETTINGS velsens=\"0.5\"/>") },
        { "length past the data", blockOf ("<settings velsens=\"0.5\"/>", 4000) },
    };

    for (const auto& c : cases)
    {
        OrvelloAudioProcessor p;
        restore (p, c.block);
        EXPECT_FLOAT_EQ (plain (p, "velsens"), 0.5f) << c.what;
    }
}

TEST_F (ProcessorTest, RestoreOfAPartialTree)
{
    installNoSets();
    OrvelloAudioProcessor p;
    // Moves attack away from its default before the restore.
    setPlain (p, "attack", 1.0f);
    pumpMessages (20);

    restore (p, blockOf ("<settings velsens=\"0.25\" useGlobalADSR=\"0\"/>"));
    // Parameters that the block omits return to their defaults, attack included, instead of
    // keeping their earlier values; the block's useGlobalADSR of 0 still leaves the preset flag
    // set.
    EXPECT_FLOAT_EQ (plain (p, "pitchbendrange"), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, "attack"), 0.002f);
    EXPECT_FLOAT_EQ (plain (p, "velsens"), 0.25f);
    EXPECT_FLOAT_EQ (plain (p, "reversesamplelengthbpm"), 1.0f);
    EXPECT_TRUE (p.synth.preset.useGlobalADSR.get());

    pumpMessages (20);
    // After a message-loop pass the tree holds every parameter again, including those the block
    // omitted.
    for (auto* parameter : p.getParameters())
        EXPECT_TRUE (p.synth.preset.settingsTree.hasProperty (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID()));
}

TEST_F (ProcessorTest, RestoredSetThatIsNotInstalledIsNotLoaded)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    restore (p, blockOf ("<settings loadedmapping=\"Gone.tolv\"/>"));
    pumpMessages (300);

    // Neither the named set nor the start-up choice gets loaded, so notes are silent, yet saves
    // keep naming Gone.tolv.
    EXPECT_FALSE (p.synth.getMappingTree().isValid());
    EXPECT_EQ (peak (renderNote (p, 60, 0.2)), 0.0f);
    EXPECT_EQ (StateBlock::read (save (p).getData(), (int) save (p).getSize())["loadedmapping"].toString(), "Gone.tolv");
}

TEST_F (ProcessorTest, RestoreReplacesALoadedSet)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    ASSERT_TRUE (waitForLoadedSet (p));
    ASSERT_EQ (loadedMapping (p), "A Sine.tolv");

    restore (p, blockOf ("<settings loadedmapping=\"B Sine.tolv\"/>"));
    ASSERT_TRUE (waitForLoadedSet (p));
    EXPECT_EQ (loadedMapping (p), "B Sine.tolv");
    // B Sine's point at note 60 holds a sine at note 67's pitch, so that pitch proves B is loaded;
    // the analysis starts 2205 samples, 0.05 s, in.
    EXPECT_NEAR (zeroCrossingFrequency (renderNote (p, 60, 0.5), 2205), pitchOf (67), pitchOf (67) * 0.01);
}

// A state that names no set (saved before the start-up load, or with an empty name) leaves the
// set choice to the instance: the start-up load still comes and loads the set that the default
// settings name, else the first; restored after that load, the loaded set stays and later saves
// name it.
TEST_F (ProcessorTest, RestoreOfAStateWithoutASetNameKeepsTheInstancesChoice)
{
    installStandardSets();
    juce::MemoryBlock early;
    {
        OrvelloAudioProcessor first;
        // Saved before the start-up load has run, so this block names no set.
        early = save (first);
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        const char* defaultSettings;    // null: none stored (the cases with defaults come last)
        bool restoreAfterStartUpLoad;
        const char* expectedSet;
    };

    const Case cases[] = {
        { "saved at once after creation", early, nullptr, false, "A Sine.tolv" },
        { "no name", blockOf ("<settings velsens=\"0.5\"/>"), nullptr, false, "A Sine.tolv" },
        { "empty name", blockOf ("<settings velsens=\"0.5\" loadedmapping=\"\"/>"), nullptr, false, "A Sine.tolv" },
        { "no name, after the start-up load", blockOf ("<settings velsens=\"0.5\"/>"), nullptr, true, "A Sine.tolv" },
        { "no name, defaults name a set", blockOf ("<settings velsens=\"0.5\"/>"), "<settings loadedmapping=\"C Sine.tolv\"/>", false, "C Sine.tolv" },
        { "empty name, after the start-up load", blockOf ("<settings loadedmapping=\"\"/>"), "<settings loadedmapping=\"B Sine.tolv\"/>", true, "B Sine.tolv" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.defaultSettings != nullptr)
        {
            // The stored defaults are never cleared here, so they carry over into every later
            // case.
            setDefaultSettings (c.defaultSettings);
        }

        OrvelloAudioProcessor p;
        if (c.restoreAfterStartUpLoad)
        {
            // Lets the start-up load finish first, so the restore meets a set that is already
            // loaded.
            ASSERT_TRUE (waitForLoadedSet (p));
        }

        restore (p, c.block);
        ASSERT_TRUE (waitForLoadedSet (p));
        pumpMessages (300); // the start-up load, had it still been due, has come by now

        EXPECT_EQ (p.synth.getMappingTree()["relativepath"].toString(), c.expectedSet);
        const auto saved = save (p);
        // The save names the set actually loaded, not the missing or empty name in the block.
        EXPECT_EQ (StateBlock::read (saved.getData(), (int) saved.getSize())["loadedmapping"].toString(), c.expectedSet);
    }
}
