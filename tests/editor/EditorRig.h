#pragma once

// A processor made directly, its editor opened the way a host opens it (inside a host window on
// the X display), and a loopback server answering the update check.
#include "editor/GuiTestSupport.h"
#include "fixtures/TempFolder.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Resources.h"
#include "plugin/editor/PluginEditor.h"
#include "plugin/editor/WebBrowser.h"
#include "support/LoopbackHttpServer.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvani::testing
{
/** The window a host gives the editor: it follows the editor's size and records every size that
    the editor asks for. */
class HostWindow final : public juce::Component
{
public:
    HostWindow() { setOpaque (true); }

    void show (juce::Component& content)
    {
        addAndMakeVisible (content);
        setSize (content.getWidth(), content.getHeight());
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        requestedSizes.push_back ({ child->getWidth(), child->getHeight() });
        setSize (child->getWidth(), child->getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }

    std::vector<juce::Point<int>> requestedSizes;
};

/** Records the web pages that the editor opens. */
class BrowserRecorder
{
public:
    BrowserRecorder()
    {
        WebBrowser::setOpenerForTesting ([this] (const juce::URL& url) { opened.push_back (url.toString (true)); });
    }
    ~BrowserRecorder() { WebBrowser::setOpenerForTesting ({}); }

    std::vector<juce::String> opened;
};

class EditorRig
{
public:
    /** The update check is answered with the version given (the built-in one: no update). */
    explicit EditorRig (const std::string& announcedVersion = "2.0")
    {
        Resources::setApplicationDataLocationsForTesting (root.getChildFile ("user"), root.getChildFile ("common"));
        announceVersion (announcedVersion);
        PluginConfig::setUpdateServerForTesting (server.getBaseAddress());
        processor = std::make_unique<OrvelloAudioProcessor>();
    }

    ~EditorRig()
    {
        closeEditor();
        processor.reset();
        PluginConfig::setUpdateServerForTesting ({});
        Resources::setApplicationDataLocationsForTesting ({}, {});
    }

    void announceVersion (const std::string& version)
    {
        server.respondWith (200, "{\"product\":\"tolvani piano 2\",\"version\":\"" + version + "\"}");
    }

    /** Opens the editor as a host does and shows it in a host window. */
    OrvelloAudioProcessorEditor& openEditor()
    {
        closeEditor();
        auto* created = processor->createEditorIfNeeded();
        editor.reset (dynamic_cast<OrvelloAudioProcessorEditor*> (created));
        if (editor == nullptr)
            throw std::runtime_error ("the processor made no OrvelloAudioProcessorEditor");
        window = std::make_unique<HostWindow>();
        window->show (*editor);
        runMessageLoop (10);
        return *editor;
    }

    void closeEditor()
    {
        if (window != nullptr)
            window->removeAllChildren();
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get()); // as the host's wrapper does
        editor.reset();
        window.reset();
    }

    /** Waits for the update check's answer to reach the open editors. */
    bool waitForUpdateCheck (int connections = 1)
    {
        if (! server.waitForConnections (connections, 10000))
            return false;
        runMessageLoop (300);
        return true;
    }

    fixtures::TempFolder root { "tolvani-editor-rig" };
    tolvani::test::LoopbackHttpServer server;
    std::unique_ptr<OrvelloAudioProcessor> processor;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<OrvelloAudioProcessorEditor> editor;
};
} // namespace tolvani::testing
