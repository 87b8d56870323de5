#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>
#include <vector>

#include "EngineTypes.h"
#include "NoteVel.h"
#include "SoundPoint.h"

class Lumorator;

/** A group of sound points that share a trigger, gain, playback gain, colour and name. */
class SoundLayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SoundLayer>;

    enum class LayerTrigger : int
    {
        noteOn = 0,
        noteOnSingle = 1,
        noteOff = 2,
        noteOffNoSustain = 3,
        sustainOn = 4,
        sustainOff = 5,
        none = 6
    };

    /** The text of each trigger, as stored in trees. */
    static const std::map<LayerTrigger, std::string> triggerNames;

    SoundLayer (Lumorator* synth, juce::ValueTree tree);
    ~SoundLayer() override;

    /** Writes the missing defaults, (re)builds the points from the "sounds" child and passes
        the trigger on to the multi points. */
    void InitializeSoundPointsFromTree();

    /** Makes one point from a child of "sounds" and appends it. */
    void InitializeSoundPointFromTree (juce::ValueTree& child);

    /** Adds a ready point to this layer and moves its tree here. */
    virtual void AddSound (juce::ReferenceCountedObjectPtr<SoundPoint> point);

    /** The point nearest to the note and velocity (0..1) under the given search mode (the
        engine's "notesearchmode"); empty when the layer has no suitable point. Audio thread. */
    juce::ReferenceCountedObjectPtr<SoundPoint> getBestSound (int channel, int note, float velocity,
                                                              NoteSearchMode searchMode);

    void setLayerTrigger (LayerTrigger newTrigger);
    void setColour (juce::Colour newColour);
    juce::String getLayerName() const;
    void setLayerPlaybackGain (float newGain);

    /** The colour that multi points nested in a layer of colour c show. */
    static juce::Colour nestedColour (juce::Colour c);

    /** Whether the editor shows the layer's points (stored in the tree). */
    bool isVisible() const { return visible.get(); }

    juce::Colour getColour() const { return col.get(); }

    /** Lists a point at the end of this layer; its tree is left where it is. */
    void appendSound (juce::ReferenceCountedObjectPtr<SoundPoint> point);

    /** Drops the point's first entry from this layer's list. */
    void removeSound (const SoundPoint* point);

    /** The layer's points in their order. */
    const std::vector<juce::ReferenceCountedObjectPtr<SoundPoint>>& getSounds() const noexcept { return sounds; }

    /** The engine the layer belongs to; null for a layer on its own. */
    Lumorator* getSynth() const noexcept { return synth; }

    LayerTrigger getLayerTrigger() const { return trigger.get(); }

    /** The layer's own gain (its "gain" property). */
    float getGain() const { return gain.get(); }

    /** The gain that the engine's settings give the layer's trigger. Any thread. */
    float getPlaybackGain() const noexcept { return playbackGain.load(); }

    juce::ValueTree tree;

protected:
    std::vector<juce::ReferenceCountedObjectPtr<SoundPoint>> sounds;
    Lumorator* synth = nullptr;
    juce::CachedValue<LayerTrigger> trigger;
    juce::CachedValue<float> gain;
    std::atomic<float> playbackGain { 1.0f };   // written on the message thread, read by players

private:
    juce::CachedValue<bool> visible;
    juce::CachedValue<juce::Colour> col;

    JUCE_DECLARE_NON_COPYABLE (SoundLayer)
};

namespace juce
{
template <>
struct VariantConverter<SoundLayer::LayerTrigger>
{
    static SoundLayer::LayerTrigger fromVar (const var& v);
    static var toVar (const SoundLayer::LayerTrigger& t);
};
} // namespace juce
