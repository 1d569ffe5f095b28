#pragma once

#include "city/city_model.hpp"
#include "cloud/vector3.hpp"

#include <span>

// Sets each building's point count: the points of `points` (world coordinates) above
// `groundHeight` that lie over one of its floors seen from above (inside an outer ring and in
// none of its holes; a point on a ring counts either way). A building without a floor counts none.
void countFootprintPoints(CityModel& model, std::span<const Vector3> points, double groundHeight);
