#pragma once

#include "SoundLayer.h"
#include "SoundPoint.h"

/** A sound point that holds child points (its layer part) and plays one of them at random,
    the next one in turn, or all of them. Shared through its SoundPoint reference count. */
class MultiPoint : public SoundPoint,
                   public SoundLayer
{
public:
    enum class MultiType : int
    {
        random = 0,
        roundRobin = 1,
        all = 2
    };

    /** Multi points nested deeper than this build without children and stay silent. */
    static constexpr int maxNestingDepth = 16;

    MultiPoint (SoundLayer* parentLayer, juce::ValueTree& tree);
    ~MultiPoint() override;

    bool appliesToNote (int note) override;
    bool appliesToChannel (int channel) override;

    /** Appends the players of the chosen children (audio thread), as many as the list holds. */
    void makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out) override;

    void setLayer (SoundLayer* newLayer) override;
    void AddSound (juce::ReferenceCountedObjectPtr<SoundPoint> point) override;

    /** How many multi point trees enclose the tree, the tree itself included. */
    static int getNestingDepth (const juce::ValueTree& tree);

    /** False for the tree of a multi point nested deeper than maxNestingDepth: its layer part
        builds no points. */
    static bool mayHoldPoints (const juce::ValueTree& layerTree);

    /** Whether the editor shows the children (stored in the tree). */
    bool isExpanded() const { return expanded.get(); }

    MultiType getMultiType() const { return multiType.get(); }

    /** The child that a round-robin or random start chose last. */
    int getLastIndex() const noexcept { return lastIndex; }

    juce::ValueTree tree;

private:
    juce::CachedValue<bool> expanded;
    juce::CachedValue<MultiType> multiType;
    int lastIndex = 0;

    JUCE_DECLARE_NON_COPYABLE (MultiPoint)
};

namespace juce
{
template <> struct VariantConverter<MultiPoint::MultiType> : EnumVariantConverter<MultiPoint::MultiType> {};
} // namespace juce
