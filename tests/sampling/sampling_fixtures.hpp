#pragma once

#include "cloud/grid_index.hpp"
#include "cloud/point_cloud.hpp"
#include "support/stage_records.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

// Small hand-made scenes for the sampling tests. The grid is laid out here rather than by the
// cloud stage so that these tests stand on their own: cell counts trunc(extent / g) + 3, and a
// point at (px, py) in cell (trunc((px - minX) / g) + 1, trunc((py - minY) / g) + 1), kept inside
// cells 1 .. count - 2. Grid point (x, y) stands at (minX + x g, minY + y g).

// An empty cloud with the given ground height and bounds.
inline PointCloud emptyCloud(double groundHeight, Vector3 boundsMin, Vector3 boundsMax)
{
    PointCloud cloud;
    cloud.groundHeight = groundHeight;
    cloud.boundsMin = boundsMin;
    cloud.boundsMax = boundsMax;
    return cloud;
}

inline void addPoint(PointCloud& cloud, Vector3 position, Vector3 normal = {0.0, 0.0, 1.0})
{
    cloud.points.push_back(position);
    cloud.normals.push_back(normal);
}

// A lattice of points at height z over [x0, x1] x [y0, y1] (both ends included).
inline void addPatch(PointCloud& cloud, double x0, double y0, double x1, double y1, double z,
                     double spacing)
{
    for (int i = 0; x0 + i * spacing <= x1; ++i)
        for (int j = 0; y0 + j * spacing <= y1; ++j)
            addPoint(cloud, {x0 + i * spacing, y0 + j * spacing, z});
}

// The records over `cloud` with cells of side gridLength, depth and gridSize set and every point
// binned.
inline StageRecords gridContext(const PointCloud& cloud, double gridLength)
{
    StageRecords records;
    records.cloud = &cloud;
    records.frame.origin = cloud.boundsMin;
    records.frame.groundHeight = cloud.groundHeight;
    records.frame.gridLength = gridLength;
    const Vector3 extent = cloud.boundsMax - cloud.boundsMin;
    records.frame.cellCountX = static_cast<std::int32_t>(extent.x / gridLength) + 3;
    records.frame.cellCountY = static_cast<std::int32_t>(extent.y / gridLength) + 3;
    sizeSampleGrid(records.frame);
    records.bins.cellCountX = records.frame.cellCountX;
    records.bins.cellCountY = records.frame.cellCountY;

    const auto cellOf = [](double offset, double g, int count)
    {
        const int c = static_cast<int>(offset / g) + 1;
        return c < 1 ? 1 : (c >= count - 1 ? count - 2 : c);
    };
    const std::size_t cells = static_cast<std::size_t>(records.frame.cellCountX) *
                              static_cast<std::size_t>(records.frame.cellCountY);
    std::vector<std::size_t> cellOfPoint;
    std::vector<std::int32_t> counts(cells, 0);
    for (const Vector3& p : cloud.points)
    {
        const int cx = cellOf(p.x - cloud.boundsMin.x, gridLength, records.frame.cellCountX);
        const int cy = cellOf(p.y - cloud.boundsMin.y, gridLength, records.frame.cellCountY);
        cellOfPoint.push_back(cellIndex(cx, cy, records.frame.cellCountY));
        ++counts[cellOfPoint.back()];
    }
    records.bins.offsets.assign(cells + 1, 0);
    for (std::size_t c = 0; c < cells; ++c)
        records.bins.offsets[c + 1] = records.bins.offsets[c] + counts[c];
    records.bins.indices.assign(cloud.points.size(), 0);
    std::vector<std::int32_t> fill(records.bins.offsets.begin(), records.bins.offsets.end() - 1);
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
        records.bins.indices[static_cast<std::size_t>(fill[cellOfPoint[i]]++)] =
            static_cast<std::int32_t>(i);
    return records;
}
