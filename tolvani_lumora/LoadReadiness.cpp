/*
 * Changes the packed readiness word with compare-and-swap loops. begin replaces the word with the
 * next generation; every other call changes it only while its generation is the one the caller
 * names.
 */
#include "LoadReadiness.h"

template <typename Change>
void LoadReadiness::update (Generation generation, Change&& change) noexcept
{
    auto word = state.load (std::memory_order_acquire);

    // If the generation no longer matches, now or after a failed exchange reloads the word, the
    // loop ends with nothing changed and no progress noted.
    while (generationOf (word) == generation)
    {
        const auto next = change (word);

        // A change that leaves the word as it is, such as closing a closed step, needs no exchange
        // but still counts as progress.
        if (next == word || state.compare_exchange_weak (word, next, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            noteProgress();
            return;
        }
    }
}

LoadReadiness::Generation LoadReadiness::begin (juce::uint32 steps) noexcept
{
    auto word = state.load (std::memory_order_acquire);
    Generation next = 0;

    do
    {
        // The generation wraps to 0 after 2^32 - 1; the new word replaces the steps and sets the
        // hand-over count to 0.
        next = generationOf (word) + 1;
    } while (! state.compare_exchange_weak (word, juce::uint64 { next } | (juce::uint64 { steps & 0xffu } << stepShift),
                                            std::memory_order_acq_rel, std::memory_order_acquire));

    noteProgress();
    return next;
}

void LoadReadiness::open (Generation generation, juce::uint32 steps) noexcept
{
    // Only the low 8 bits of steps count, e.g. sampleData | settings sets bits 32 and 34.
    update (generation, [steps] (juce::uint64 word) { return word | (juce::uint64 { steps & 0xffu } << stepShift); });
}

void LoadReadiness::close (Generation generation, juce::uint32 steps) noexcept
{
    update (generation, [steps] (juce::uint64 word) { return word & ~(juce::uint64 { steps & 0xffu } << stepShift); });
}

void LoadReadiness::openHandOver (Generation generation) noexcept
{
    // The count saturates rather than overflow.
    update (generation, [] (juce::uint64 word) { return (word >> handOverShift) == (~juce::uint64 { 0 } >> handOverShift) ? word : word + handOverOne; });
}

void LoadReadiness::closeHandOver (Generation generation) noexcept
{
    // A close with no matching open leaves the count at 0.
    update (generation, [] (juce::uint64 word) { return (word >> handOverShift) == 0 ? word : word - handOverOne; });
}
