#pragma once

// A log of JUCE assertions (logged through juce::Logger where JUCE_LOG_ASSERTIONS or a debug
// build compiles them in) that fails the test during which one is raised.
#include "support/PrivateHome.h"

#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvani::testing
{
class AssertionLog final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure"))
        {
            const std::lock_guard<std::mutex> lock (mutex);
            assertions.push_back (message);
        }
    }

    std::vector<juce::String> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (assertions, {});
    }

private:
    std::mutex mutex;
    std::vector<juce::String> assertions;
};

inline AssertionLog& assertionLog()
{
    static AssertionLog log;
    return log;
}

/** The JUCE assertions logged since the last call ("JUCE Assertion failure in file:line"),
    taken out of the log: a test that provokes an assertion on purpose takes it here.
    Any assertion left in the log at the end of a test fails the test program. */
inline std::vector<juce::String> takeAssertions()
{
    return assertionLog().take();
}

// Fails the program for a test that left JUCE assertions in the log (ctest runs one test per
// process, so the failure lands on that test).
class AssertionCheck final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override { assertionLog().take(); }

    void OnTestEnd (const ::testing::TestInfo& info) override
    {
        for (const auto& message : assertionLog().take())
        {
            std::cerr << "FAILED: " << info.test_suite_name() << "." << info.name() << " raised a "
                      << message << std::endl;
            failed = true;
        }
    }

    bool failed = false;
};

/** Runs the tests in a private HOME (see runTestsInPrivateHome) with the assertion log in place:
    the result fails when a test fails or leaves a JUCE assertion behind. */
inline int runTestsFailingOnAssertions (int argc, char** argv, const char* folderName)
{
    juce::Logger::setCurrentLogger (&assertionLog());

    auto* check = new AssertionCheck();
    ::testing::UnitTest::GetInstance()->listeners().Append (check); // owned by the listener list
    const auto result = runTestsInPrivateHome (argc, argv, folderName);
    const auto failedOnAssertion = check->failed;

    juce::Logger::setCurrentLogger (nullptr);
    return result != 0 || failedOnAssertion ? 1 : 0;
}
} // namespace tolvani::testing
