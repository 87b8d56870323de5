/*
 * Reads and writes the "note|velocity" text kept in trees, using an atoi-like reader that clamps
 * instead of overflowing.
 */
#include "NoteVel.h"

#include <limits>

namespace
{
bool isCSpace (juce::juce_wchar c) noexcept
{
    // The same six characters that C isspace accepts in the "C" locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

int parseIntSaturating (const juce::String& text) noexcept
{
    constexpr auto maxInt = static_cast<long long> (std::numeric_limits<int>::max());
    constexpr auto minInt = static_cast<long long> (std::numeric_limits<int>::min());

    auto t = text.getCharPointer();

    while (isCSpace (*t))
        ++t;

    const bool negative = (*t == '-');

    if (*t == '-' || *t == '+')
        ++t;

    long long magnitude = 0;   // stops growing once past the int range

    // Growth stops once past maxInt + 1, so long long cannot overflow; maxInt + 1 lets
    // "-2147483648" reach minInt exactly, while "99999999999" clamps to maxInt.
    for (; *t >= '0' && *t <= '9'; ++t)
        if (magnitude <= maxInt + 1)
            magnitude = magnitude * 10 + (*t - '0');

    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int> (juce::jlimit (minInt, maxInt, value));
}

NoteVel NoteVel::fromString (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, "|", "");

    NoteVel nv;
    // A missing piece reads as an empty string, giving 0; "60|200" gives note 60 and velocity 126.
    nv.note = juce::jmax (0, parseIntSaturating (pieces[0]));
    nv.velocity = juce::jlimit (0, 126, parseIntSaturating (pieces[1]));
    return nv;
}

juce::String NoteVel::toString() const
{
    return juce::String (note) + "|" + juce::String (velocity);
}

namespace juce
{
NoteVel VariantConverter<NoteVel>::fromVar (const var& v)
{
    return NoteVel::fromString (v.toString());
}

var VariantConverter<NoteVel>::toVar (const NoteVel& nv)
{
    return nv.toString();
}

Colour VariantConverter<Colour>::fromVar (const var& v)
{
    return Colour::fromString (v.toString());
}

var VariantConverter<Colour>::toVar (const Colour& c)
{
    return c.toString();
}
} // namespace juce
