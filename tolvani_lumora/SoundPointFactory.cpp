/*
 * Chooses the point's subclass by exact match of the tree's type text with the sampler and multi
 * names; any other text makes a basic-synth point.
 */
#include "SoundPointFactory.h"

#include "BasicSynthSoundPoint.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"
#include "TreeIDs.h"

juce::ReferenceCountedObjectPtr<SoundPoint> SoundPointFactory::MakeSoundPoint (SoundLayer* layer, juce::ValueTree tree)
{
    const auto kind = tree.getProperty (TreeIDs::type).toString();

    if (kind == TreeIDs::samplerType)
        return new SamplerSoundPoint (layer, tree);

    if (kind == TreeIDs::multiType)
        return new MultiPoint (layer, tree);

    // "basic-synth", and every type that names no other kind
    return new BasicSynthSoundPoint (layer, tree);
}
