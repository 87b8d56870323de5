/*
 * Tests how Resources finds, creates and guards the plug-in's configuration file, the sample
 * folder it names, and the one-shot hand-off file that can replace that folder. ConfigTest points
 * the application-data locations at a fresh temporary folder before each test, so the first call
 * into Resources in a test is a first run. The tests then write files, call Resources, and compare
 * either stored values or the exact bytes of the saved binary properties file. Hostile
 * configuration and hand-off files must be handled within ten seconds. A child process of this
 * same executable checks that an open configuration object makes another process's changes wait.
 */
#include "Resources.h"
#include "fixtures/TempFolder.h"
#include "support/FinishesWithin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <vector>

namespace
{
// The application-data locations placed in a temporary folder for one test.
class ConfigTest : public ::testing::Test
{
protected:
    // Fields initialise in declaration order, so root must stay first: every path below is derived
    // from it, and userData and commonData must precede the folders built from them.
    tolvani::fixtures::TempFolder root { "tolvani-config-test" };
    const juce::File userData = root.getChildFile ("user");
    const juce::File commonData = root.getChildFile ("common");
    // Per-user data and the default sample folder sit under separate roots, so the tests can tell
    // which root Resources touched.
    const juce::File dataFolder = userData.getChildFile ("Application Support/tolvani/tolvani piano 2");
    const juce::File defaultSamples = commonData.getChildFile ("Application Support/tolvani/tolvani piano 2/samples");
    const juce::File configFile = dataFolder.getChildFile ("config");
    const juce::File handOffFile = dataFolder.getChildFile ("samplepath.txt");

    // SetUp runs before any test body calls Resources, so even a first call already sees the
    // temporary locations; TearDown passes empty files after each test.
    void SetUp() override { Resources::setApplicationDataLocationsForTesting (userData, commonData); }
    void TearDown() override { Resources::setApplicationDataLocationsForTesting ({}, {}); }

    // Reads the stored key directly from a configuration object, so callers can check what was
    // saved separately from what getPresetsFolder returns.
    juce::String storedSamplePath() const { return Resources::getConfigFile()->getValue ("samplepath"); }

    void setStoredSamplePath (const juce::String& path) const
    {
        // The object is released when this function returns; that matters because an open object
        // holds the configuration lock, which the cross-process test depends on.
        auto config = Resources::getConfigFile();
        config->setValue ("samplepath", path);
        config->saveIfNeeded();
    }

    // Makes a folder that a hand-off can adopt: a *.tolv file directly inside it, holding a
    // minimal set element.
    static juce::File makeSetFolder (const juce::File& folder)
    {
        folder.createDirectory();
        folder.getChildFile ("Grand.tolv").replaceWithText ("<set name=\"Grand\"/>");
        return folder;
    }
};

// The binary properties form: "PROP", a little-endian count, then zero-terminated keys and values.
juce::MemoryBlock expectedConfigBytes (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::MemoryOutputStream out;
    out.write ("PROP", 4);
    const auto count = (juce::uint32) entries.size();
    // The count is split into bytes lowest first, so the layout does not depend on the host's byte
    // order; one entry gives 01 00 00 00.
    const juce::uint8 countBytes[] = { (juce::uint8) count, (juce::uint8) (count >> 8),
                                       (juce::uint8) (count >> 16), (juce::uint8) (count >> 24) };
    out.write (countBytes, 4);

    for (const auto& [key, value] : entries)
    {
        // The +1 writes the terminating zero, and the byte count comes from the UTF-8 length, so
        // non-ASCII text is measured in bytes, not characters.
        out.write (key.toRawUTF8(), key.getNumBytesAsUTF8() + 1);
        out.write (value.toRawUTF8(), value.getNumBytesAsUTF8() + 1);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST_F (ConfigTest, FirstRunCreatesDataFolderAndStoresDefaultSampleFolder)
{
    ASSERT_FALSE (userData.exists());

    // This is the first call into Resources in the test, so it alone must create the data folder
    // and write the configuration.
    EXPECT_EQ (Resources::getPresetsFolder(), defaultSamples);

    EXPECT_TRUE (dataFolder.isDirectory());
    EXPECT_EQ (fileBytes (configFile), expectedConfigBytes ({ { "samplepath", defaultSamples.getFullPathName() } }));
    // The default sample folder is stored as a path but never created.
    EXPECT_FALSE (commonData.exists()) << "the default sample folder is only named";
    EXPECT_EQ (Resources::getDataFolder(), dataFolder);
}

TEST_F (ConfigTest, ExistingSamplePathIsKeptEvenWhenItsFolderIsMissing)
{
    const auto missing = root.getChildFile ("gone/samples");
    setStoredSamplePath (missing.getFullPathName());

    // A stored path that no longer exists is not replaced by the default.
    EXPECT_EQ (Resources::getPresetsFolder(), missing);
    EXPECT_EQ (storedSamplePath(), missing.getFullPathName());
}

TEST_F (ConfigTest, HandOffFileIsConsumedOnceAndAdoptedOnlyForAnAbsoluteFolderWithDescriptions)
{
    const auto previous = root.getChildFile ("previous");
    const auto withSets = makeSetFolder (root.getChildFile ("handed off"));

    const auto nested = root.getChildFile ("nested");
    makeSetFolder (nested.getChildFile ("inner"));

    const auto folderNamedLikeSet = root.getChildFile ("folder named like a set");
    // A directory named like a description must not count; only a matching file does.
    folderNamedLikeSet.getChildFile ("Grand.tolv").createDirectory();

    const auto empty = root.getChildFile ("empty");
    empty.createDirectory();

    // A relative text would name a folder with sets below the working directory.
    const auto workingDirectory = root.getChildFile ("cwd");
    makeSetFolder (workingDirectory.getChildFile ("relative"));

    struct Case
    {
        const char* what;
        juce::String text;
        bool adopted;
    };

    // The text is not trimmed, so a trailing line break names a different, missing folder and the
    // hand-off is rejected.
    const Case cases[] = {
        { "folder holding a description", withSets.getFullPathName(), true },
        { "descriptions only in a subfolder", nested.getFullPathName(), false },
        { "only a folder matching *.tolv", folderNamedLikeSet.getFullPathName(), false },
        { "folder without descriptions", empty.getFullPathName(), false },
        { "missing folder", root.getChildFile ("missing").getFullPathName(), false },
        { "trailing line break", withSets.getFullPathName() + "\n", false },
        { "relative path", "relative", false },
        { "empty text", "", false },
    };

    struct WorkingDirectory
    {
        explicit WorkingDirectory (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
        ~WorkingDirectory() { saved.setAsCurrentWorkingDirectory(); }
        // The member initialiser runs before the constructor body, so the old directory is
        // captured before the switch; the destructor restores it on every exit, including a failed
        // ASSERT.
        const juce::File saved = juce::File::getCurrentWorkingDirectory();
    } inWorkingDirectory (workingDirectory);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Resetting the stored path before each case makes a rejected hand-off visible as
        // "previous" left unchanged.
        setStoredSamplePath (previous.getFullPathName());
        ASSERT_TRUE (handOffFile.replaceWithText (c.text));

        // Only the first case is adopted, and its text is an absolute path, so building a File
        // from it gives that folder itself.
        const auto expected = c.adopted ? juce::File (c.text) : previous;
        EXPECT_EQ (Resources::getPresetsFolder(), expected);
        // The hand-off file is removed whether or not it was adopted.
        EXPECT_FALSE (handOffFile.exists());
        EXPECT_EQ (storedSamplePath(), expected.getFullPathName());

        // Read once: the next call sees no hand-off.
        EXPECT_EQ (Resources::getPresetsFolder(), expected);
    }
}

TEST_F (ConfigTest, HandOffOnFirstRunReplacesTheDefault)
{
    const auto withSets = makeSetFolder (root.getChildFile ("sets"));
    // Creates the data folder and first-run configuration before the hand-off file is placed in
    // it.
    Resources::getDataFolder();
    handOffFile.replaceWithText (withSets.getFullPathName());

    EXPECT_EQ (Resources::getPresetsFolder(), withSets);
    // The saved file holds only the handed-off path; the default never survives as a second entry.
    EXPECT_EQ (fileBytes (configFile), expectedConfigBytes ({ { "samplepath", withSets.getFullPathName() } }));
}

TEST_F (ConfigTest, DefaultSettingsAreAddedBesideSamplePathAndOtherKeysSurvive)
{
    Resources::getPresetsFolder();

    const juce::String settings = "<settings velsens=\"0.5\" loadedmapping=\"Grand.tolv\"/>";
    {
        auto config = Resources::getConfigFile();
        // A non-ASCII UTF-8 value checks that removal works for multi-byte text too.
        config->setValue ("foreign", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
        config->setValue ("defaultSettings", settings);
        config->saveIfNeeded();
    }

    // Changing a key keeps its place; removing one drops its entry.
    {
        auto config = Resources::getConfigFile();
        config->setValue ("samplepath", "/elsewhere");
        config->removeValue ("foreign");
        config->saveIfNeeded();
    }

    // samplepath keeps the first slot it got on first run even after it changed, and the removed
    // key leaves no gap.
    EXPECT_EQ (fileBytes (configFile), expectedConfigBytes ({ { "samplepath", "/elsewhere" },
                                                              { "defaultSettings", settings } }));
    EXPECT_EQ (Resources::getPresetsFolder(), juce::File ("/elsewhere"));
}

TEST_F (ConfigTest, KeysAreCaseSensitiveAndAnUnreadableFileReadsAsEmpty)
{
    Resources::getDataFolder();
    // A configuration that cannot be parsed reads as empty, so the default folder is used again.
    ASSERT_TRUE (configFile.replaceWithText ("not a properties file"));

    EXPECT_EQ (Resources::getPresetsFolder(), defaultSamples);

    {
        auto config = Resources::getConfigFile();
        config->setValue ("SamplePath", "/other");
        config->saveIfNeeded();
    }

    // "SamplePath" differs from "samplepath" only in case and is ignored, so the default still
    // applies.
    EXPECT_EQ (Resources::getPresetsFolder(), defaultSamples);
}

// Configuration files that hung, blocked or flooded the creation of a configuration object: each
// is read at once; what cannot be read safely is kept beside it as "config.unreadable" and the
// configuration reads as empty.
TEST_F (ConfigTest, HostileConfigurationFilesAreReadAtOnceOrSetAside)
{
    const auto setAside = dataFolder.getChildFile ("config.unreadable");

    const auto writeBytes = [this] (const juce::MemoryBlock& bytes)
    {
        // The returned writer captures the block by value, so the bytes stay alive inside the case
        // table until that case runs.
        return [this, bytes] { return configFile.replaceWithData (bytes.getData(), bytes.getSize()); };
    };

    // Builds the compressed form: the "CPRP" header, then a gzip body holding a count of 1, the
    // key, and valueBytes slashes ending in a zero; compressed (1000) expands to a 1000-slash
    // value.
    const auto compressed = [] (juce::int64 valueBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("CPRP", 4);
        {
            juce::GZIPCompressorOutputStream zipped (out);
            zipped.writeInt (1);
            zipped.writeString ("samplepath");
            for (juce::int64 i = 0; i < valueBytes; ++i)
                zipped.writeByte ('/');
            zipped.writeByte (0);
        }
        return out.getMemoryBlock();
    };

    // 30000 opened VALUE elements with none closed give a nesting depth of 30000.
    std::string deepXml = "<PROPERTIES>";
    for (int i = 0; i < 30000; ++i)
        deepXml += "<VALUE>";

    const struct
    {
        const char* what;
        std::function<bool()> write;
        juce::String samplePath;   // empty: reads as empty
        bool keptAside;
    } cases[] = {
        { "XML form with an instruction before text",
          writeBytes (tolvani::testing::regressionInput ("config", "xml-form-pi-then-text.xml")), "/x", false },
        { "XML form, nested too deep",
          writeBytes (juce::MemoryBlock (deepXml.data(), deepXml.size())), "", true },
        { "compressed, expanding within the limit", writeBytes (compressed (1000)), juce::String::repeatedString ("/", 1000), false },
        { "compressed, expanding to 64 MiB",
          writeBytes (tolvani::testing::regressionInput ("config", "compressed-64MiB-value.bin")), "", true },
        { "FIFO", [this] { return ::mkfifo (configFile.getFullPathName().toRawUTF8(), 0600) == 0; }, "", true },
        { "link to a device", [this] { return juce::File ("/dev/zero").createSymbolicLink (configFile, true); }, "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from no configuration and no set-aside copy, and the data folder must
        // exist before c.write() can place its file there.
        configFile.deleteFile();
        setAside.deleteFile();
        Resources::getDataFolder();
        ASSERT_TRUE (c.write());

        juce::String samplePath;
        // finishesWithin turns a hang on a FIFO or device into a test failure instead of a stuck
        // run.
        ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&] { samplePath = Resources::getConfigFile()->getValue ("samplepath"); }));

        EXPECT_EQ (samplePath, c.samplePath);
        EXPECT_EQ (setAside.exists(), c.keptAside);

        // The configuration works on: a saved value reads back.
        setStoredSamplePath ("/saved");
        EXPECT_EQ (storedSamplePath(), "/saved");
    }
}

// Values of the binary form that JUCE's string functions cannot read safely (malformed UTF-8: a
// path made of it with "//" looped for ever), strings far longer than the plug-in writes, and too
// many values in any form (each one is looked up among the ones before it) are left out; the
// other values stay and the file as it was is kept beside it.
TEST_F (ConfigTest, MalformedOrSurplusBinaryValuesAreLeftOutAndTheRestKept)
{
    const auto setAside = dataFolder.getChildFile ("config.unreadable");

    const auto binaryForm = [] (const std::vector<std::pair<std::string, std::string>>& values, bool compress)
    {
        juce::MemoryOutputStream body;
        // writeInt stores the count little-endian, the same layout expectedConfigBytes builds byte
        // by byte.
        body.writeInt ((int) values.size());
        for (const auto& [key, value] : values)
        {
            body.write (key.data(), key.size() + 1);
            body.write (value.data(), value.size() + 1);
        }

        juce::MemoryOutputStream out;
        out.write (compress ? "CPRP" : "PROP", 4);
        if (compress)
        {
            juce::GZIPCompressorOutputStream zipped (out);
            zipped << body.getMemoryBlock();
        }
        else
        {
            out << body.getMemoryBlock();
        }
        return out.getMemoryBlock();
    };

    // "kept" comes first, followed by 60000 more; the last key, k59999, is expected to be dropped
    // while the first survives.
    std::vector<std::pair<std::string, std::string>> many { { "kept", "yes" } };
    for (int i = 0; i < 60000; ++i)
        many.emplace_back ("k" + std::to_string (i), "v");

    // The XML form holds 301 values, so only k299 falls past the limit.
    std::string xmlForm = "<PROPERTIES><VALUE name=\"kept\" val=\"yes\"/>";
    for (int i = 0; i < 300; ++i)
        xmlForm += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"v\"/>";
    xmlForm += "</PROPERTIES>";

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* missingKey;   // a key that is left out
        bool holdsKept;           // the input holds "kept" = "yes"
    } cases[] = {
        { "binary form, the regression input",
          tolvani::testing::regressionInput ("config", "malformed-utf8-sample-path-with-double-slash.bin"), "samplepath", false },
        { "binary form, malformed path",
          binaryForm ({ { "samplepath", "\xf5ztmp//x" }, { "kept", "yes" } }, false), "samplepath", true },
        { "compressed form, malformed key",
          binaryForm ({ { "kept", "yes" }, { "bad\xc0\xafkey", "v" } }, true), "bad\xc0\xafkey", true },
        { "60001 values", binaryForm (many, false), "k59999", true },
        { "301 values in the XML form", juce::MemoryBlock (xmlForm.data(), xmlForm.size()), "k299", true },
        { "a value of 100 KiB", binaryForm ({ { "kept", "yes" }, { "long", std::string (100 * 1024, 'x') } }, true), "long", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setAside.deleteFile();
        Resources::getDataFolder();
        ASSERT_TRUE (configFile.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // The object holds the configuration lock of the thread that makes it.
        bool holdsMissingKey = true;
        juce::String kept;
        // The object is created and destroyed inside the lambda, on the thread finishesWithin
        // uses, so it releases the lock on the thread that took it.
        ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&]
        {
            const auto config = Resources::getConfigFile();
            holdsMissingKey = config->containsKey (c.missingKey);
            kept = config->getValue ("kept");
        }));

        EXPECT_FALSE (holdsMissingKey);
        // The set-aside copy holds the file's original bytes even though its readable values were
        // kept.
        EXPECT_TRUE (fileBytes (setAside) == c.bytes);
        EXPECT_EQ (kept, c.holdsKept ? "yes" : "");
        // Looking up the sample folder afterwards must not hang on what remained.
        EXPECT_TRUE (tolvani::testing::finishesWithin (10.0, [&] { Resources::getPresetsFolder(); }));
    }
}

// A hand-off that is no regular file, or too long to be a path, is dropped without blocking.
TEST_F (ConfigTest, HostileHandOffFilesAreDroppedAtOnce)
{
    const auto withSets = makeSetFolder (root.getChildFile ("sets"));

    const struct
    {
        const char* what;
        std::function<bool()> write;
    } cases[] = {
        { "FIFO", [this] { return ::mkfifo (handOffFile.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "link to a device", [this] { return juce::File ("/dev/zero").createSymbolicLink (handOffFile, true); } },
        { "path padded past 64 KiB", [&] { return handOffFile.replaceWithText (withSets.getFullPathName() + juce::String::repeatedString ("/", 65536)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case expects the stored default to stay in place and the hostile hand-off to be
        // removed.
        setStoredSamplePath (defaultSamples.getFullPathName());
        ASSERT_TRUE (c.write());

        juce::File folder;
        ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&] { folder = Resources::getPresetsFolder(); }));

        EXPECT_EQ (folder, defaultSamples);
        EXPECT_FALSE (handOffFile.exists());
    }
}

TEST_F (ConfigTest, ChangesOfAnotherProcessWaitForTheOpenObjectAndAreNotLost)
{
    const auto started = root.getChildFile ("child started");
    const auto finished = root.getChildFile ("child finished");

    Resources::getPresetsFolder();

    // This open object holds the configuration lock until config.reset() below.
    auto config = Resources::getConfigFile();

    juce::ChildProcess child;
    ::setenv ("TOLVANI_TEST_CONFIG_ROOT", root.getFolder().getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE (child.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=ConfigChildProcess.DISABLED_AddsItsKey",
        "--gtest_also_run_disabled_tests" }));
    ::unsetenv ("TOLVANI_TEST_CONFIG_ROOT");

    // Polls for the child's marker in 10 ms steps, giving up after 60 s.
    for (int waited = 0; ! started.exists() && waited < 60000; waited += 10)
        juce::Thread::sleep (10);

    ASSERT_TRUE (started.exists());

    // Without the lock the other process would load, change and save the file right now.
    juce::Thread::sleep (500);
    EXPECT_FALSE (finished.exists());

    // The parent saves before releasing; the child can then load the file with this change and add
    // its own, so both values survive.
    config->setValue ("defaultSettings", "<settings/>");
    config->saveIfNeeded();
    config.reset();

    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (finished.exists()) << output;

    auto reread = Resources::getConfigFile();
    EXPECT_EQ (reread->getValue ("defaultSettings"), "<settings/>");
    EXPECT_EQ (reread->getValue ("child"), "1");
    // The path stored on first run survives both processes' saves.
    EXPECT_EQ (reread->getValue ("samplepath"), defaultSamples.getFullPathName());
}

// Run only as the other process of the test above.
TEST (ConfigChildProcess, DISABLED_AddsItsKey)
{
    const auto* rootPath = std::getenv ("TOLVANI_TEST_CONFIG_ROOT");

    // Without the variable, as in an ordinary run of disabled tests, the test skips instead of
    // touching real data folders.
    if (rootPath == nullptr)
        GTEST_SKIP();

    const juce::File root (juce::String::fromUTF8 (rootPath));
    // Points at the same user and common folders that the parent's ConfigTest uses under root.
    Resources::setApplicationDataLocationsForTesting (root.getChildFile ("user"), root.getChildFile ("common"));

    // The marker is written before getConfigFile, so the parent knows the child is about to wait
    // for the lock.
    root.getChildFile ("child started").create();
    {
        auto config = Resources::getConfigFile();
        config->setValue ("child", "1");
        ASSERT_TRUE (config->saveIfNeeded());
    }
    // Written only after the object was saved and released, so its presence shows the child's
    // change is on disk.
    root.getChildFile ("child finished").create();

    Resources::setApplicationDataLocationsForTesting ({}, {});
}
