#include "preparation/ground_height.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

double medianHeight(const std::vector<Vector3>& positions, const std::vector<std::int32_t>& ground)
{
    assert(!ground.empty());
    std::vector<double> heights(ground.size());
    for (std::size_t i = 0; i < ground.size(); ++i)
        heights[i] = positions[static_cast<std::size_t>(ground[i])].z;
    const std::size_t middle = heights.size() / 2;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(middle),
                     heights.end());
    const double upper = heights[middle];
    if (heights.size() % 2 == 1)
        return upper;
    // The lower middle is the largest of the lower half.
    const double lower =
        *std::max_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(middle));
    return lower + (upper - lower) / 2.0;
}

std::pair<double, double> heightPercentiles(const std::vector<Vector3>& positions,
                                            const std::vector<std::int32_t>& ground, double low,
                                            double high)
{
    assert(!ground.empty());
    std::vector<double> heights(ground.size());
    for (std::size_t i = 0; i < ground.size(); ++i)
        heights[i] = positions[static_cast<std::size_t>(ground[i])].z;
    auto rankOf = [&](double percentile)
    {
        const double fraction = std::clamp(percentile / 100.0, 0.0, 1.0);
        return static_cast<std::ptrdiff_t>(
            std::floor(fraction * static_cast<double>(heights.size() - 1)));
    };
    const std::ptrdiff_t lowRank = rankOf(low);
    const std::ptrdiff_t highRank = rankOf(high);
    std::nth_element(heights.begin(), heights.begin() + highRank, heights.end());
    const double highValue = heights[static_cast<std::size_t>(highRank)];
    std::nth_element(heights.begin(), heights.begin() + lowRank, heights.begin() + highRank);
    return {heights[static_cast<std::size_t>(lowRank)], highValue};
}

double roundHeight(double height, double step)
{
    if (!(step > 0.0))
        return height;
    const double reciprocal = std::round(1.0 / step);
    // Division by a whole-number reciprocal is exact up to one rounding; multiplying by the
    // inexact 0.01 would not be.
    if (reciprocal >= 1.0 && std::abs(1.0 / step - reciprocal) < 1e-9 * reciprocal)
        return std::round(height * reciprocal) / reciprocal;
    return std::round(height / step) * step;
}
