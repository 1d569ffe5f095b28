#include "city/floor_triangles.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{

struct Point2
{
    std::int64_t x = 0;
    std::int64_t y = 0;
};

Point2 pointOf(const CityModel& model, std::int32_t v)
{
    const std::array<std::int64_t, 3>& p = model.vertices[static_cast<std::size_t>(v)];
    return {p[0], p[1]};
}

// Twice the signed area of the triangle a, b, c from above: positive counter-clockwise.
std::int64_t orientation(const Point2& a, const Point2& b, const Point2& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool onSegment(const Point2& a, const Point2& b, const Point2& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Whether the closed segments a-b and c-d have a point in common.
bool segmentsMeet(const Point2& a, const Point2& b, const Point2& c, const Point2& d)
{
    const std::int64_t o1 = orientation(a, b, c);
    const std::int64_t o2 = orientation(a, b, d);
    const std::int64_t o3 = orientation(c, d, a);
    const std::int64_t o4 = orientation(c, d, b);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
        return true;
    return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) ||
           (o3 == 0 && onSegment(c, d, a)) || (o4 == 0 && onSegment(c, d, b));
}

// Whether the direction from corner `at` of a counter-clockwise ring towards `to` enters the
// polygon's inside between the corner's neighbours `before` and `after`.
bool inCone(const Point2& before, const Point2& at, const Point2& after, const Point2& to)
{
    if (orientation(before, at, after) >= 0) // convex corner (or straight)
        return orientation(at, to, before) > 0 && orientation(to, at, after) > 0;
    return !(orientation(at, to, after) >= 0 && orientation(to, at, before) >= 0);
}

// Whether the cut from a to b meets none of the edges of the rings but at its own two ends.
bool cutIsFree(const CityModel& model, const std::vector<std::vector<std::int32_t>>& rings,
               std::int32_t a, std::int32_t b)
{
    const Point2 pa = pointOf(model, a);
    const Point2 pb = pointOf(model, b);
    for (const std::vector<std::int32_t>& ring : rings)
        for (std::size_t i = 0; i < ring.size(); ++i)
        {
            const std::int32_t u = ring[i];
            const std::int32_t v = ring[(i + 1) % ring.size()];
            if (u == a || u == b || v == a || v == b)
                continue;
            if (segmentsMeet(pa, pb, pointOf(model, u), pointOf(model, v)))
                return false;
        }
    return true;
}

// Joins the hole into the counter-clockwise `outer` by a cut from the hole's corner with the
// least x to the nearest corner of `outer` it sees, walked both ways. False when none is seen.
bool joinHole(const CityModel& model, std::vector<std::int32_t>& outer,
              const std::vector<std::int32_t>& hole,
              const std::vector<std::vector<std::int32_t>>& others)
{
    std::size_t from = 0;
    for (std::size_t i = 1; i < hole.size(); ++i)
    {
        const Point2 p = pointOf(model, hole[i]);
        const Point2 q = pointOf(model, hole[from]);
        if (p.x < q.x || (p.x == q.x && p.y < q.y))
            from = i;
    }
    const Point2 h = pointOf(model, hole[from]);
    std::size_t best = outer.size();
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    std::vector<std::vector<std::int32_t>> all = others;
    all.push_back(outer);
    all.push_back(hole);
    for (std::size_t i = 0; i < outer.size(); ++i)
    {
        const Point2 c = pointOf(model, outer[i]);
        const std::int64_t distance = (c.x - h.x) * (c.x - h.x) + (c.y - h.y) * (c.y - h.y);
        if (distance >= bestDistance || distance == 0)
            continue;
        const Point2 before = pointOf(model, outer[(i + outer.size() - 1) % outer.size()]);
        const Point2 after = pointOf(model, outer[(i + 1) % outer.size()]);
        if (!inCone(before, c, after, h) || !cutIsFree(model, all, outer[i], hole[from]))
            continue;
        best = i;
        bestDistance = distance;
    }
    if (best == outer.size())
        return false;
    std::vector<std::int32_t> joined(outer.begin(),
                                     outer.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    for (std::size_t k = 0; k <= hole.size(); ++k)
        joined.push_back(hole[(from + k) % hole.size()]);
    joined.insert(joined.end(), outer.begin() + static_cast<std::ptrdiff_t>(best), outer.end());
    outer = std::move(joined);
    return true;
}

// Whether the corner `i` of the counter-clockwise ring is an ear: convex with non-zero area, and
// no other corner of the ring in its triangle or on its sides (copies of its own corners, which
// the cuts to holes make, aside).
bool isEar(const CityModel& model, const std::vector<std::int32_t>& ring, std::size_t i)
{
    const std::size_t n = ring.size();
    const std::int32_t ia = ring[(i + n - 1) % n];
    const std::int32_t ib = ring[i];
    const std::int32_t ic = ring[(i + 1) % n];
    const Point2 a = pointOf(model, ia);
    const Point2 b = pointOf(model, ib);
    const Point2 c = pointOf(model, ic);
    if (orientation(a, b, c) <= 0)
        return false;
    for (const std::int32_t v : ring)
    {
        if (v == ia || v == ib || v == ic)
            continue;
        const Point2 p = pointOf(model, v);
        if (orientation(a, b, p) >= 0 && orientation(b, c, p) >= 0 && orientation(c, a, p) >= 0)
            return false;
    }
    // A copy of the corner elsewhere in the ring, where a cut leaves and comes back, must not
    // lead the new side a-c through the ring's outside.
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::int32_t u = ring[k];
        const std::int32_t v = ring[(k + 1) % n];
        if (u == ia || u == ic || v == ia || v == ic)
            continue;
        if (segmentsMeet(a, c, pointOf(model, u), pointOf(model, v)))
            return false;
    }
    return true;
}

// Takes the steps out of a ring: a side from a corner straight above or below the next one, where
// the ground steps at a wall's foot. The step's upper corner leaves the ring, and the triangle of
// the step with the upper corner's other neighbour (upright in the plane of the wall over that
// neighbour's side, below it) joins `triangles`, in the ring's direction.
void takeOutSteps(const CityModel& model, std::vector<std::int32_t>& ring,
                  std::vector<std::array<std::int32_t, 3>>& triangles)
{
    auto heightOf = [&](std::int32_t v) { return model.vertices[static_cast<std::size_t>(v)][2]; };
    std::size_t i = 0;
    while (ring.size() > 3 && i < ring.size())
    {
        const std::size_t n = ring.size();
        const std::int32_t u = ring[i];
        const std::int32_t v = ring[(i + 1) % n];
        const Point2 pu = pointOf(model, u);
        const Point2 pv = pointOf(model, v);
        if (pu.x != pv.x || pu.y != pv.y)
        {
            ++i;
            continue;
        }
        if (heightOf(u) > heightOf(v))
        {
            triangles.push_back({ring[(i + n - 1) % n], u, v});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            triangles.push_back({u, v, ring[(i + 2) % n]});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>((i + 1) % n));
        }
        i = 0;
    }
}

} // namespace

std::vector<std::array<std::int32_t, 3>>
floorTriangles(const CityModel& model, const std::vector<std::vector<std::int32_t>>& rings)
{
    if (rings.empty())
        return {};
    std::vector<std::array<std::int32_t, 3>> triangles;
    std::vector<std::vector<std::int32_t>> stepless = rings;
    for (std::vector<std::int32_t>& ring : stepless)
        takeOutSteps(model, ring, triangles);
    std::vector<std::int32_t> outer(stepless.front().rbegin(), stepless.front().rend());
    std::vector<std::vector<std::int32_t>> holes;
    for (std::size_t r = 1; r < stepless.size(); ++r)
        holes.emplace_back(stepless[r].rbegin(), stepless[r].rend());
    // The holes from the one with the least corner in x on: each joins what stands left of it.
    auto leastX = [&](const std::vector<std::int32_t>& ring)
    {
        std::int64_t x = std::numeric_limits<std::int64_t>::max();
        for (const std::int32_t v : ring)
            x = std::min(x, pointOf(model, v).x);
        return x;
    };
    std::sort(holes.begin(), holes.end(),
              [&](const auto& a, const auto& b) { return leastX(a) < leastX(b); });
    for (std::size_t k = 0; k < holes.size(); ++k)
    {
        const std::vector<std::vector<std::int32_t>> others(
            holes.begin() + static_cast<std::ptrdiff_t>(k) + 1, holes.end());
        if (!joinHole(model, outer, holes[k], others))
            return {};
    }
    std::size_t i = 0;
    std::size_t misses = 0;
    while (outer.size() > 3)
    {
        if (misses > outer.size())
            return {};
        if (!isEar(model, outer, i))
        {
            i = (i + 1) % outer.size();
            ++misses;
            continue;
        }
        const std::size_t n = outer.size();
        // Clockwise from above, as the floor faces.
        triangles.push_back({outer[(i + 1) % n], outer[i], outer[(i + n - 1) % n]});
        outer.erase(outer.begin() + static_cast<std::ptrdiff_t>(i));
        i = (i + outer.size() - 1) % outer.size();
        misses = 0;
    }
    if (orientation(pointOf(model, outer[0]), pointOf(model, outer[1]), pointOf(model, outer[2])) <=
        0)
        return {};
    triangles.push_back({outer[2], outer[1], outer[0]});
    return triangles;
}
