// Entry point of the window tests: an application-less JUCE GUI with a private HOME, and a
// log of JUCE assertions that fails the test during which one is raised.
#include "editor/GuiTestSupport.h"
#include "support/AssertionLog.h"

#include <dlfcn.h>

int main (int argc, char** argv)
{
    // JUCE unloads libX11 at shutdown while Xlib still holds its caches, which the leak checker
    // then reports as lost: keep the library loaded for the program's life.
    dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);

    // With an X display the GUI initialiser asks a standalone application for its name: there is none.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    return tolvani::testing::runTestsFailingOnAssertions (argc, argv, "tolvani-editor-test-home");
}
