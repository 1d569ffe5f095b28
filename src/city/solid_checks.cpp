/*
 * Tells whether a set of surfaces bounds a closed solid, and names the first defect found; an
 * empty string means none was found. The checks run in an order they depend on: the rings of
 * single surfaces, the pairing of edges, the fan around a vertex, the sign of the enclosed volume,
 * then the search for surfaces that cross or touch. Later checks lean on what earlier ones ruled
 * out, such as empty rings, tilted polygons and unpaired edges. How surfaces join is judged on
 * vertex indices, their geometry on positions in model units. The model is only read, and only the
 * search over triangle pairs uses several threads.
 */
#include "city/solid_checks.hpp"

#include "repair/exact_predicates.hpp"
#include "repair/triangle_crossing.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace
{

// The side of the cells that sort triangles for the crossing test, in model units (2 m at a
// scale of 1 mm; a grid of 1 m gives faces of one to a few metres).
constexpr double kCrossingCell = 2000.0;

// Stays in model units, without scale or translation. Integers up to 2^53 in size convert to
// double exactly, so equal coordinates stay equal and the comparisons below can use == on them.
Vector3 pointOf(const CityModel& model, std::int32_t v)
{
    const std::array<std::int64_t, 3>& p = model.vertices[static_cast<std::size_t>(v)];
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

// Splits the surfaces into two kinds that are checked differently: single rings of three corners,
// at any tilt, and everything else, which has to be a level floor. A level floor with just three
// corners and no hole counts as a triangle.
bool isTriangle(const CitySurface& surface)
{
    return surface.rings.size() == 1 && surface.rings.front().size() == 3;
}

std::string surfaceDefect(const CityModel& model, const CitySurface& surface)
{
    if (surface.rings.empty())
        return "a surface without a ring";
    std::vector<std::int32_t> corners;
    for (const std::vector<std::int32_t>& ring : surface.rings)
    {
        if (ring.size() < 3)
            return "a ring of fewer than three corners";
        corners.insert(corners.end(), ring.begin(), ring.end());
    }
    // The corners of the outer ring and the holes are pooled, so a repeat shows as two equal
    // neighbours whether it lies within one ring or between two. Indices are compared, not
    // positions.
    std::sort(corners.begin(), corners.end());
    if (std::adjacent_find(corners.begin(), corners.end()) != corners.end())
        return "a vertex twice in one surface";
    if (isTriangle(surface))
    {
        const std::vector<std::int32_t>& ring = surface.rings.front();
        if (isCollinear(pointOf(model, ring[0]), pointOf(model, ring[1]), pointOf(model, ring[2])))
            return "a degenerate triangle";
        return "";
    }
    // Sorting has lost the ring order, but any corner serves as the reference because all must
    // share its height. The heights are integers, so a difference of one unit is enough to fail.
    const std::int64_t z = model.vertices[static_cast<std::size_t>(corners.front())][2];
    for (const std::int32_t v : corners)
        if (model.vertices[static_cast<std::size_t>(v)][2] != z)
            return "a polygon that is not horizontal";
    // Only a zero sum is refused. The direction of a ring is judged later, by the pairing of edges
    // and the sign of the volume.
    for (const std::vector<std::int32_t>& ring : surface.rings)
        if (ringDoubleArea(model, ring) == 0)
            return "a ring of no area";
    return "";
}

// One use of an edge by a ring, keyed by its ends in index order.
struct RingEdge
{
    std::int32_t low = 0;
    std::int32_t high = 0;
    // True when the ring walks from low to high. A side from 7 to 3 is stored as low 3, high 7,
    // forward false, so both directions sort to the same place.
    bool forward = true;
};

// Sorting the ring sides by their ends brings the uses of one edge together as a run, which is
// then counted. A closed shell whose surfaces agree on which side is out has two uses in each run,
// one in each direction.
std::string edgeDefect(const std::vector<CitySurface>& surfaces)
{
    std::vector<RingEdge> edges;
    for (const CitySurface& surface : surfaces)
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (std::size_t i = 0; i < ring.size(); ++i)
            {
                const std::int32_t a = ring[i];
                const std::int32_t b = ring[(i + 1) % ring.size()];
                edges.push_back({std::min(a, b), std::max(a, b), a < b});
            }
    std::sort(edges.begin(), edges.end(),
              [](const RingEdge& a, const RingEdge& b)
              { return a.low != b.low ? a.low < b.low : a.high < b.high; });
    std::size_t i = 0;
    while (i < edges.size())
    {
        std::size_t end = i;
        int forward = 0;
        while (end < edges.size() && edges[end].low == edges[i].low &&
               edges[end].high == edges[i].high)
            forward += edges[end++].forward ? 1 : 0;
        const std::size_t uses = end - i;
        if (uses == 1)
            return "an open edge";
        if (uses > 2)
            return "an edge of more than two surfaces";
        // Exactly two uses are left here, so one forward means one each way, while 0 or 2 means
        // both rings walk the edge alike.
        if (forward != 1)
            return "an edge used twice in one direction (a surface faces the wrong way)";
        i = end;
    }
    return "";
}

// One corner of a ring: the vertex and its neighbours along the ring.
struct RingCorner
{
    std::int32_t vertex = 0;
    std::int32_t previous = 0;
    std::int32_t next = 0;
};

// Around each vertex the surfaces must form one fan: across the edge to its next corner a
// surface meets the one whose previous corner that is. Needs every edge used once each way.
std::string fanDefect(const std::vector<CitySurface>& surfaces)
{
    std::vector<RingCorner> corners;
    for (const CitySurface& surface : surfaces)
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (std::size_t i = 0; i < ring.size(); ++i)
                corners.push_back({ring[i], ring[(i + ring.size() - 1) % ring.size()],
                                   ring[(i + 1) % ring.size()]});
    // The second key lets the walk below find the surface across an edge by binary search. With
    // edges used once each way, no two corners of a vertex have the same previous.
    std::sort(corners.begin(), corners.end(),
              [](const RingCorner& a, const RingCorner& b)
              { return a.vertex != b.vertex ? a.vertex < b.vertex : a.previous < b.previous; });
    std::size_t i = 0;
    while (i < corners.size())
    {
        std::size_t end = i;
        while (end < corners.size() && corners[end].vertex == corners[i].vertex)
            ++end;
        const auto first = corners.begin() + static_cast<std::ptrdiff_t>(i);
        const auto last = corners.begin() + static_cast<std::ptrdiff_t>(end);
        // Corners (previous, next) of (1, 2), (2, 3) and (3, 1) lead from 1 to 2 to 3 and back to
        // 1 in 3 steps, one for each corner. Were a second such fan to meet at the same vertex,
        // the group would hold 6 corners and the 3 steps would fall short of it.
        std::size_t steps = 0;
        std::int32_t at = first->previous;
        do
        {
            const auto found = std::lower_bound(first, last, at,
                                                [](const RingCorner& c, std::int32_t previous)
                                                { return c.previous < previous; });
            if (found == last || found->previous != at)
                return "a vertex where the surfaces do not form one fan";
            // The limit on steps in the loop condition ends a walk that would circle without
            // coming back to its start.
            at = found->next;
            ++steps;
        } while (at != first->previous && steps <= end - i);
        if (steps != end - i)
            return "a vertex where the shell touches itself";
        i = end;
    }
    return "";
}

// The box of a triangle, for the sweep.
struct TriangleBox
{
    std::int32_t vertices[3] = {0, 0, 0};
    Vector3 corners[3];
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
};

// Triangles are tested against each other in space. The remaining surfaces, the floors, must lie
// below the triangles, and their sides are tested against each other seen from above.
std::string crossingDefect(const CityModel& model, const std::vector<CitySurface>& surfaces)
{
    std::vector<TriangleBox> boxes;
    std::vector<const CitySurface*> floors;
    for (const CitySurface& surface : surfaces)
    {
        if (!isTriangle(surface))
        {
            floors.push_back(&surface);
            continue;
        }
        TriangleBox box;
        for (int c = 0; c < 3; ++c)
        {
            box.vertices[c] = surface.rings.front()[static_cast<std::size_t>(c)];
            box.corners[c] = pointOf(model, box.vertices[c]);
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            auto coordinate = [axis](const Vector3& p)
            { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
            box.low[axis] = std::min({coordinate(box.corners[0]), coordinate(box.corners[1]),
                                      coordinate(box.corners[2])});
            box.high[axis] = std::max({coordinate(box.corners[0]), coordinate(box.corners[1]),
                                       coordinate(box.corners[2])});
        }
        boxes.push_back(box);
    }
    // The triangles by the square cells their boxes cover seen from above; a pair is tested in
    // the one cell that holds the lower corner of the overlap of their boxes.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> cells; // (cell, triangle)
    // Rounding down keeps the cells even across zero: -500 falls in cell -1 and 500 in cell 0,
    // where a plain cast would put both in cell 0.
    auto cellOf = [](double coordinate)
    { return static_cast<std::int64_t>(std::floor(coordinate / kCrossingCell)); };
    auto cellKey = [](std::int64_t cx, std::int64_t cy) {
        // The mask keeps a negative cy from setting the upper bits that hold cx. Different cells
        // get different keys as long as both numbers fit in 32 bits.
        return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint64_t>(cy & 0xFFFFFFFF);
    };
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::int64_t cx = cellOf(boxes[i].low[0]); cx <= cellOf(boxes[i].high[0]); ++cx)
            for (std::int64_t cy = cellOf(boxes[i].low[1]); cy <= cellOf(boxes[i].high[1]); ++cy)
                cells.emplace_back(cellKey(cx, cy), static_cast<std::uint32_t>(i));
    std::sort(cells.begin(), cells.end());
    std::vector<std::size_t> groupStarts; // where each cell's triangles begin in `cells`
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (k == 0 || cells[k].first != cells[k - 1].first)
            groupStarts.push_back(k);
    // A closing entry, so that the end of a group is the start of the next one even for the last.
    // Without triangles it is the only entry, and the loop over the groups runs zero times.
    groupStarts.push_back(cells.size());
    // The cells on every thread: a large building holds most of a scan's faces.
    std::atomic<bool> cross = false;
    std::atomic<bool> touch = false; // named only when no two faces cross
    // Relaxed loads suffice while cells are checked, since the flags only go from false to true
    // and a late view costs some extra work. The answer is read after parallel_for has returned.
    auto checkCell = [&](std::size_t group)
    {
        const std::size_t begin = groupStarts[group];
        const std::size_t end = groupStarts[group + 1];
        for (std::size_t a = begin; a < end && !cross.load(std::memory_order_relaxed); ++a)
            for (std::size_t b = a + 1; b < end; ++b)
            {
                const TriangleBox& box = boxes[cells[a].second];
                const TriangleBox& other = boxes[cells[b].second];
                // Strict comparisons let boxes that just touch go on, as faces that only touch
                // have to be found too.
                if (other.high[0] < box.low[0] || box.high[0] < other.low[0] ||
                    other.high[1] < box.low[1] || box.high[1] < other.low[1] ||
                    other.high[2] < box.low[2] || box.high[2] < other.low[2])
                    continue;
                // Boxes spanning 500 to 4500 and 3000 to 9000 in x share cells 1 and 2. Their
                // overlap starts at 3000, so the pair is tested in cell 1 and skipped in cell 2.
                if (cellKey(cellOf(std::max(box.low[0], other.low[0])),
                            cellOf(std::max(box.low[1], other.low[1]))) != cells[begin].first)
                    continue;
                const Vector3* s0 = box.corners;
                const Vector3* s1 = other.corners;
                // Neighbours across an edge meet only along it unless they lie in one plane.
                int shared = 0;
                int alone = 0; // the corner of `other` off the shared edge
                for (int c = 0; c < 3; ++c)
                {
                    const std::int32_t v = other.vertices[c];
                    if (v == box.vertices[0] || v == box.vertices[1] || v == box.vertices[2])
                        ++shared;
                    else
                        alone = c;
                }
                // A result of 0 puts the fourth corner in the plane of the first triangle, where
                // the two could lie folded over each other, so that pair goes on to the tests.
                if (shared == 2 && orient3d(s0[0], s0[1], s0[2], s1[alone]) != 0)
                    continue;
                // A quick sign that they are apart settles most pairs before the exact tests.
                if (clearOfPlane(s0[0], s0[1], s0[2], s1[0], s1[1], s1[2], 0.0) ||
                    clearOfPlane(s1[0], s1[1], s1[2], s0[0], s0[1], s0[2], 0.0) ||
                    apartFromAbove(s0[0], s0[1], s0[2], s1[0], s1[1], s1[2], 0.0))
                    continue;
                if (trianglesCross(s0[0], s0[1], s0[2], s1[0], s1[1], s1[2]))
                {
                    // One crossing settles the answer and stops the other cells as well. A touch
                    // does not stop them, because a crossing found later takes precedence over it.
                    cross = true;
                    return;
                }
                // Faces with no corner in common may not even touch.
                if (shared == 0 && !touch.load(std::memory_order_relaxed) &&
                    trianglesMeet(s0[0], s0[1], s0[2], s1[0], s1[1], s1[2]))
                    touch = true;
            }
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groupStarts.size() - 1, 4),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t group = range.begin(); group < range.end(); ++group)
                              checkCell(group);
                      });
    if (cross)
        return "two faces that cross";
    if (touch)
        return "two faces that touch away from their corners";
    for (const CitySurface* floor : floors)
    {
        const double z = pointOf(model, floor->rings.front().front()).z;
        for (const TriangleBox& box : boxes)
        {
            // This holds wherever the face lies in plan, so every triangle has to start at or
            // above the highest floor.
            if (box.low[2] < z)
                return "a face below a floor";
            // The lowest corner is already known to be no lower than z, so a highest corner at z
            // means the whole face is level with the floor. A wall standing on the floor reaches
            // higher and passes.
            if (box.high[2] == z)
                return "a face in the plane of a floor";
        }
    }
    // The floors' sides: no two meet but at a shared corner, nor run along each other.
    struct Side
    {
        Vector3 a;
        Vector3 b;
        std::int32_t ia = 0;
        std::int32_t ib = 0;
    };
    std::vector<Side> sides;
    for (const CitySurface* floor : floors)
        for (const std::vector<std::int32_t>& ring : floor->rings)
            for (std::size_t k = 0; k < ring.size(); ++k)
            {
                const std::int32_t ia = ring[k];
                const std::int32_t ib = ring[(k + 1) % ring.size()];
                sides.push_back({pointOf(model, ia), pointOf(model, ib), ia, ib});
            }
    // The order by least x lets the loop below sweep from left to right and compare a side only
    // with those whose x range still reaches it.
    std::sort(sides.begin(), sides.end(),
              [](const Side& s, const Side& t)
              { return std::min(s.a.x, s.b.x) < std::min(t.a.x, t.b.x); });
    auto onSide = [](const Vector3& p, const Vector3& a, const Vector3& b)
    {
        return orient2d(a.x, a.y, b.x, b.y, p.x, p.y) == 0 && std::min(a.x, b.x) <= p.x &&
               p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
    };
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < sides.size(); ++i)
    {
        const Side& s = sides[i];
        // Sides that end left of this one cannot meet it or a later one. A side ending exactly at
        // its least x stays, since the two may touch there.
        std::erase_if(open, [&](std::size_t j)
                      { return std::max(sides[j].a.x, sides[j].b.x) < std::min(s.a.x, s.b.x); });
        for (const std::size_t j : open)
        {
            const Side& t = sides[j];
            const bool sharesA = s.ia == t.ia || s.ia == t.ib;
            const bool sharesB = s.ib == t.ia || s.ib == t.ib;
            if (sharesA && sharesB)
                continue; // the same side, which the edge check has already paired
            if (sharesA || sharesB)
            {
                // Sides from one corner: they may only run along each other if collinear.
                const Vector3& corner = sharesA ? s.a : s.b;
                const Vector3& sEnd = sharesA ? s.b : s.a;
                const Vector3& tEnd = (t.ia == (sharesA ? s.ia : s.ib)) ? t.b : t.a;
                // With the corner at (0, 0) and one side ending at (4, 0), another ending at (2,
                // 0) lies on the first and is refused, while one ending at (-2, 0) carries
                // straight on and passes. Both ends are tried because either side may be the
                // shorter.
                if (onSide(tEnd, corner, sEnd) || onSide(sEnd, corner, tEnd))
                    return "floor rings that run along each other";
                continue;
            }
            const int o1 = orient2d(s.a.x, s.a.y, s.b.x, s.b.y, t.a.x, t.a.y);
            const int o2 = orient2d(s.a.x, s.a.y, s.b.x, s.b.y, t.b.x, t.b.y);
            const int o3 = orient2d(t.a.x, t.a.y, t.b.x, t.b.y, s.a.x, s.a.y);
            const int o4 = orient2d(t.a.x, t.a.y, t.b.x, t.b.y, s.b.x, s.b.y);
            // A negative product means the two ends lie strictly on opposite sides of the other's
            // line. An end exactly on that line gives 0, so the onSide tests have to catch
            // touching ends.
            if ((o1 * o2 < 0 && o3 * o4 < 0) || onSide(t.a, s.a, s.b) || onSide(t.b, s.a, s.b) ||
                onSide(s.a, t.a, t.b) || onSide(s.b, t.a, t.b))
                return "floor rings that cross or touch";
        }
        // Added only after its own comparisons, so a side is never tested against itself and each
        // pair comes up once.
        open.push_back(i);
    }
    return "";
}

} // namespace

// Sums the cross products of successive corners seen from above, ignoring height: positive for a
// counter-clockwise ring, negative for a clockwise one. Corners (0, 0), (2, 0), (2, 3) give 0 + 6
// + 0 = 6, twice the area of 3. An empty ring gives 0.
std::int64_t ringDoubleArea(const CityModel& model, const std::vector<std::int32_t>& ring)
{
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i)
    {
        const auto& p = model.vertices[static_cast<std::size_t>(ring[i])];
        const auto& q = model.vertices[static_cast<std::size_t>(ring[(i + 1) % ring.size()])];
        sum += p[0] * q[1] - q[0] * p[1];
    }
    return sum;
}

// Adds up the signed cones from one shared origin to the surfaces. For a closed shell the parts
// outside it cancel, and the result is positive when the surfaces run counter-clockwise seen from
// outside.
double enclosedVolume(const CityModel& model, const std::vector<CitySurface>& surfaces)
{
    if (surfaces.empty() || surfaces.front().rings.empty() ||
        surfaces.front().rings.front().empty())
        return 0.0;
    // Relative to one corner, to keep the products small.
    const Vector3 origin = pointOf(model, surfaces.front().rings.front().front());
    double sixTimes = 0.0;
    for (const CitySurface& surface : surfaces)
    {
        if (surface.rings.empty() || surface.rings.front().empty())
            continue;
        // One corner of the surface serves all its rings, holes included, which needs them to lie
        // in one plane. A hole runs against the outer ring, so its share is subtracted by its
        // sign.
        const Vector3 p0 = pointOf(model, surface.rings.front().front()) - origin;
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (std::size_t i = 0; i < ring.size(); ++i)
            {
                const Vector3 a = pointOf(model, ring[i]) - origin;
                const Vector3 b = pointOf(model, ring[(i + 1) % ring.size()]) - origin;
                sixTimes += p0.x * (a.y * b.z - a.z * b.y) - p0.y * (a.x * b.z - a.z * b.x) +
                            p0.z * (a.x * b.y - a.y * b.x);
            }
    }
    // The three factors of scale turn cubic model units into cubic world units.
    return sixTimes / 6.0 * model.scale * model.scale * model.scale;
}

std::string solidDefect(const CityModel& model, const std::vector<CitySurface>& surfaces)
{
    // A tetrahedron, with four faces, is the smallest solid that flat surfaces can close.
    if (surfaces.size() < 4)
        return "fewer than four surfaces";
    for (const CitySurface& surface : surfaces)
        if (std::string defect = surfaceDefect(model, surface); !defect.empty())
            return defect;
    if (std::string defect = edgeDefect(surfaces); !defect.empty())
        return defect;
    if (std::string defect = fanDefect(surfaces); !defect.empty())
        return defect;
    // The pairing of edges shows only that neighbouring surfaces agree in direction. The sign of
    // the volume tells whether that direction is outward, and a flat shell of volume 0 fails as
    // well.
    if (enclosedVolume(model, surfaces) <= 0.0)
        return "no positive volume (the shell faces inward)";
    return crossingDefect(model, surfaces);
}
