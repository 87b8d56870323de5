/*
 * Lists the installed sample sets once, when the object is constructed, and runs an update check
 * on its own thread on request. The check compares the version announced by the server with
 * builtInVersion and broadcasts a change message. Each object fixes its server address at
 * construction: the process-wide override if it is not empty, else the compile-time
 * TOLVANI_UPDATE_SERVER. The destructor cancels the request before joining the thread.
 */
#include "PluginConfig.h"

#include "Resources.h"
#include "VersionCheck.h"

#include "OutsideInput.h"
#include "TreeIDs.h"

#include <algorithm>

#ifndef TOLVANI_UPDATE_SERVER
 #error "TOLVANI_UPDATE_SERVER must name the update server's base address"
#endif

namespace
{
// The destructor's notify() cuts this delay short.
constexpr int startDelayMs = 100;

struct UpdateServerOverride
{
    juce::CriticalSection lock;
    juce::String address;
};

UpdateServerOverride& updateServerOverride()
{
    // A function-local static, so it is constructed on first use, and that construction is
    // thread-safe.
    static UpdateServerOverride value;
    return value;
}

juce::String updateServerAddress()
{
    auto& current = updateServerOverride();
    const juce::ScopedLock sl (current.lock);
    // An empty override means the built-in address.
    return current.address.isNotEmpty() ? current.address : juce::String (TOLVANI_UPDATE_SERVER);
}

// The description's root element: read only from a regular file of bounded size, and no entity
// declaration in it can make the parser read another file.
std::unique_ptr<juce::XmlElement> parseDescription (const juce::File& file)
{
    return OutsideInput::parseXmlFile (file);
}

// The regular file named by "monolithpath" beside the description, else the description's name
// with the extension "flac"; an empty File when neither exists.
juce::File findMonolith (const juce::File& description, const juce::ValueTree& tree)
{
    const auto monolithPath = tree.getProperty (TreeIDs::monolithPath).toString();

    if (monolithPath.isNotEmpty())
    {
        // The path is taken relative to the description's folder.
        const auto named = description.getSiblingFile (monolithPath);

        if (named.existsAsFile())
            return named;
    }

    const auto fileName = description.getFileName();
    // Only the last dot ends the stem: "a.b.tolv" looks for "a.b.flac", and a name without a dot
    // looks for its whole name plus ".flac".
    const auto lastDot = fileName.lastIndexOfChar ('.');
    const auto stem = lastDot >= 0 ? fileName.substring (0, lastDot) : fileName;
    const auto flac = description.getSiblingFile (stem + ".flac");

    return flac.existsAsFile() ? flac : juce::File();
}
} // namespace

PluginConfig::PluginConfig()
    : juce::Thread ("UpdateCheckThread"),
      updateServer (updateServerAddress())
{
    loadSampleSets();
}

PluginConfig::~PluginConfig()
{
    // The request is bounded and cancelled here, so the thread always ends on its own.
    signalThreadShouldExit();
    updateRequest.cancel();
    notify();
    waitForThreadToExit (-1);
}

void PluginConfig::loadSampleSets()
{
    const auto folder = Resources::getPresetsFolder();
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.tolv");

    // A stable sort keeps files with equal names in the order findChildFiles gave them.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileNameWithoutExtension().compare (b.getFileNameWithoutExtension()) < 0;
    });

    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            continue;

        const auto root = parseDescription (file);

        if (root == nullptr)
            continue;

        auto tree = OutsideInput::toValueTree (*root);

        if (! tree.isValid())
            continue;

        const auto monolith = findMonolith (file, tree);

        if (monolith == juce::File())
            continue;

        // The relative path is the name that getSampleSet and a saved "loadedmapping" match
        // against.
        tree.setProperty (TreeIDs::relativePath, file.getRelativePathFrom (folder), nullptr);

        // A missing "hidden" property reads as false. Hidden sets are never listed, so
        // getSampleSet cannot find them either.
        if (static_cast<bool> (tree.getProperty ("hidden")))
            continue;

        sampleSets.emplace_back (std::move (tree), monolith);
    }
}

std::vector<PluginConfig::SampleSet> PluginConfig::getSampleSets() const
{
    // Returns a copy of the vector; the ValueTree copies share their data with the list.
    return sampleSets;
}

PluginConfig::SampleSet PluginConfig::getSampleSet (const juce::String& name) const
{
    // A linear search: the first exact match wins.
    for (const auto& set : sampleSets)
        if (set.first.getProperty (TreeIDs::relativePath).toString() == name)
            return set;

    return { juce::ValueTree(), juce::File() };
}

void PluginConfig::startUpdateCheck()
{
    startThread();
}

void PluginConfig::run()
{
    // Returns early when the destructor calls notify().
    wait (startDelayMs);

    if (threadShouldExit())
        return;

    const auto answer = updateRequest.fetch (juce::URL (updateServer + updatePath));

    // A check cut short by the destructor is no result.
    if (threadShouldExit())
        return;

    // Stored before the change message is sent, so listeners read the new result.
    updateAvailable = isNewerVersion (readAnnouncedVersion (answer), builtInVersion);
    sendChangeMessage();
}

// Only objects constructed after this call see the new address, because the constructor copies it.
void PluginConfig::setUpdateServerForTesting (const juce::String& baseAddress)
{
    auto& current = updateServerOverride();
    const juce::ScopedLock sl (current.lock);
    current.address = baseAddress;
}
