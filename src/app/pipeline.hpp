#pragma once

#include "app/raised_density.hpp"
#include "app/run_options.hpp"
#include "cloud/grid_anchor.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/grid_region.hpp"
#include "cloud/meshing_options.hpp"
#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"
#include "sampling/sample_field.hpp"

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

// What meshPointCloud chose and found on the way, for the input's report and warnings.
struct MeshingSummary
{
    double gridLength = 0.0;     // the grid's cell side; 0 when no grid was laid (no points)
    bool gridLengthAuto = false; // chosen by GridLength=auto from `density`
    // Measured when GridLength=auto chose the grid or when the census found the raised points too
    // sparse for it (tooSparse); else left unmeasured (cellSide 0).
    RaisedDensity density;
    SurfaceCensus census; // of the surface samples
};

// The grid length of `runOptions` for `cloud`: GridLength, or with GridLength=auto the one its
// raised points' density suits (suitedGridLength), which `density` then receives.
double gridLengthFor(const PointCloud& cloud, const RunOptions& runOptions, RaisedDensity& density);

// The stage parameters of `runOptions` on a grid of `gridLength`.
MeshingOptions meshingOptionsFor(const RunOptions& runOptions, double gridLength);

// The repair's mends of a finished mesh on a flat ground at `groundHeight`, in the order
// meshPointCloud runs them after polygon generation with Repair=1: coincident vertices welded,
// wall strips untwisted, raised boundaries closed, duplicate faces removed, non-manifold fans and
// sheets separated, clashes within a reach of `gridLength` resolved. Also for a mesh joined from
// tiles, which are meshed without the repair.
void mendMesh(Mesh& mesh, double groundHeight, double gridLength);

// Runs every stage after reading on `cloud` and fills `mesh`: grid sizing (gridLengthFor) and
// binning, sampling, the quadtree and polygon generation. An empty cloud gives an empty mesh.
// Throws InputError (with an empty file name) when the grid would be too large to hold. Each
// stage's record is freed as soon as no later stage reads it. Returns the grid length and what
// the sampling found.
MeshingSummary meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh);
MeshingSummary meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                              StageRecorder& recorder);
// The same, with only the faces `owned` holds (PolygonGenerator::owned): the share of one tile,
// its mesh keeping every leaf vertex. A terrain tile's faces are labelled, but its base is left
// open: the merge closes the base of the joined tiles (closeTerrainBase), as the whole run does.
MeshingSummary meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                              StageRecorder& recorder, const GridRegion& owned);
// The same, and the cloud's normals and points are freed too once no stage reads them (after
// the surface samples and after level 0); its bounds and ground height stay.
MeshingSummary meshPointCloud(PointCloud&& cloud, const RunOptions& runOptions, Mesh& mesh,
                              StageRecorder& recorder);
