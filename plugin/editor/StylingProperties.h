#pragma once

#include <juce_core/juce_core.h>

// Names of the component properties that the look-and-feels read when they draw.
namespace StylingProperties
{
inline const juce::Identifier isDark { "isDark" };
inline const juce::Identifier textDark { "textDark" };
inline const juce::Identifier backgroundDark { "backgroundDark" };
inline const juce::Identifier textColour { "textColour" };
inline const juce::Identifier fontHeight { "fontHeight" };
inline const juce::Identifier fontStyle { "fontStyle" };
inline const juce::Identifier fontThin { "fontThin" };
inline const juce::Identifier defaultFont { "defaultFont" };
inline const juce::Identifier centred { "centred" };
inline const juce::Identifier outline { "outline" };
inline const juce::Identifier sliderColour { "sliderColour" };
inline const juce::Identifier borderRight { "borderRight" };

// A switch among the properties: its value as a bool, or the default when it is not set.
inline bool readBool (const juce::NamedValueSet& properties, const juce::Identifier& name, bool defaultValue = false)
{
    return static_cast<bool> (properties.getWithDefault (name, defaultValue));
}
} // namespace StylingProperties
