#include "polygons/triangles.hpp"

#include "cloud/grid_index.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

// A diagonal shorter than this is left unnormalised.
constexpr double kMinDiagonalLength = 1e-10;

// Child (dx, dy) of a cell of level 1 or above.
CellAddress childOf(const CellAddress& cell, int dx, int dy)
{
    return childAddress(cell, {dx, dy});
}

// The child of a cell at position q that touches the grid point: the child on the opposite side
// of the point, so (+x, +y) for position 0 and (-x, -y) for position 3.
constexpr ChildOffset kTowardPoint[4] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};

int sideLength(const CellAddress& cell)
{
    return 1 << cell.level;
}

// Position in the leaf's height order of the entry holding `layer`.
int heightPosition(const LeafLayers& leaf, int layer)
{
    const auto& order = leaf.layersByHeight;
    for (std::size_t p = 0; p < order.size(); ++p)
        if (order[p].layer == layer)
            return static_cast<int>(p);
    assert(false && "every border layer of a leaf is in its height order");
    return -1;
}

// Mesh vertex of height position p of the leaf; -1 for a leaf without vertices.
int vertexAtHeight(const LeafLayers& leaf, int p)
{
    return leaf.meshVertexBase + leaf.layersByHeight[static_cast<std::size_t>(p)].layer;
}

// Two corners of the triangle at the same place: it has no area.
bool hasCoincidentCorners(const Mesh& mesh, int i, int j, int k)
{
    const Vector3& a = mesh.vertexList[static_cast<std::size_t>(i)];
    const Vector3& b = mesh.vertexList[static_cast<std::size_t>(j)];
    const Vector3& c = mesh.vertexList[static_cast<std::size_t>(k)];
    return a == b || b == c || a == c;
}

// Whether the generator's region holds local grid point (x, y).
bool owns(const PolygonGenerator& generator, int x, int y)
{
    const GridFrame& frame = *generator.frame;
    return regionHolds(generator.owned, std::int64_t{x} + frame.gridOffsetX,
                       std::int64_t{y} + frame.gridOffsetY);
}

void addWallTriangle(const Mesh& mesh, int i, int j, int k, bool repair, Mesh& faces)
{
    if (i == -1 || j == -1 || k == -1 || i == j || j == k || i == k)
        return;
    if (repair && hasCoincidentCorners(mesh, i, j, k))
        return;
    faces.triangleList.push_back(Triangle{{i, j, k}});
    faces.triangleKindList.push_back(TriangleKind::Wall);
}

// The triangles between the leaf's vertices from height position `from` to `to`, each joined to
// the vertex `apex` of the other leaf.
void addWallColumn(const Mesh& mesh, const LeafLayers& leaf, int from, int to, int apex,
                   bool repair, Mesh& faces)
{
    if (from > to)
    {
        for (int p = from; p > to; --p)
            addWallTriangle(mesh, vertexAtHeight(leaf, p), vertexAtHeight(leaf, p - 1), apex,
                            repair, faces);
    }
    else
    {
        for (int p = from; p < to; ++p)
            addWallTriangle(mesh, vertexAtHeight(leaf, p), vertexAtHeight(leaf, p + 1), apex,
                            repair, faces);
    }
}

// The wall strip along the common segment of two leaves: the side of the smaller one (a's side
// when the levels are equal). p0 is its lower-x end for direction 0, its higher-y end for 1.
void addWalls(const PolygonGenerator& generator, const CellAddress& a, const CellAddress& b,
              int direction, Mesh& faces)
{
    const LeafLayers& leafA = leafAt(generator, a);
    const LeafLayers& leafB = leafAt(generator, b);

    const bool fromB = b.level < a.level;
    const CellAddress& owner = fromB ? b : a;
    const int s = sideLength(owner);
    const int x0 = owner.x * s;
    const int y0 = owner.y * s;
    int p0x = 0, p0y = 0, p1x = 0, p1y = 0;
    if (direction == 0)
    {
        const int y = fromB ? y0 : y0 + s;
        p0x = x0;
        p0y = y;
        p1x = x0 + s;
        p1y = y;
    }
    else
    {
        const int x = fromB ? x0 : x0 + s;
        p0x = x;
        p0y = y0 + s;
        p1x = x;
        p1y = y0;
    }
    // The strip's lower-left end: p0 along x, p1 along y.
    if (!(direction == 0 ? owns(generator, p0x, p0y) : owns(generator, p1x, p1y)))
        return;
    // Both ends lie on the borders of both leaves: each leaf's layer there.
    const int a0 = leafLayerAt(generator, a, p0x, p0y);
    const int b0 = leafLayerAt(generator, b, p0x, p0y);
    const int a1 = leafLayerAt(generator, a, p1x, p1y);
    const int b1 = leafLayerAt(generator, b, p1x, p1y);

    const int posA0 = heightPosition(leafA, a0);
    const int posA1 = heightPosition(leafA, a1);
    const int posB0 = heightPosition(leafB, b0);
    const int posB1 = heightPosition(leafB, b1);

    // a's column joined to b's vertex at p1, then b's column joined to a's vertex at p0.
    addWallColumn(generator.mesh, leafA, posA0, posA1, vertexAtHeight(leafB, posB1),
                  generator.repair, faces);
    addWallColumn(generator.mesh, leafB, posB1, posB0, vertexAtHeight(leafA, posA0),
                  generator.repair, faces);
}

void addSurfaceTriangle(const PolygonGenerator& generator, int i, int j, int k, Mesh& faces)
{
    if (rejectsTriangle(generator, i, j, k))
        return;
    if (generator.repair && hasCoincidentCorners(generator.mesh, i, j, k))
        return;
    faces.triangleList.push_back(Triangle{{i, j, k}});
    faces.triangleKindList.push_back(TriangleKind::Surface);
}

// Whether the surface triangle (i, j, k) would be added and then face down.
bool facesDown(const PolygonGenerator& generator, const std::array<int, 4>& index,
               const std::array<Vector3, 4>& points, int i, int j, int k)
{
    if (rejectsTriangle(generator, index[i], index[j], index[k]))
        return false;
    return cross(points[j] - points[i], points[k] - points[i]).z < 0.0;
}

// The split of a surface quad to make: along the diagonal I0-I3 or I1-I2, `preferred` unless
// that one folds a triangle down while the other split keeps both facing up.
bool upwardSplit(const PolygonGenerator& generator, const std::array<int, 4>& index,
                 const std::array<Vector3, 4>& points, bool preferred)
{
    const bool folds0 = facesDown(generator, index, points, 0, 2, 3) ||
                        facesDown(generator, index, points, 0, 3, 1);
    const bool folds1 = facesDown(generator, index, points, 0, 2, 1) ||
                        facesDown(generator, index, points, 1, 2, 3);
    if (preferred && folds0 && !folds1)
        return false;
    if (!preferred && folds1 && !folds0)
        return true;
    return preferred;
}

// The surface quad around the grid point shared by four leaves in position order.
void addSurface(const PolygonGenerator& generator, const std::array<CellAddress, 4>& q, Mesh& faces,
                std::array<QuadtreeCell, 4>& standIns)
{
    std::array<const QuadtreeCell*, 4> cells{};
    std::array<const LeafLayers*, 4> leafData{};
    std::array<int, 4> bases{};
    // The shared grid point is the largest lower corner: the cells on its high side start there,
    // the others start below it.
    int gx = 0;
    int gy = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        cells[i] = &leafOrPadding(*generator.pyramid, q[i], standIns[i]);
        leafData[i] = &leafAt(generator, q[i]);
        bases[i] = leafData[i]->meshVertexBase;
        gx = std::max(gx, q[i].x * sideLength(q[i]));
        gy = std::max(gy, q[i].y * sideLength(q[i]));
    }
    if (!owns(generator, gx, gy))
        return;

    std::array<int, 4> index{};
    std::array<Vector3, 4> points{};
    for (std::size_t i = 0; i < 4; ++i)
    {
        // The point is a corner of every one of the four leaves.
        const int layer = leafLayerAt(generator, q[i], gx, gy);
        index[i] = bases[i] + layer;
        points[i] = cells[i]->vertices[static_cast<std::size_t>(layer)];
    }

    const DiagonalScores scores = diagonalScore(leafData, points);
    // strict: equal scores split along I1-I2
    bool alongDiagonal0 = scores.score1 < scores.score0;
    if (generator.repair)
        alongDiagonal0 = upwardSplit(generator, index, points, alongDiagonal0);
    if (alongDiagonal0)
    {
        addSurfaceTriangle(generator, index[0], index[2], index[3], faces);
        addSurfaceTriangle(generator, index[0], index[3], index[1], faces);
    }
    else
    {
        addSurfaceTriangle(generator, index[0], index[2], index[1], faces);
        addSurfaceTriangle(generator, index[1], index[2], index[3], faces);
    }
}

Vector3 normalisedDiagonal(const Vector3& from, const Vector3& to)
{
    const Vector3 d = from - to;
    const double len = length(d);
    return len > kMinDiagonalLength ? d * (1.0 / len) : d;
}

} // namespace

void cellProc(PolygonGenerator& generator, CellAddress address)
{
    cellProc(generator, address, generator.mesh, generator.standIns);
}

void edgeProc(PolygonGenerator& generator, CellAddress a, CellAddress b, int direction)
{
    edgeProc(generator, a, b, direction, generator.mesh, generator.standIns);
}

void vertexProc(PolygonGenerator& generator, CellAddress q0, CellAddress q1, CellAddress q2,
                CellAddress q3)
{
    vertexProc(generator, q0, q1, q2, q3, generator.mesh, generator.standIns);
}

void cellProc(const PolygonGenerator& generator, CellAddress address, Mesh& faces,
              std::array<QuadtreeCell, 4>& standIns)
{
    if (isCollapsible(*generator.pyramid, address))
        return;
    const CellAddress c0 = childOf(address, 0, 0);
    const CellAddress c1 = childOf(address, 0, 1);
    const CellAddress c2 = childOf(address, 1, 0);
    const CellAddress c3 = childOf(address, 1, 1);
    cellProc(generator, c0, faces, standIns);
    cellProc(generator, c1, faces, standIns);
    cellProc(generator, c2, faces, standIns);
    cellProc(generator, c3, faces, standIns);
    edgeProc(generator, c0, c1, 0, faces, standIns);
    edgeProc(generator, c2, c3, 0, faces, standIns);
    edgeProc(generator, c0, c2, 1, faces, standIns);
    edgeProc(generator, c1, c3, 1, faces, standIns);
    vertexProc(generator, c0, c1, c2, c3, faces, standIns);
}

void edgeProc(const PolygonGenerator& generator, CellAddress a, CellAddress b, int direction,
              Mesh& faces, std::array<QuadtreeCell, 4>& standIns)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    const bool leafA = isCollapsible(pyramid, a);
    const bool leafB = isCollapsible(pyramid, b);
    if (leafA && leafB)
    {
        addWalls(generator, a, b, direction, faces);
        return;
    }
    // A leaf stands for both halves of the side.
    CellAddress a0 = a, a1 = a, b0 = b, b1 = b;
    if (direction == 0)
    {
        if (!leafA)
        {
            a0 = childOf(a, 0, 1);
            a1 = childOf(a, 1, 1);
        }
        if (!leafB)
        {
            b0 = childOf(b, 0, 0);
            b1 = childOf(b, 1, 0);
        }
        edgeProc(generator, a0, b0, 0, faces, standIns);
        edgeProc(generator, a1, b1, 0, faces, standIns);
        vertexProc(generator, a0, b0, a1, b1, faces, standIns);
    }
    else
    {
        if (!leafA)
        {
            a0 = childOf(a, 1, 0);
            a1 = childOf(a, 1, 1);
        }
        if (!leafB)
        {
            b0 = childOf(b, 0, 0);
            b1 = childOf(b, 0, 1);
        }
        edgeProc(generator, a0, b0, 1, faces, standIns);
        edgeProc(generator, a1, b1, 1, faces, standIns);
        vertexProc(generator, a0, a1, b0, b1, faces, standIns);
    }
}

void vertexProc(const PolygonGenerator& generator, CellAddress q0, CellAddress q1, CellAddress q2,
                CellAddress q3, Mesh& faces, std::array<QuadtreeCell, 4>& standIns)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    std::array<CellAddress, 4> q{q0, q1, q2, q3};
    bool allLeaves = true;
    for (const CellAddress& cell : q)
        allLeaves = allLeaves && isCollapsible(pyramid, cell);
    if (allLeaves)
    {
        addSurface(generator, q, faces, standIns);
        return;
    }
    // A cell that is not a leaf stands at one position only, so its child touching the point is
    // fixed by that position.
    for (std::size_t i = 0; i < 4; ++i)
        if (!isCollapsible(pyramid, q[i]))
            q[i] = childOf(q[i], kTowardPoint[i].dx, kTowardPoint[i].dy);
    vertexProc(generator, q[0], q[1], q[2], q[3], faces, standIns);
}

DiagonalScores diagonalScore(const std::array<const LeafLayers*, 4>& leaves,
                             const std::array<Vector3, 4>& points)
{
    const Vector3 d0 = normalisedDiagonal(points[0], points[3]);
    const Vector3 d1 = normalisedDiagonal(points[1], points[2]);
    DiagonalScores scores;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const LeafLayers& leaf = *leaves[i];
        if (leaf.creaseValue < 0.0)
            continue;
        const Vector3 e{leaf.creaseDirection[0], leaf.creaseDirection[1], leaf.creaseDirection[2]};
        const bool onDiagonal0 = i == 0 || i == 3;
        const double along = std::abs(dot(onDiagonal0 ? d0 : d1, e)) * leaf.creaseValue;
        (onDiagonal0 ? scores.score0 : scores.score1) += along;
    }
    return scores;
}

bool rejectsTriangle(const PolygonGenerator& generator, int i, int j, int k)
{
    if (i == -1 || j == -1 || k == -1 || i == j || j == k || i == k)
        return true;
    const std::vector<Vector3>& vertexList = generator.mesh.vertexList;
    const double groundHeight = generator.frame->groundHeight;
    for (const int v : {i, j, k})
        if (std::abs(vertexList[static_cast<std::size_t>(v)].z - groundHeight) < kGroundTolerance)
            return true;
    return false;
}
