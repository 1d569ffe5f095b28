#pragma once

#include "cloud/raw_points.hpp"
#include "preparation/preparation_options.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// How the ground and raised points of an input were told apart.
enum class SelectionRule
{
    Classes, // by the GroundClasses and BuildingClasses lists
    Heights  // by height: the file has no point of either list
};

// Indices into RawPoints::positions, ascending (file order).
struct PointSelection
{
    SelectionRule rule = SelectionRule::Classes;
    std::vector<std::int32_t> ground;
    std::vector<std::int32_t> raised;
    std::size_t otherClasses = 0; // points of neither list, left out
};

// Splits the points into ground and raised. With classes and at least one point of either list,
// a point of GroundClasses is ground, one of BuildingClasses raised (a class in both lists counts
// as ground) and every other point is left out. Otherwise every point below the
// GroundPercentile-th percentile of all heights plus GroundThreshold is ground and the rest
// raised.
PointSelection selectPoints(const RawPoints& points, const PreparationOptions& options);
