#pragma once

#include "app/run_options.hpp"
#include "cloud/grid_anchor.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/grid_region.hpp"
#include "cloud/meshing_options.hpp"
#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include "app/stage_recorder.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The grid of `cloud`: its origin and ground height, the cell counts from its bounds, depth and
// gridSize. Throws InputError (with an empty file name) when the grid would be too large to
// hold: a cell count beyond 32 bits, a quadtree deeper than kMaxDepth, or an estimate of the
// meshing memory above what the process may still take (see memory_guard.hpp), counting the
// cloud's points and normals as freed during meshing when `releasesCloud`. `anchor` places the
// grid (placeGrid). With `memory`, the input's claim in a run that meshes several side by side,
// the estimate is settled against the run's budget instead (see memory_budget.hpp).
GridFrame setUpGrid(const PointCloud& cloud, double gridLength, bool releasesCloud = false,
                    const GridAnchor& anchor = {}, MemoryClaim* memory = nullptr);

// The stage parameters of `runOptions` on a grid of `gridLength`.
MeshingOptions meshingOptionsFor(const RunOptions& runOptions, double gridLength);

// Runs every stage after reading on `cloud` and fills `mesh`: grid sizing and binning, sampling,
// the quadtree and polygon generation. An empty cloud gives an empty mesh. Throws InputError
// (with an empty file name) when the grid would be too large to hold. Each stage's record is
// freed as soon as no later stage reads it.
void meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh);
void meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                    StageRecorder& recorder);
// The same, with only the faces `owned` holds (PolygonGenerator::owned): the share of one tile,
// its mesh keeping every leaf vertex.
void meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                    StageRecorder& recorder, const GridRegion& owned);
// The same, and the cloud's normals and points are freed too once no stage reads them (after
// the surface samples and after level 0); its bounds and ground height stay.
void meshPointCloud(PointCloud&& cloud, const RunOptions& runOptions, Mesh& mesh,
                    StageRecorder& recorder);
