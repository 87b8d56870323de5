#pragma once

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvani::testing
{
// Runs work on a thread of its own and waits for it at most the given seconds (a limit that only
// detects a hang). A hung work is left running on its detached thread and the test fails.
template <typename Work>
bool finishesWithin (double seconds, Work work)
{
    struct State
    {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
    };

    auto state = std::make_shared<State>();

    std::thread ([state, work]() mutable
    {
        work();
        const std::lock_guard<std::mutex> sl (state->lock);
        state->done = true;
        state->finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> sl (state->lock);
    const bool done = state->finished.wait_for (sl, std::chrono::duration<double> (seconds), [&] { return state->done; });

    if (! done)
        ADD_FAILURE() << "did not finish within " << seconds << " s";

    return done;
}

// The bytes of a reproducer kept under tests/fuzz/regressions/<target>/.
inline juce::MemoryBlock regressionInput (const char* target, const char* name)
{
    juce::MemoryBlock bytes;
    const auto file = juce::File (TOLVANI_FUZZ_REGRESSIONS).getChildFile (target).getChildFile (name);
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}
} // namespace tolvani::testing
