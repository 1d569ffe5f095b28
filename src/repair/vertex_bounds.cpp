#include "repair/vertex_bounds.hpp"

#include "cloud/grid_index.hpp"

#include <algorithm>
#include <cstddef>

namespace
{

// The largest t in [0, 1] for which from + t (to - from) stays in [low, high], given that
// `from` does.
double fractionInside(double from, double to, double low, double high)
{
    if (to > high && to > from)
        return std::clamp((high - from) / (to - from), 0.0, 1.0);
    if (to < low && to < from)
        return std::clamp((low - from) / (to - from), 0.0, 1.0);
    return 1.0;
}

} // namespace

void boundCellVertices(QuadtreeCell& cell, const CellSquare& outer, double inset,
                       const Vector3& boundsMin, double groundHeight)
{
    if (cell.vertices.empty() || cell.massPoint.size() != cell.vertices.size())
        return;
    const CellSquare square{outer.minX + inset, outer.minY + inset, outer.maxX - inset,
                            outer.maxY - inset};
    const Vector3 solved = cell.vertices[0];
    const double massX = std::clamp(cell.massPoint[0].x + boundsMin.x, square.minX, square.maxX);
    const double massY = std::clamp(cell.massPoint[0].y + boundsMin.y, square.minY, square.maxY);
    const double t = std::min(fractionInside(massX, solved.x, square.minX, square.maxX),
                              fractionInside(massY, solved.y, square.minY, square.maxY));
    for (std::size_t layer = 0; layer < cell.vertices.size(); ++layer)
    {
        Vector3& v = cell.vertices[layer];
        if (t < 1.0)
        {
            const double massZ = cell.massPoint[layer].z + boundsMin.z;
            v.x = massX + t * (solved.x - massX);
            v.y = massY + t * (solved.y - massY);
            v.z = massZ + t * (v.z - massZ);
        }
        v.z = std::max(v.z, groundHeight);
    }
}

void boundQuadtreeVertices(MeshingContext& context)
{
    const PointCloud& cloud = *context.pointCloud;
    for (std::size_t level = 0; level < context.levels.size(); ++level)
    {
        const int side = 1 << level;
        const int count = levelSide(context.depth, static_cast<int>(level));
        const double width = side * context.gridLength;
        for (int x = 0; x < count; ++x)
            for (int y = 0; y < count; ++y)
            {
                QuadtreeCell& cell =
                    context.levels[level]
                                  [quadtreeCellIndex(x, y, context.depth, static_cast<int>(level))];
                if (!cell.collapsible)
                    continue;
                const CellSquare square{
                    cloud.boundsMin.x + x * width, cloud.boundsMin.y + y * width,
                    cloud.boundsMin.x + (x + 1) * width, cloud.boundsMin.y + (y + 1) * width};
                boundCellVertices(cell, square, kSquareInset * context.gridLength, cloud.boundsMin,
                                  cloud.groundHeight);
            }
    }
}
