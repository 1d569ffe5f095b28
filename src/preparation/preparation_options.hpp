#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// How the points of a LAS, PLY or xyz input are turned into oriented points on a flat ground.
struct PreparationOptions
{
    // Classes taken as ground and as raised (building) points; other classes are left out.
    std::vector<std::uint8_t> GroundClasses{2};
    std::vector<std::uint8_t> BuildingClasses{6};
    // The ground height; when absent, the median of the ground points' heights rounded to a
    // multiple of GroundHeightStep.
    std::optional<double> GroundHeight;
    // The step the median ground height is rounded to; 0 keeps the median as it is.
    double GroundHeightStep = 0.01;
    // Raised points less than this above the ground height are left out.
    double MinHeight = 0.5;
    // The number of nearest raised points (the point itself included) whose principal plane
    // gives a raised point its normal.
    int Neighbours = 12;
    // Without ground or building classes: the points below the GroundPercentile-th percentile of
    // all heights plus GroundThreshold are ground, the rest raised. The threshold covers the
    // slope of the terrain (1.8 m over the LiDAR HD scan) and stays below a storey.
    double GroundPercentile = 5.0;
    double GroundThreshold = 2.0;
};
