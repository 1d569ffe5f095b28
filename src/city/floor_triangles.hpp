#pragma once

#include "city/city_model.hpp"

#include <array>
#include <cstdint>
#include <vector>

// The triangles of a floor on its own corners, seen from above: `rings` (on model.vertices) are
// the outer ring, clockwise from above (the floor faces down), then its holes, counter-clockwise,
// none touching another. The polygon they bound from above is cut into triangles of non-zero
// area from above, each clockwise from above like the outer ring, the holes joined to the outer
// ring first by cuts to the nearest corners they see. Where the ground steps at a wall's foot (a
// corner straight above the next), the step is closed by an upright triangle below the wall and
// the upper corner left out of the rest. Heights are read for the steps alone: a floor that
// follows the ground stays on its corners. Returns no triangle when the rings bound no such polygon
// (they cross, or one folds back on itself from above).
std::vector<std::array<std::int32_t, 3>>
floorTriangles(const CityModel& model, const std::vector<std::vector<std::int32_t>>& rings);
