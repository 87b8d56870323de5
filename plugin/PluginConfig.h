#pragma once

#include "UpdateRequest.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <type_traits>
#include <utility>
#include <vector>

// The process-wide configuration object, reached only through
// juce::SharedResourcePointer<PluginConfig>: lists the installed sample sets once, when the first
// holder creates it, and checks for a newer version of the plug-in on request.
//
// A sample set is a pair of its description tree (with "relativepath" added) and its monolith file.
class PluginConfig : private juce::Thread,
                     public juce::ChangeBroadcaster
{
public:
    using SampleSet = std::pair<juce::ValueTree, juce::File>;

    // The version that the update check compares with the server's.
    static constexpr const char* builtInVersion = "2.0";
    static constexpr const char* updatePath = "/api/products/1";

    PluginConfig();
    ~PluginConfig() override;

    // A copy of the list, sorted by the description's file name (code points, case-sensitive).
    // The trees are shared with the list.
    std::vector<SampleSet> getSampleSets() const;

    // The set whose "relativepath" equals name exactly; an invalid tree and an empty File when none.
    SampleSet getSampleSet (const juce::String& name) const;

    // Starts one update check on "UpdateCheckThread" unless one is running. The check waits
    // 100 ms, asks the server, stores the result and sends a change message.
    void startUpdateCheck();

    // Result of the last finished check; read it in the change callback on the message thread.
    bool isUpdateAvailable() const noexcept { return updateAvailable.load(); }

    // Tests only: the server base address asked by objects constructed afterwards; empty restores
    // the built-in TOLVANI_UPDATE_SERVER.
    static void setUpdateServerForTesting (const juce::String& baseAddress);

private:
    // Written by the update-check thread, read by the window.
    std::atomic<bool> updateAvailable { false };
    static_assert (std::is_same_v<decltype (updateAvailable), std::atomic<bool>>);

    // Filled by the constructor, never changed afterwards.
    std::vector<SampleSet> sampleSets;

    const juce::String updateServer;
    UpdateRequest updateRequest;

    void run() override;
    void loadSampleSets();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginConfig)
};
