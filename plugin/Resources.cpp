#include "Resources.h"

namespace
{
const char* const configFileName = "config";
const char* const handOffFileName = "samplepath.txt";
const char* const samplePathKey = "samplepath";
const char* const descriptionWildcard = "*.tolv";

// How long a configuration-file object waits for another process's object before it goes ahead
// without the lock (a process that hangs must not hang every other host).
constexpr int lockTimeoutMs = 5000;

struct ApplicationDataLocations
{
    juce::CriticalSection lock;
    juce::File user, common;
};

ApplicationDataLocations& locationOverrides()
{
    static ApplicationDataLocations locations;
    return locations;
}

juce::File applicationDataLocation (juce::File::SpecialLocationType type)
{
    auto& overrides = locationOverrides();
    const juce::ScopedLock sl (overrides.lock);
    const auto& replacement = type == juce::File::userApplicationDataDirectory ? overrides.user
                                                                               : overrides.common;
    return replacement != juce::File() ? replacement : juce::File::getSpecialLocation (type);
}

juce::File productFolderIn (const juce::File& applicationData)
{
    return applicationData.getChildFile ("Application Support")
                          .getChildFile ("tolvani")
                          .getChildFile ("tolvani piano 2");
}

// Serialises configuration-file objects: one thread of this process at a time (re-entrant, so a
// thread may hold two objects), and one process at a time through a lock file that is named per
// user. A process keeps a single lock object while it holds the lock, because POSIX drops all of
// a process's record locks on a file when any descriptor of that file closes.
class ConfigLock
{
public:
    static void enter()
    {
        auto& state = get();
        state.threadLock.enter();

        if (state.depth++ == 0)
        {
            state.fileLock = std::make_unique<juce::InterProcessLock> (lockName());

            if (! state.fileLock->enter (lockTimeoutMs))
                state.fileLock.reset();
        }
    }

    static void exit()
    {
        auto& state = get();

        if (--state.depth == 0 && state.fileLock != nullptr)
        {
            state.fileLock->exit();
            state.fileLock.reset();
        }

        state.threadLock.exit();
    }

private:
    juce::CriticalSection threadLock;
    std::unique_ptr<juce::InterProcessLock> fileLock;   // touched only under threadLock
    int depth = 0;

    static ConfigLock& get()
    {
        static ConfigLock state;
        return state;
    }

    static juce::String lockName()
    {
        return juce::File::createLegalFileName ("tolvani-piano-2-config-" + juce::SystemStats::getLogonName());
    }
};

struct ConfigLockHolder
{
    ConfigLockHolder()  { ConfigLock::enter(); }
    ~ConfigLockHolder() { ConfigLock::exit(); }

    ConfigLockHolder (const ConfigLockHolder&) = delete;
    ConfigLockHolder& operator= (const ConfigLockHolder&) = delete;
};

// The lock is taken before the base loads the file and released after the base's destructor has
// saved a pending change.
class LockedPropertiesFile : private ConfigLockHolder, public juce::PropertiesFile
{
public:
    LockedPropertiesFile (const juce::File& file, const Options& options)
        : PropertiesFile (file, options) {}
};

juce::PropertiesFile::Options configFileOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.millisecondsBeforeSaving = 3000;
    options.ignoreCaseOfKeyNames = false;
    options.commonToAllUsers = false;
    options.doNotSave = false;
    options.processLock = nullptr;   // the object holds the configuration lock for its whole life instead
    return options;
}

int countDescriptionsIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, descriptionWildcard);
}

// Reads and deletes the hand-off file. Returns the folder that it names when that holds at least
// one description directly; otherwise an empty File. Only an absolute path is taken.
juce::File consumeHandOff (const juce::File& handOffFile)
{
    const auto text = handOffFile.loadFileAsString();
    handOffFile.deleteFile();

    if (! juce::File::isAbsolutePath (text))
        return {};

    const juce::File folder (text);
    return countDescriptionsIn (folder) > 0 ? folder : juce::File();
}
} // namespace

juce::File Resources::getDataFolder()
{
    auto folder = productFolderIn (applicationDataLocation (juce::File::userApplicationDataDirectory));

    if (! folder.exists())
        folder.createDirectory();

    return folder;
}

std::unique_ptr<juce::PropertiesFile> Resources::getConfigFile()
{
    return std::make_unique<LockedPropertiesFile> (getDataFolder().getChildFile (configFileName),
                                                   configFileOptions());
}

juce::File Resources::getDefaultPresetsFolder()
{
    return productFolderIn (applicationDataLocation (juce::File::commonApplicationDataDirectory))
               .getChildFile ("samples");
}

juce::File Resources::getPresetsFolder()
{
    auto config = getConfigFile();
    const auto defaultFolder = getDefaultPresetsFolder();

    if (! config->containsKey (samplePathKey))
        config->setValue (samplePathKey, defaultFolder.getFullPathName());

    const auto handOffFile = getDataFolder().getChildFile (handOffFileName);

    if (handOffFile.getFullPathName().isNotEmpty() && handOffFile.exists())
    {
        const auto handedOff = consumeHandOff (handOffFile);

        if (handedOff != juce::File())
            config->setValue (samplePathKey, handedOff.getFullPathName());
    }

    config->saveIfNeeded();

    const auto reread = getConfigFile();
    return juce::File (reread->getValue (samplePathKey, defaultFolder.getFullPathName()));
}

void Resources::setApplicationDataLocationsForTesting (const juce::File& userLocation,
                                                       const juce::File& commonLocation)
{
    auto& overrides = locationOverrides();
    const juce::ScopedLock sl (overrides.lock);
    overrides.user = userLocation;
    overrides.common = commonLocation;
}
