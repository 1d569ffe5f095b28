#include "repair/crossing_pairs.hpp"

#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "repair/exact_predicates.hpp"
#include "repair/triangle_crossing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

namespace
{

// A triangle in a cell: its bounds in single precision, rounded outward, and the first cell along
// x and y that it covers.
struct Entry
{
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    float minZ = 0.0f;
    float maxZ = 0.0f;
    std::uint32_t triangle = 0;
    std::int32_t firstX = 0;
    std::int32_t firstY = 0;
};

float below(double value)
{
    const auto f = static_cast<float>(value);
    return static_cast<double>(f) > value ? std::nextafter(f, -INFINITY) : f;
}

float above(double value)
{
    const auto f = static_cast<float>(value);
    return static_cast<double>(f) < value ? std::nextafter(f, INFINITY) : f;
}

int cellIndex(double offset, double side, int count)
{
    const double cell = std::floor(offset / side);
    return static_cast<int>(std::clamp(cell, 0.0, static_cast<double>(count - 1)));
}

struct NoScratch
{
};

// Every pair of triangles of `mesh` with meeting bounds for which test(i, j) holds. Each cell's
// triangles are swept in order of their lower x; a pair is tested in the first cell (along x,
// then y) that both cover.
template <typename PairTest>
std::vector<TrianglePair> findPairs(const Mesh& mesh, const PairTest& test)
{
    const std::size_t triangles = mesh.triangleList.size();
    std::vector<TrianglePair> found;
    if (triangles < 2)
        return found;
    std::vector<Entry> boxes(triangles);
    std::vector<bool> flat(triangles);
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX, extent = 0.0;
    for (std::size_t i = 0; i < triangles; ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
        const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
        const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
        const double x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
        const double y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
        boxes[i] = Entry{below(x0),
                         above(x1),
                         below(y0),
                         above(y1),
                         below(std::min({a.z, b.z, c.z})),
                         above(std::max({a.z, b.z, c.z})),
                         static_cast<std::uint32_t>(i),
                         0,
                         0};
        flat[i] = isCollinear(a, b, c);
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        maxX = std::max(maxX, x1);
        maxY = std::max(maxY, y1);
        extent += std::max(x1 - x0, y1 - y0);
    }
    // Cells about the size of a triangle, at most 2^11 along a side.
    const double width = std::max(maxX - minX, 1e-9);
    const double height = std::max(maxY - minY, 1e-9);
    const double side =
        std::max({extent / static_cast<double>(triangles), width / 2048.0, height / 2048.0, 1e-9});
    const int countX = std::max(1, static_cast<int>(std::ceil(width / side)));
    const int countY = std::max(1, static_cast<int>(std::ceil(height / side)));
    const std::size_t cells = static_cast<std::size_t>(countX) * static_cast<std::size_t>(countY);
    std::vector<std::uint32_t> start(cells + 1, 0);
    std::vector<std::array<std::int32_t, 2>> lastCell(triangles);
    for (std::size_t i = 0; i < triangles; ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        double x1 = -INFINITY, y1 = -INFINITY, x0 = INFINITY, y0 = INFINITY;
        for (const std::int32_t v : t.v)
        {
            const Vector3& p = mesh.vertexList[static_cast<std::size_t>(v)];
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        boxes[i].firstX = cellIndex(x0 - minX, side, countX);
        boxes[i].firstY = cellIndex(y0 - minY, side, countY);
        lastCell[i] = {cellIndex(x1 - minX, side, countX), cellIndex(y1 - minY, side, countY)};
    }
    auto forCells = [&](std::size_t i, auto&& visit)
    {
        for (int x = boxes[i].firstX; x <= lastCell[i][0]; ++x)
            for (int y = boxes[i].firstY; y <= lastCell[i][1]; ++y)
                visit(static_cast<std::size_t>(x) * static_cast<std::size_t>(countY) +
                      static_cast<std::size_t>(y));
    };
    for (std::size_t i = 0; i < triangles; ++i)
        if (!flat[i])
            forCells(i, [&](std::size_t cell) { ++start[cell + 1]; });
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Entry> entries(start[cells]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < triangles; ++i)
            if (!flat[i])
                forCells(i, [&](std::size_t cell) { entries[fill[cell]++] = boxes[i]; });
    }

    auto column = [&](int x, std::vector<TrianglePair>& out)
    {
        for (int y = 0; y < countY; ++y)
        {
            const std::size_t cell =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(countY) +
                static_cast<std::size_t>(y);
            Entry* first = entries.data() + start[cell];
            Entry* last = entries.data() + start[cell + 1];
            std::sort(first, last,
                      [](const Entry& a, const Entry& b)
                      { return a.minX != b.minX ? a.minX < b.minX : a.triangle < b.triangle; });
            for (Entry* e = first; e < last; ++e)
                for (Entry* f = e + 1; f < last && f->minX <= e->maxX; ++f)
                {
                    if (f->minY > e->maxY || e->minY > f->maxY || f->minZ > e->maxZ ||
                        e->minZ > f->maxZ)
                        continue;
                    if (std::max(e->firstX, f->firstX) != x || std::max(e->firstY, f->firstY) != y)
                        continue;
                    const std::uint32_t i = e->triangle;
                    const std::uint32_t j = f->triangle;
                    if (test(i, j))
                        out.push_back(i < j ? TrianglePair{i, j} : TrianglePair{j, i});
                }
        }
    };
    if (threadLimit() > 1 && countX > 1)
    {
        std::vector<std::vector<TrianglePair>> columns(static_cast<std::size_t>(countX));
        forRowsInParallel<NoScratch>(countX, {},
                                     [&](int x, NoScratch&)
                                     { column(x, columns[static_cast<std::size_t>(x)]); });
        for (const std::vector<TrianglePair>& pairs : columns)
            found.insert(found.end(), pairs.begin(), pairs.end());
    }
    else
        for (int x = 0; x < countX; ++x)
            column(x, found);
    std::sort(found.begin(), found.end(),
              [](const TrianglePair& a, const TrianglePair& b)
              { return a.first != b.first ? a.first < b.first : a.second < b.second; });
    return found;
}

} // namespace

std::vector<TrianglePair> findCrossingPairs(const Mesh& mesh)
{
    auto at = [&](std::int32_t v) -> const Vector3&
    { return mesh.vertexList[static_cast<std::size_t>(v)]; };
    return findPairs(
        mesh,
        [&](std::uint32_t i, std::uint32_t j)
        {
            const Triangle& s = mesh.triangleList[i];
            const Triangle& t = mesh.triangleList[j];
            // Corners in common: with a side in common the two cross only folded onto each other
            // in one plane; with a corner in common, only where each passes through the other's
            // plane there.
            int sc = -1, tc = -1, common = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    if (s.v[a] == t.v[b])
                    {
                        ++common;
                        if (sc < 0)
                        {
                            sc = a;
                            tc = b;
                        }
                    }
            if (common >= 2)
            {
                int other = 0;
                for (int b = 0; b < 3; ++b)
                    if (t.v[b] != s.v[0] && t.v[b] != s.v[1] && t.v[b] != s.v[2])
                        other = b;
                if (common == 3 ||
                    orient3d(at(s.v[0]), at(s.v[1]), at(s.v[2]), at(t.v[other])) != 0)
                    return common == 3;
            }
            else if (common == 1)
            {
                const int t1 = orient3d(at(s.v[0]), at(s.v[1]), at(s.v[2]), at(t.v[(tc + 1) % 3]));
                const int t2 = orient3d(at(s.v[0]), at(s.v[1]), at(s.v[2]), at(t.v[(tc + 2) % 3]));
                if (t1 * t2 >= 0)
                    return false;
                const int s1 = orient3d(at(t.v[0]), at(t.v[1]), at(t.v[2]), at(s.v[(sc + 1) % 3]));
                const int s2 = orient3d(at(t.v[0]), at(t.v[1]), at(t.v[2]), at(s.v[(sc + 2) % 3]));
                if (s1 * s2 >= 0)
                    return false;
            }
            return trianglesCross(at(s.v[0]), at(s.v[1]), at(s.v[2]), at(t.v[0]), at(t.v[1]),
                                  at(t.v[2]));
        });
}

std::vector<TrianglePair> findTouchingPairs(const Mesh& mesh)
{
    auto corner = [&](std::uint32_t i, int c) -> const Vector3&
    { return mesh.vertexList[static_cast<std::size_t>(mesh.triangleList[i].v[c])]; };
    return findPairs(mesh,
                     [&](std::uint32_t i, std::uint32_t j)
                     {
                         const Triangle& s = mesh.triangleList[i];
                         const Triangle& t = mesh.triangleList[j];
                         for (const std::int32_t u : s.v)
                             for (const std::int32_t v : t.v)
                                 if (u == v)
                                     return false;
                         return trianglesMeet(corner(i, 0), corner(i, 1), corner(i, 2),
                                              corner(j, 0), corner(j, 1), corner(j, 2));
                     });
}
