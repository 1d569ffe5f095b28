#pragma once

#include "cloud/vector3.hpp"

#include <cstdint>
#include <utility>
#include <vector>

// The median of the heights of the points `ground` (indices into `positions`, not empty): the
// middle one, or the mean of the two middle ones for an even count.
double medianHeight(const std::vector<Vector3>& positions, const std::vector<std::int32_t>& ground);

// The `low`-th and `high`-th percentiles (0 to 100, lower nearest rank) of the heights of the
// points `ground` (indices into `positions`, not empty).
std::pair<double, double> heightPercentiles(const std::vector<Vector3>& positions,
                                            const std::vector<std::int32_t>& ground, double low,
                                            double high);

// `height` rounded to the nearest multiple of `step` (half away from zero); `height` itself when
// `step` is not positive. A step whose reciprocal is a whole number (0.01, 0.1, 1) gives the
// double nearest to the decimal, the value the decimal text parses to.
double roundHeight(double height, double step);
