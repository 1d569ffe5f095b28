// Pairs of faces that cross or come too close: the broad phase over a uniform grid of the faces'
// bounds, the order of the quick tests (triangle_crossing) before the exact ones, and the triangle
// bins the clash mend looks faces up in, which are built from the same blocked bounds on the
// threads. The search and the bins must agree on the bounds, so they stay in one file.

#include "repair/crossing_pairs.hpp"

#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "repair/exact_predicates.hpp"
#include "repair/triangle_crossing.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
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

// Triangles per block of the setup's work on the threads.
constexpr std::size_t kTriangleBlock = 8192;

// Runs work(first, last) on every block of kTriangleBlock triangles of [0, triangles), on the
// threads when there are several, else in block order.
template <typename Work> void forTriangleBlocks(std::size_t triangles, const Work& work)
{
    const int blocks = static_cast<int>((triangles + kTriangleBlock - 1) / kTriangleBlock);
    auto block = [&](int b)
    {
        const std::size_t first = static_cast<std::size_t>(b) * kTriangleBlock;
        work(first, std::min(triangles, first + kTriangleBlock));
    };
    if (threadLimit() > 1 && blocks > 1)
        forRowsInParallel<NoScratch>(blocks, {}, [&](int b, NoScratch&) { block(b); });
    else
        for (int b = 0; b < blocks; ++b)
            block(b);
}

// The bounds over x and y of a block of triangles, and the sum of their larger sides.
struct BlockBounds
{
    double minX = INFINITY;
    double minY = INFINITY;
    double maxX = -INFINITY;
    double maxY = -INFINITY;
    double extent = 0.0;
};

// Every pair of triangles of `mesh` with meeting bounds for which test(i, j) holds. Each cell's
// triangles are swept in order of their lower x; a pair is tested in the first cell (along x,
// then y) that both cover. The grid is the same on every thread count (the bounds are summed by
// blocks in block order), and each cell's triangles are sorted before the sweep, so that the
// order in which the threads place them does not matter.
template <typename PairTest>
std::vector<TrianglePair> findPairs(const Mesh& mesh, const PairTest& test, double margin = 0.0)
{
    const std::size_t triangles = mesh.triangleList.size();
    std::vector<TrianglePair> found;
    if (triangles < 2)
        return found;
    std::vector<Entry> boxes(triangles);
    std::vector<std::uint8_t> flat(triangles);
    std::vector<BlockBounds> blockBounds((triangles + kTriangleBlock - 1) / kTriangleBlock);
    forTriangleBlocks(
        triangles,
        [&](std::size_t first, std::size_t last)
        {
            BlockBounds bounds;
            for (std::size_t i = first; i < last; ++i)
            {
                const Triangle& t = mesh.triangleList[i];
                const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
                const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
                const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
                const double x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
                const double y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
                boxes[i] = Entry{below(x0 - margin),
                                 above(x1 + margin),
                                 below(y0 - margin),
                                 above(y1 + margin),
                                 below(std::min({a.z, b.z, c.z}) - margin),
                                 above(std::max({a.z, b.z, c.z}) + margin),
                                 static_cast<std::uint32_t>(i),
                                 0,
                                 0};
                flat[i] = isCollinear(a, b, c) ? 1 : 0;
                bounds.minX = std::min(bounds.minX, x0);
                bounds.minY = std::min(bounds.minY, y0);
                bounds.maxX = std::max(bounds.maxX, x1);
                bounds.maxY = std::max(bounds.maxY, y1);
                bounds.extent += std::max(x1 - x0, y1 - y0);
            }
            blockBounds[first / kTriangleBlock] = bounds;
        });
    BlockBounds all;
    for (const BlockBounds& bounds : blockBounds)
        all = {std::min(all.minX, bounds.minX), std::min(all.minY, bounds.minY),
               std::max(all.maxX, bounds.maxX), std::max(all.maxY, bounds.maxY),
               all.extent + bounds.extent};
    const double minX = all.minX, minY = all.minY;
    // Cells about four times a triangle's larger side on average (each triangle in few cells,
    // few entries to place and sweep), at least 2^-11 of the extent along each axis.
    const double width = std::max(all.maxX - minX, 1e-9);
    const double height = std::max(all.maxY - minY, 1e-9);
    const double side = std::max(
        {4.0 * all.extent / static_cast<double>(triangles), width / 2048.0, height / 2048.0, 1e-9});
    const int countX = std::max(1, static_cast<int>(std::ceil(width / side)));
    const int countY = std::max(1, static_cast<int>(std::ceil(height / side)));
    const std::size_t cells = static_cast<std::size_t>(countX) * static_cast<std::size_t>(countY);
    std::vector<std::uint32_t> start(cells + 1, 0);
    std::vector<std::array<std::int32_t, 2>> lastCell(triangles);
    auto forCells = [&](std::size_t i, auto&& visit)
    {
        for (int x = boxes[i].firstX; x <= lastCell[i][0]; ++x)
            for (int y = boxes[i].firstY; y <= lastCell[i][1]; ++y)
                visit(static_cast<std::size_t>(x) * static_cast<std::size_t>(countY) +
                      static_cast<std::size_t>(y));
    };
    forTriangleBlocks(triangles,
                      [&](std::size_t first, std::size_t last)
                      {
                          for (std::size_t i = first; i < last; ++i)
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
                              lastCell[i] = {cellIndex(x1 - minX, side, countX),
                                             cellIndex(y1 - minY, side, countY)};
                              if (flat[i] == 0)
                                  forCells(i,
                                           [&](std::size_t cell) {
                                               std::atomic_ref<std::uint32_t>(start[cell + 1])
                                                   .fetch_add(1, std::memory_order_relaxed);
                                           });
                          }
                      });
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Entry> entries(start[cells]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        forTriangleBlocks(
            triangles,
            [&](std::size_t first, std::size_t last)
            {
                for (std::size_t i = first; i < last; ++i)
                    if (flat[i] == 0)
                        forCells(i,
                                 [&](std::size_t cell)
                                 {
                                     entries[std::atomic_ref<std::uint32_t>(fill[cell])
                                                 .fetch_add(1, std::memory_order_relaxed)] =
                                         boxes[i];
                                 });
            });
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

namespace
{

// A triangle's plane in floating point, for signs that are certain without the exact test: the
// height h = n . (p - a) of a point, with n = (b - a) x (c - a), is off by less than
// kPlaneSlack scale |p - a|_1 (scale = |b - a|_1 |c - a|_1), far above its rounding. An upright
// triangle (two corners over one another) stands over the line through two corners seen from
// above, and the exact side of a point is the side of that line it lies on, times `turn`. Kept
// small (a is the triangle's first corner, the line runs between two of its corners), as the
// search holds one for every face.
struct Plane
{
    Vector3 normal;
    double scale = 0.0;
    std::int8_t from = -1; // the corner the line starts at, -1 unless upright
    std::int8_t to = -1;
    std::int8_t turn = 0;
};
constexpr double kPlaneSlack = 1e-13;

std::vector<Plane> planesOf(const Mesh& mesh)
{
    std::vector<Plane> planes(mesh.triangleList.size());
    forTriangleBlocks(
        planes.size(),
        [&](std::size_t first, std::size_t last)
        {
            for (std::size_t i = first; i < last; ++i)
            {
                const Triangle& t = mesh.triangleList[i];
                const std::array<Vector3, 3> p{mesh.vertexList[static_cast<std::size_t>(t.v[0])],
                                               mesh.vertexList[static_cast<std::size_t>(t.v[1])],
                                               mesh.vertexList[static_cast<std::size_t>(t.v[2])]};
                const Vector3 ab = p[1] - p[0];
                const Vector3 ac = p[2] - p[0];
                const double lab = std::abs(ab.x) + std::abs(ab.y) + std::abs(ab.z);
                const double lac = std::abs(ac.x) + std::abs(ac.y) + std::abs(ac.z);
                Plane plane{cross(ab, ac), kPlaneSlack * lab * lac};
                for (int c = 0; c < 3 && plane.from < 0; ++c)
                {
                    const Vector3& u = p[static_cast<std::size_t>(c)];
                    const Vector3& w = p[static_cast<std::size_t>((c + 1) % 3)];
                    const Vector3& other = p[static_cast<std::size_t>((c + 2) % 3)];
                    if (u.x != w.x || u.y != w.y || (other.x == u.x && other.y == u.y) ||
                        u.z == w.z)
                        continue;
                    // The side of a point a side's length off the line, where the height is
                    // certain.
                    plane.from = static_cast<std::int8_t>(c);
                    plane.to = static_cast<std::int8_t>((c + 2) % 3);
                    const Vector3 off{u.x - (other.y - u.y), u.y + (other.x - u.x), u.z};
                    const double h = dot(plane.normal, off - p[0]);
                    const int line = orient2d(u.x, u.y, other.x, other.y, off.x, off.y);
                    plane.turn = static_cast<std::int8_t>((h > 0.0) == (line > 0) ? 1 : -1);
                }
                planes[i] = plane;
            }
        });
    return planes;
}

// The faces of a mesh with their planes: the side of a point against a face's plane, in the
// sense of n (positive on the side the normal points to), exact.
struct Faces
{
    const Mesh& mesh;
    std::vector<Plane> planes;

    const Vector3& at(std::int32_t v) const { return mesh.vertexList[static_cast<std::size_t>(v)]; }

    int side(std::uint32_t f, const Vector3& p) const
    {
        const Plane& plane = planes[f];
        const Triangle& t = mesh.triangleList[f];
        if (plane.from >= 0)
        {
            const Vector3& from = at(t.v[plane.from]);
            const Vector3& to = at(t.v[plane.to]);
            return plane.turn * orient2d(from.x, from.y, to.x, to.y, p.x, p.y);
        }
        const Vector3& a = at(t.v[0]);
        const Vector3 d = p - a;
        const double h = dot(plane.normal, d);
        if (std::abs(h) > plane.scale * (std::abs(d.x) + std::abs(d.y) + std::abs(d.z)))
            return h > 0.0 ? 1 : -1;
        return -orient3d(a, at(t.v[1]), at(t.v[2]), p);
    }

    // Whether the corners of g lie all strictly on one side of f's plane.
    bool beside(std::uint32_t f, std::uint32_t g) const
    {
        const Triangle& t = mesh.triangleList[g];
        const int first = side(f, at(t.v[0]));
        return first != 0 && side(f, at(t.v[1])) == first && side(f, at(t.v[2])) == first;
    }
};

// Whether faces i and j cross: with a side in common only folded onto each other in one plane;
// with a corner in common only where each passes through the other's plane there.
bool facesCross(const Faces& faces, std::uint32_t i, std::uint32_t j)
{
    const Triangle& s = faces.mesh.triangleList[i];
    const Triangle& t = faces.mesh.triangleList[j];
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
    if (common == 3)
        return true;
    if (common == 2)
    {
        int other = 0;
        for (int b = 0; b < 3; ++b)
            if (t.v[b] != s.v[0] && t.v[b] != s.v[1] && t.v[b] != s.v[2])
                other = b;
        if (faces.side(i, faces.at(t.v[other])) != 0)
            return false;
    }
    else if (common == 1)
    {
        if (faces.side(i, faces.at(t.v[(tc + 1) % 3])) *
                faces.side(i, faces.at(t.v[(tc + 2) % 3])) >=
            0)
            return false;
        if (faces.side(j, faces.at(s.v[(sc + 1) % 3])) *
                faces.side(j, faces.at(s.v[(sc + 2) % 3])) >=
            0)
            return false;
    }
    else if (faces.beside(i, j) || faces.beside(j, i))
        return false;
    const auto& at = [&](std::int32_t v) -> const Vector3& { return faces.at(v); };
    return trianglesCross(at(s.v[0]), at(s.v[1]), at(s.v[2]), at(t.v[0]), at(t.v[1]), at(t.v[2]));
}

} // namespace

std::vector<TrianglePair> findCrossingPairs(const Mesh& mesh)
{
    const Faces faces{mesh, planesOf(mesh)};
    return findPairs(mesh,
                     [&](std::uint32_t i, std::uint32_t j) { return facesCross(faces, i, j); });
}

std::vector<TrianglePair> findTouchingPairs(const Mesh& mesh)
{
    auto corner = [&](std::uint32_t i, int c) -> const Vector3&
    { return mesh.vertexList[static_cast<std::size_t>(mesh.triangleList[i].v[c])]; };
    return findPairs(
        mesh,
        [&](std::uint32_t i, std::uint32_t j)
        {
            const Triangle& s = mesh.triangleList[i];
            const Triangle& t = mesh.triangleList[j];
            for (const std::int32_t u : s.v)
                for (const std::int32_t v : t.v)
                    if (u == v)
                        return false;
            return facesClash(corner(i, 0), corner(i, 1), corner(i, 2), corner(j, 0), corner(j, 1),
                              corner(j, 2), 0);
        },
        kNearFaces);
}

int commonCorners(const Triangle& s, const Triangle& t)
{
    int common = 0;
    for (const std::int32_t a : s.v)
        for (const std::int32_t b : t.v)
            common += a == b ? 1 : 0;
    return common;
}

bool facesClash(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                const Vector3& q, const Vector3& r, int commonCorners)
{
    if (commonCorners > 0)
        return trianglesCross(a, b, c, p, q, r);
    return !apartFromAbove(a, b, c, p, q, r, kNearFaces) &&
           !clearOfPlane(a, b, c, p, q, r, kNearFaces) &&
           !clearOfPlane(p, q, r, a, b, c, kNearFaces) &&
           !apartAlongSides(a, b, c, p, q, r, kNearFaces) &&
           triangleDistance(a, b, c, p, q, r) < kNearFaces;
}

std::vector<TrianglePair> findClashingPairs(const Mesh& mesh)
{
    const Faces faces{mesh, planesOf(mesh)};
    return findPairs(
        mesh,
        [&](std::uint32_t i, std::uint32_t j)
        {
            const Triangle& s = mesh.triangleList[i];
            const Triangle& t = mesh.triangleList[j];
            // Without a corner in common, coming near is a clash (and crossing is
            // meeting).
            bool apart = true;
            for (const std::int32_t a : s.v)
                for (const std::int32_t b : t.v)
                    apart = apart && a != b;
            if (!apart)
                return facesCross(faces, i, j);
            return facesClash(faces.at(s.v[0]), faces.at(s.v[1]), faces.at(s.v[2]),
                              faces.at(t.v[0]), faces.at(t.v[1]), faces.at(t.v[2]), 0);
        },
        kNearFaces);
}

TriangleBins binTriangles(const Mesh& mesh)
{
    TriangleBins bins;
    const std::size_t triangles = mesh.triangleList.size();
    if (triangles == 0)
    {
        bins.start.assign(2, 0);
        return bins;
    }
    // On the threads as findPairs sets up its cells; each cell's entries then sorted, as one
    // thread lists them.
    std::vector<std::array<double, 4>> boxes(triangles);
    std::vector<BlockBounds> blockBounds((triangles + kTriangleBlock - 1) / kTriangleBlock);
    forTriangleBlocks(triangles,
                      [&](std::size_t first, std::size_t last)
                      {
                          BlockBounds bounds;
                          for (std::size_t i = first; i < last; ++i)
                          {
                              std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
                              for (const std::int32_t v : mesh.triangleList[i].v)
                              {
                                  const Vector3& p = mesh.vertexList[static_cast<std::size_t>(v)];
                                  box = {std::min(box[0], p.x), std::min(box[1], p.y),
                                         std::max(box[2], p.x), std::max(box[3], p.y)};
                              }
                              boxes[i] = box;
                              bounds.minX = std::min(bounds.minX, box[0]);
                              bounds.minY = std::min(bounds.minY, box[1]);
                              bounds.maxX = std::max(bounds.maxX, box[2]);
                              bounds.maxY = std::max(bounds.maxY, box[3]);
                              bounds.extent += std::max(box[2] - box[0], box[3] - box[1]);
                          }
                          blockBounds[first / kTriangleBlock] = bounds;
                      });
    BlockBounds all;
    for (const BlockBounds& bounds : blockBounds)
        all = {std::min(all.minX, bounds.minX), std::min(all.minY, bounds.minY),
               std::max(all.maxX, bounds.maxX), std::max(all.maxY, bounds.maxY),
               all.extent + bounds.extent};
    const double width = std::max(all.maxX - all.minX, 1e-9);
    const double height = std::max(all.maxY - all.minY, 1e-9);
    bins.minX = all.minX;
    bins.minY = all.minY;
    bins.side = std::max(
        {all.extent / static_cast<double>(triangles), width / 2048.0, height / 2048.0, 1e-9});
    bins.countX = std::max(1, static_cast<int>(std::ceil(width / bins.side)));
    bins.countY = std::max(1, static_cast<int>(std::ceil(height / bins.side)));
    const std::size_t cells =
        static_cast<std::size_t>(bins.countX) * static_cast<std::size_t>(bins.countY);
    bins.start.assign(cells + 1, 0);
    auto forCells = [&](const std::array<double, 4>& box, auto&& visit)
    {
        const int x0 = cellIndex(box[0] - bins.minX, bins.side, bins.countX);
        const int x1 = cellIndex(box[2] - bins.minX, bins.side, bins.countX);
        const int y0 = cellIndex(box[1] - bins.minY, bins.side, bins.countY);
        const int y1 = cellIndex(box[3] - bins.minY, bins.side, bins.countY);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                visit(static_cast<std::size_t>(x) * static_cast<std::size_t>(bins.countY) +
                      static_cast<std::size_t>(y));
    };
    forTriangleBlocks(triangles,
                      [&](std::size_t first, std::size_t last)
                      {
                          for (std::size_t i = first; i < last; ++i)
                              forCells(boxes[i],
                                       [&](std::size_t cell) {
                                           std::atomic_ref<std::uint32_t>(bins.start[cell + 1])
                                               .fetch_add(1, std::memory_order_relaxed);
                                       });
                      });
    std::partial_sum(bins.start.begin(), bins.start.end(), bins.start.begin());
    bins.entries.resize(bins.start[cells]);
    std::vector<std::uint32_t> fill(bins.start.begin(), bins.start.end() - 1);
    forTriangleBlocks(triangles,
                      [&](std::size_t first, std::size_t last)
                      {
                          for (std::size_t i = first; i < last; ++i)
                              forCells(
                                  boxes[i],
                                  [&](std::size_t cell)
                                  {
                                      bins.entries[std::atomic_ref<std::uint32_t>(fill[cell])
                                                       .fetch_add(1, std::memory_order_relaxed)] =
                                          static_cast<std::uint32_t>(i);
                                  });
                      });
    if (threadLimit() > 1)
        forRowsInParallel<NoScratch>(bins.countX, {},
                                     [&](int x, NoScratch&)
                                     {
                                         for (int y = 0; y < bins.countY; ++y)
                                         {
                                             const std::size_t cell =
                                                 static_cast<std::size_t>(x) *
                                                     static_cast<std::size_t>(bins.countY) +
                                                 static_cast<std::size_t>(y);
                                             std::sort(bins.entries.begin() + bins.start[cell],
                                                       bins.entries.begin() + bins.start[cell + 1]);
                                         }
                                     });
    return bins;
}

void trianglesNear(const TriangleBins& bins, double minX, double minY, double maxX, double maxY,
                   std::vector<bool>& seen, std::vector<std::uint32_t>& out)
{
    const std::size_t first = out.size();
    const int x0 = cellIndex(minX - bins.minX, bins.side, bins.countX);
    const int x1 = cellIndex(maxX - bins.minX, bins.side, bins.countX);
    const int y0 = cellIndex(minY - bins.minY, bins.side, bins.countY);
    const int y1 = cellIndex(maxY - bins.minY, bins.side, bins.countY);
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
        {
            const std::size_t cell =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(bins.countY) +
                static_cast<std::size_t>(y);
            for (std::uint32_t e = bins.start[cell]; e < bins.start[cell + 1]; ++e)
                if (!seen[bins.entries[e]])
                {
                    seen[bins.entries[e]] = true;
                    out.push_back(bins.entries[e]);
                }
        }
    for (std::size_t k = first; k < out.size(); ++k)
        seen[out[k]] = false;
}
