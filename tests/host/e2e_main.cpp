// End-to-end test entry point: a private HOME and a JUCE message thread.
#include "support/PrivateHome.h"

int main (int argc, char** argv)
{
    // With an X display the GUI initialiser asks a standalone application for its name: there is none.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return tolvani::testing::runTestsInPrivateHome (argc, argv, "tolvani-e2e-home");
}
