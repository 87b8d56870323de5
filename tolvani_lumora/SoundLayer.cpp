/*
 * Keeps a layer's sound points in step with its tree and picks the point a note plays. The
 * constructor binds the cached properties to the tree, then builds one point per child of "sounds"
 * through the factory. AddSound hands the move between layers to the point's setLayer, while
 * appendSound and removeSound only edit this layer's list. getBestSound scores points by note and
 * velocity distance. Trigger, colour and playback gain changes are passed on to nested multi
 * points, and trigger names convert to and from tree text here.
 */
#include "SoundLayer.h"

#include "MultiPoint.h"
#include "SoundPointFactory.h"
#include "TreeIDs.h"

#include <cmath>
#include <cstdlib>

namespace
{
// std::map orders its keys by enum value, so begin() is noteOn (0), the entry that fromVar falls
// back to.
std::map<SoundLayer::LayerTrigger, std::string> makeTriggerNames()
{
    using T = SoundLayer::LayerTrigger;
    return { { T::noteOn, "Note On" },
             { T::noteOnSingle, "Note On (1)" },
             { T::noteOff, "Note Off" },
             { T::noteOffNoSustain, "Note Off (No Sustain)" },
             { T::sustainOn, "Sustain On" },
             { T::sustainOff, "Sustain Off" },
             { T::none, "None" } };
}

// Null for an empty pointer or for any point that is not a multi point.
MultiPoint* asMultiPoint (const juce::ReferenceCountedObjectPtr<SoundPoint>& point)
{
    return dynamic_cast<MultiPoint*> (point.get());
}
} // namespace

const std::map<SoundLayer::LayerTrigger, std::string> SoundLayer::triggerNames = makeTriggerNames();

SoundLayer::SoundLayer (Lumorator* synthToUse, juce::ValueTree layerTree)
    : tree (layerTree),
      synth (synthToUse),
      trigger (tree, "trigger", nullptr, LayerTrigger::noteOn),
      gain (tree, "gain", nullptr, 1.0f),
      visible (tree, "visible", nullptr, true),
      col (tree, TreeIDs::colour, nullptr, juce::Colour())
{
    InitializeSoundPointsFromTree();
}

SoundLayer::~SoundLayer()
{
    // Pops from the back, so the points are released in the reverse of their creation order.
    while (! sounds.empty())
        sounds.pop_back();
}

void SoundLayer::InitializeSoundPointsFromTree()
{
    // Assigning the current values stores the defaults of missing properties.
    visible = visible.get();
    trigger = trigger.get();
    gain = gain.get();

    // Making sure the child exists keeps soundsTree below valid even for a tree that was saved
    // without one.
    if (! tree.getChildWithName (TreeIDs::sounds).isValid())
        tree.appendChild (juce::ValueTree (TreeIDs::sounds), nullptr);

    // Clearing first makes a second call rebuild the list instead of appending duplicates.
    sounds.clear();

    auto soundsTree = tree.getChildWithName (TreeIDs::sounds);
    // When mayHoldPoints refuses the tree, its children stay in the tree but no points are built
    // for them.
    const int numPoints = MultiPoint::mayHoldPoints (tree) ? soundsTree.getNumChildren() : 0;

    for (int i = 0; i < numPoints; ++i)
    {
        auto child = soundsTree.getChild (i);
        InitializeSoundPointFromTree (child);
    }

    // Runs after the points exist, so multi points built above also receive the trigger.
    setLayerTrigger (trigger.get());
}

void SoundLayer::InitializeSoundPointFromTree (juce::ValueTree& child)
{
    sounds.push_back (SoundPointFactory::MakeSoundPoint (this, child));
}

void SoundLayer::AddSound (juce::ReferenceCountedObjectPtr<SoundPoint> point)
{
    // setLayer appends the point here and drops its first entry in its old layer, so the
    // point ends up listed once, at the end of this layer's list.
    if (point != nullptr)
        point->setLayer (this);
}

void SoundLayer::appendSound (juce::ReferenceCountedObjectPtr<SoundPoint> point)
{
    sounds.push_back (std::move (point));
}

// Only the first matching entry is erased; a point that is not listed leaves the list unchanged.
void SoundLayer::removeSound (const SoundPoint* point)
{
    const auto entry =
        std::find_if (sounds.begin(), sounds.end(), [point] (const auto& p) { return p.get() == point; });

    if (entry != sounds.end())
        sounds.erase (entry);
}

juce::ReferenceCountedObjectPtr<SoundPoint> SoundLayer::getBestSound (int channel, int note, float velocity,
                                                                      NoteSearchMode searchMode)
{
    const auto currentTrigger = trigger.get();

    // Layers triggered by the pedal never answer a note search.
    if (currentTrigger == LayerTrigger::sustainOn || currentTrigger == LayerTrigger::sustainOff)
        return {};

    if (sounds.empty())
        return {};

    // Velocity 0..1 becomes 0..127; for example, 0.5 gives 63.5, which rounds to 64.
    const auto searchVelocity = static_cast<long long> (std::roundf (velocity * 127.0f));
    const auto searchNote = static_cast<long long> (note);

    SoundPoint* primary = nullptr;
    SoundPoint* fallback = nullptr;
    float primaryDistance = -1.0f;
    float fallbackDistance = -1.0f;

    for (const auto& point : sounds)
    {
        if (! point->appliesToChannel (channel) || ! point->appliesToNote (note))
            continue;

        const NoteVel position = point->noteVel.get();
        const long long pointNote = position.note;

        // One semitone weighs as much as ten velocity steps; summed in 64 bits, so no note value
        // overflows, and compared in single precision (far-off distances that round alike tie).
        const auto distance = static_cast<float> (std::llabs (searchVelocity - position.velocity)
                                                  + 10 * std::llabs (searchNote - pointNote));

        bool isPrimary = true;

        // Under preferAbove, points below the note become fallbacks and are still kept; in any
        // other mode every point counts as primary.
        if (searchMode == NoteSearchMode::preferAbove)
        {
            isPrimary = pointNote >= searchNote;
        }
        else if (searchMode == NoteSearchMode::preferBelow)
        {
            isPrimary = pointNote <= searchNote;

            // A point one note above with velocity 41 away scores 51, so it is dropped entirely,
            // not kept as a fallback.
            if (! isPrimary && distance > 50.0f)
                continue;
        }

        auto& candidate = isPrimary ? primary : fallback;
        auto& best = isPrimary ? primaryDistance : fallbackDistance;

        // The strict comparison keeps the earliest listed point when two distances tie.
        if (candidate == nullptr || distance < best)
        {
            candidate = point.get();
            best = distance;
        }
    }

    // Any primary point wins, even when a fallback point is nearer.
    return primary != nullptr ? primary : fallback;
}

void SoundLayer::setLayerTrigger (LayerTrigger newTrigger)
{
    trigger = newTrigger;

    for (const auto& point : sounds)
        if (auto* multi = asMultiPoint (point))
            multi->setLayerTrigger (newTrigger);
}

void SoundLayer::setColour (juce::Colour newColour)
{
    col = newColour;

    for (const auto& point : sounds)
        if (auto* multi = asMultiPoint (point))
            multi->setColour (nestedColour (newColour));
}

juce::Colour SoundLayer::nestedColour (juce::Colour c)
{
    // Example: alpha 200 becomes 180, and lightness 0.5 becomes 0.55 (capped at 1); the colour is
    // built opaque and then given this alpha.
    const auto alpha = static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (std::round (c.getAlpha() * 0.9))));
    const float lightness = juce::jmin (1.0f, c.getLightness() * 1.1f);

    return juce::Colour::fromHSL (c.getHue(), c.getSaturationHSL(), lightness, 1.0f).withAlpha (alpha);
}

juce::String SoundLayer::getLayerName() const
{
    return tree.getProperty (TreeIDs::layerName).toString();
}

void SoundLayer::setLayerPlaybackGain (float newGain)
{
    // Stored before the multi points are updated, so players reading this layer see the new value
    // at once.
    playbackGain.store (newGain);

    for (const auto& point : sounds)
        if (auto* multi = asMultiPoint (point))
            multi->setLayerPlaybackGain (newGain);
}

namespace juce
{
SoundLayer::LayerTrigger VariantConverter<SoundLayer::LayerTrigger>::fromVar (const var& v)
{
    const auto text = v.toString();

    for (const auto& [value, name] : SoundLayer::triggerNames)
        if (text == juce::String (name))
            return value;

    // Unknown or empty text reads as noteOn.
    return SoundLayer::triggerNames.begin()->first;
}

var VariantConverter<SoundLayer::LayerTrigger>::toVar (const SoundLayer::LayerTrigger& t)
{
    const auto entry = SoundLayer::triggerNames.find (t);
    // A value missing from the map, such as an out-of-range integer cast, is written as empty
    // text.
    return entry != SoundLayer::triggerNames.end() ? juce::String (entry->second) : juce::String();
}
} // namespace juce
