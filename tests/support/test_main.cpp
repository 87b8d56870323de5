// Test entry point: a private HOME, a JUCE message thread, and JUCE assertions failing the test
// that raises them.
#include "support/AssertionLog.h"

int main (int argc, char** argv)
{
    return tolvani::testing::runTestsFailingOnAssertions (argc, argv, "tolvani-test-home");
}
