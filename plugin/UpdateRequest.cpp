/*
 * Performs the GET one hop at a time with JUCE's own redirect following turned off, so each
 * Location header is checked before it is followed. Each hop's stream is registered so that
 * cancel() can reach it. A cancel flag, set under the same lock, makes any later registration
 * fail.
 */
#include "UpdateRequest.h"

namespace
{
bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

bool UpdateRequest::registerStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (lock);

    // Clearing with nullptr is allowed even after a cancel, so the Unregister guard in fetch still
    // runs.
    if (stream != nullptr && cancelled)
        return false;

    activeStream = stream;
    return true;
}

void UpdateRequest::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (activeStream != nullptr)
        activeStream->cancel();
}

juce::String UpdateRequest::readBody (juce::WebInputStream& stream)
{
    juce::MemoryBlock body;
    char buffer[1024];

    for (;;)
    {
        const auto got = stream.read (buffer, (int) sizeof (buffer));

        if (got <= 0)
            break;

        body.append (buffer, (size_t) got);

        // The size is checked after each append, so at most maxAnswerBytes plus one buffer is held
        // before giving up.
        if (body.getSize() > (size_t) maxAnswerBytes)
            return {};
    }

    const juce::ScopedLock sl (lock);
    return stream.isError() ? juce::String() : body.toString();
}

juce::String UpdateRequest::fetch (const juce::URL& url)
{
    auto target = url;

    // Hop 0 is the original request, so at most maxRedirects redirects are followed; if the last
    // hop still redirects, the loop ends and the result is empty.
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        juce::WebInputStream stream (target, false);
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (! registerStream (&stream))
            return {};

        // Declared after the stream, so it is destroyed first: on every exit from this hop, early
        // returns included, the stream is unregistered before it is destroyed, and cancel() never
        // reaches a destroyed stream.
        struct Unregister
        {
            UpdateRequest& owner;
            ~Unregister() { owner.registerStream (nullptr); }
        } unregister { *this };

        if (! stream.connect (nullptr))
            return {};

        int status = 0;
        juce::String location;

        {
            // cancel() closes the stream under this lock, so the stream's state is read under it too
            const juce::ScopedLock sl (lock);

            if (stream.isError())
                return {};

            status = stream.getStatusCode();
            location = stream.getResponseHeaders()["Location"].trim();
        }

        if (status == 200)
            return readBody (stream);

        if (! isRedirect (status))
            return {};

        if (! location.startsWithIgnoreCase ("https://"))
            return {};

        target = juce::URL (location);
    }

    return {};
}
