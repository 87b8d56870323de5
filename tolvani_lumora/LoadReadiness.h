#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Whether the engine's sample set is ready to render: a load generation and the steps of it
    that are still open, kept in one atomic word, so that every thread reads one consistent answer.

    A load begins a new generation before it touches anything; its steps (the loader's pass, each
    point's hand-over of a file of its own, and the owner's steps) close as they finish, and the
    set is ready once none is open. A step closed for a generation that a newer load has replaced
    changes nothing, so a stopped pass or an abandoned hand-over can never make a set look ready.

    Every change, and every step of the loader's reading, also advances a progress count, which
    tells a waiting thread that the load still moves. Lock-free; any thread.
*/
class LoadReadiness
{
public:
    using Generation = juce::uint32;

    /** Steps of a load, as bits. */
    enum Step : juce::uint32
    {
        sampleData = 1u << 0,   // the loader's pass over the set's data
        dueLoad = 1u << 1,      // a load that the owner has yet to start
        settings = 1u << 2,     // the owner's settings, passed on to the new layers
    };

    /** Starts a new generation with these steps open; the open steps of the older one are dropped. */
    Generation begin (juce::uint32 steps) noexcept;

    /** Opens steps of the generation again; nothing once a newer generation has begun. */
    void open (Generation generation, juce::uint32 steps) noexcept;

    /** Closes steps of the generation; nothing once a newer generation has begun. */
    void close (Generation generation, juce::uint32 steps) noexcept;

    /** One more point of the generation waits for its hand-over, which closeHandOver ends. */
    void openHandOver (Generation generation) noexcept;
    void closeHandOver (Generation generation) noexcept;

    /** True when no step of the current generation is open. */
    bool isReady() const noexcept { return openPart (state.load (std::memory_order_acquire)) == 0; }

    /** True while one of the steps is open in the current generation. */
    bool isOpen (juce::uint32 steps) const noexcept
    {
        return ((state.load (std::memory_order_acquire) >> stepShift) & steps & 0xffu) != 0;
    }

    Generation getGeneration() const noexcept { return generationOf (state.load (std::memory_order_acquire)); }

    /** Advances whenever the load moves on: a step opened or closed, a chunk of data read. */
    juce::uint32 getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    void noteProgress() noexcept { progress.fetch_add (1, std::memory_order_relaxed); }

private:
    // Generation in the low 32 bits; open steps in bits 32..39, open hand-overs in bits 40..63.
    static constexpr int stepShift = 32;
    static constexpr int handOverShift = 40;
    static constexpr juce::uint64 handOverOne = juce::uint64 { 1 } << handOverShift;

    static Generation generationOf (juce::uint64 word) noexcept { return (Generation) word; }
    static juce::uint64 openPart (juce::uint64 word) noexcept { return word >> stepShift; }

    /** Applies the change to the word while its generation is the given one. */
    template <typename Change>
    void update (Generation generation, Change&& change) noexcept;

    std::atomic<juce::uint64> state { 0 };
    std::atomic<juce::uint32> progress { 0 };
};
