/*
 * Turns a number into a colour by clamping it, finding the pair of neighbouring samples around it
 * and blending the two channel by channel.
 */
#include "preview/colour_map.hpp"

#include <algorithm>
#include <cstddef>

namespace
{

// Samples of viridis at t = 0, 1/8, ..., 1.
constexpr std::array<std::array<double, 3>, 9> kStops = {{
    {0.267, 0.004, 0.329}, // #440154
    {0.278, 0.176, 0.482}, // #472d7b
    {0.231, 0.322, 0.545}, // #3b528b
    {0.173, 0.447, 0.557}, // #2c728e
    {0.129, 0.569, 0.549}, // #21918c
    {0.157, 0.682, 0.502}, // #28ae80
    {0.369, 0.788, 0.384}, // #5ec962
    {0.678, 0.863, 0.188}, // #addc30
    {0.992, 0.906, 0.145}, // #fde725
}};

} // namespace

std::array<double, 3> heightColour(double t)
{
    // NaN lands on 0 too
    t = t > 0.0 ? std::min(t, 1.0) : 0.0;
    const double scaled = t * static_cast<double>(kStops.size() - 1);
    // Capped at the last segment so that low + 1 stays in the table: t = 1 gives low 7 and f 1,
    // the last sample itself. For t = 0.3, scaled is 2.4, so low is 2 and f about 0.4.
    const std::size_t low = std::min(static_cast<std::size_t>(scaled), kStops.size() - 2);
    const double f = scaled - static_cast<double>(low);
    std::array<double, 3> colour{};
    for (std::size_t i = 0; i < 3; ++i)
        colour[i] = kStops[low][i] + (kStops[low + 1][i] - kStops[low][i]) * f;
    return colour;
}
