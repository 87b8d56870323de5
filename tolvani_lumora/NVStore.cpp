/*
 * Binds a display point's colour, radius and note-and-velocity values to a tree.
 */
#include "NVStore.h"

#include "TreeIDs.h"
NVStore::NVStore (juce::ValueTree pointTree)
    : tree (pointTree),
      displayColour (tree, "displayColour", nullptr, juce::Colour()),
      displayRadius (tree, "displayRadius", nullptr, 0),
      noteVel (tree, TreeIDs::noteVel, nullptr, NoteVel())
{
}

NVStore::NVStore()
    : NVStore (juce::ValueTree (TreeIDs::point))
{
}
