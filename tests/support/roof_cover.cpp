/*
 * Measures the share of raised points that no roof triangle covers, with a grid to keep the search
 * short. Quads are split into triangles, walls and ground faces are dropped, and the rest are
 * entered in every bucket of a 256 by 256 grid that their widened bounds overlap. A raised point
 * then looks only at the triangles of its own bucket. This holds because the same `reach` widens
 * the overall bounds, the bounds of each triangle and the final test.
 */
#include "support/roof_cover.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace
{

// The squared distance from (x, y) to the segment a-b, seen from above.
double squaredSegmentDistance(const Vector3& a, const Vector3& b, double x, double y)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    // The projection of (x, y) on the segment, held to its ends; a segment of no length takes 0
    // and so avoids a division by zero. From (2.2, 2.2) to the segment (4, 0)-(0, 4), t is 16 / 32
    // = 0.5, the nearest point is (2, 2) and the result 0.08.
    const double t =
        squared > 0.0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / squared, 0.0, 1.0) : 0.0;
    const double ex = a.x + t * dx - x;
    const double ey = a.y + t * dy - y;
    return ex * ex + ey * ey;
}

// Whether (x, y) lies within `reach` of the triangle seen from above: inside it, on its border
// (to within a relative 1e-9 of its area) or at most `reach` from an edge.
bool reaches(const ObjMesh& mesh, const ObjTriangle& triangle, double x, double y, double reach)
{
    const Vector3& a = mesh.vertices[static_cast<std::size_t>(triangle[0])];
    const Vector3& b = mesh.vertices[static_cast<std::size_t>(triangle[1])];
    const Vector3& c = mesh.vertices[static_cast<std::size_t>(triangle[2])];
    // Twice the signed area seen from above. At 0 the triangle shows as a line and covers nothing,
    // even within `reach`.
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0.0)
        return false;
    // u, v and w are twice the areas (x, y) spans with each edge, made positive inside for either
    // winding. With (0, 0), (4, 0), (0, 4) and the point (2, 2), u is 0 and v and w are 8, so the
    // point is on the border.
    const double sign = area > 0.0 ? 1.0 : -1.0;
    const double slack = -1e-9 * std::abs(area);
    const double u = sign * ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x));
    const double v = sign * ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x));
    const double w = sign * ((a.x - x) * (b.y - y) - (a.y - y) * (b.x - x));
    if (u >= slack && v >= slack && w >= slack)
        return true;
    const double limit = reach * reach;
    return reach > 0.0 && (squaredSegmentDistance(a, b, x, y) <= limit ||
                           squaredSegmentDistance(b, c, x, y) <= limit ||
                           squaredSegmentDistance(c, a, x, y) <= limit);
}

bool onGround(const ObjMesh& mesh, int index, double groundHeight)
{
    return isOnGround(mesh.vertices[static_cast<std::size_t>(index)], groundHeight);
}

} // namespace

double uncoveredShare(const ObjMesh& mesh, std::span<const Vector3> points, double groundHeight,
                      double reach)
{
    // The roof triangles, each in the square buckets its horizontal bounds, widened by `reach`,
    // overlap.
    std::vector<ObjTriangle> roofs(mesh.triangles.begin(), mesh.triangles.end());
    for (const std::array<int, 4>& q : mesh.quads)
    {
        roofs.push_back({q[0], q[1], q[2]});
        roofs.push_back({q[0], q[2], q[3]});
    }
    // A triangle with one or two corners on the ground still counts as a roof, unless it is a
    // wall.
    std::erase_if(roofs,
                  [&](const ObjTriangle& t)
                  {
                      return isWall(mesh, t) || (onGround(mesh, t[0], groundHeight) &&
                                                 onGround(mesh, t[1], groundHeight) &&
                                                 onGround(mesh, t[2], groundHeight));
                  });
    std::size_t raised = 0;
    // The same exact comparison picks the points in the last loop, so the share stays between 0
    // and 1; the ground tolerance applies to triangles only.
    for (const Vector3& p : points)
        raised += p.z != groundHeight ? 1 : 0;
    if (raised == 0)
        return 0.0;
    if (roofs.empty())
        return 1.0;

    double lowX = 1e300;
    double lowY = 1e300;
    double highX = -1e300;
    double highY = -1e300;
    for (const Vector3& v : mesh.vertices)
    {
        lowX = std::min(lowX, v.x - reach);
        lowY = std::min(lowY, v.y - reach);
        highX = std::max(highX, v.x + reach);
        highY = std::max(highY, v.y + reach);
    }
    constexpr long long kSide = 256;
    // The 1e-9 keeps the width above zero when the bounds have no extent, and the clamp below
    // keeps a value on the far border in the last bucket.
    const double width = std::max(highX - lowX, highY - lowY) / kSide + 1e-9;
    auto bucketOf = [&](double value, double origin)
    { return std::clamp(static_cast<long long>((value - origin) / width), 0LL, kSide - 1); };
    std::vector<std::vector<std::size_t>> buckets(static_cast<std::size_t>(kSide * kSide));
    for (std::size_t i = 0; i < roofs.size(); ++i)
    {
        double x0 = 1e300;
        double y0 = 1e300;
        double x1 = -1e300;
        double y1 = -1e300;
        for (const int index : roofs[i])
        {
            const Vector3& v = mesh.vertices[static_cast<std::size_t>(index)];
            x0 = std::min(x0, v.x - reach);
            y0 = std::min(y0, v.y - reach);
            x1 = std::max(x1, v.x + reach);
            y1 = std::max(y1, v.y + reach);
        }
        for (long long bx = bucketOf(x0, lowX); bx <= bucketOf(x1, lowX); ++bx)
            for (long long by = bucketOf(y0, lowY); by <= bucketOf(y1, lowY); ++by)
                buckets[static_cast<std::size_t>(bx * kSide + by)].push_back(i);
    }

    std::size_t uncovered = 0;
    for (const Vector3& p : points)
    {
        if (p.z == groundHeight)
            continue;
        bool covered = false;
        // Beyond the widened bounds no roof is within reach; the clamp would otherwise send such a
        // point to a border bucket for a needless search.
        if (p.x >= lowX && p.x <= highX && p.y >= lowY && p.y <= highY)
            for (const std::size_t i : buckets[static_cast<std::size_t>(
                     bucketOf(p.x, lowX) * kSide + bucketOf(p.y, lowY))])
                if (reaches(mesh, roofs[i], p.x, p.y, reach))
                {
                    covered = true;
                    break;
                }
        uncovered += covered ? 0 : 1;
    }
    return static_cast<double>(uncovered) / static_cast<double>(raised);
}
