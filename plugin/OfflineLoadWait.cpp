/*
 * Decides, after each failed try of an offline block, whether to keep waiting for a load. A wait
 * restarts on a new generation, after ready(), or after rearm(), and once a limit passes it stays
 * given up for that generation.
 */
#include "OfflineLoadWait.h"

void OfflineLoadWait::setLimits (Limits newLimits) noexcept
{
    stallLimitMs.store (newLimits.stallMs);
    overallLimitMs.store (newLimits.overallMs);
}

bool OfflineLoadWait::shouldWait (LoadReadiness::Generation loadGeneration, juce::uint32 progress, double nowMs) noexcept
{
    // The exchange consumes the request, so one rearm restarts the wait only once.
    if (rearmRequested.exchange (false, std::memory_order_acquire))
        waiting = false;

    if (! waiting || loadGeneration != generation)
    {
        waiting = true;
        gaveUp = false;
        generation = loadGeneration;
        lastProgress = progress;
        startedMs = lastProgressMs = nowMs;
    }

    if (gaveUp)
        return false;

    if (progress != lastProgress)
    {
        lastProgress = progress;
        lastProgressMs = nowMs;
    }

    // Because the test is >=, a limit of 0 gives up on the first call.
    gaveUp = nowMs - lastProgressMs >= stallLimitMs.load() || nowMs - startedMs >= overallLimitMs.load();
    return ! gaveUp;
}
