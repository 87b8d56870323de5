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

    MultiPoint (SoundLayer* parentLayer, juce::ValueTree& tree);
    ~MultiPoint() override;

    bool appliesToNote (int note) override;
    bool appliesToChannel (int channel) override;

    /** Appends the players of the chosen children (audio thread). */
    void makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out) override;

    void setLayer (SoundLayer* newLayer) override;
    void AddSound (juce::ReferenceCountedObjectPtr<SoundPoint> point) override;

    juce::ValueTree tree;
    juce::CachedValue<bool> expanded;
    juce::CachedValue<MultiType> multiType;
    int lastIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (MultiPoint)
};

namespace juce
{
template <> struct VariantConverter<MultiPoint::MultiType> : EnumVariantConverter<MultiPoint::MultiType> {};
} // namespace juce
