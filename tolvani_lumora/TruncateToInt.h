#pragma once

#include <cmath>
#include <limits>

/** The integer part (toward zero) of x, saturated to the int range; not-a-number gives 0. */
inline int truncateToInt (double x) noexcept
{
    if (std::isnan (x))
        return 0;

    if (x <= (double) std::numeric_limits<int>::lowest())
        return std::numeric_limits<int>::lowest();

    if (x >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return static_cast<int> (x);
}
