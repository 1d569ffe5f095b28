#pragma once

#include "scene_model.hpp"

#include <cstddef>
#include <vector>

// Lays out the buildings of options.scene in `scene`; false for an unknown scene name.
bool buildScene(const Options& options, Scene& scene);

// The roof of `part` at (x, y), which lies inside the part.
RoofSample roofAt(const Part& part, double x, double y);

// The parts overlapping each square tile of the scene, for a constant-time point lookup.
struct PartIndex
{
    int tilesX = 0;
    int tilesY = 0;
    std::vector<std::size_t> start; // tile t's parts are entries start[t] .. start[t + 1] - 1
    std::vector<std::size_t> parts;
};

// Indexes the parts of `scene` by tile.
PartIndex indexParts(const Scene& scene);

// The roof above scene point (x, y): the highest part containing it, or none (ground).
bool roofAbove(const Scene& scene, const PartIndex& index, double x, double y, RoofSample& roof);
