// The measure of a mesh's defects as two kinds of reader see them: by vertex index, as the tool
// wrote them, and with the vertices merged by position (exactly and within a distance), as a
// client that welds on reading does. Both counts share the face edges, the corner lookups and the
// triangle grid, and each column of the merged table is meant to be read against its indexed
// counterpart, so the two stay in one file.
#include "repair/mesh_quality.hpp"

#include "mesh/triangle_kinds.hpp"
#include "repair/crossing_pairs.hpp"
#include "repair/position_merge.hpp"
#include "repair/triangle_crossing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace
{

// Gives a reference into `vertexList`, valid until that list is resized. `t` need not be stored in
// the mesh, but its indices must refer to this mesh, since nothing checks them here.
const Vector3& vertexOf(const Mesh& mesh, const Triangle& t, int corner)
{
    return mesh.vertexList[static_cast<std::size_t>(t.v[corner])];
}

// One directed edge of a face, keyed by its undirected ends.
struct FaceEdge
{
    // low <= high holds for each stored edge, because the builders swap the ends when the face
    // runs from the higher index to the lower. This is what makes the two faces on either side of
    // an edge produce the same key.
    std::int32_t low = 0;
    std::int32_t high = 0;
    bool forward = true; // the face runs the edge from low to high
};

// Leaves `forward` out of the order, so the uses of one edge stand together but in no particular
// order among themselves. The loops over each run therefore may only count directions or compare
// them for equality.
bool edgeKeyLess(const FaceEdge& a, const FaceEdge& b)
{
    return a.low != b.low ? a.low < b.low : a.high < b.high;
}

// Projects p onto the line through a and b and clamps the parameter to the segment. With a =
// (0,0,0), b = (4,0,0) and p = (7,4,0), t is 28 / 16 = 1.75, clamped to 1, and the distance to b
// is 5. A segment of no length takes t = 0, which gives the distance to a.
double distanceToSegment(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 ab = b - a;
    const double lengthSquared = dot(ab, ab);
    double t = lengthSquared > 0.0 ? dot(p - a, ab) / lengthSquared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return length(p - (a + ab * t));
}

// Triangles binned by the horizontal bounding box of each, for nearest-triangle queries.
struct TriangleGrid
{
    // The cell (x, y) has the index x * countY + y, and its triangles are entries[start[cell]] up
    // to, but not including, entries[start[cell + 1]]. The default state has no cells and an empty
    // `start`, so it must not be queried.
    double minX = 0.0;
    double minY = 0.0;
    double side = 1.0;
    int countX = 0;
    int countY = 0;
    std::vector<std::uint32_t> start; // per cell, into entries; countX * countY + 1
    std::vector<std::uint32_t> entries;
};

// Clamps while the value is still a double, so that a far offset cannot overflow the conversion to
// int. Places outside the grid land in its border cells. `count` must be at least 1, or the clamp
// would have its bounds reversed.
int clampedCell(double offset, double side, int count)
{
    const double cell = std::floor(offset / side);
    return static_cast<int>(std::clamp(cell, 0.0, static_cast<double>(count - 1)));
}

// Fills the grid in two passes, first counting the entries of each cell and then placing them. The
// mesh needs at least one triangle, as the count is a divisor below; measureRaisedDistance checks
// this before it calls.
TriangleGrid buildTriangleGrid(const Mesh& mesh)
{
    TriangleGrid grid;
    // The bounds start inverted, at +infinity and -infinity, so the first corner sets all four.
    // Only vertices that a triangle uses take part, which keeps stray vertices from stretching the
    // grid.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Triangle& t : mesh.triangleList)
        for (int c = 0; c < 3; ++c)
        {
            const Vector3& v = vertexOf(mesh, t, c);
            minX = std::min(minX, v.x);
            minY = std::min(minY, v.y);
            maxX = std::max(maxX, v.x);
            maxY = std::max(maxY, v.y);
        }
    // The lower limit keeps the area above zero for a mesh with no extent along x or y, such as a
    // single upright wall along an axis.
    const double width = std::max(maxX - minX, 1e-9);
    const double height = std::max(maxY - minY, 1e-9);
    // About one triangle per cell on average.
    grid.side =
        std::max(std::sqrt(width * height / static_cast<double>(mesh.triangleList.size())), 1e-6);
    grid.minX = minX;
    grid.minY = minY;
    // The cap holds the grid to 4096 x 4096 cells at most. The added 1 covers the part of a cell
    // that the conversion to int cuts off, and gives each axis at least one cell.
    grid.countX = std::min(4096, static_cast<int>(width / grid.side) + 1);
    grid.countY = std::min(4096, static_cast<int>(height / grid.side) + 1);
    // The side is fitted again to the final counts, because the cap may have left too few cells of
    // the old size. For 100 x 50 with 200 triangles the first side is 5, the counts are 21 and 11,
    // and the side becomes max(4.76, 4.55) = 4.76. The tiny enlargement keeps the far border
    // inside the last cell despite rounding.
    grid.side = std::max(width / grid.countX, height / grid.countY) * (1.0 + 1e-9);
    const std::size_t cells = static_cast<std::size_t>(grid.countX) * grid.countY;
    grid.start.assign(cells + 1, 0);

    // Visits each cell that the triangle's horizontal bounding box overlaps, so a triangle may be
    // entered in several cells, some of which it does not itself reach. Both passes must go
    // through this one function: if they visited different cells, the second would write outside
    // the ranges counted by the first.
    auto forCells = [&](const Triangle& t, auto&& visit)
    {
        const Vector3& a = vertexOf(mesh, t, 0);
        const Vector3& b = vertexOf(mesh, t, 1);
        const Vector3& c = vertexOf(mesh, t, 2);
        const int x0 = clampedCell(std::min({a.x, b.x, c.x}) - grid.minX, grid.side, grid.countX);
        const int x1 = clampedCell(std::max({a.x, b.x, c.x}) - grid.minX, grid.side, grid.countX);
        const int y0 = clampedCell(std::min({a.y, b.y, c.y}) - grid.minY, grid.side, grid.countY);
        const int y1 = clampedCell(std::max({a.y, b.y, c.y}) - grid.minY, grid.side, grid.countY);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                visit(static_cast<std::size_t>(x) * grid.countY + y);
    };
    // Counting one place ahead lets the running sum turn counts into offsets in place: counts of
    // 2, 0 and 3 give start = 0, 2, 2, 5, whose last value is the total number of entries.
    for (const Triangle& t : mesh.triangleList)
        forCells(t, [&](std::size_t cell) { ++grid.start[cell + 1]; });
    for (std::size_t i = 0; i < cells; ++i)
        grid.start[i + 1] += grid.start[i];
    grid.entries.resize(grid.start[cells]);
    // A separate write position per cell, so that `start` stays intact for the queries. Triangles
    // are placed in index order, so each cell lists them in ascending order.
    std::vector<std::uint32_t> fill(grid.start.begin(), grid.start.end() - 1);
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        forCells(mesh.triangleList[i], [&](std::size_t cell)
                 { grid.entries[fill[cell]++] = static_cast<std::uint32_t>(i); });
    return grid;
}

// Searches square rings of cells outward from the cell under p. The distances are
// three-dimensional while the rings are horizontal, which is sound because a horizontal gap is
// never longer than the full distance. The result is exact for the mesh, not an estimate from cell
// centres.
double nearestTriangleDistance(const TriangleGrid& grid, const Mesh& mesh, const Vector3& p)
{
    const double fx = (p.x - grid.minX) / grid.side;
    const double fy = (p.y - grid.minY) / grid.side;
    // Not clamped, unlike in roofHeight: the stopping test needs ring distances counted from the
    // true place of p, even when p lies outside the grid.
    const int px = static_cast<int>(std::floor(fx));
    const int py = static_cast<int>(std::floor(fy));
    double best = std::numeric_limits<double>::infinity();
    // Enough rings to reach the farthest cell from any p: the offset of p's cell from the origin
    // plus the larger grid count. The search thus ends even if the distance test never stops it.
    const int maxRing =
        std::max(grid.countX, grid.countY) + std::max(std::abs(px), std::abs(py)) + 1;
    for (int ring = 0; ring <= maxRing; ++ring)
    {
        for (int x = px - ring; x <= px + ring; ++x)
        {
            if (x < 0 || x >= grid.countX)
                continue;
            const bool edgeColumn = x == px - ring || x == px + ring;
            // Walks only the rim of the square, as the inner cells belong to earlier rings. The
            // two outer columns are read in full and those between only at top and bottom: ring 2
            // reads 2 * 5 + 3 * 2 = 16 cells, which is 25 - 9.
            for (int y = py - ring; y <= py + ring; y += edgeColumn ? 1 : 2 * ring)
            {
                if (y >= 0 && y < grid.countY)
                {
                    const std::size_t cell = static_cast<std::size_t>(x) * grid.countY + y;
                    for (std::uint32_t e = grid.start[cell]; e < grid.start[cell + 1]; ++e)
                    {
                        // A triangle entered in several cells may be measured more than once,
                        // which costs time but cannot change the minimum.
                        const Triangle& t = mesh.triangleList[grid.entries[e]];
                        best = std::min(best, pointTriangleDistance(p, vertexOf(mesh, t, 0),
                                                                    vertexOf(mesh, t, 1),
                                                                    vertexOf(mesh, t, 2)));
                    }
                }
                if (ring == 0)
                    break;
            }
        }
        // Every cell beyond this ring lies at least `ring` cell sides from p horizontally.
        if (best <= ring * grid.side)
            break;
    }
    return best;
}

// How many places of the merged `mesh` have faces around them that edges through the place do not
// join into one fan; `sites` gets each.
std::size_t countNonManifoldVertices(const Mesh& mesh, std::vector<DefectSite>* sites)
{
    const std::size_t count = mesh.vertexList.size();
    // The faces around vertex v become faces[start[v]] up to faces[start[v + 1]], built by the
    // same counting, summing and placing as the triangle grid.
    std::vector<std::uint32_t> start(count + 1, 0);
    for (const Triangle& t : mesh.triangleList)
        for (const std::int32_t v : t.v)
            ++start[static_cast<std::size_t>(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> faces(start[count]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
            for (const std::int32_t v : mesh.triangleList[i].v)
                faces[fill[static_cast<std::size_t>(v)]++] = static_cast<std::uint32_t>(i);
    }
    std::size_t found = 0;
    std::vector<std::size_t> parent;
    std::vector<std::pair<std::int32_t, std::size_t>> ends; // (other corner, local face)
    for (std::size_t v = 0; v < count; ++v)
    {
        // A place with fewer than two faces cannot fall apart into several fans, so unused
        // vertices and lone corners are passed over.
        const std::size_t n = start[v + 1] - start[v];
        if (n < 2)
            continue;
        parent.resize(n);
        std::iota(parent.begin(), parent.end(), std::size_t{0});
        // Finds the representative of a face's group, halving the path on the way. The groups are
        // numbered by local face, 0 to n - 1, and start again for each vertex.
        auto root = [&](std::size_t i)
        {
            while (parent[i] != i)
                i = parent[i] = parent[parent[i]];
            return i;
        };
        ends.clear();
        for (std::size_t k = 0; k < n; ++k)
            for (const std::int32_t w : mesh.triangleList[faces[start[v] + k]].v)
                if (static_cast<std::size_t>(w) != v)
                    ends.push_back({w, k});
        // Two faces around v that share another corner w share the edge from v to w. Sorting by w
        // puts such faces side by side, so joining neighbours is enough, also when three or more
        // faces meet at one edge.
        std::sort(ends.begin(), ends.end());
        for (std::size_t e = 1; e < ends.size(); ++e)
            if (ends[e].first == ends[e - 1].first)
                parent[root(ends[e].second)] = root(ends[e - 1].second);
        // Each group has exactly one face that is its own root, so counting roots counts fans.
        // Faces (0,1,2) and (0,3,4) meet only at 0 and give two fans there; adding (0,2,3) joins
        // them into one.
        std::size_t fans = 0;
        for (std::size_t k = 0; k < n; ++k)
            fans += root(k) == k ? 1 : 0;
        if (fans > 1)
        {
            ++found;
            if (sites)
                sites->push_back(DefectSite{DefectKind::NonManifoldVertex, mesh.vertexList[v],
                                            mesh.vertexList[v], 0});
        }
    }
    return found;
}

// Compares sorted copies, so neither the starting corner nor the winding matters: (1,2,3) and
// (3,2,1) match. This must agree with the duplicate search in measureMergedDefects, which also
// sorts the corners, or a pair could be counted both as duplicate and as crossing.
bool sameCorners(const Triangle& s, const Triangle& t)
{
    std::array<std::int32_t, 3> a{s.v[0], s.v[1], s.v[2]};
    std::array<std::int32_t, 3> b{t.v[0], t.v[1], t.v[2]};
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// The height of the highest face of `mesh` that is not upright over or under `p`, -infinity when
// there is none.
double roofHeight(const TriangleGrid& grid, const Mesh& mesh, const Vector3& p)
{
    double highest = -std::numeric_limits<double>::infinity();
    const int x = clampedCell(p.x - grid.minX, grid.side, grid.countX);
    const int y = clampedCell(p.y - grid.minY, grid.side, grid.countY);
    // One cell is enough: a face over or under p has p inside its horizontal bounding box, and the
    // grid entered it in each cell of that box using the same clampedCell. A p outside the grid
    // reads a border cell, whose faces the weights then reject.
    const std::size_t cell = static_cast<std::size_t>(x) * grid.countY + y;
    for (std::uint32_t e = grid.start[cell]; e < grid.start[cell + 1]; ++e)
    {
        const Triangle& t = mesh.triangleList[grid.entries[e]];
        const Vector3& a = vertexOf(mesh, t, 0);
        const Vector3& b = vertexOf(mesh, t, 1);
        const Vector3& c = vertexOf(mesh, t, 2);
        // Twice the signed horizontal area. The sign cancels in the weights, so faces looking down
        // count as well as those looking up; only a face with exactly no horizontal area is
        // skipped.
        const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (area == 0.0)
            continue;
        // Barycentric weights of p's horizontal place.
        const double wb = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / area;
        const double wc = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / area;
        const double wa = 1.0 - wb - wc;
        // Weights of zero are kept, so a point over an edge or corner belongs to the faces there.
        // For a = (0,0,0), b = (4,0,2), c = (0,4,6) and p over (1,1), the weights are 0.5, 0.25
        // and 0.25, and the height is 0.5 + 1.5 = 2.
        if (wa < 0.0 || wb < 0.0 || wc < 0.0)
            continue;
        highest = std::max(highest, wa * a.z + wb * b.z + wc * c.z);
    }
    return highest;
}

Vector3 centreOf(const Mesh& mesh, const Triangle& t)
{
    return (vertexOf(mesh, t, 0) + vertexOf(mesh, t, 1) + vertexOf(mesh, t, 2)) * (1.0 / 3.0);
}

} // namespace

// Uses the normal to tell whether p projects into the triangle, then takes either the plane
// distance or the nearest of the three edges. The winding does not matter, because the normal
// enters both weights twice and the distance by its absolute value.
double pointTriangleDistance(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    const Vector3 n = cross(ab, ac);
    const double nn = dot(n, n);
    // nn equals |ab|^2 |ac|^2 times the squared sine of the angle at a, so this catches angles
    // whose sine is about 1e-12 or less, whatever the triangle's size. Such a sliver is measured
    // as its edges, since the divisions by nn below would be meaningless.
    if (nn <= 1e-24 * std::max(dot(ab, ab) * dot(ac, ac), 1e-300))
        return std::min(
            {distanceToSegment(p, a, b), distanceToSegment(p, b, c), distanceToSegment(p, a, c)});
    // Inside the prism over the triangle the plane distance holds; else the nearest edge.
    const Vector3 ap = p - a;
    const double u = dot(cross(ap, ac), n) / nn; // weight of b
    const double v = dot(cross(ab, ap), n) / nn; // weight of c
    // For a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,1,5), n is (0,0,16), u and v are both
    // 64 / 256 = 0.25, and the distance is 80 / 16 = 5.
    if (u >= 0.0 && v >= 0.0 && u + v <= 1.0)
        return std::abs(dot(ap, n)) / std::sqrt(nn);
    return std::min(
        {distanceToSegment(p, a, b), distanceToSegment(p, b, c), distanceToSegment(p, a, c)});
}

// Counts the defects by vertex index first, then hands the same mesh to measureMergedDefects
// twice. `sites` may be null; otherwise each noted defect is appended and what the list already
// held stays.
MeshQuality measureMeshQuality(const Mesh& mesh, double groundHeight,
                               std::vector<DefectSite>* sites)
{
    MeshQuality quality;
    quality.vertexCount = mesh.vertexList.size();
    quality.triangleCount = mesh.triangleList.size();
    auto note = [&](DefectKind kind, const Vector3& from, const Vector3& to, std::size_t triangle)
    {
        // Edge and vertex defects pass 0 as the triangle, so that number means a face only for the
        // kinds noted in the face loop.
        if (sites)
            sites->push_back(DefectSite{kind, from, to, triangle});
    };

    const std::vector<TriangleKind> kinds = triangleKinds(mesh);
    // The bottom of a terrain solid faces down by design.
    const bool labelled = mesh.faceLabelList.size() == mesh.triangleList.size();
    std::vector<FaceEdge> edges;
    edges.reserve(mesh.triangleList.size() * 3);
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        const Vector3& a = vertexOf(mesh, t, 0);
        const Vector3& b = vertexOf(mesh, t, 1);
        const Vector3& c = vertexOf(mesh, t, 2);
        const Vector3 n = cross(b - a, c - a);
        const double area = 0.5 * length(n);
        const Vector3 centre = (a + b + c) * (1.0 / 3.0);
        if (kinds[i] == TriangleKind::Wall)
            ++quality.wallCount;
        else
            ++quality.surfaceCount;
        // Tested before the fold, because a face without area has no dependable normal. Such a
        // face is still counted as wall or surface above, and its edges still enter the edge table
        // below.
        if (area <= kZeroArea)
        {
            ++quality.zeroAreaFaces;
            note(DefectKind::ZeroArea, centre, centre, i);
        }
        else if (kinds[i] == TriangleKind::Surface && n.z < -kUprightNormal * length(n) &&
                 !(labelled && mesh.faceLabelList[i] == FaceLabel::Base))
        {
            // The test scales the limit by length(n) rather than dividing by it, which compares
            // the z of the unit normal. Walls and labelled base faces never get here.
            ++quality.foldedFaces;
            quality.foldedArea += area;
            quality.largestFoldedArea = std::max(quality.largestFoldedArea, area);
            note(DefectKind::Folded, centre, centre, i);
        }
        for (int e = 0; e < 3; ++e)
        {
            const std::int32_t from = t.v[e];
            const std::int32_t to = t.v[(e + 1) % 3];
            edges.push_back(from < to ? FaceEdge{from, to, true} : FaceEdge{to, from, false});
        }
    }

    // Goes over the whole vertex list, so vertices that no face uses are measured too.
    for (const Vector3& v : mesh.vertexList)
    {
        const double below = groundHeight - v.z;
        if (below > kBelowGroundMargin)
        {
            ++quality.verticesBelowGround;
            if (below > quality.deepestBelowGround)
            {
                quality.deepestBelowGround = below;
                quality.deepestVertex = v;
            }
            note(DefectKind::BelowGround, v, v, 0);
        }
    }

    // Sorting by key turns the uses of an edge into one run, and the length of the run, j - i, is
    // the number of faces on that edge.
    std::sort(edges.begin(), edges.end(), edgeKeyLess);
    for (std::size_t i = 0; i < edges.size();)
    {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j].low == edges[i].low && edges[j].high == edges[i].high)
            ++j;
        const Vector3& a = mesh.vertexList[static_cast<std::size_t>(edges[i].low)];
        const Vector3& b = mesh.vertexList[static_cast<std::size_t>(edges[i].high)];
        const std::size_t faces = j - i;
        if (faces == 1)
        {
            const double top = std::max(a.z, b.z) - groundHeight;
            // An open edge is forgiven only if both ends lie within the margin of the ground, as
            // where walls stand open on it. An edge rising from the ground counts in full.
            const bool onGround = std::abs(a.z - groundHeight) <= kBelowGroundMargin &&
                                  std::abs(b.z - groundHeight) <= kBelowGroundMargin;
            if (!onGround)
            {
                ++quality.openEdges;
                quality.openEdgeLength += length(b - a);
                quality.highestOpenEdge = std::max(quality.highestOpenEdge, top);
                note(DefectKind::OpenEdge, a, b, 0);
            }
        }
        else if (faces == 2)
        {
            // Neighbouring faces wound alike run their shared edge in opposite directions, so
            // equal directions mean that one of the two is turned over.
            if (edges[i].forward == edges[i + 1].forward)
            {
                ++quality.misorientedEdges;
                note(DefectKind::Misoriented, a, b, 0);
            }
        }
        else
        {
            // Three or more faces share the edge. Their directions are not compared here, so an
            // edge is counted under at most one of the three headings.
            ++quality.nonManifoldEdges;
            note(DefectKind::NonManifold, a, b, 0);
        }
        i = j;
    }
    // Only the exact merge reports its sites; the merge within kNearbyDistance gives counts alone.
    quality.merged = measureMergedDefects(mesh, groundHeight, 0.0, sites);
    quality.nearby = measureMergedDefects(mesh, groundHeight, kNearbyDistance);
    return quality;
}

// Welds a copy of the input and repeats the edge counts on it, then looks for split vertices,
// duplicate faces, crossings and contacts. The indices in `mesh` from here on are those of the
// welded copy, not of `input`.
MergedDefects measureMergedDefects(const Mesh& input, double groundHeight, double distance,
                                   std::vector<DefectSite>* sites)
{
    MergedDefects defects;
    Mesh mesh = mergedByPosition(input, distance, &defects.collapsedFaces);
    mesh.triangleKindList.clear();
    // Taken from the input, since the welded copy no longer has the removed vertices. A vertex
    // whose class is not its own index was merged into another: classes 0, 1, 0, 1 count two.
    const std::vector<std::int32_t> classes = positionClasses(input.vertexList, distance);
    for (std::size_t i = 0; i < classes.size(); ++i)
        defects.mergedVertices += classes[i] != static_cast<std::int32_t>(i) ? 1 : 0;
    defects.vertexCount = mesh.vertexList.size();
    auto note = [&](DefectKind kind, const Vector3& from, const Vector3& to)
    {
        if (sites)
            sites->push_back(DefectSite{kind, from, to, 0});
    };

    std::vector<FaceEdge> edges;
    edges.reserve(mesh.triangleList.size() * 3);
    for (const Triangle& t : mesh.triangleList)
        for (int e = 0; e < 3; ++e)
        {
            const std::int32_t from = t.v[e];
            const std::int32_t to = t.v[(e + 1) % 3];
            edges.push_back(from < to ? FaceEdge{from, to, true} : FaceEdge{to, from, false});
        }
    std::sort(edges.begin(), edges.end(), edgeKeyLess);
    for (std::size_t i = 0; i < edges.size();)
    {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j].low == edges[i].low && edges[j].high == edges[i].high)
            ++j;
        const Vector3& a = mesh.vertexList[static_cast<std::size_t>(edges[i].low)];
        const Vector3& b = mesh.vertexList[static_cast<std::size_t>(edges[i].high)];
        std::size_t forward = 0;
        for (std::size_t k = i; k < j; ++k)
            forward += edges[k].forward ? 1 : 0;
        const std::size_t backward = j - i - forward;
        // A direction may be used once; each further use is a repeat. Two forward and one backward
        // give 1, and two forward alone also give 1. This is counted beside the headings below, so
        // one edge can add to both.
        defects.repeatedHalfEdges +=
            (forward > 1 ? forward - 1 : 0) + (backward > 1 ? backward - 1 : 0);
        if (j - i == 1)
        {
            // The same ground rule as in measureMeshQuality, written in the negative. Merged open
            // edges are counted without a site.
            if (std::abs(a.z - groundHeight) > kBelowGroundMargin ||
                std::abs(b.z - groundHeight) > kBelowGroundMargin)
            {
                ++defects.openEdges;
                defects.openEdgeLength += length(b - a);
            }
        }
        else if (j - i == 2)
        {
            if (edges[i].forward == edges[i + 1].forward)
            {
                ++defects.misorientedEdges;
                note(DefectKind::MergedMisoriented, a, b);
            }
        }
        else
        {
            ++defects.nonManifoldEdges;
            note(DefectKind::MergedNonManifold, a, b);
        }
        i = j;
    }
    defects.nonManifoldVertices = countNonManifoldVertices(mesh, sites);

    std::vector<std::array<std::int32_t, 4>> corners; // sorted corners, then the face
    corners.reserve(mesh.triangleList.size());
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        std::array<std::int32_t, 3> v{mesh.triangleList[i].v[0], mesh.triangleList[i].v[1],
                                      mesh.triangleList[i].v[2]};
        std::sort(v.begin(), v.end());
        corners.push_back({v[0], v[1], v[2], static_cast<std::int32_t>(i)});
    }
    // The face index in the fourth place breaks ties, so among equal faces the lowest index comes
    // first and is the one not counted. Three copies give two duplicates, each noted at its
    // centre.
    std::sort(corners.begin(), corners.end());
    for (std::size_t i = 1; i < corners.size(); ++i)
        if (corners[i][0] == corners[i - 1][0] && corners[i][1] == corners[i - 1][1] &&
            corners[i][2] == corners[i - 1][2])
        {
            ++defects.duplicateFaces;
            const Vector3 centre =
                centreOf(mesh, mesh.triangleList[static_cast<std::size_t>(corners[i][3])]);
            note(DefectKind::DuplicateFace, centre, centre);
        }

    for (const TrianglePair& pair : findCrossingPairs(mesh))
    {
        const Triangle& s = mesh.triangleList[pair.first];
        const Triangle& t = mesh.triangleList[pair.second];
        if (sameCorners(s, t))
            continue; // counted as a duplicate
        ++defects.crossingPairs;
        defects.crossingLength +=
            crossingLength(vertexOf(mesh, s, 0), vertexOf(mesh, s, 1), vertexOf(mesh, s, 2),
                           vertexOf(mesh, t, 0), vertexOf(mesh, t, 1), vertexOf(mesh, t, 2));
        // The two places are the centres of the faces, not the ends of the line in which they
        // cross.
        note(DefectKind::Crossing, centreOf(mesh, s), centreOf(mesh, t));
    }
    for (const TrianglePair& pair : findTouchingPairs(mesh))
    {
        const Triangle& s = mesh.triangleList[pair.first];
        const Triangle& t = mesh.triangleList[pair.second];
        // The search yields candidates and this test decides: pairs that do not actually meet are
        // only counted as near, without a site.
        if (!trianglesMeet(vertexOf(mesh, s, 0), vertexOf(mesh, s, 1), vertexOf(mesh, s, 2),
                           vertexOf(mesh, t, 0), vertexOf(mesh, t, 1), vertexOf(mesh, t, 2)))
        {
            ++defects.nearPairs;
            continue;
        }
        ++defects.touchingPairs;
        note(DefectKind::Touching, centreOf(mesh, s), centreOf(mesh, t));
    }
    return defects;
}

// Resets its own fields first, so it may be called again with other points, and leaves the rest of
// `quality` as it was.
void measureRaisedDistance(MeshQuality& quality, const Mesh& mesh, std::span<const Vector3> points,
                           double groundHeight)
{
    quality.raisedPoints = 0;
    quality.raisedRms = 0.0;
    quality.raisedMax = 0.0;
    quality.rooflessPoints = 0;
    quality.lowRoofPoints = 0;
    double sumSquares = 0.0;
    const TriangleGrid grid = mesh.triangleList.empty() ? TriangleGrid{} : buildTriangleGrid(mesh);
    for (const Vector3& p : points)
    {
        // Exact equality is intended for points set to the ground height itself; a point that
        // differs in the slightest, even below the ground, counts as raised.
        if (p.z == groundHeight)
            continue;
        ++quality.raisedPoints;
        // With no triangles the distance is infinite, so any raised point makes both the maximum
        // and the root mean square infinite.
        const double d = mesh.triangleList.empty() ? std::numeric_limits<double>::infinity()
                                                   : nearestTriangleDistance(grid, mesh, p);
        sumSquares += d * d;
        quality.raisedMax = std::max(quality.raisedMax, d);
        const double roof = mesh.triangleList.empty() ? -std::numeric_limits<double>::infinity()
                                                      : roofHeight(grid, mesh, p);
        // The two counts exclude each other. A roof above the point, or below it by no more than
        // kRoofReach, adds to neither.
        if (roof == -std::numeric_limits<double>::infinity())
            ++quality.rooflessPoints;
        else if (roof < p.z - kRoofReach)
            ++quality.lowRoofPoints;
    }
    // Without raised points the value stays at 0 instead of dividing by zero. Distances of 3 and 4
    // give sqrt(25 / 2), about 3.54.
    if (quality.raisedPoints > 0)
        quality.raisedRms = std::sqrt(sumSquares / static_cast<double>(quality.raisedPoints));
}
