#pragma once

#include "cloud/grid_index.hpp"
#include "cloud/meshing_context.hpp"
#include "cloud/point_cloud.hpp"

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

// A context over `cloud` with cells of side gridLength and every point binned.
inline MeshingContext gridContext(const PointCloud& cloud, double gridLength)
{
    MeshingContext context;
    context.pointCloud = &cloud;
    context.gridLength = gridLength;
    const Vector3 extent = cloud.boundsMax - cloud.boundsMin;
    context.cellCountX = static_cast<std::int32_t>(extent.x / gridLength) + 3;
    context.cellCountY = static_cast<std::int32_t>(extent.y / gridLength) + 3;

    const auto cellOf = [](double offset, double g, int count)
    {
        const int c = static_cast<int>(offset / g) + 1;
        return c < 1 ? 1 : (c >= count - 1 ? count - 2 : c);
    };
    const std::size_t cells =
        static_cast<std::size_t>(context.cellCountX) * static_cast<std::size_t>(context.cellCountY);
    std::vector<std::size_t> cellOfPoint;
    std::vector<std::int32_t> counts(cells, 0);
    for (const Vector3& p : cloud.points)
    {
        const int cx = cellOf(p.x - cloud.boundsMin.x, gridLength, context.cellCountX);
        const int cy = cellOf(p.y - cloud.boundsMin.y, gridLength, context.cellCountY);
        cellOfPoint.push_back(cellIndex(cx, cy, context.cellCountY));
        ++counts[cellOfPoint.back()];
    }
    context.cellPoints.offsets.assign(cells + 1, 0);
    for (std::size_t c = 0; c < cells; ++c)
        context.cellPoints.offsets[c + 1] = context.cellPoints.offsets[c] + counts[c];
    context.cellPoints.indices.assign(cloud.points.size(), 0);
    std::vector<std::int32_t> fill(context.cellPoints.offsets.begin(),
                                   context.cellPoints.offsets.end() - 1);
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
        context.cellPoints.indices[static_cast<std::size_t>(fill[cellOfPoint[i]]++)] =
            static_cast<std::int32_t>(i);
    return context;
}
