#include "SoundPointFactory.h"

#include "BasicSynthSoundPoint.h"
#include "MultiPoint.h"
#include "SamplerSoundPoint.h"

juce::ReferenceCountedObjectPtr<SoundPoint> SoundPointFactory::MakeSoundPoint (SoundLayer* layer, juce::ValueTree tree)
{
    const auto kind = tree.getProperty ("type").toString();

    if (kind == "sampler")
        return new SamplerSoundPoint (layer, tree);

    if (kind == "multi")
        return new MultiPoint (layer, tree);

    // "basic-synth", and every type that names no other kind
    return new BasicSynthSoundPoint (layer, tree);
}
