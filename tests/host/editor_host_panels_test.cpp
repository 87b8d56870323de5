// The plug-in's window through the built bundle, embedded as a VST3 host embeds it: both panels
// switched on from the toolbar, the envelope automated while audio renders, the window closed.
// The scenario runs in a child process whose output is checked for the plug-in's assertions
// (its JUCE copy logs them to the standard error stream).
#include "BundleUnderTest.h"
#include "E2ESupport.h"
#include "Vst3PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace tolvani::host
{
// A left click at a screen position, as a user's (editor_host_clicks.cpp).
bool clickAtScreenPosition (int x, int y);
}

using namespace tolvani::host;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

void clickAt (juce::Point<int> screenPosition)
{
    ASSERT_TRUE (clickAtScreenPosition (screenPosition.x, screenPosition.y)) << "no X display";
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (128) == name)
            return p;
    return nullptr;
}
} // namespace

TEST (EditorThroughTheBundle, BothPanelsOpenWhileTheEnvelopeIsAutomatedAndAudioRenders)
{
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tolvani-host-editor", "", false);
    const auto sets = work.getChildFile ("sets");
    ASSERT_TRUE (writeTestSets (sets));

    juce::ChildProcess scenario;
    ::setenv ("TOLVANI_TEST_SETS", sets.getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE (scenario.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=EditorScenario.DISABLED_OpenSwitchAutomateClose", "--gtest_also_run_disabled_tests" }));
    ::unsetenv ("TOLVANI_TEST_SETS");

    const auto output = scenario.readAllProcessOutput();
    ASSERT_TRUE (scenario.waitForProcessToFinish (120000));
    work.deleteRecursively();

    EXPECT_EQ (scenario.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;
}

// Run only as the child process of the test above.
TEST (EditorScenario, DISABLED_OpenSwitchAutomateClose)
{
    const auto* setsPath = std::getenv ("TOLVANI_TEST_SETS");
    if (setsPath == nullptr)
        GTEST_SKIP();

    handOverSampleFolder (juce::File (juce::String::fromUTF8 (setsPath)));

    juce::String error;
    auto instance = loadPlugin (bundleUnderTest(), sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    auto runner = std::make_unique<PluginRunner> (*instance, sampleRate, blockSize);
    ASSERT_TRUE (runner->waitUntilSounding (60, 20.0));

    auto* attack = parameterNamed (*instance, "Attack");
    ASSERT_NE (attack, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getWidth() == 500 && editor->getHeight() == 430; }, 10000))
        << editor->getBounds().toString();
    runMessageLoop (300);

    // The toolbar's "dynamics" and "settings" switches sit at its left end, along the bottom.
    const auto origin = editor->getScreenPosition();
    clickAt (origin + juce::Point<int> (40, 415));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editor->getWidth() == 1000; }, 10000)) << editor->getBounds().toString();
    runMessageLoop (200);
    clickAt (editor->getScreenPosition() + juce::Point<int> (120, 415));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editor->getWidth() == 1150; }, 10000)) << editor->getBounds().toString();
    EXPECT_EQ (editor->getHeight(), 430);

    // The host's audio thread renders notes and moves the attack by automation while the window,
    // with the envelope view, stays open.
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        for (int n = 0; ! stop.load(); ++n)
        {
            attack->setValueNotifyingHost ((float) (n % 50) / 49.0f);
            juce::MidiMessageSequence events;
            events.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 90), 0.0);
            events.addEvent (juce::MidiMessage::noteOff (1, 48 + n % 24), 0.01);
            const auto block = runner->render (events, 0.02);
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (0, i)))
                    finite = false;
            blocks.fetch_add (1);
        }
    });

    runMessageLoop (1500);
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 10);
    EXPECT_TRUE (finite.load());

    editor->removeFromDesktop();
    editor.reset();
    runMessageLoop (100);
    runner.reset();
    instance.reset();
    runMessageLoop (50);
}
