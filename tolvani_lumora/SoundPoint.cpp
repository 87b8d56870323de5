/*
 * Binds a point to its tree. The NVStore base gets the tree's first point child, and each shared
 * property is a cached value on a property of the tree itself. setLayer moves both the point and
 * its tree into another layer.
 */
#include "SoundPoint.h"

#include "SoundLayer.h"
#include "TreeIDs.h"

#include <algorithm>

SoundPoint::SoundPoint (SoundLayer* layerToUse, juce::ValueTree pointTree)
    : NVStore (pointTree.getChildWithName (TreeIDs::point)),
      tree (pointTree),
      shouldRepitch (tree, "shouldRepitch", nullptr),
      shouldUseVelocity (tree, "shouldUseVelocity", nullptr),
      detuneCents (tree, "detuneCents", nullptr),
      maxNoteOnLength (tree, "maxNoteOnLength", nullptr),
      attack (tree, "attack", nullptr),
      decay (tree, "decay", nullptr),
      sustain (tree, "sustain", nullptr),
      release (tree, "release", nullptr),
      gain (tree, "gain", nullptr),
      layer (layerToUse)
{
}

SoundPoint::~SoundPoint() = default;

// The defaults accept every note and every channel.
bool SoundPoint::appliesToNote (int)
{
    return true;
}

bool SoundPoint::appliesToChannel (int)
{
    return true;
}

void SoundPoint::setLayer (SoundLayer* newLayer)
{
    // Keeps this point alive while it moves between the lists.
    const juce::ReferenceCountedObjectPtr<SoundPoint> self (this);

    // The point joins the new layer before leaving the old one. A ValueTree can have only one
    // parent, so the tree is detached before it is appended.
    newLayer->appendSound (self);

    if (layer != nullptr)
        layer->removeSound (this);

    auto parent = tree.getParent();

    if (parent.isValid())
        parent.removeChild (tree, nullptr);

    auto newSounds = newLayer->tree.getChildWithName (TreeIDs::sounds);

    if (newSounds.isValid())
        newSounds.appendChild (tree, nullptr);

    layer = newLayer;
}
