/*
 * Turns a point cloud into a mesh in four stages: binning, sampling, quadtree and polygons, with
 * an optional repair along the way. runStages drives them and holds the records; setUpGrid fixes
 * the frame and refuses a grid that is too deep or does not fit in memory before any point is
 * binned. Bins and samples feed the start of the quadtree, and its finished levels feed the
 * polygon generator. Records are freed between these steps in an order the memory estimate counts
 * on, so moving a release can make the estimate too low. The meshPointCloud overloads differ in
 * whether the cloud may be freed and in the region meshed.
 */
#include "app/pipeline.hpp"

#include "app/memory_budget.hpp"
#include "app/memory_guard.hpp"
#include "app/suited_grid_length.hpp"
#include "cloud/bin_points.hpp"
#include "cloud/grid_index.hpp"
#include "io/errors.hpp"
#include "mesh/face_labels.hpp"
#include "mesh/terrain_base.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/level_release.hpp"
#include "quadtree/quadtree.hpp"
#include "repair/clash_repair.hpp"
#include "repair/mesh_repair.hpp"
#include "repair/sheet_separation.hpp"
#include "repair/vertex_bounds.hpp"
#include "repair/wall_strips.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/sparse_samples.hpp"
#include "sampling/surface_samples.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

GridFrame setUpGrid(const PointCloud& cloud, double gridLength, bool releasesCloud,
                    const GridAnchor& anchor, MemoryClaim* memory)
{
    GridFrame frame;
    const GridCounts counts = placeGrid(cloud, gridLength, anchor, frame);
    std::int64_t countX = counts.x;
    std::int64_t countY = counts.y;
    auto tooLarge = [&](const std::string& size, const std::string& why)
    {
        return InputError{"", 0,
                          "the grid of " + size + " cells (GridLength " +
                              std::to_string(gridLength) + ") is too large to hold" + why};
    };
    // A negative count is placeGrid's sign that the grid has too many cells to count, so no size
    // can be named in the message.
    if (countX < 0 || countY < 0)
        throw tooLarge("more than 2^31 x 2^31", "");
    const std::string size = std::to_string(countX) + " x " + std::to_string(countY);
    // The higher of two needs: the depth for the last cell index on the longer side, and the
    // anchor's own level, which can make the tree deeper than this cloud alone would.
    const int depth =
        std::max(depthFor(static_cast<int>(std::max(countX, countY) - 1)), anchor.maxLevel);
    // This test has to precede meshingBytes, which shifts 1 by each level up to `depth`.
    if (depth > kMaxDepth)
        throw tooLarge(size, ": its quadtree would need depth " + std::to_string(depth) +
                                 ", and the deepest supported is " + std::to_string(kMaxDepth));
    // Before the first allocation of the grid. What the process holds already (the cloud) is
    // outside the room the limits leave.
    const std::size_t raised = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, cloud.points.size(), std::size_t{1} << 16),
        std::size_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::size_t count)
        {
            // The comparison is exact, as the estimate needs an upper bound: a point barely off
            // the ground height counts as raised. meshingBytes caps the count at the number of
            // cells.
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                count += cloud.points[i].z != cloud.groundHeight ? 1 : 0;
            return count;
        },
        std::plus<>());
    GridLayout layout{countX, countY, depth, cloud.points.size(), raised};
    if (releasesCloud)
    {
        // Capacities, not sizes, since freeing a vector returns its whole block. These bytes are
        // taken off the estimate, so `releasesCloud` may be true only when the stages do free the
        // cloud.
        layout.releasedNormalBytes = pointCloudBytes(0, cloud.normals.capacity());
        layout.releasedPointBytes = pointCloudBytes(cloud.points.capacity(), 0);
    }
    // With a claim, the cloud's bytes are passed along because the claim covers all the input
    // holds, and the call may wait for other inputs. Without one, the room is read now, with the
    // cloud already in memory, so only the meshing bytes are compared.
    const std::optional<std::string> shortfall =
        memory ? settleClaim(*memory, meshingBytes(layout),
                             pointCloudBytes(cloud.points.capacity(), cloud.normals.capacity()))
               : memoryShortfall(meshingBytes(layout), readMemoryRoom());
    if (shortfall)
        throw tooLarge(size, ": " + *shortfall);
    frame.cellCountX = static_cast<std::int32_t>(countX);
    frame.cellCountY = static_cast<std::int32_t>(countY);
    sizeSampleGrid(frame);
    return frame;
}

// `density` is written only when the grid length is chosen automatically; with a given length it
// keeps its value, which runStages uses to tell whether a measurement is still due.
double gridLengthFor(const PointCloud& cloud, const RunOptions& runOptions, RaisedDensity& density)
{
    if (!runOptions.gridLengthAuto)
        return runOptions.GridLength;
    density = measureRaisedDensity(cloud);
    return suitedGridLength(density, runOptions.metresPerUnit);
}

MeshingOptions meshingOptionsFor(const RunOptions& runOptions, double gridLength)
{
    MeshingOptions options;
    options.acceptNumber = runOptions.AcceptNumber;
    // The cluster limits are given relative to the cell: a grid length of 2 and a RelativeDistance
    // of 0.25 make a distance of 0.5.
    options.clusterDistance = gridLength * runOptions.RelativeDistance;
    options.clusterHeight = gridLength * runOptions.RelativeZ;
    options.weight = runOptions.Weight;
    options.errorTolerance = runOptions.ErrorTolerance;
    options.singularTolerance = runOptions.SingularTolerance;
    options.topologyTest = true;
    return options;
}

namespace
{

// Frees `record` (its heap blocks with it) and notes it in the recorder's log.
template <typename Record>
void release(Record& record, const char* name, const char* stage, StageRecorder& recorder)
{
    // clear() would keep the capacity. Swapping with a temporary hands the blocks to it, and they
    // are freed at the end of the statement.
    Record().swap(record);
    if (recorder.released)
        recorder.released->push_back(std::string(stage) + ": " + name);
}

// The same without a log entry, for the further parts of a record whose first part was logged
// under one name.
template <typename Record> void release(Record& record)
{
    Record().swap(record);
}

// The stages on `cloud`; `owned` is the same cloud when its points and normals may be freed.
// Only the faces of `region`, and a terrain mesh closed at its base unless it is a tile's share
// (`tileShare`).
MeshingSummary runStages(const PointCloud& cloud, PointCloud* owned, const RunOptions& runOptions,
                         Mesh& mesh, StageRecorder& recorder, const GridRegion& region = {},
                         bool tileShare = false)
{
    // Whatever the caller's mesh held is dropped, so an empty cloud gives an empty mesh; it
    // returns before any stage begins.
    mesh = Mesh{};
    MeshingSummary summary;
    summary.gridLengthAuto = runOptions.gridLengthAuto;
    if (cloud.points.empty())
        return summary;

    // The driver owns every record and passes it forward; each goes as soon as no later stage
    // reads it.
    beginStage(recorder, "bin");
    summary.gridLength = gridLengthFor(cloud, runOptions, summary.density);
    // May wait for other inputs when the recorder carries a claim, and throws InputError when the
    // grid is refused. Nothing of the cloud has been freed by then.
    const GridFrame frame =
        setUpGrid(cloud, summary.gridLength, owned != nullptr, runOptions.anchor, recorder.memory);
    const MeshingOptions options = meshingOptionsFor(runOptions, frame.gridLength);
    GridBins bins;
    binPoints(cloud, frame, bins);
    if (recorder.report)
    {
        recorder.report->cellCountX = frame.cellCountX;
        recorder.report->cellCountY = frame.cellCountY;
        recorder.report->depth = frame.depth;
    }

    const BinnedCloud input{frame, cloud, bins};
    SampleField field;
    {
        beginStage(recorder, "sample");
        // The scratch lives only in this block, so its memory is gone before the quadtree is
        // built.
        SamplingScratch scratch;
        // The walls read the sparse samples of a repair; without one, both in one sweep.
        if (runOptions.Repair)
            sampleSurface(input, options, field, scratch, stageProgress(recorder));
        else
            sampleSurfaceAndBoundaries(input, options, field, scratch, stageProgress(recorder));
        summary.census = field.census;
        // For the warning that names the density the grid wants, while the points are there.
        if (tooSparse(field.census) && summary.density.cellSide == 0.0)
            summary.density = measureRaisedDensity(cloud);
        // A copy, so that the wall margin reaches sampleBoundaries alone; the quadtree gets the
        // options without it.
        MeshingOptions wallOptions = options;
        if (runOptions.Repair)
        {
            raiseSparseSamples(input, options, field, scratch);
            wallOptions.wallMargin = wallMarginFor(field.census, frame.gridLength);
        }
        // The estimate takes the normals as freed before level 0 is built. With repair the walls
        // are sampled after this line, so sampleBoundaries must not read the normals of an owned
        // cloud.
        if (owned)
            release(owned->normals, "normals", "sample", recorder);
        if (runOptions.Repair)
            sampleBoundaries(input, wallOptions, field, scratch);
    }

    beginStage(recorder, "quadtree");
    LevelPyramid pyramid;
    startQuadtree(input, field, options, pyramid, stageProgress(recorder));
    // The quadtree is built in two calls so that the points, bins and samples can go in between.
    // meshingBytes counts bins and samples only up to level 0 and takes the points off the later
    // peak; freeing them after finishQuadtree would exceed the estimate.
    if (owned)
        release(owned->points, "points", "quadtree", recorder);
    release(bins.offsets, "bins", "quadtree", recorder);
    release(bins.cellBlocks);
    release(bins.blockFirst);
    release(bins.indices);
    release(field.surfaceSamples, "samples", "quadtree", recorder);
    release(field.sampleBlocks);
    release(field.boundarySamples);
    release(field.wallSlots);
    release(field.cellRoots);
    release(field.cornerLayers);
    finishQuadtree(frame, options, pyramid, stageProgress(recorder));
    const bool repair = runOptions.Repair;
    // The vertices are bounded in the pyramid, before generatePolygons reads it.
    if (repair)
        boundQuadtreeVertices(frame, options.singularTolerance, pyramid);

    beginStage(recorder, "polygons");
    generatePolygons(frame, pyramid, mesh, repair, region);
    if (repair)
        mendMesh(mesh, frame.groundHeight, frame.gridLength);
    if (hasTerrain(cloud.terrain))
    {
        // The base is closed after the repair, so mendMesh works on the surface alone. Labels come
        // last, when no later step here adds or drops a face.
        if (!tileShare)
            closeTerrainBase(mesh, frame.groundHeight);
        labelTerrainFaces(mesh, cloud.terrain);
    }
    // Freeing the cells' heap blocks takes one thread tens of milliseconds on a large scan: on
    // the threads, while the mesh is written.
    if (recorder.background && threadLimit() > 1)
    {
        // Called as a const function object: the levels are held through a pointer.
        auto levels =
            std::make_shared<std::vector<std::vector<QuadtreeCell>>>(std::move(pyramid.levels));
        // The task may still run after this function has returned; the pointer it captures keeps
        // the levels alive until then. The log entry below marks the handing over, not the end of
        // the freeing.
        recorder.background->group.run([levels] { releaseLevels(*levels); });
        if (recorder.released)
            recorder.released->push_back("polygons: pyramid");
    }
    else
        release(pyramid.levels, "pyramid", "polygons", recorder);
    endStage(recorder);
    return summary;
}

} // namespace

// Each pass edits the mesh the one before it left, so the order is part of the result.
// `groundHeight` and `gridLength` must be those of the grid the mesh was made on; the reach of the
// last pass grows with the cell, being kClashReach grid lengths.
void mendMesh(Mesh& mesh, double groundHeight, double gridLength)
{
    weldCoincidentVertices(mesh);
    untwistWallStrips(mesh);
    closeRaisedBoundaries(mesh, groundHeight, kGroundTolerance);
    removeDuplicateFaces(mesh);
    separateNonManifoldFans(mesh);
    separateSheetsByPosition(mesh);
    resolveClashes(mesh, kClashReach * gridLength);
}

MeshingSummary meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh)
{
    StageRecorder silent;
    return meshPointCloud(cloud, runOptions, mesh, silent);
}

MeshingSummary meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                              StageRecorder& recorder)
{
    // The null pointer keeps the cloud whole: its points and normals are not freed, and the memory
    // estimate takes nothing off for them.
    return runStages(cloud, nullptr, runOptions, mesh, recorder);
}

MeshingSummary meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                              StageRecorder& recorder, const GridRegion& owned)
{
    // Here `owned` is the region whose faces the tile keeps, not a cloud to free. The last
    // argument leaves the base of a terrain mesh open.
    return runStages(cloud, nullptr, runOptions, mesh, recorder, owned, true);
}

MeshingSummary meshPointCloud(PointCloud&& cloud, const RunOptions& runOptions, Mesh& mesh,
                              StageRecorder& recorder)
{
    // Both arguments name the same object, so stages reading `cloud` see its points and normals
    // vanish as they are freed. The ground height and terrain stay, and the terrain is still read
    // at the end. After a full run the caller's cloud has no points or normals left.
    return runStages(cloud, &cloud, runOptions, mesh, recorder);
}
