#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The plug-in's folders and its configuration file "config". Nothing is cached: every call
// looks at the disk again.
class Resources
{
public:
    Resources() = delete;

    // The per-user data folder ".../Application Support/tolvani/tolvani piano 2", created when missing.
    static juce::File getDataFolder();

    // A new, loaded configuration-file object (binary storage, case-sensitive keys).
    //
    // The object holds the configuration lock for its whole life, so that its load, change and
    // save cannot interleave with another object's, in this process or another: create it, change
    // it, save it and let it go within one call, on one thread.
    static std::unique_ptr<juce::PropertiesFile> getConfigFile();

    // The sample folder named by "samplepath", after setting the default folder when the key is
    // missing and applying a hand-off file "samplepath.txt" from the data folder. Need not exist.
    static juce::File getPresetsFolder();

    // The machine-wide default sample folder ".../Application Support/tolvani/tolvani piano 2/samples".
    static juce::File getDefaultPresetsFolder();

    // The configuration key of the settings that new instances start from (a "settings" tree as XML).
    static constexpr const char* defaultSettingsKey = "defaultSettings";

    // Tests only: puts the per-user and machine-wide application-data locations elsewhere.
    // An empty File restores the platform's location.
    static void setApplicationDataLocationsForTesting (const juce::File& userLocation,
                                                      const juce::File& commonLocation);
};
