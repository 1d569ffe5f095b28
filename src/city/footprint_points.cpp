#include "city/footprint_points.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

// The side of the square cells that index the buildings by their boxes, in model units (16 m at
// a scale of 1 mm).
constexpr std::int64_t kCellSide = 16000;

bool insideRing(const CityModel& model, double x, double y, const std::vector<std::int32_t>& ring)
{
    bool inside = false;
    for (std::size_t i = 0; i < ring.size(); ++i)
    {
        const auto& p = model.vertices[static_cast<std::size_t>(ring[i])];
        const auto& q = model.vertices[static_cast<std::size_t>(ring[(i + 1) % ring.size()])];
        const double py = static_cast<double>(p[1]);
        const double qy = static_cast<double>(q[1]);
        if ((py > y) == (qy > y))
            continue;
        const double px = static_cast<double>(p[0]);
        const double qx = static_cast<double>(q[0]);
        if (x < px + (y - py) * (qx - px) / (qy - py))
            inside = !inside;
    }
    return inside;
}

bool overFloor(const CityModel& model, const CityBuilding& building, double x, double y)
{
    for (const CitySurface& surface : building.surfaces)
    {
        if (surface.kind != SurfaceKind::Ground || !insideRing(model, x, y, surface.rings.front()))
            continue;
        const bool inHole = std::any_of(surface.rings.begin() + 1, surface.rings.end(),
                                        [&](const std::vector<std::int32_t>& hole)
                                        { return insideRing(model, x, y, hole); });
        if (!inHole)
            return true;
    }
    return false;
}

std::int64_t cellOf(std::int64_t coordinate)
{
    return coordinate >= 0 ? coordinate / kCellSide : -((-coordinate + kCellSide - 1) / kCellSide);
}

std::uint64_t cellKey(std::int64_t cx, std::int64_t cy)
{
    return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint64_t>(cy & 0xFFFFFFFF);
}

} // namespace

void countFootprintPoints(CityModel& model, std::span<const Vector3> points, double groundHeight)
{
    std::vector<std::pair<std::uint64_t, std::uint32_t>> cells; // (cell, building)
    for (std::size_t b = 0; b < model.buildings.size(); ++b)
    {
        CityBuilding& building = model.buildings[b];
        building.attributes.pointCount = 0;
        for (std::int64_t cx = cellOf(building.boundsMin[0]); cx <= cellOf(building.boundsMax[0]);
             ++cx)
            for (std::int64_t cy = cellOf(building.boundsMin[1]);
                 cy <= cellOf(building.boundsMax[1]); ++cy)
                cells.emplace_back(cellKey(cx, cy), static_cast<std::uint32_t>(b));
    }
    std::sort(cells.begin(), cells.end());
    for (const Vector3& point : points)
    {
        if (point.z <= groundHeight)
            continue;
        const double x = (point.x - model.translate.x) / model.scale;
        const double y = (point.y - model.translate.y) / model.scale;
        const std::uint64_t key = cellKey(cellOf(static_cast<std::int64_t>(std::floor(x))),
                                          cellOf(static_cast<std::int64_t>(std::floor(y))));
        auto at = std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, 0U));
        for (; at != cells.end() && at->first == key; ++at)
        {
            CityBuilding& building = model.buildings[at->second];
            if (x < static_cast<double>(building.boundsMin[0]) ||
                x > static_cast<double>(building.boundsMax[0]) ||
                y < static_cast<double>(building.boundsMin[1]) ||
                y > static_cast<double>(building.boundsMax[1]))
                continue;
            if (overFloor(model, building, x, y))
            {
                ++building.attributes.pointCount;
                break;
            }
        }
    }
}
