#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "NoteVel.h"

/** The display point of a sound point or voice: its "point" tree with the cached colour,
    radius and note-and-velocity position. */
class NVStore
{
public:
    /** Binds to the given tree (an invalid tree leaves the values at their defaults). */
    explicit NVStore (juce::ValueTree pointTree);

    /** Binds to a new tree of type "point". */
    NVStore();

    virtual ~NVStore() = default;

    juce::ValueTree tree;
    juce::CachedValue<juce::Colour> displayColour;
    juce::CachedValue<int> displayRadius;
    juce::CachedValue<NoteVel> noteVel;

private:
    JUCE_DECLARE_NON_COPYABLE (NVStore)
};
