// Entry point of the window tests: an application-less JUCE GUI with a private HOME, and a
// log of JUCE assertions that fails the test during which one is raised.
#include "editor/GuiTestSupport.h"
#include "support/PrivateHome.h"

#include <dlfcn.h>
#include <iostream>
#include <mutex>

namespace tolvani::testing
{
namespace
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

AssertionLog& assertionLog()
{
    static AssertionLog log;
    return log;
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
} // namespace

std::vector<juce::String> takeAssertions()
{
    return assertionLog().take();
}
} // namespace tolvani::testing

int main (int argc, char** argv)
{
    // JUCE unloads libX11 at shutdown while Xlib still holds its caches, which the leak checker
    // then reports as lost: keep the library loaded for the program's life.
    dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);

    // With an X display the GUI initialiser asks a standalone application for its name: there is none.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::Logger::setCurrentLogger (&tolvani::testing::assertionLog());

    auto* check = new tolvani::testing::AssertionCheck();
    ::testing::UnitTest::GetInstance()->listeners().Append (check); // owned by the listener list
    const auto result = tolvani::testing::runTestsInPrivateHome (argc, argv, "tolvani-editor-test-home");
    const auto failedOnAssertion = check->failed;

    juce::Logger::setCurrentLogger (nullptr);
    return result != 0 || failedOnAssertion ? 1 : 0;
}
