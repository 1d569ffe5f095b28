#pragma once

#include <array>

// A perceptually uniform colour map from dark purple (0) through blue and green to yellow (1),
// close to viridis. `t` is clamped to [0, 1]; the result is linear-interpolated RGB in [0, 1].
std::array<double, 3> heightColour(double t);
