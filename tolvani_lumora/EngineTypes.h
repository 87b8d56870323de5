#pragma once

#include <juce_core/juce_core.h>

/** Loop behaviour of a sampler point ("loopMode"). */
enum class LoopMode : int
{
    none = 0,
    loop = 1,
    pingPong = 2
};

/** Value of the "reversesamplers" setting. */
enum class ReverseType : int
{
    off = 0,
    time = 1,
    note = 2,
    dotted = 3,
    triplet = 4
};

/** Value of the "notesearchmode" setting: which side of the searched note the nearest-point
    search prefers; any other value prefers neither. */
enum class NoteSearchMode : int
{
    preferAbove = 0,
    preferBelow = 1
};

/** juce::var conversion of an enumeration stored as an integer. */
template <typename Enum>
struct EnumVariantConverter
{
    static Enum fromVar (const juce::var& v)     { return static_cast<Enum> (static_cast<int> (v)); }
    static juce::var toVar (const Enum& e)       { return juce::var (static_cast<int> (e)); }
};

namespace juce
{
template <> struct VariantConverter<LoopMode> : EnumVariantConverter<LoopMode> {};
template <> struct VariantConverter<ReverseType> : EnumVariantConverter<ReverseType> {};
template <> struct VariantConverter<NoteSearchMode> : EnumVariantConverter<NoteSearchMode> {};
} // namespace juce
