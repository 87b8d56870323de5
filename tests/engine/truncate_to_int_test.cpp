/*
 * Checks truncateToInt against a table of doubles: ordinary fractions, both edges of the int
 * range, values far beyond it, both infinities and both signs of NaN.
 */
#include <gtest/gtest.h>

#include "TruncateToInt.h"

#include <cmath>
#include <limits>

// The one truncation rule of the engine and the value texts: toward zero, saturated at the int
// range, not-a-number as 0.
TEST (TruncateToInt, TruncatesTowardZeroAndSaturates)
{
    constexpr auto lowest = std::numeric_limits<int>::lowest();
    constexpr auto highest = std::numeric_limits<int>::max();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // At the edges, 2147483647.5 saturates to the maximum, while -2147483647.9 truncates toward
    // zero to lowest + 1 rather than rounding down to lowest.
    const struct
    {
        double value;
        int expected;
    } cases[] = {
        { 0.0, 0 },          { -0.0, 0 },           { 2.9, 2 },
        { -2.9, -2 },        { 0.999, 0 },          { -0.999, 0 },
        { 2147483646.9, highest - 1 },              { 2147483647.0, highest },
        { 2147483647.5, highest },                  { -2147483648.0, lowest },
        { -2147483648.5, lowest },                  { -2147483647.9, lowest + 1 },
        { 1.0e300, highest },                       { -1.0e300, lowest },
        { infinity, highest },                      { -infinity, lowest },
        { std::nan (""), 0 },                       { -std::nan (""), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (truncateToInt (c.value), c.expected) << c.value;
}
