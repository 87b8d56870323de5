// Test entry point: a private HOME and a JUCE message thread.
#include "support/PrivateHome.h"

int main (int argc, char** argv)
{
    return tolvani::testing::runTestsInPrivateHome (argc, argv, "tolvani-test-home");
}
