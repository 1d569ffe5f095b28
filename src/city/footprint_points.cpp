#include "city/footprint_points.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <utility>
#include <vector>

namespace
{

// The side of the square cells that index the buildings by their boxes, in model units (16 m at
// a scale of 1 mm).
constexpr std::int64_t kCellSide = 16000;
// The height of the rows that index a building's floor sides, in model units.
constexpr std::int64_t kRowHeight = 1000;

// One side of a floor ring, from (ax, ay) to (bx, by) in model units.
struct FloorSide
{
    double ax = 0.0;
    double ay = 0.0;
    double bx = 0.0;
    double by = 0.0;
};

// The sides of a building's floors (outer rings and holes alike) by the rows they span, so that
// a point's crossing number reads only the sides of its row: odd inside a floor and outside its
// holes, since floors do not overlap and holes lie inside them.
struct FloorIndex
{
    std::int64_t firstRow = 0;
    std::vector<std::vector<FloorSide>> rows;
};

std::int64_t floorDivide(std::int64_t value, std::int64_t step)
{
    return value >= 0 ? value / step : -((-value + step - 1) / step);
}

FloorIndex floorIndexOf(const CityModel& model, const CityBuilding& building)
{
    FloorIndex index;
    index.firstRow = floorDivide(building.boundsMin[1], kRowHeight);
    const std::int64_t lastRow = floorDivide(building.boundsMax[1], kRowHeight);
    index.rows.resize(static_cast<std::size_t>(lastRow - index.firstRow + 1));
    for (const CitySurface& surface : building.surfaces)
    {
        if (surface.kind != SurfaceKind::Ground)
            continue;
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (std::size_t i = 0; i < ring.size(); ++i)
            {
                const auto& p = model.vertices[static_cast<std::size_t>(ring[i])];
                const auto& q =
                    model.vertices[static_cast<std::size_t>(ring[(i + 1) % ring.size()])];
                if (p[1] == q[1])
                    continue; // a side along a row crosses no row's line
                const FloorSide side{static_cast<double>(p[0]), static_cast<double>(p[1]),
                                     static_cast<double>(q[0]), static_cast<double>(q[1])};
                const std::int64_t low = floorDivide(std::min(p[1], q[1]), kRowHeight);
                const std::int64_t high = floorDivide(std::max(p[1], q[1]), kRowHeight);
                for (std::int64_t row = low; row <= high; ++row)
                    index.rows[static_cast<std::size_t>(row - index.firstRow)].push_back(side);
            }
    }
    return index;
}

bool overFloor(const FloorIndex& index, double x, double y)
{
    const auto row =
        static_cast<std::int64_t>(std::floor(y / static_cast<double>(kRowHeight))) - index.firstRow;
    if (row < 0 || row >= static_cast<std::int64_t>(index.rows.size()))
        return false;
    bool inside = false;
    for (const FloorSide& side : index.rows[static_cast<std::size_t>(row)])
    {
        if ((side.ay > y) == (side.by > y))
            continue;
        if (x < side.ax + (y - side.ay) * (side.bx - side.ax) / (side.by - side.ay))
            inside = !inside;
    }
    return inside;
}

std::uint64_t cellKey(std::int64_t cx, std::int64_t cy)
{
    return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint64_t>(cy & 0xFFFFFFFF);
}

} // namespace

void countFootprintPoints(CityModel& model, std::span<const Vector3> points, double groundHeight)
{
    model.pointsCounted = true;
    std::vector<FloorIndex> floors;
    floors.reserve(model.buildings.size());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> cells; // (cell, building)
    for (std::size_t b = 0; b < model.buildings.size(); ++b)
    {
        CityBuilding& building = model.buildings[b];
        building.attributes.pointCount = 0;
        floors.push_back(floorIndexOf(model, building));
        for (std::int64_t cx = floorDivide(building.boundsMin[0], kCellSide);
             cx <= floorDivide(building.boundsMax[0], kCellSide); ++cx)
            for (std::int64_t cy = floorDivide(building.boundsMin[1], kCellSide);
                 cy <= floorDivide(building.boundsMax[1], kCellSide); ++cy)
                cells.emplace_back(cellKey(cx, cy), static_cast<std::uint32_t>(b));
    }
    std::sort(cells.begin(), cells.end());
    // Each thread counts into its own tally, added up at the end.
    tbb::combinable<std::vector<std::size_t>> tallies(
        [&] { return std::vector<std::size_t>(model.buildings.size(), 0); });
    auto countPoint = [&](const Vector3& point, std::vector<std::size_t>& tally)
    {
        if (point.z <= groundHeight)
            return;
        const double x = (point.x - model.translate.x) / model.scale;
        const double y = (point.y - model.translate.y) / model.scale;
        const std::uint64_t key =
            cellKey(floorDivide(static_cast<std::int64_t>(std::floor(x)), kCellSide),
                    floorDivide(static_cast<std::int64_t>(std::floor(y)), kCellSide));
        auto at = std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, 0U));
        for (; at != cells.end() && at->first == key; ++at)
        {
            const CityBuilding& building = model.buildings[at->second];
            if (x < static_cast<double>(building.boundsMin[0]) ||
                x > static_cast<double>(building.boundsMax[0]) ||
                y < static_cast<double>(building.boundsMin[1]) ||
                y > static_cast<double>(building.boundsMax[1]))
                continue;
            if (overFloor(floors[at->second], x, y))
            {
                ++tally[at->second];
                return;
            }
        }
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size(), 16384),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          std::vector<std::size_t>& tally = tallies.local();
                          for (std::size_t i = range.begin(); i < range.end(); ++i)
                              countPoint(points[i], tally);
                      });
    tallies.combine_each(
        [&](const std::vector<std::size_t>& tally)
        {
            for (std::size_t b = 0; b < tally.size(); ++b)
                model.buildings[b].attributes.pointCount += tally[b];
        });
}
