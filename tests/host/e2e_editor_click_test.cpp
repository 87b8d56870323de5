// The built bundle's window in the VST3 host: a synthetic X click (XTest) on another sample
// set's button loads that set, and the rendered audio changes to its pitch.
#include "BundleUnderTest.h"
#include "E2ESupport.h"
#include "Vst3PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace tolvani::host;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

double pitchOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// The pointer of the X server, driven through the XTest extension (its own connection).
class SyntheticPointer
{
public:
    SyntheticPointer();
    ~SyntheticPointer();
    bool isAvailable() const;
    void moveTo (juce::Point<int> screenPosition);
    void press (bool down);

private:
    void* display = nullptr;
};

double soundingPitch (PluginRunner& runner, int note)
{
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0.0);
    events.addEvent (juce::MidiMessage::noteOff (1, note), 0.5);
    const auto audio = runner.render (events, 0.8);
    return zeroCrossingFrequency (audio, sampleRate, static_cast<int> (0.05 * sampleRate), static_cast<int> (0.4 * sampleRate));
}

TEST (EditorE2E, ClickOnAnotherSampleSetsButtonLoadsThatSet)
{

    // Two sets in the test's HOME, handed to the plug-in as an installer would: "A Sine" (note 60
    // sounds the pitch of 60), loaded at start-up, and "B Sine" (note 60 sounds 67).
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvani-e2e-click", "", false);
    const auto sets = work.getChildFile ("sets");
    ASSERT_TRUE (writeTestSets (sets));
    handOverSampleFolder (sets);

    juce::String error;
    auto instance = loadPlugin (bundleUnderTest(), sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    SyntheticPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "needs an X server with the XTest extension (run under xvfb-run)";
    PluginRunner runner (*instance, sampleRate, blockSize);
    ASSERT_TRUE (runner.waitUntilSounding (60, 10.0));
    EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (60), 2.0) << "the first set loads at start-up";

    // The window: the sound panel's first column holds the set buttons, 80 x 76 each in rows of
    // 86 from (10, 125); the second button's centre is at (50, 249).
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (30, 30);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getWidth() == 500 && editor->getHeight() == 430; }, 5000))
        << "window " << editor->getWidth() << " x " << editor->getHeight();
    runMessageLoop (500);

    const auto target = editor->getScreenPosition() + juce::Point<int> (50, 249);
    pointer.moveTo (target);
    runMessageLoop (100);
    pointer.press (true);
    runMessageLoop (50);
    pointer.press (false);
    runMessageLoop (200);

    // The click loads "B Sine" at once; its data follow on the loader thread.
    double pitch = 0.0;
    for (int attempt = 0; attempt < 50 && std::abs (pitch - pitchOf (67)) > 2.0; ++attempt)
    {
        runMessageLoop (100);
        pitch = soundingPitch (runner, 60);
    }
    EXPECT_NEAR (pitch, pitchOf (67), 2.0) << "the clicked set sounds";

    editor.reset();
    runMessageLoop (100);
    work.deleteRecursively();
}
} // namespace

// X11's headers come last: their macros would clash with JUCE's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
SyntheticPointer::SyntheticPointer()
{
    auto* x = XOpenDisplay (nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (x != nullptr && ! XTestQueryExtension (x, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (x);
        x = nullptr;
    }

    display = x;
}

SyntheticPointer::~SyntheticPointer()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool SyntheticPointer::isAvailable() const
{
    return display != nullptr;
}

void SyntheticPointer::moveTo (juce::Point<int> screenPosition)
{
    auto* x = static_cast<Display*> (display);
    XTestFakeMotionEvent (x, -1, screenPosition.x, screenPosition.y, CurrentTime);
    XSync (x, False);
}

void SyntheticPointer::press (bool down)
{
    auto* x = static_cast<Display*> (display);
    XTestFakeButtonEvent (x, 1, down ? True : False, CurrentTime);
    XSync (x, False);
}
} // namespace
