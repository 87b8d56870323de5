#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/** A note number and a velocity on the MIDI scale; stored in trees as "note|velocity". */
struct NoteVel
{
    int note = 0;
    int velocity = 0;

    /** Reads the text form: negative parts become 0 and velocities above 126 become 126. */
    static NoteVel fromString (const juce::String& text);
    juce::String toString() const;

    bool operator== (const NoteVel& other) const noexcept  { return note == other.note && velocity == other.velocity; }
    bool operator!= (const NoteVel& other) const noexcept  { return ! operator== (other); }
};

/** Like C atoi (leading white space, an optional sign, then decimal digits up to the first
    other character; no digits give 0), but saturating at the int range instead of overflowing. */
int parseIntSaturating (const juce::String& text) noexcept;

namespace juce
{
template <>
struct VariantConverter<NoteVel>
{
    static NoteVel fromVar (const var& v);
    static var toVar (const NoteVel& nv);
};

/** Colours are stored as lowercase hexadecimal ARGB text without leading zeros. */
template <>
struct VariantConverter<Colour>
{
    static Colour fromVar (const var& v);
    static var toVar (const Colour& c);
};
} // namespace juce
