/*
 * Tests the control that stores the current settings tree in the config file as the defaults for
 * later instances, and removes them again. Each test builds a processor through the panel rig,
 * puts a SettingsButton on its synth, clicks save or clear, then reads the stored text back
 * through Resources::getConfigFile. The button captions and font heights change as feedback, and
 * the control's private one-shot timer sets them back; tests either fire that timer directly or
 * wait for it in real time. The last test starts this same executable as a second process that
 * edits the config file while a save runs, and checks that neither write is lost.
 */
#include "editor/PanelTestRig.h"
#include "plugin/editor/SettingsButton.h"

#include <cmath>
#include <cstdlib>

using namespace panel_rig;
using tolvani::testing::runMessageLoop;

namespace
{
// Config key that save writes to; it is the default argument of stored() and the one key that
// clear is expected to remove.
const char* const key = "defaultSettings";

// The control's two buttons, found by their names.
juce::TextButton& saveButtonOf (SettingsButton& control)
{
    return tolvani::testing::findNamed<juce::TextButton> (control, "save");
}

juce::TextButton& clearButtonOf (SettingsButton& control)
{
    return tolvani::testing::findNamed<juce::TextButton> (control, "clear");
}

// The control's one-shot reset timer (a private base), fired without waiting for it.
juce::Timer& resetTimerOf (SettingsButton& control)
{
    // A C-style cast converts to a base class even when that base is private, so the test reaches
    // the Timer inside the control; this holds only while SettingsButton derives from juce::Timer.
    return *(juce::Timer*) &control;
}

class DefaultSettingsTest : public PanelTest
{
protected:
    juce::File configFile() const
    {
        // Location of the config file under the fixture's test root, read only for its
        // modification time.
        return root.getChildFile ("user/Application Support/tolvani/tolvani piano 2/config");
    }

    static juce::String stored (const juce::String& name = key)
    {
        // The fallback "(absent)" lets a test tell a removed key apart from a key holding an empty
        // value.
        return Resources::getConfigFile()->getValue (name, "(absent)");
    }

    // Backdates the file, so a rewrite shows as a newer modification time.
    juce::Time backdateConfig() const
    {
        // Set one hour back, so any write during the test gives a later stamp; the time is read
        // back rather than returning past, because the file system may round the stored time.
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
        configFile().setLastModificationTime (past);
        return configFile().getLastModificationTime();
    }

    static void click (juce::Button& button)
    {
        button.triggerClick();
        // Clicks are handled through the message loop, so it runs briefly before any check reads
        // the result.
        runMessageLoop (20);
    }

    // The save button's font height is expected to stay 14 in every state; only the clear button's
    // height changes, dropping to 12 while it reads "cleared".
    static void expectTexts (SettingsButton& control, const char* save, const char* clear, int clearFontHeight)
    {
        EXPECT_EQ (saveButtonOf (control).getButtonText(), save);
        EXPECT_EQ (clearButtonOf (control).getButtonText(), clear);
        EXPECT_EQ ((int) saveButtonOf (control).getProperties()["fontHeight"], 14);
        EXPECT_EQ ((int) clearButtonOf (control).getProperties()["fontHeight"], clearFontHeight);
    }
};
} // namespace

TEST_F (DefaultSettingsTest, LayoutColoursAndOrangeFrame)
{
    makeProcessor();
    SettingsButton control (processor->synth);
    // At width 130, save sits at x 5 and is 55 wide; clear sits at x 70, is 55 wide and is inset
    // one pixel top and bottom; that leaves 5 pixels on the right, since 70 + 55 = 125.
    control.setBounds (0, 0, 130, 30);

    EXPECT_EQ (saveButtonOf (control).getBounds(), juce::Rectangle<int> (5, 0, 55, 30));
    EXPECT_EQ (clearButtonOf (control).getBounds(), juce::Rectangle<int> (70, 1, 55, 28));
    EXPECT_EQ (saveButtonOf (control).getName(), "save");
    EXPECT_EQ (clearButtonOf (control).getName(), "clear");
    EXPECT_FALSE (saveButtonOf (control).getClickingTogglesState());
    EXPECT_EQ (saveButtonOf (control).findColour (juce::TextButton::buttonColourId), juce::Colour (0xffda8261));
    EXPECT_EQ (clearButtonOf (control).findColour (juce::TextButton::textColourOffId), juce::Colour (0xffda8261));
    EXPECT_EQ (saveButtonOf (control).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    expectTexts (control, "save", "clear", 14);

    // The clear button covers x 70 to 124; the frame lies one pixel outside it, at x 69 and 125
    // and on rows 0 and 29, while x 127 lies past the frame and stays transparent.
    const auto image = tolvani::testing::snapshotOf (control);
    const juce::Colour orange { 0xffda8261 };
    for (const auto& point : { juce::Point<int> (69, 15), juce::Point<int> (125, 15), juce::Point<int> (100, 0),
                               juce::Point<int> (100, 29) })
        EXPECT_PIXEL (image, point, orange, "frame of the clear button");
    EXPECT_PIXEL (image, juce::Point<int> (127, 15), juce::Colours::transparentBlack, "outside the frame");

    // Narrower than the margins: nothing negative.
    control.setBounds (0, 0, 6, 1);
    // Width 6 leaves no room after the 5-pixel left margin, so both widths clamp to 0; the clear
    // button's height, 1 minus its 2-pixel inset, clamps to 0 as well.
    EXPECT_EQ (saveButtonOf (control).getBounds(), juce::Rectangle<int> (5, 0, 0, 1));
    EXPECT_EQ (clearButtonOf (control).getBounds(), juce::Rectangle<int> (8, 1, 0, 0));
}

TEST_F (DefaultSettingsTest, SaveStoresTheSettingsTreeAsOneLineAndClearRemovesIt)
{
    makeProcessor();
    SettingsButton control (processor->synth);
    setPlain (*processor, "attack", 1.25f);
    runMessageLoop (20);

    {
        // A key that differs from defaultSettings only in letter case; clear must leave it in
        // place.
        auto config = Resources::getConfigFile();
        config->setValue ("defaultsettings", "other case");
        config->saveIfNeeded();
    }

    click (saveButtonOf (control));
    // The stored value must be one line of XML that starts with the settings element and is
    // equivalent to the live settings tree.
    const auto text = stored();
    EXPECT_TRUE (text.startsWith ("<settings ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (processor->synth.preset.settingsTree));
    EXPECT_NEAR ((double) juce::ValueTree::fromXml (*xml)["attack"], 1.25, 1e-6);
    expectTexts (control, "saved", "clear", 14);
    // The click arms the reset timer at 2500 ms, the same 2.5 s that
    // FeedbackEndsAfterTwoAndAHalfSeconds measures in real time.
    EXPECT_EQ (resetTimerOf (control).getTimerInterval(), 2500);

    // Unchanged settings: nothing is written, the feedback shows again.
    resetTimerOf (control).timerCallback();
    // Firing the timer first puts the captions back to save/clear, so the "saved" seen after the
    // second click shows that the feedback ran again, even though the file keeps its backdated
    // stamp.
    const auto before = backdateConfig();
    click (saveButtonOf (control));
    EXPECT_EQ (configFile().getLastModificationTime(), before);
    expectTexts (control, "saved", "clear", 14);

    // Clear removes only its own key: the case variant and samplepath survive, and save still
    // reads "saved" from the earlier click.
    click (clearButtonOf (control));
    EXPECT_EQ (stored(), "(absent)");
    EXPECT_EQ (stored ("defaultsettings"), "other case");
    EXPECT_TRUE (stored ("samplepath").isNotEmpty());
    expectTexts (control, "saved", "cleared", 12);

    // One expiry resets both texts and font heights and stops the timer.
    resetTimerOf (control).timerCallback();
    expectTexts (control, "save", "clear", 14);
    EXPECT_FALSE (resetTimerOf (control).isTimerRunning());

    // Clear with nothing stored: no write, the feedback all the same.
    const auto unchanged = backdateConfig();
    click (clearButtonOf (control));
    EXPECT_EQ (configFile().getLastModificationTime(), unchanged);
    expectTexts (control, "save", "cleared", 12);
    // The feedback restarts the timer even though nothing was written.
    EXPECT_TRUE (resetTimerOf (control).isTimerRunning());
}

TEST_F (DefaultSettingsTest, FeedbackEndsAfterTwoAndAHalfSeconds)
{
    makeProcessor();
    SettingsButton control (processor->synth);
    // Read before the click, so the elapsed time also counts the click's own message-loop run.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    click (clearButtonOf (control));
    expectTexts (control, "save", "cleared", 12);

    // Never earlier than 2.5 s after the click; the time limit only detects a hang.
    ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return clearButtonOf (control).getButtonText() == "clear"; }, 20000));
    // 2450 rather than 2500 leaves 50 ms of slack for the granularity of the timer and the
    // counter.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - before, 2450.0);
    expectTexts (control, "save", "clear", 14);
}

TEST_F (DefaultSettingsTest, LaterInstancesStartFromTheSavedSettingsAndTheirSet)
{
    // The processor loads the first set, A Set, at start-up.
    installSets ({ layeredSet ("A Set", { "notes" }), layeredSet ("B Set", { "notes", "hammers" }) });
    makeProcessor();
    ASSERT_TRUE (waitForLoadedSet (*processor));
    EXPECT_EQ (loadedMapping (*processor), "A Set.tolv");

    // Switching to B Set before saving puts its mapping into the stored settings, so the next
    // instance must load B Set instead of the first set.
    loadAsButtonDoes ("B Set");
    setPlain (*processor, "attack", 1.5f);
    setPlain (*processor, "velsens", 0.5f);
    runMessageLoop (20);
    {
        SettingsButton control (processor->synth);
        click (saveButtonOf (control));
    }
    // The processor is destroyed before the next makeProcessor, so the new instance can take these
    // values only from the config file.
    processor.reset();

    makeProcessor();
    EXPECT_NEAR (plain (*processor, "attack"), 1.5f, 1e-3);
    EXPECT_NEAR (plain (*processor, "velsens"), 0.5f, 1e-3);
    ASSERT_TRUE (waitForLoadedSet (*processor));
    EXPECT_EQ (loadedMapping (*processor), "B Set.tolv");
    {
        SettingsButton control (processor->synth);
        click (clearButtonOf (control));
    }
    processor.reset();

    makeProcessor();
    // With the defaults cleared, the new instance falls back to the built-in values (0.002 and 1.0
    // here) and to the first set.
    EXPECT_NEAR (plain (*processor, "attack"), 0.002f, 1e-3);
    EXPECT_NEAR (plain (*processor, "velsens"), 1.0f, 1e-3);
    ASSERT_TRUE (waitForLoadedSet (*processor));
    EXPECT_EQ (loadedMapping (*processor), "A Set.tolv");
}

TEST_F (DefaultSettingsTest, EditedDefaultsAreLimitedLikeARestoredState)
{
    makeProcessor();
    {
        SettingsButton control (processor->synth);
        click (saveButtonOf (control));
    }
    processor.reset();

    // A user edits the stored text.
    auto xml = juce::parseXML (stored());
    ASSERT_NE (xml, nullptr);
    // Each edit breaks a range in a different way: not a number, below or above the range, or
    // infinite; low and high bound where the restored value must land, and they are equal where it
    // must clamp to one end.
    const std::vector<std::tuple<const char*, const char*, float, float>> edits {
        // property, edited text, lowest and highest value the parameter may then hold
        { "attack", "nan", 0.002f, 5.0f },
        { "decay", "-5", 0.002f, 0.002f },
        { "velsens", "7", 1.0f, 1.0f },
        { "sustain", "-1000", -60.0f, -60.0f },
        { "detunecents", "1e30", 1200.0f, 1200.0f },
        { "midichannel", "99", 16.0f, 16.0f },
        { "release", "inf", 0.001f, 10.0f },
    };
    for (const auto& [property, text, low, high] : edits)
        xml->setAttribute (property, text);
    // Stores the edited one-line XML as the defaults, as a user editing the file by hand would
    // leave it.
    setDefaultSettings (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

    makeProcessor();
    runMessageLoop (50);
    // Each value is checked both through the parameter and in the settings tree, since either one
    // could keep the raw edited value.
    for (const auto& [property, text, low, high] : edits)
    {
        const auto value = plain (*processor, property);
        EXPECT_TRUE (std::isfinite (value)) << property;
        EXPECT_GE (value, low) << property << " from " << text;
        EXPECT_LE (value, high) << property << " from " << text;
        // Read through double because the tree holds a juce::var.
        const auto inTree = (float) (double) processor->synth.preset.settingsTree[property];
        EXPECT_TRUE (std::isfinite (inTree)) << property;
        EXPECT_GE (inTree, low) << property << " in the settings tree";
        EXPECT_LE (inTree, high) << property << " in the settings tree";
    }
}

TEST_F (DefaultSettingsTest, SaveWaitsForAnotherProcessChangingTheSampleFolderAndLosesNothing)
{
    makeProcessor();
    // Marker file that the child creates once it has loaded the config; it is this process's
    // signal to save.
    const auto started = root.getChildFile ("child started");
    const auto otherFolder = root.getChildFile ("other samples").getFullPathName();

    juce::ChildProcess child;
    ::setenv ("TOLVANI_TEST_CONFIG_ROOT", root.getFolder().getFullPathName().toRawUTF8(), 1);
    ::setenv ("TOLVANI_TEST_SAMPLE_FOLDER", otherFolder.toRawUTF8(), 1);
    // Runs this same test binary, with a filter that picks only the disabled child test below and
    // the flag that lets gtest run disabled tests.
    ASSERT_TRUE (child.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=DefaultSettingsChildProcess.DISABLED_ChangesTheSampleFolderSlowly",
        "--gtest_also_run_disabled_tests" }));
    ::unsetenv ("TOLVANI_TEST_CONFIG_ROOT");
    ::unsetenv ("TOLVANI_TEST_SAMPLE_FOLDER");

    ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return started.exists(); }, 60000));

    // The other process holds the file open (loaded, about to change and save it).
    SettingsButton control (processor->synth);
    // The child is now sleeping with the file loaded and will then write samplepath; this save
    // must neither overwrite that change nor be overwritten by it.
    click (saveButtonOf (control));

    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    // The output is used only in the failure message of the exit-code check.
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;

    // Both writes survive: the child's sample folder and this process's defaults.
    EXPECT_EQ (stored ("samplepath"), otherFolder);
    EXPECT_TRUE (stored().startsWith ("<settings ")) << stored();
}

// Run only as the other process of the test above.
TEST (DefaultSettingsChildProcess, DISABLED_ChangesTheSampleFolderSlowly)
{
    const auto* rootPath = std::getenv ("TOLVANI_TEST_CONFIG_ROOT");
    const auto* folder = std::getenv ("TOLVANI_TEST_SAMPLE_FOLDER");
    // Without both variables, as in a run that merely enables disabled tests, the test skips.
    if (rootPath == nullptr || folder == nullptr)
        GTEST_SKIP();

    const juce::File root (juce::String::fromUTF8 (rootPath));
    Resources::setApplicationDataLocationsForTesting (root.getChildFile ("user"), root.getChildFile ("common"));
    {
        auto config = Resources::getConfigFile();
        // The marker is created only after getConfigFile has returned, so the parent's save falls
        // between this load and the save below.
        root.getChildFile ("child started").create();
        // The half-second pause keeps that window open long enough for the parent's click.
        juce::Thread::sleep (500);
        config->setValue ("samplepath", juce::String::fromUTF8 (folder));
        ASSERT_TRUE (config->saveIfNeeded());
    }
    Resources::setApplicationDataLocationsForTesting ({}, {});
}
