// Entry point of the editor-view tests: a private HOME and an application-less JUCE GUI.
#include "support/PrivateHome.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // With an X display the GUI initialiser asks a standalone application for its name: there is none.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return tolvani::testing::runTestsInPrivateHome (argc, argv, "tolvani-editor-view-home");
}
