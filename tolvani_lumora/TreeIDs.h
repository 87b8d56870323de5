#pragma once

#include <juce_core/juce_core.h>

/** Names of the engine's trees and of the properties that more than one place reads or writes.
    They are the text of sample-set descriptions and saved states: never change one.
    The host parameters' IDs (also "settings" properties) stand in SettingRanges.h. */
namespace TreeIDs
{
// Tree types.
inline const juce::Identifier preset { "preset" };
inline const juce::Identifier settings { "settings" };
inline const juce::Identifier layer { "layer" };
inline const juce::Identifier sounds { "sounds" };
inline const juce::Identifier point { "point" };

// "settings" properties that are not host parameters.
inline const juce::Identifier loadedMapping { "loadedmapping" };   // the loaded set's "relativepath"
inline const juce::Identifier globalADSR { "globalADSR" };
inline const juce::Identifier useGlobalADSR { "useGlobalADSR" };
inline const juce::Identifier noteSearchMode { "notesearchmode" };

// Properties of a sample set's description: its place in the sample folder (added when listed)
// and its monolith file.
inline const juce::Identifier relativePath { "relativepath" };
inline const juce::Identifier monolithPath { "monolithpath" };

// Layer properties.
inline const juce::Identifier layerName { "layername" };
inline const juce::Identifier colour { "col" };

// Point properties: the kind of point, and the display point's note and velocity.
inline const juce::Identifier type { "type" };
inline const juce::Identifier noteVel { "noteVel" };

// Values of a point's "type".
inline constexpr const char* samplerType = "sampler";
inline constexpr const char* multiType = "multi";
} // namespace TreeIDs
