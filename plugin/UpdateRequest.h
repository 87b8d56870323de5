#pragma once

#include <juce_core/juce_core.h>

// One bounded, cancellable GET of the update server's short text answer.
//
// Connection and stall time-outs bound the request; the body of a status-200 answer is returned
// only when it holds at most maxAnswerBytes. Redirects are followed only to absolute "https:"
// addresses, at most maxRedirects of them.
class UpdateRequest
{
public:
    static constexpr int maxAnswerBytes = 4096;
    static constexpr int timeoutMs = 3000;
    static constexpr int maxRedirects = 5;

    UpdateRequest() = default;

    // Blocks until the answer is read or the request fails or is cancelled; empty text unless a
    // complete, small enough status-200 answer arrived.
    juce::String fetch (const juce::URL& url);

    // From any thread: ends a fetch that is running and makes every later one fail at once.
    void cancel();

private:
    juce::CriticalSection lock;
    juce::WebInputStream* activeStream = nullptr;   // guarded by lock
    bool cancelled = false;                         // guarded by lock

    bool registerStream (juce::WebInputStream*);
    // The body, or empty when it is longer than maxAnswerBytes or the transfer fails.
    juce::String readBody (juce::WebInputStream&);

    JUCE_DECLARE_NON_COPYABLE (UpdateRequest)
};
