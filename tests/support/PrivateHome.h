#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvani::testing
{
/** Runs every test with HOME pointed at a fresh temporary folder (tests never touch the real
    one) and a JUCE message thread; the folder goes with the run. */
inline int runTestsInPrivateHome (int argc, char** argv, const char* folderName)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile (folderName, "", false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
} // namespace tolvani::testing
