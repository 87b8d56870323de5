#include "Resources.h"

#include "OutsideInput.h"

#include <cstring>
#include <string_view>

namespace
{
const char* const configFileName = "config";
const char* const handOffFileName = "samplepath.txt";
const char* const samplePathKey = "samplepath";
const char* const descriptionWildcard = "*.tolv";
const char* const setAsideSuffix = ".unreadable";

// Bounds of what is read from the configuration file and the hand-off file: far above what
// the plug-in writes, far below what could hurt the host.
constexpr juce::int64 maxConfigFileBytes = 1024 * 1024;
constexpr juce::int64 maxConfigContentBytes = 1024 * 1024;   // a compressed file, expanded (real ones hold a few KB)
constexpr juce::int64 maxHandOffBytes = 64 * 1024;
constexpr int maxConfigValues = 256;                     // the plug-in writes a few
constexpr juce::int64 maxConfigStringBytes = 64 * 1024;   // its longest, the default settings, a few KB

// JUCE's binary properties forms ("PROP", and "CPRP" followed by gzip data).
constexpr int propertiesMagic = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
constexpr int compressedPropertiesMagic = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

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

// The gzip data expanded into out; false when it expands to more than maxConfigContentBytes.
bool expandWithinLimit (const void* data, size_t numBytes, juce::MemoryBlock& out)
{
    juce::MemoryInputStream compressed (data, numBytes, false);
    juce::GZIPDecompressorInputStream expanded (compressed);
    juce::MemoryOutputStream sink (out, false);
    char chunk[16384];

    for (;;)
    {
        const auto n = expanded.read (chunk, (int) sizeof (chunk));

        if (n <= 0)
            return true;

        if ((juce::int64) sink.getDataSize() + n > maxConfigContentBytes)
            return false;

        sink.write (chunk, (size_t) n);
    }
}

// The values as JUCE's binary properties form holds them after its magic number: a count, then
// zero-terminated keys and values.
void writeValues (juce::OutputStream& out, const juce::StringPairArray& values)
{
    out.writeInt (values.size());

    for (int i = 0; i < values.size(); ++i)
    {
        out.writeString (values.getAllKeys()[i]);
        out.writeString (values.getAllValues()[i]);
    }
}

// The count and values of a binary properties form (a count, then zero-terminated key and value
// strings, read as JUCE reads them) without the pairs that are not well-formed UTF-8 (JUCE counts
// malformed text one way and steps through it another, which makes a path made of it loop for
// ever), without the pairs with a string longer than maxConfigStringBytes and without the pairs
// after the first maxConfigValues (JUCE reads the file byte by byte and looks up every key among
// those before it). `dropped` tells whether a pair was left out.
juce::MemoryBlock wellFormedValues (const void* countAndValues, size_t numBytes, bool& dropped)
{
    const auto* next = static_cast<const char*> (countAndValues);
    const auto* const end = next + numBytes;

    // A zero-terminated string, or the rest when no zero follows.
    const auto readString = [&next, end]
    {
        const auto* start = next;
        const auto* zero = static_cast<const char*> (std::memchr (start, 0, (size_t) (end - start)));
        next = zero != nullptr ? zero + 1 : end;
        return std::string_view (start, (size_t) ((zero != nullptr ? zero : end) - start));
    };
    const auto usable = [] (std::string_view text)
    {
        return (juce::int64) text.size() <= maxConfigStringBytes && OutsideInput::isValidUtf8 (text.data(), text.size());
    };

    juce::StringPairArray values (false);
    dropped = false;
    int pairs = 0;
    int count = 0;

    if (numBytes >= 4)
    {
        count = (int) juce::ByteOrder::littleEndianInt (next);
        next += 4;
    }

    while (--count >= 0 && next < end)
    {
        if (++pairs > maxConfigValues)
        {
            dropped = true;
            break;
        }

        const auto key = readString();
        const auto value = readString();

        if (! usable (key) || ! usable (value))
            dropped = true;
        else if (! key.empty())
            values.set (juce::String::fromUTF8 (key.data(), (int) key.size()),
                        juce::String::fromUTF8 (value.data(), (int) value.size()));
    }

    juce::MemoryOutputStream out;
    writeValues (out, values);
    return out.getMemoryBlock();
}

// The binary form of the values of a properties file in its XML form, read as JUCE reads it
// (without the values after the first maxConfigValues elements: `dropped` tells); empty when the
// text is no such file.
juce::MemoryBlock binaryFormOfXml (const juce::MemoryBlock& text, bool& dropped)
{
    dropped = false;

    const auto xml = OutsideInput::parseXml (text.getData(), text.getSize());

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return {};

    juce::StringPairArray values (false);

    int elements = 0;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        if (++elements > maxConfigValues)
        {
            dropped = true;
            break;
        }

        const auto name = e->getStringAttribute ("name");

        if (name.isNotEmpty())
            values.set (name, e->getFirstChildElement() != nullptr
                                  ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : e->getStringAttribute ("val"));
    }

    juce::MemoryOutputStream out;
    out.writeInt (propertiesMagic);
    writeValues (out, values);
    return out.getMemoryBlock();
}

// Moves a configuration file that cannot be read safely out of the way (beside it, replacing an
// earlier one), so that it is kept for the user but never read; removes it when it cannot move.
void setAside (const juce::File& file)
{
    if (! file.moveFileTo (file.getSiblingFile (file.getFileName() + setAsideSuffix)))
        file.deleteFile();
}

// Keeps a copy of the file as it is beside it, where setAside would move it.
void keepCopy (const juce::File& file)
{
    file.copyFileTo (file.getSiblingFile (file.getFileName() + setAsideSuffix));
}

// Runs before juce::PropertiesFile reads the file, with the configuration lock held, and leaves
// only what that reader handles safely and quickly: a regular file of bounded size in a binary
// form that expands to a bounded size. The XML form is read here and rewritten in the binary
// form (the form the object saves anyway); anything else is set aside.
struct ConfigFileCheck
{
    explicit ConfigFileCheck (const juce::File& file)
    {
        if (! file.exists() || file.isDirectory())
            return;

        juce::MemoryBlock content;

        if (! OutsideInput::readRegularFile (file, maxConfigFileBytes, content))
        {
            setAside (file);
            return;
        }

        const int magic = content.getSize() >= 4 ? (int) juce::ByteOrder::littleEndianInt (content.getData()) : 0;

        juce::MemoryBlock countAndValues;

        if (magic == propertiesMagic)
        {
            countAndValues.append (juce::addBytesToPointer (content.getData(), 4), content.getSize() - 4);
        }
        else if (magic == compressedPropertiesMagic)
        {
            if (! expandWithinLimit (juce::addBytesToPointer (content.getData(), 4), content.getSize() - 4, countAndValues))
            {
                setAside (file);
                return;
            }
        }
        else
        {
            bool dropped = false;
            const auto binary = binaryFormOfXml (content, dropped);

            if (dropped)
                keepCopy (file);

            if (binary.isEmpty() || ! file.replaceWithData (binary.getData(), binary.getSize()))
                setAside (file);

            return;
        }

        // Malformed values are left out; the file as it was is kept beside it.
        bool dropped = false;
        const auto wellFormed = wellFormedValues (countAndValues.getData(), countAndValues.getSize(), dropped);

        if (dropped)
        {
            juce::MemoryOutputStream binary;
            binary.writeInt (propertiesMagic);
            binary << wellFormed;

            keepCopy (file);

            if (! file.replaceWithData (binary.getData(), binary.getDataSize()))
                setAside (file);
        }
    }
};

// The lock is taken before the base loads the file and released after the base's destructor has
// saved a pending change; the file is checked in between.
class LockedPropertiesFile : private ConfigLockHolder, private ConfigFileCheck, public juce::PropertiesFile
{
public:
    LockedPropertiesFile (const juce::File& configFile, const Options& fileOptions)
        : ConfigFileCheck (configFile), PropertiesFile (configFile, fileOptions) {}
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
// one description directly; otherwise an empty File. Only an absolute path is taken, only from a
// regular file of bounded size.
juce::File consumeHandOff (const juce::File& handOffFile)
{
    juce::MemoryBlock content;
    const bool read = OutsideInput::readRegularFile (handOffFile, maxHandOffBytes, content);
    handOffFile.deleteFile();

    if (! read)
        return {};

    const auto text = juce::String::createStringFromData (content.getData(), (int) content.getSize());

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
