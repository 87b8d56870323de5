#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tolvani::testing
{
/** Runs every test with HOME pointed at a fresh temporary folder (tests never touch the real
    one), TMPDIR at a folder inside it, and a JUCE message thread; the folder goes with the run.
    The folder is made atomically (mkdtemp): test programs run side by side, and two that chose
    the same free name would share their HOME and their temporary files. */
inline int runTestsInPrivateHome (int argc, char** argv, const char* folderName)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile (juce::String (folderName) + "-XXXXXX").getFullPathName().toStdString();
    std::vector<char> path (pattern.begin(), pattern.end());
    path.push_back (0);

    if (::mkdtemp (path.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }

    const juce::File home (juce::String::fromUTF8 (path.data()));
    const auto temporary = home.getChildFile ("tmp");
    temporary.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
} // namespace tolvani::testing
