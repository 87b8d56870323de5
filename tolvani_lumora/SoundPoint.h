#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "ConstrainedCachedValue.h"
#include "NVStore.h"

class SoundLayer;
class VoicePoint;
class SoundPlayer;
class SoundPlayerList;
class Lumorator;

/** One entry of a layer: a sound placed at a note and velocity (its display point, taken from
    the first "point" child of its tree) with the properties that every kind of point shares. */
class SoundPoint : public juce::ReferenceCountedObject,
                   public NVStore
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SoundPoint>;

    SoundPoint (SoundLayer* layer, juce::ValueTree tree);
    ~SoundPoint() override;

    /** Whether the point may be chosen for the note. */
    virtual bool appliesToNote (int note);

    /** Whether the point may be chosen for the MIDI channel. */
    virtual bool appliesToChannel (int channel);

    /** Appends the new players that sound this point in the voice (audio thread; no allocation
        beyond the players' own preallocated storage). */
    virtual void makeSoundPlayers (VoicePoint& voice, SoundPlayerList& out) = 0;

    /** Moves the point and its tree into another layer. */
    virtual void setLayer (SoundLayer* newLayer);

    /** The layer that lists the point; null for a point on its own. */
    SoundLayer* getLayer() const noexcept { return layer; }

    juce::ValueTree tree;
    ConstrainedCachedValue<bool> shouldRepitch;
    ConstrainedCachedValue<bool> shouldUseVelocity;
    ConstrainedCachedValue<int> detuneCents;
    ConstrainedCachedValue<float> maxNoteOnLength;
    ConstrainedCachedValue<float> attack;
    ConstrainedCachedValue<float> decay;
    ConstrainedCachedValue<float> sustain;
    ConstrainedCachedValue<float> release;
    ConstrainedCachedValue<float> gain;

private:
    SoundLayer* layer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SoundPoint)
};
