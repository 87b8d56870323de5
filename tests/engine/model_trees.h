#pragma once

// In-memory trees for the engine data-model tests.
#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>

namespace model_trees
{
// A sound-point tree of the given "type" (none when empty) with a "point" child holding
// "noteVel" (no child when noteVel is empty).
inline juce::ValueTree point (const juce::String& type, const juce::String& noteVel = {})
{
    juce::ValueTree tree ("sound");

    if (type.isNotEmpty())
        tree.setProperty ("type", type, nullptr);

    if (noteVel.isNotEmpty())
    {
        juce::ValueTree display ("point");
        display.setProperty ("noteVel", noteVel, nullptr);
        tree.appendChild (display, nullptr);
    }

    return tree;
}

inline juce::ValueTree synthAt (int note, int velocity)
{
    return point ("basic-synth", juce::String (note) + "|" + juce::String (velocity));
}

// A "layer" tree with a "sounds" child holding the given points.
inline juce::ValueTree layer (std::initializer_list<juce::ValueTree> points = {})
{
    juce::ValueTree tree ("layer");
    juce::ValueTree sounds ("sounds");

    for (const auto& p : points)
        sounds.appendChild (p, nullptr);

    tree.appendChild (sounds, nullptr);
    return tree;
}

inline juce::ValueTree with (juce::ValueTree tree, const juce::Identifier& name, const juce::var& value)
{
    tree.setProperty (name, value, nullptr);
    return tree;
}

// Counts property changes of a tree (including its children).
struct ChangeCounter : juce::ValueTree::Listener
{
    explicit ChangeCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override
    {
        ++count;
        last = p;
    }

    juce::ValueTree tree;
    int count = 0;
    juce::Identifier last;
};
} // namespace model_trees
