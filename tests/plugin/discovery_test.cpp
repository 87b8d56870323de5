/*
 * Exercises how PluginConfig discovers sample sets. Each test writes .tolv descriptions and dummy
 * monolith files into a temporary sample folder, builds a PluginConfig and checks the (description
 * tree, monolith file) pairs it lists. SetUp points the application-data locations at a temporary
 * root and TearDown clears them again, so every PluginConfig built in a test reads only that
 * folder. The tests cover ordering, monolith resolution, hidden and malformed descriptions, and
 * exact lookup. They also cover sharing through juce::SharedResourcePointer, a missing folder, and
 * inputs that must neither stall nor break the listing.
 */
#include "PluginConfig.h"
#include "Resources.h"
#include "fixtures/TempFolder.h"
#include "OutsideInput.h"
#include "support/FinishesWithin.h"

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A sample folder (the default one, below temporary application-data locations) and helpers that
// write descriptions and dummy monolith files into it; discovery reads no audio.
class DiscoveryTest : public ::testing::Test
{
protected:
    // Temporary root; the redirected user and common data locations both sit below it, and samples
    // is a path under the common one.
    tolvani::fixtures::TempFolder root { "tolvani-discovery-test" };
    // Declared after root, because members initialise in declaration order; this is only a path,
    // and the folder itself is made in SetUp.
    const juce::File samples = root.getChildFile ("common/Application Support/tolvani/tolvani piano 2/samples");

    void SetUp() override
    {
        // Must run before any PluginConfig is built in a test; TearDown passes two empty files to
        // undo it.
        Resources::setApplicationDataLocationsForTesting (root.getChildFile ("user"), root.getChildFile ("common"));
        samples.createDirectory();
    }

    void TearDown() override { Resources::setApplicationDataLocationsForTesting ({}, {}); }

    // The attribute text is spliced in verbatim, so an empty rootAttributes gives "<set >". Every
    // description written here also carries one layer named notes.
    juce::File writeDescription (const juce::String& fileName, const juce::String& rootAttributes) const
    {
        const auto file = samples.getChildFile (fileName);
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<set " + rootAttributes
                              + "><layer layername=\"notes\"><sounds/></layer></set>\n");
        return file;
    }

    juce::File writeMonolith (const juce::String& fileName) const
    {
        const auto file = samples.getChildFile (fileName);
        // The content is never decoded; the file only has to exist as a regular file.
        file.replaceWithText ("not audio");
        return file;
    }

    // Writes a listed set: name.tolv naming name.flac.
    void writeSet (const juce::String& name) const
    {
        // For "A" this writes A.tolv with name="A" and monolithpath="A.flac", and A.flac beside
        // it.
        writeDescription (name + ".tolv", "name=\"" + name + "\" monolithpath=\"" + name + ".flac\"");
        writeMonolith (name + ".flac");
    }

    // Reduces each listed set to its tree's relativepath, so order and membership compare as one
    // StringArray.
    static juce::StringArray relativePaths (const std::vector<PluginConfig::SampleSet>& sets)
    {
        juce::StringArray paths;

        for (const auto& set : sets)
            paths.add (set.first["relativepath"].toString());

        return paths;
    }
};
} // namespace

// Expected order puts uppercase before lowercase. It also puts Piano.tolv before Piano Soft.tolv,
// which comparing whole file names by code point would reverse, since a space precedes '.'.
TEST_F (DiscoveryTest, ListsDescriptionsByFileNameCodePointOrder)
{
    // Written out of order, so the result depends on sorting, not on the order the files were
    // written.
    for (auto name : { "b", "apple", "Piano Soft", "a", "Zither", "Piano", "A" })
        writeSet (name);

    PluginConfig config;

    EXPECT_EQ (relativePaths (config.getSampleSets()),
               juce::StringArray ({ "A.tolv", "Piano.tolv", "Piano Soft.tolv", "Zither.tolv", "a.tolv", "apple.tolv", "b.tolv" }));

    // Asserted before indexing, so [0] below cannot read past an empty list.
    ASSERT_EQ (config.getSampleSets().size(), 7u);
    // second is the resolved monolith file in the sample folder; first is the parsed description,
    // checked down to its layer child.
    EXPECT_EQ (config.getSampleSets()[0].second, samples.getChildFile ("A.flac"));
    EXPECT_EQ (config.getSampleSets()[0].first.getType().toString(), "set");
    EXPECT_EQ (config.getSampleSets()[0].first["name"].toString(), "A");
    EXPECT_EQ (config.getSampleSets()[0].first.getChildWithName ("layer")["layername"].toString(), "notes");
}

TEST_F (DiscoveryTest, ResolvesTheMonolithToARegularFile)
{
    const auto elsewhere = root.getChildFile ("elsewhere.wav");
    elsewhere.replaceWithText ("not audio");

    struct Case
    {
        const char* what;
        const char* descriptionName;
        juce::String attributes;
        juce::StringArray files;      // created beside the description
        juce::StringArray folders;    // likewise
        juce::String expected;        // file name in the sample folder, an absolute path, or empty: not listed
    };

    // From these rows: an existing regular file named by monolithpath wins, even with a .flac
    // beside it. If that file is missing, empty, absent or a folder, the fallback is the
    // description name up to its last dot plus .flac. That fallback must also be a regular file,
    // else the set is not listed.
    const Case cases[] = {
        { "named file", "Grand.tolv", "monolithpath=\"Grand.wav\"", { "Grand.wav", "Grand.flac" }, {}, "Grand.wav" },
        { "named file in a subfolder", "Grand.tolv", "monolithpath=\"data/g.ogg\"", { "data/g.ogg" }, {}, "data/g.ogg" },
        { "absolute path", "Grand.tolv", "monolithpath=\"" + elsewhere.getFullPathName() + "\"", {}, {}, elsewhere.getFullPathName() },
        { "named file missing, flac beside", "Grand.tolv", "monolithpath=\"Gone.wav\"", { "Grand.flac" }, {}, "Grand.flac" },
        { "named file missing, no flac", "Grand.tolv", "monolithpath=\"Gone.wav\"", {}, {}, "" },
        { "no monolithpath, flac beside", "Grand.tolv", "", { "Grand.flac" }, {}, "Grand.flac" },
        { "no monolithpath, no flac", "Grand.tolv", "", {}, {}, "" },
        { "empty monolithpath, flac beside", "Grand.tolv", "monolithpath=\"\"", { "Grand.flac" }, {}, "Grand.flac" },
        { "empty monolithpath, no flac", "Grand.tolv", "monolithpath=\"\"", {}, {}, "" },
        { "monolithpath names a folder, flac beside", "Grand.tolv", "monolithpath=\"data\"", { "Grand.flac" }, { "data" }, "Grand.flac" },
        { "monolithpath names a folder, no flac", "Grand.tolv", "monolithpath=\"data\"", {}, { "data" }, "" },
        { "flac is a folder", "Grand.tolv", "", {}, { "Grand.flac" }, "" },
        { "name up to the last dot", "My.Grand.tolv", "", { "My.Grand.flac", "My.flac" }, {}, "My.Grand.flac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty folder, so files from earlier cases cannot satisfy a
        // later lookup.
        samples.deleteRecursively();
        samples.createDirectory();

        writeDescription (c.descriptionName, c.attributes);

        for (const auto& f : c.files)
        {
            // create() also makes missing parent folders, which data/g.ogg needs before its text
            // can be written.
            samples.getChildFile (f).create();
            samples.getChildFile (f).replaceWithText ("not audio");
        }

        for (const auto& f : c.folders)
            samples.getChildFile (f).createDirectory();

        PluginConfig config;

        // An empty expectation means the set is dropped entirely, not listed with an invalid file.
        if (c.expected.isEmpty())
        {
            EXPECT_TRUE (config.getSampleSets().empty());
        }
        else
        {
            ASSERT_EQ (config.getSampleSets().size(), 1u);
            // getChildFile returns an absolute c.expected unchanged, so this one comparison covers
            // both forms.
            EXPECT_EQ (config.getSampleSets()[0].second, samples.getChildFile (c.expected));
            EXPECT_EQ (config.getSampleSets()[0].first["relativepath"].toString(), c.descriptionName);
        }
    }
}

TEST_F (DiscoveryTest, HiddenSetsAreLeftOut)
{
    struct Case
    {
        const char* value;   // nullptr: no "hidden"
        bool listed;
    };

    // Any nonzero integer (-1 included), true, YES and " yes " hide the set. Zero, false, no,
    // empty, unknown text or no attribute keep it listed.
    const Case cases[] = {
        { "1", false }, { "7", false }, { "-1", false }, { "true", false }, { "YES", false }, { " yes ", false },
        { "0", true }, { "false", true }, { "no", true }, { "", true }, { "maybe", true }, { nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value == nullptr ? "absent" : c.value);
        samples.deleteRecursively();
        samples.createDirectory();
        // nullptr writes no attribute at all, unlike "", which writes hidden="".
        writeDescription ("Grand.tolv", c.value == nullptr ? juce::String() : "hidden=\"" + juce::String (c.value) + "\"");
        writeMonolith ("Grand.flac");

        PluginConfig config;
        EXPECT_EQ (config.getSampleSets().size(), c.listed ? 1u : 0u);
    }
}

TEST_F (DiscoveryTest, OnlyWellFormedDescriptionsDirectlyInTheFolderAreListed)
{
    writeSet ("Grand");

    // Valid content under the wrong extension: only .tolv names count.
    samples.getChildFile ("notes.txt").replaceWithText ("<set name=\"text\"/>");
    writeMonolith ("notes.flac");

    const auto sub = samples.getChildFile ("sub");
    sub.createDirectory();
    // A valid set one folder down, which must not be listed: the search stays at the top level.
    sub.getChildFile ("Inner.tolv").replaceWithText ("<set name=\"Inner\"/>");
    sub.getChildFile ("Inner.flac").replaceWithText ("not audio");

    // A folder named like a description, even with its monolith present, is still skipped.
    samples.getChildFile ("Folder.tolv").createDirectory();
    writeMonolith ("Folder.flac");

    // Each has a monolith beside it, so only its text decides: an unclosed element, an empty file,
    // no root element, and text that is not XML.
    for (auto [name, text] : { std::pair { "Broken", "<set name=\"Broken\"><layer></set>" },
                               std::pair { "Empty", "" },
                               std::pair { "NoRoot", "<?xml version=\"1.0\"?>\n<!-- nothing -->" },
                               std::pair { "Garbage", "\x01\x02 not xml" } })
    {
        samples.getChildFile (juce::String (name) + ".tolv").replaceWithText (text);
        writeMonolith (juce::String (name) + ".flac");
    }

    // A hidden file is an entry like any other.
    writeSet (".Dot");

    PluginConfig config;
    // .Dot sorts first because '.' precedes 'G'.
    EXPECT_EQ (relativePaths (config.getSampleSets()), juce::StringArray ({ ".Dot.tolv", "Grand.tolv" }));
}

TEST_F (DiscoveryTest, DescriptionCannotPullInOtherFiles)
{
    // Lies beside the sample folder, reachable from a description only through ../.
    samples.getSiblingFile ("secret.dtd").replaceWithText ("<!ENTITY word \"SECRET-CONTENT\">");

    // An external DTD subset, and a parameter entity in the internal one.
    samples.getChildFile ("A.tolv").replaceWithText ("<?xml version=\"1.0\"?>\n"
                                                     "<!DOCTYPE set SYSTEM \"../secret.dtd\">\n"
                                                     "<set name=\"&word;\" monolithpath=\"A.flac\"/>\n");
    samples.getChildFile ("B.tolv").replaceWithText ("<?xml version=\"1.0\"?>\n"
                                                     "<!DOCTYPE set [<!ENTITY % ext SYSTEM \"../secret.dtd\"> %ext;]>\n"
                                                     "<set name=\"&word;\" monolithpath=\"B.flac\"/>\n");
    writeMonolith ("A.flac");
    writeMonolith ("B.flac");

    PluginConfig config;

    // Only listed sets are checked, so rejecting both files also passes; the rule is that the
    // entity text never reaches a name.
    for (const auto& set : config.getSampleSets())
        EXPECT_FALSE (set.first["name"].toString().contains ("SECRET")) << set.first["relativepath"].toString();
}

TEST_F (DiscoveryTest, LooksSetsUpByExactRelativePath)
{
    writeSet ("Grand");
    writeSet ("Upright");

    PluginConfig config;

    const auto found = config.getSampleSet ("Upright.tolv");
    EXPECT_EQ (found.first["name"].toString(), "Upright");
    EXPECT_EQ (found.second, samples.getChildFile ("Upright.flac"));

    // Wrong case, no extension, a leading space, empty, and the monolith's name all miss, so
    // lookup is an exact match on relativepath.
    for (auto name : { "upright.tolv", "Upright", " Upright.tolv", "", "Upright.flac" })
    {
        SCOPED_TRACE (name);
        const auto missing = config.getSampleSet (name);
        // A miss yields an invalid tree and a default juce::File rather than an error.
        EXPECT_FALSE (missing.first.isValid());
        EXPECT_EQ (missing.second, juce::File());
    }

    // Copies of the list share its trees.
    config.getSampleSets()[0].first.setProperty ("marked", true, nullptr);
    // getSampleSets returns a copy, but juce::ValueTree copies share one underlying tree, so a
    // property set through a temporary is seen by later calls and by getSampleSet.
    EXPECT_TRUE (config.getSampleSets()[0].first["marked"]);
    EXPECT_TRUE (config.getSampleSet ("Grand.tolv").first["marked"]);
}

TEST_F (DiscoveryTest, ListIsBuiltOnceAndRebuiltOnlyAfterEveryHolderIsGone)
{
    writeSet ("Grand");

    // Held in an optional so the first holder can be dropped at a chosen point with reset().
    std::optional<juce::SharedResourcePointer<PluginConfig>> first;
    first.emplace();
    ASSERT_EQ ((*first)->getSampleSets().size(), 1u);

    // Written after the list was built; it must stay unlisted while first holds the shared
    // instance.
    writeSet ("Upright");

    {
        juce::SharedResourcePointer<PluginConfig> second;
        // Same address: every live holder gets the one shared object.
        EXPECT_EQ (&*second, &**first);
        EXPECT_EQ (relativePaths (second->getSampleSets()), juce::StringArray ({ "Grand.tolv" }));
    }

    {
        // second is gone, but first still holds the instance, so nothing is rebuilt.
        juce::SharedResourcePointer<PluginConfig> third;
        EXPECT_EQ (third->getSampleSets().size(), 1u);
    }

    // Dropping the last holder destroys the shared PluginConfig, so the next holder builds a new
    // one and rereads the folder.
    first.reset();

    juce::SharedResourcePointer<PluginConfig> fresh;
    EXPECT_EQ (relativePaths (fresh->getSampleSets()), juce::StringArray ({ "Grand.tolv", "Upright.tolv" }));
}

TEST_F (DiscoveryTest, MissingSampleFolderListsNothing)
{
    samples.deleteRecursively();

    PluginConfig config;
    EXPECT_TRUE (config.getSampleSets().empty());
    // Discovery must not create the folder it looks in.
    EXPECT_FALSE (samples.exists());
}

// Descriptions that hung, crashed or blocked the listing: it ends at once and lists only the
// well-formed ones read from regular files.
TEST_F (DiscoveryTest, HostileDescriptionsAreSkippedAtOnce)
{
    writeSet ("Grand");

    // A stored regression input; of the files written below, it is the only one expected in the
    // list.
    samples.getChildFile ("Instruction.tolv")
        .replaceWithData (tolvani::testing::regressionInput ("sampleset", "pi-then-text-in-set.tolv").getData(),
                          tolvani::testing::regressionInput ("sampleset", "pi-then-text-in-set.tolv").getSize());
    writeMonolith ("Instruction.flac");

    const char badUtf8[] = "<set name=\"\xe2\"/>";
    // sizeof minus one leaves out the array's terminating null.
    samples.getChildFile ("Utf8.tolv").replaceWithData (badUtf8, sizeof (badUtf8) - 1);
    writeMonolith ("Utf8.flac");

    std::string deep;
    // 30000 nested <a> elements inside a set; none is ever closed.
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";
    // The extra 5 covers the "<set>" prefix; the temporary string lives until the call ends.
    samples.getChildFile ("Deep.tolv").replaceWithData (("<set>" + deep).data(), deep.size() + 5);
    writeMonolith ("Deep.flac");

    const auto large = samples.getChildFile ("Large.tolv");
    writeDescription ("Large.tolv", "name=\"Large\"");
    // Sets the length to one byte over OutsideInput::maxXmlBytes, cutting or zero-padding the
    // file, so size alone must exclude it.
    ASSERT_EQ (::truncate (large.getFullPathName().toRawUTF8(), (off_t) OutsideInput::maxXmlBytes + 1), 0);
    writeMonolith ("Large.flac");

    // Multi points nested 300 deep: refused while read, before any point is built.
    const auto deepMulti = tolvani::testing::regressionInput ("sampleset", "multi-nested-300.tolv");
    samples.getChildFile ("DeepMulti.tolv").replaceWithData (deepMulti.getData(), deepMulti.getSize());
    writeMonolith ("DeepMulti.flac");

    // A named pipe with no writer: a plain blocking open for reading would wait forever, so the
    // listing must skip anything that is not a regular file.
    ASSERT_EQ (::mkfifo (samples.getChildFile ("Fifo.tolv").getFullPathName().toRawUTF8(), 0600), 0);
    writeMonolith ("Fifo.flac");

    juce::StringArray listed;
    // Construction and listing both run inside the time check; listed is captured by reference to
    // carry the result out.
    ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&]
    {
        PluginConfig config;
        listed = relativePaths (config.getSampleSets());
    }));

    // Of the seven descriptions, only these two survive.
    EXPECT_EQ (listed, juce::StringArray ({ "Grand.tolv", "Instruction.tolv" }));
}
