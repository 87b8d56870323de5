#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace tolvani::host
{
// The plug-in bundle the end-to-end tests load: TOLVANI_VST3_BUNDLE when set, else the one this
// build made (TOLVANI_VST3_MODULE is <bundle>/Contents/x86_64-linux/<name>.so).
inline juce::File bundleUnderTest()
{
    if (const auto* fromEnvironment = std::getenv ("TOLVANI_VST3_BUNDLE"))
        return juce::File (juce::String::fromUTF8 (fromEnvironment));

    return juce::File (TOLVANI_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}
} // namespace tolvani::host
