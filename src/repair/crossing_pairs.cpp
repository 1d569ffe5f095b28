#include "repair/crossing_pairs.hpp"

#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "repair/triangle_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

namespace
{

struct Bounds
{
    Vector3 min;
    Vector3 max;
};

bool overlap(const Bounds& a, const Bounds& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// The cells over x and y, and which triangles each holds.
struct CellGrid
{
    double minX = 0.0;
    double minY = 0.0;
    double side = 1.0;
    int countX = 1;
    int countY = 1;
    std::vector<std::uint32_t> start; // per cell (x * countY + y), into entries
    std::vector<std::uint32_t> entries;
};

int cellIndex(double offset, double side, int count)
{
    const double cell = std::floor(offset / side);
    return static_cast<int>(std::clamp(cell, 0.0, static_cast<double>(count - 1)));
}

struct NoScratch
{
};

} // namespace

std::vector<TrianglePair> findCrossingPairs(const Mesh& mesh)
{
    const std::size_t triangles = mesh.triangleList.size();
    std::vector<TrianglePair> found;
    if (triangles < 2)
        return found;
    std::vector<Bounds> bounds(triangles);
    std::vector<bool> flat(triangles);
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX, extent = 0.0;
    for (std::size_t i = 0; i < triangles; ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
        const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
        const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
        bounds[i] = {
            {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
            {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
        flat[i] = isCollinear(a, b, c);
        minX = std::min(minX, bounds[i].min.x);
        minY = std::min(minY, bounds[i].min.y);
        maxX = std::max(maxX, bounds[i].max.x);
        maxY = std::max(maxY, bounds[i].max.y);
        extent += std::max(bounds[i].max.x - bounds[i].min.x, bounds[i].max.y - bounds[i].min.y);
    }
    // Cells about the size of a triangle, at most 2^11 along a side.
    CellGrid grid;
    grid.minX = minX;
    grid.minY = minY;
    const double width = std::max(maxX - minX, 1e-9);
    const double height = std::max(maxY - minY, 1e-9);
    grid.side =
        std::max({extent / static_cast<double>(triangles), width / 2048.0, height / 2048.0, 1e-9});
    grid.countX = std::max(1, static_cast<int>(std::ceil(width / grid.side)));
    grid.countY = std::max(1, static_cast<int>(std::ceil(height / grid.side)));
    const std::size_t cells =
        static_cast<std::size_t>(grid.countX) * static_cast<std::size_t>(grid.countY);
    grid.start.assign(cells + 1, 0);
    auto forCells = [&](std::size_t i, auto&& visit)
    {
        const int x0 = cellIndex(bounds[i].min.x - grid.minX, grid.side, grid.countX);
        const int x1 = cellIndex(bounds[i].max.x - grid.minX, grid.side, grid.countX);
        const int y0 = cellIndex(bounds[i].min.y - grid.minY, grid.side, grid.countY);
        const int y1 = cellIndex(bounds[i].max.y - grid.minY, grid.side, grid.countY);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                visit(static_cast<std::size_t>(x) * static_cast<std::size_t>(grid.countY) +
                      static_cast<std::size_t>(y));
    };
    for (std::size_t i = 0; i < triangles; ++i)
        if (!flat[i])
            forCells(i, [&](std::size_t cell) { ++grid.start[cell + 1]; });
    std::partial_sum(grid.start.begin(), grid.start.end(), grid.start.begin());
    grid.entries.resize(grid.start[cells]);
    {
        std::vector<std::uint32_t> fill(grid.start.begin(), grid.start.end() - 1);
        for (std::size_t i = 0; i < triangles; ++i)
            if (!flat[i])
                forCells(i, [&](std::size_t cell)
                         { grid.entries[fill[cell]++] = static_cast<std::uint32_t>(i); });
    }

    const Vector3* vertices = mesh.vertexList.data();
    auto corner = [&](std::uint32_t i, int c) -> const Vector3&
    { return vertices[static_cast<std::size_t>(mesh.triangleList[i].v[c])]; };
    auto column = [&](int x, std::vector<TrianglePair>& out)
    {
        for (int y = 0; y < grid.countY; ++y)
        {
            const std::size_t cell =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(grid.countY) +
                static_cast<std::size_t>(y);
            for (std::uint32_t e = grid.start[cell]; e < grid.start[cell + 1]; ++e)
                for (std::uint32_t f = e + 1; f < grid.start[cell + 1]; ++f)
                {
                    std::uint32_t i = grid.entries[e];
                    std::uint32_t j = grid.entries[f];
                    const Bounds& bi = bounds[i];
                    const Bounds& bj = bounds[j];
                    if (!overlap(bi, bj))
                        continue;
                    // The pair's one cell: where the lower corner of the common bounds lies.
                    if (cellIndex(std::max(bi.min.x, bj.min.x) - grid.minX, grid.side,
                                  grid.countX) != x ||
                        cellIndex(std::max(bi.min.y, bj.min.y) - grid.minY, grid.side,
                                  grid.countY) != y)
                        continue;
                    if (trianglesCross(corner(i, 0), corner(i, 1), corner(i, 2), corner(j, 0),
                                       corner(j, 1), corner(j, 2)))
                        out.push_back(i < j ? TrianglePair{i, j} : TrianglePair{j, i});
                }
        }
    };
    if (threadLimit() > 1 && grid.countX > 1)
    {
        std::vector<std::vector<TrianglePair>> columns(static_cast<std::size_t>(grid.countX));
        forRowsInParallel<NoScratch>(grid.countX, {},
                                     [&](int x, NoScratch&)
                                     { column(x, columns[static_cast<std::size_t>(x)]); });
        for (const std::vector<TrianglePair>& pairs : columns)
            found.insert(found.end(), pairs.begin(), pairs.end());
    }
    else
        for (int x = 0; x < grid.countX; ++x)
            column(x, found);
    std::sort(found.begin(), found.end(),
              [](const TrianglePair& a, const TrianglePair& b)
              { return a.first != b.first ? a.first < b.first : a.second < b.second; });
    return found;
}
