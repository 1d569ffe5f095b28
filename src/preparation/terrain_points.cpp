/*
 * Prepares a cloud that keeps the relief: a grid of terrain heights is laid over the selected
 * points and built from the ground ones, and raised points are judged by their height above it.
 * Cells whose kept points form no tight cluster in height get four points on the modelled terrain.
 * The grid lives inside the output cloud, so the model, the base height and the points leave
 * together. The order matters: the split by height can change the ground list the model is built
 * from, and the raised normals are estimated before any ground point joins the cloud.
 */
#include "preparation/terrain_points.hpp"

#include "io/errors.hpp"
#include "preparation/ground_by_height.hpp"
#include "preparation/normal_estimation.hpp"
#include "preparation/terrain_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// The lattice of the model's cells over the horizontal bounds [low, high] of the selected points:
// cell corners at `low`, or with a fixed origin at the multiple of the cell side at or below it.
void layOutTerrain(const Vector3& low, const Vector3& high, const PreparationOptions& options,
                   TerrainGrid& grid)
{
    // The side must be positive, as the origin and both counts divide by it.
    const double side = options.terrainCellSide;
    grid.cellSide = side;
    grid.originX = low.x;
    grid.originY = low.y;
    if (options.terrainFixedOrigin)
    {
        // std::floor and not a cast, so that the corner also lies at or below a negative
        // coordinate: with origin 0 and side 2, a low of 5.3 gives 4 and a low of -0.5 gives -2,
        // where a cast would give 0.
        grid.originX =
            options.terrainOriginX + std::floor((low.x - options.terrainOriginX) / side) * side;
        grid.originY =
            options.terrainOriginY + std::floor((low.y - options.terrainOriginY) / side) * side;
    }
    // The origin is not above `high`, so the cast rounds down. The added cell holds the points on
    // the far edge: from 0 to 4 with side 2 gives 3 cells, and points that share one x still get a
    // column.
    grid.countX = static_cast<std::int32_t>((high.x - grid.originX) / side) + 1;
    grid.countY = static_cast<std::int32_t>((high.y - grid.originY) / side) + 1;
}

// The index of the cell under p in grid.heights, where the cells of one column follow each other:
// with countY 10, column 3 and row 4 give 34. Dividing by countY gives the column back and the
// remainder the row. The clamp keeps a point that rounding puts just outside within the grid.
std::size_t cellIndex(const TerrainGrid& grid, const Vector3& p)
{
    const auto cx = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor((p.x - grid.originX) / grid.cellSide)), 0,
        grid.countX - 1);
    const auto cy = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor((p.y - grid.originY) / grid.cellSide)), 0,
        grid.countY - 1);
    return static_cast<std::size_t>(cx * grid.countY + cy);
}

} // namespace

void prepareTerrainPoints(const RawPoints& points, const PointSelection& firstSelection,
                          const PreparationOptions& options, PreparationReport& report,
                          PointCloud& cloud)
{
    // A copy, because the split by height may rewrite the lists while the caller's selection is
    // const. `selection` refers to this copy, so the stages below see the new split.
    PointSelection chosen = firstSelection;
    const PointSelection& selection = chosen;
    report.terrain = true;
    // buildTerrainModel needs at least one ground point. A GroundHeight does not help here, as one
    // height gives no relief.
    if (selection.ground.empty())
        throw InputError{"", 0,
                         "no ground point gives the terrain; check GroundClasses or mesh on a "
                         "flat ground (Ground=flat)"};
    const std::vector<Vector3>& positions = points.positions;

    // Stage 1: the model over the selected points.
    PointCloud selected;
    // Ground and raised points both count, so the grid also covers cells that hold only a
    // building; points of other classes do not widen it. These bounds are used again to clip the
    // added points and as the cloud's horizontal bounds.
    for (const std::vector<std::int32_t>* list : {&selection.ground, &selection.raised})
        for (std::int32_t i : *list)
            extendBounds(selected, positions[static_cast<std::size_t>(i)]);
    TerrainGrid& grid = cloud.terrain;
    layOutTerrain(selected.boundsMin, selected.boundsMax, options, grid);
    // Without classes the ground is what lies low over the terrain, not below one height.
    if (selection.rule == SelectionRule::Heights)
        splitByHeightAboveTerrain(positions, options, grid, chosen);
    // Built after the split, from the final ground list. From here grid.heights has one entry per
    // cell, which sizes the tables below.
    buildTerrainModel(positions, selection.ground, grid);

    // Stage 2: the raised points high enough above the model.
    std::vector<std::int32_t> raised;
    raised.reserve(selection.raised.size());
    for (std::int32_t i : selection.raised)
    {
        const Vector3& p = positions[static_cast<std::size_t>(i)];
        // Measured from the terrain under the point itself: with MinHeight 0.5, a height of 14.2
        // is kept where the terrain is at 10 and left out where it is at 14.
        if (!(p.z - terrainHeightAt(grid, p.x, p.y) < options.MinHeight))
            raised.push_back(i);
    }
    report.belowMinHeight = selection.raised.size() - raised.size();
    report.raisedPoints = raised.size();
    report.groundPoints = selection.ground.size();

    // Stage 3: raised, ground, then the points of the cells without a cluster of kept points. A
    // cell without AcceptNumber kept points within terrainClusterHeight of each other in height
    // holds no cluster that raises its grid points, which would then fall to the base.
    std::vector<std::size_t> offsets(grid.heights.size() + 1, 0);
    // The cell of each kept point, raised ones first. The pass that places the heights must walk
    // the lists in the same order, since it pairs points and cells by position.
    std::vector<std::size_t> cellOfKept;
    cellOfKept.reserve(raised.size() + selection.ground.size());
    for (const std::vector<std::int32_t>* list :
         {static_cast<const std::vector<std::int32_t>*>(&raised), &selection.ground})
        for (std::int32_t i : *list)
        {
            cellOfKept.push_back(cellIndex(grid, positions[static_cast<std::size_t>(i)]));
            // Counted one slot further on, so that the running sum turns the counts into ranges:
            // cells with 2, 0 and 3 points give offsets 0, 2, 2, 5, and cell c owns the heights
            // from offsets[c] up to offsets[c + 1].
            ++offsets[cellOfKept.back() + 1];
        }
    for (std::size_t c = 0; c + 1 < offsets.size(); ++c)
        offsets[c + 1] += offsets[c];
    std::vector<double> heights(cellOfKept.size());
    {
        // The write positions advance in a copy, as `offsets` is still needed for the ranges of
        // the cells.
        std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
        std::size_t k = 0;
        for (const std::vector<std::int32_t>* list :
             {static_cast<const std::vector<std::int32_t>*>(&raised), &selection.ground})
            for (std::int32_t i : *list)
                heights[next[cellOfKept[k++]]++] = positions[static_cast<std::size_t>(i)].z;
    }
    // At least 1: otherwise an AcceptNumber of 0 would make accept - 1 wrap around, and a cell
    // without points would pass the size test.
    const auto accept = static_cast<std::size_t>(std::max(1, options.AcceptNumber));
    std::vector<std::uint8_t> kept(grid.heights.size(), 0);
    for (std::size_t c = 0; c < kept.size(); ++c)
    {
        const auto begin = heights.begin() + static_cast<std::ptrdiff_t>(offsets[c]);
        const auto end = heights.begin() + static_cast<std::ptrdiff_t>(offsets[c + 1]);
        if (static_cast<std::size_t>(end - begin) < accept)
            continue;
        std::sort(begin, end);
        // In sorted order, the tightest group of `accept` heights is always a run of neighbours,
        // so comparing the ends of each run is enough. With accept 4 and a limit of 0.6, the
        // heights 1.0, 1.1, 1.2, 5.0, 5.1, 5.2, 5.3 fail at the first three starts (4.0 apart) and
        // pass at 5.0 (0.3 apart).
        for (auto low = begin; low + static_cast<std::ptrdiff_t>(accept - 1) < end; ++low)
            if (*(low + static_cast<std::ptrdiff_t>(accept - 1)) - *low <=
                options.terrainClusterHeight)
            {
                kept[c] = 1;
                break;
            }
    }
    // These cells may still hold points, either too few or too far apart in height; those points
    // stay in the cloud beside the four added ones.
    const auto emptyCells = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 0));
    const std::size_t total = raised.size() + selection.ground.size() + 4 * emptyCells;
    cloud.points.reserve(total);
    cloud.normals.reserve(total);
    for (std::int32_t i : raised)
        cloud.points.push_back(positions[static_cast<std::size_t>(i)]);
    if (!points.normals.empty())
        for (std::int32_t i : raised)
            cloud.normals.push_back(points.normals[static_cast<std::size_t>(i)]);
    else
    {
        // At this moment the cloud holds the raised points alone, so no ground point can become a
        // neighbour and tilt a normal.
        estimateNormals(cloud.points, options.Neighbours, cloud.normals);
        report.normalsEstimated = true;
    }
    for (std::int32_t i : selection.ground)
    {
        const Vector3& p = positions[static_cast<std::size_t>(i)];
        cloud.points.push_back(p);
        if (!points.normals.empty())
            cloud.normals.push_back(points.normals[static_cast<std::size_t>(i)]);
        else
        {
            const std::size_t c = cellIndex(grid, p);
            // Without normals in the file, a ground point takes the slope of the model at its
            // cell, so all ground points of a cell share one normal.
            cloud.normals.push_back(terrainNormal(grid, static_cast<std::int32_t>(c / grid.countY),
                                                  static_cast<std::int32_t>(c % grid.countY)));
        }
    }
    // Four points a cell, a quarter of the side in from its corners (inside the selected
    // points' bounds), so that every cell holds a cluster of AcceptNumber's default on its own.
    for (std::int32_t cx = 0; cx < grid.countX; ++cx)
        for (std::int32_t cy = 0; cy < grid.countY; ++cy)
        {
            if (kept[static_cast<std::size_t>(cx) * static_cast<std::size_t>(grid.countY) +
                     static_cast<std::size_t>(cy)] != 0)
                continue;
            const Vector3 normal = terrainNormal(grid, cx, cy);
            for (const double dx : {0.25, 0.75})
                for (const double dy : {0.25, 0.75})
                {
                    // The last column can reach past the farthest selected point: with origin 0,
                    // side 1 and a bound of 3.6, the point at 3.75 is pulled back to 3.6. The
                    // terrain height is then read at the clipped place.
                    const double x =
                        std::min(grid.originX + (cx + dx) * grid.cellSide, selected.boundsMax.x);
                    const double y =
                        std::min(grid.originY + (cy + dy) * grid.cellSide, selected.boundsMax.y);
                    cloud.points.push_back({x, y, terrainHeightAt(grid, x, y)});
                    cloud.normals.push_back(normal);
                }
        }
    report.addedPoints = 4 * emptyCells;

    // Stage 4: the base below everything, the bounds of the selection.
    double low = *std::min_element(grid.heights.begin(), grid.heights.end());
    const double high = *std::max_element(grid.heights.begin(), grid.heights.end());
    // A cell's height is a median, so single ground points can lie below it, and the base must be
    // below those too: a model low of 20.0, a point at 19.2 and a BaseDepth of 1 put the base at
    // 18.2.
    for (std::int32_t i : selection.ground)
        low = std::min(low, positions[static_cast<std::size_t>(i)].z);
    report.terrainLow = low;
    report.terrainHigh = high;
    grid.baseHeight = low - options.BaseDepth;
    // The tenth of a cell takes over on coarse grids: with MinHeight 0.5, a side of 1 gives 0.5
    // and a side of 10 gives 1.0.
    grid.roofLift = std::max(options.MinHeight, 0.1 * grid.cellSide);
    cloud.groundHeight = grid.baseHeight;
    report.groundHeight = grid.baseHeight;
    for (const Vector3& p : cloud.points)
        extendBounds(cloud, p);
    // Only the z bounds of the loop above are kept. Horizontally the bounds of the whole selection
    // apply, including raised points that were left out, so that they match the extent the grid
    // was laid over.
    cloud.boundsMin.x = selected.boundsMin.x;
    cloud.boundsMin.y = selected.boundsMin.y;
    cloud.boundsMax.x = selected.boundsMax.x;
    cloud.boundsMax.y = selected.boundsMax.y;
    // The marks are 0 or 1, so their sum counts the cells with a cluster. A cell with a cluster of
    // roof points counts as well, even if the model had no ground point there.
    for (const std::uint8_t k : kept)
        report.measuredCells += k;
    report.filledCells = grid.heights.size() - report.measuredCells;
}

std::string describeTerrainPreparation(const PreparationReport& report)
{
    char line[512];
    // groundHeight holds the base of the solid after a terrain preparation, hence its place at the
    // end of the line.
    std::snprintf(line, sizeof line,
                  "%s: %zu ground, %zu raised (%s); %zu of other classes and %zu below MinHeight "
                  "left out; terrain from %.2f to %.2f, %zu points added in %zu cells without a "
                  "kept point; base at %.2f",
                  report.rule == SelectionRule::Classes ? "selected by class"
                                                        : "no ground or building class, "
                                                          "selected by height",
                  report.groundPoints, report.raisedPoints,
                  report.normalsEstimated ? "normals estimated" : "normals from the file",
                  report.otherClasses, report.belowMinHeight, report.terrainLow, report.terrainHigh,
                  report.addedPoints, report.filledCells, report.groundHeight);
    return line;
}
