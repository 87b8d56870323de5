#pragma once

// Helpers of the window tests: the message loop, snapshots, pixel probes and the JUCE
// assertion log that fails a test.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "support/AssertionLog.h"

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace juce
{
inline void PrintTo (const Colour& colour, std::ostream* os)
{
    *os << "#" << colour.toDisplayString (true).toStdString();
}
} // namespace juce

namespace tolvani::testing
{
/** Runs the message loop on the calling (message) thread for a while. */
void runMessageLoop (int milliseconds);

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

/** The component drawn into an image of its own size (scale 1). */
juce::Image snapshotOf (juce::Component& component);

/** The colour at a point of an image (opaque black-with-alpha-0 outside it). */
juce::Colour pixelAt (const juce::Image& image, juce::Point<int> point);

/** True when every channel of the two colours differs by at most the tolerance. */
bool coloursMatch (juce::Colour a, juce::Colour b, int tolerance = 3);

/** Writes the image as <name>.png into the build folder's snapshots/; returns the file. */
juce::File writeSnapshot (const juce::Image& image, const juce::String& name);

/** Every component below the root (depth first) that is a T. */
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* match = dynamic_cast<T*> (child))
            found.push_back (match);
        const auto below = findAll<T> (*child);
        found.insert (found.end(), below.begin(), below.end());
    }
    return found;
}

/** The one component below the root that is a T (and passes the test, when given). */
template <typename T>
T& findOne (juce::Component& root, std::function<bool (T&)> test = {})
{
    std::vector<T*> matches;
    for (auto* c : findAll<T> (root))
        if (! test || test (*c))
            matches.push_back (c);
    if (matches.size() != 1)
        throw std::runtime_error ("expected one component of the type, found " + std::to_string (matches.size()));
    return *matches.front();
}

/** The one component below the root that is a T with the given name (Component::getName). */
template <typename T>
T& findNamed (juce::Component& root, const juce::String& name)
{
    return findOne<T> (root, [&name] (T& c) { return c.getName() == name; });
}

/** The one component below the root that is a T with the given component ID; a control bound
    to a host parameter carries the parameter's ID. */
template <typename T>
T& findById (juce::Component& root, const juce::String& id)
{
    return findOne<T> (root, [&id] (T& c) { return c.getComponentID() == id; });
}

/** A component shown on the desktop (a real peer under the X server) for the test's life. */
class DesktopWindow
{
public:
    explicit DesktopWindow (juce::Component& content);
    ~DesktopWindow();

private:
    juce::Component& content;
};
} // namespace tolvani::testing

// Expects a probed pixel to show a colour, naming the probe in the failure.
#define EXPECT_PIXEL(image, point, colour, what)                                             \
    EXPECT_TRUE (tolvani::testing::coloursMatch (tolvani::testing::pixelAt (image, point), colour)) \
        << (what) << " at " << (point).toString() << ": "                                      \
        << tolvani::testing::pixelAt (image, point).toDisplayString (true) << " instead of "    \
        << juce::Colour (colour).toDisplayString (true)
