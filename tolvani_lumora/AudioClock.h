#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

/** The engine's millisecond counter on audio time: the frames rendered so far, plus the offset
    of the event being handled in its block, at the sample rate they were rendered at. Read as a
    32-bit count that wraps like juce::Time::getMillisecondCounter, so differences of two readings
    keep their rule. An export rendered faster than real time reads the same times as playback.

    The audio thread advances it; any thread may read it.
*/
class AudioClock
{
public:
    /** Milliseconds at the current event (or at the start of the next block). */
    juce::uint32 now() const noexcept
    {
        const auto ms = blockStart.load (std::memory_order_relaxed) + eventOffset.load (std::memory_order_relaxed);
        return (juce::uint32) (juce::uint64) (juce::int64) std::floor (ms);
    }

    /** Places the clock at an event's position in the block being rendered. */
    void setEventOffset (int framesIntoBlock, double sampleRate) noexcept
    {
        eventOffset.store (toMilliseconds (framesIntoBlock, sampleRate), std::memory_order_relaxed);
    }

    /** Moves on by a rendered block, to the start of the next. */
    void advance (int numFrames, double sampleRate) noexcept
    {
        blockStart.store (blockStart.load (std::memory_order_relaxed) + toMilliseconds (numFrames, sampleRate),
                          std::memory_order_relaxed);
        eventOffset.store (0.0, std::memory_order_relaxed);
    }

private:
    static double toMilliseconds (int numFrames, double sampleRate) noexcept
    {
        return sampleRate > 0.0 && numFrames > 0 ? (double) numFrames * 1000.0 / sampleRate : 0.0;
    }

    // Kept as a double: whole milliseconds stay exact for 2^53 ms, so no drift builds up.
    std::atomic<double> blockStart { 0.0 };
    std::atomic<double> eventOffset { 0.0 };
};
