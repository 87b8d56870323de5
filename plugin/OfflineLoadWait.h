#pragma once

#include "LoadReadiness.h"

#include <atomic>

/** How long an offline block may wait for a sample set's load: as long as the load moves on
    (its progress count advances), up to an overall limit, but no longer than a stall limit
    without any progress at all (a host that blocks the plug-in's message thread while it
    renders elsewhere: the start-up load, the hand-overs and the bindings all need that thread).

    Once it has given up on a load, it does not wait for that load again until it is re-armed: by
    a new load (another generation) or by rearm() (prepareToPlay, a switch to offline rendering).
    Audio thread, but for rearm() and setLimits(), which any thread may call.
*/
class OfflineLoadWait
{
public:
    struct Limits
    {
        double stallMs;     // no progress at all for this long: give up
        double overallMs;   // waiting for one load for this long in all: give up
    };

    /** Seconds without progress, minutes in all. */
    static constexpr Limits defaultLimits { 5000.0, 300000.0 };

    void setLimits (Limits newLimits) noexcept;

    /** Waits for every load afresh, from the next block on. */
    void rearm() noexcept { rearmRequested.store (true, std::memory_order_release); }

    /** After a try found the set not ready at the time: true while the block should keep waiting
        for the load of that generation, whose progress count is given. */
    bool shouldWait (LoadReadiness::Generation generation, juce::uint32 progress, double nowMs) noexcept;

    /** The block found the set ready. */
    void ready() noexcept { waiting = false; }

private:
    std::atomic<double> stallLimitMs { defaultLimits.stallMs };
    std::atomic<double> overallLimitMs { defaultLimits.overallMs };
    std::atomic<bool> rearmRequested { false };

    // Audio thread only.
    bool waiting = false;                        // a wait for `generation` is under way
    bool gaveUp = false;                         // ... and was given up
    LoadReadiness::Generation generation = 0;
    juce::uint32 lastProgress = 0;
    double startedMs = 0.0;
    double lastProgressMs = 0.0;
};
