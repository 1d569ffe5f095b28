#pragma once

// The ground of halvane_scene's relief options and its LAS output.

#include "scene_model.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The ground's height above options.ground at scene point (x, y), with its slope.
struct GroundSample
{
    double z = 0.0;
    double gx = 0.0;
    double gy = 0.0;
};

// options.relief at (x, y): 0 everywhere for flat; options.slope x for slope; for curved a valley
// along x, options.slope W / (2 pi) (1 - cos(2 pi x / W)), whose sides rise at up to
// options.slope, plus a wave along y a tenth as steep.
GroundSample reliefAt(const Options& options, const Scene& scene, double x, double y);

// Whether (x, y) lies in one of `areas`.
bool insideAny(const std::vector<Area>& areas, double x, double y);

// One point of a LAS output, world coordinates, with its class.
struct LasPoint
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::uint8_t classification = 2;
};

// Writes `points` to `path` as LAS 1.2, point format 0, scale 0.001 and offset 0; returns false
// when the file cannot be written.
bool writeLas(const std::string& path, const std::vector<LasPoint>& points);
