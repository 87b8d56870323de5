#pragma once

// What the tests through the built bundle share: the host's message loop, and installing the test
// sample sets where the plug-in finds them.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>

namespace juce
{
// The Linux message loop's single dispatch step.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tolvani::host
{
// Runs the host's message loop for a while; with a plug-in window open it also dispatches the
// plug-in's events.
inline void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// Runs the message loop until the condition holds; false after the time-out.
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        runMessageLoop (10);
    }
    return true;
}

// The plug-in's data folder in the test's HOME.
inline juce::File pluginDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Application Support").getChildFile ("tolvani").getChildFile ("tolvani piano 2");
}

// Hands a sample folder to the next plug-in instance that lists the sets (through
// "samplepath.txt", as an installer would).
inline void handOverSampleFolder (const juce::File& folder)
{
    pluginDataFolder().createDirectory();
    pluginDataFolder().getChildFile ("samplepath.txt").replaceWithText (folder.getFullPathName(), false, false, nullptr);
}

// Writes the test sample sets into the folder (tolvani_write_e2e_sets, with its options first).
inline ::testing::AssertionResult writeTestSets (const juce::File& folder, juce::StringArray options = {})
{
    juce::StringArray command { TOLVANI_WRITE_E2E_SETS };
    command.addArray (options);
    command.add (folder.getFullPathName());

    juce::ChildProcess writer;
    if (! writer.start (command))
        return ::testing::AssertionFailure() << "cannot start " << TOLVANI_WRITE_E2E_SETS;

    const auto output = writer.readAllProcessOutput();
    if (writer.getExitCode() != 0)
        return ::testing::AssertionFailure() << output;

    return ::testing::AssertionSuccess();
}
} // namespace tolvani::host
