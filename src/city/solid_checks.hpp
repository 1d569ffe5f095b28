#pragma once

#include "city/city_model.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Why `surfaces` (on model.vertices) do not bound a valid solid, in a few words; empty when they
// do. Decided exactly on the integer vertices, in this order: every surface has rings of three or
// more vertices, no vertex twice, and is planar and not degenerate (a triangle's corners not on
// one line, a polygon of more corners horizontal with rings of non-zero area); every edge lies in
// exactly two surfaces, once in each direction; around every vertex the surfaces form a single
// fan; the enclosed volume is positive (the shell faces outward); no two triangles cross, no
// triangles without a common corner touch, no
// triangle reaches below a horizontal polygon's plane or lies in it, and the rings of the
// horizontal polygons neither cross nor touch one another but at shared corners.
std::string solidDefect(const CityModel& model, const std::vector<CitySurface>& surfaces);

// Twice the signed area of a ring seen from above (positive counter-clockwise), exactly.
std::int64_t ringDoubleArea(const CityModel& model, const std::vector<std::int32_t>& ring);

// The volume the surfaces enclose (positive when they face outward), in the model's units
// cubed; of any surfaces, closed or not.
double enclosedVolume(const CityModel& model, const std::vector<CitySurface>& surfaces);
