#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The plug-in state block: "VC2!", a 32-bit little-endian text length N, the "settings" tree
// as N bytes of single-line XML with the standard header, and a zero byte.
namespace StateBlock
{
    // Replaces the contents of destination with the block for settings.
    void write (const juce::ValueTree& settings, juce::MemoryBlock& destination);

    // The "settings" tree held by a block, or an invalid tree when the block is not a
    // "settings" state (too short, wrong magic, no text, not XML, another root element).
    juce::ValueTree read (const void* data, int sizeInBytes);
}
