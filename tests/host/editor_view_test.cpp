// The plug-in's editor through the built bundle: the host opens the VST3 view and embeds it in a
// window of its own on the X display, as a host does.
#include "BundleUnderTest.h"
#include "Vst3PluginHost.h"
#include "common/MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace tolvani::host;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

// The size of the window that the plug-in placed inside the host's embedding window, read
// from the X server; empty while there is none.
juce::Rectangle<int> embeddedWindowSize (unsigned long hostWindow)
{
    struct Connection
    {
        Display* display = XOpenDisplay (nullptr);
        ~Connection() { if (display != nullptr) XCloseDisplay (display); }
    } connection;

    if (connection.display == nullptr || hostWindow == 0)
        return {};

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    juce::Rectangle<int> size;
    if (XQueryTree (connection.display, hostWindow, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && size.isEmpty(); ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (connection.display, children[i], &attributes) != 0)
                size = { attributes.width, attributes.height };
        }
        if (children != nullptr)
            XFree (children);
    }
    return size;
}

// A host's plug-in window: the host's editor component for the instance, shown on the desktop.
class HostWindow
{
public:
    explicit HostWindow (juce::AudioPluginInstance& instance)
        : editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        frame.addAndMakeVisible (*editor);
        frame.setSize (editor->getWidth(), editor->getHeight());
        frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        frame.setVisible (true);
    }

    ~HostWindow()
    {
        editor.reset(); // the view goes before the window that holds it
        frame.removeFromDesktop();
    }

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

    unsigned long embeddingWindow() const
    {
        if (editor != nullptr)
            for (auto* child : editor->getChildren())
                if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (child))
                    return embedding->getHostWindowID();
        return 0;
    }

private:
    juce::Component frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

class EditorView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (moduleFileOf (bundleUnderTest()).existsAsFile()) << bundleUnderTest().getFullPathName();
        juce::String error;
        instance = loadPlugin (bundleUnderTest(), sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    // Opens the view, waits until the plug-in's window sits in the host's window at 500 x 430.
    void openAndCheck (HostWindow& window)
    {
        ASSERT_NE (window.getEditor(), nullptr);
        EXPECT_EQ (window.getEditor()->getLocalBounds(), juce::Rectangle<int> (500, 430));
        juce::Rectangle<int> embedded;
        EXPECT_TRUE (pumpMessagesUntil ([&] {
            embedded = embeddedWindowSize (window.embeddingWindow());
            return embedded == juce::Rectangle<int> (500, 430);
        }, 5000)) << "embedded window " << embedded.toString();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (EditorView, OpensAt500x430ClosesAndReopensBeforeThePluginGoes)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        HostWindow window (*instance);
        openAndCheck (window);
        pumpMessages (50);
    }
    pumpMessages (50);
    instance.reset();
}

TEST_F (EditorView, OpensAndClosesFiftyTimesWhileAudioRendersOnAnotherThread)
{
    PluginRunner runner (*instance, sampleRate, blockSize);
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        for (int n = 0; ! stop; ++n)
        {
            juce::MidiMessageSequence events;
            events.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 100), 0.0);
            events.addEvent (juce::MidiMessage::noteOff (1, 48 + n % 24), 0.005);
            const auto block = runner.render (events, 0.01);
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (0, i)))
                    finite = false;
            ++blocks;
        }
    });

    for (int round = 0; round < 50 && ! HasFatalFailure(); ++round)
    {
        SCOPED_TRACE (round);
        HostWindow window (*instance);
        openAndCheck (window);
        pumpMessages (round % 5 == 0 ? 100 : 10);
    }

    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 0);
}
