/*
 * Builds a point that is also a layer: its children sit in the layer part's sound list, and each
 * start asks one random child, the next child in turn, or every child until the player list is
 * full, to append players. The constructor hands the parent's synth to the layer part and copies
 * the parent's colour. The nesting check counts enclosing multi trees so that deep trees can be
 * built without children.
 */
#include "MultiPoint.h"

#include "SoundPlayer.h"
#include "TreeIDs.h"

#include <cstdlib>

MultiPoint::MultiPoint (SoundLayer* parentLayer, juce::ValueTree& pointTree)
    : SoundPoint (parentLayer, pointTree),
      SoundLayer (parentLayer != nullptr ? parentLayer->getSynth() : nullptr, pointTree),
      tree (pointTree),
      expanded (tree, "expanded", nullptr, true),
      multiType (tree, "multiType", nullptr, MultiType::roundRobin)
{
    // With a null parent the layer part gets no synth and no colour is copied.
    if (parentLayer != nullptr)
        setColour (parentLayer->getColour());
}

MultiPoint::~MultiPoint() = default;

bool MultiPoint::appliesToNote (int)
{
    return true;
}

bool MultiPoint::appliesToChannel (int)
{
    return true;
}

void MultiPoint::makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out)
{
    const int numChildren = static_cast<int> (sounds.size());

    if (numChildren == 0)
        return;

    switch (multiType.get())
    {
        case MultiType::random:
            // Picks 0..numChildren-1; with 3 children a rand() of 7 gives index 1.
            lastIndex = std::rand() % numChildren;
            sounds[(size_t) lastIndex]->makeSoundPlayers (voice, out);
            break;

        case MultiType::roundRobin:
            // lastIndex starts at 0, so with 3 children the starts play 1, 2, 0, 1 and so on.
            lastIndex = (lastIndex + 1) % numChildren;
            sounds[(size_t) lastIndex]->makeSoundPlayers (voice, out);
            break;

        case MultiType::all:
        default:
            for (const auto& child : sounds)
            {
                // Checked before each child, so later children are skipped once the list holds no
                // more.
                if (out.isFull())
                    break;

                child->makeSoundPlayers (voice, out);
            }
            break;
    }
}

int MultiPoint::getNestingDepth (const juce::ValueTree& t)
{
    int depth = 0;

    // The walk starts at the tree itself, so a multi tree inside two others gives 3.
    for (auto node = t; node.isValid(); node = node.getParent())
        if (node.getProperty (TreeIDs::type).toString() == TreeIDs::multiType)
            ++depth;

    return depth;
}

bool MultiPoint::mayHoldPoints (const juce::ValueTree& layerTree)
{
    return getNestingDepth (layerTree) <= maxNestingDepth;
}

void MultiPoint::setLayer (SoundLayer* newLayer)
{
    SoundPoint::setLayer (newLayer);
    // newLayer must not be null.
    setColour (newLayer->getColour());
}

void MultiPoint::AddSound (juce::ReferenceCountedObjectPtr<SoundPoint> point)
{
    SoundLayer::AddSound (point);
    setColour (getColour());
}
