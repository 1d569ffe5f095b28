#include "repair/triangle_crossing.hpp"

#include "repair/exact_predicates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{

// x and y of a point seen along one axis: the two other coordinates, in cyclic order.
struct Flat
{
    double u = 0.0;
    double v = 0.0;
};

Flat flatten(const Vector3& p, int axis)
{
    switch (axis)
    {
    case 0:
        return {p.y, p.z};
    case 1:
        return {p.z, p.x};
    default:
        return {p.x, p.y};
    }
}

int orientFlat(const Flat& a, const Flat& b, const Flat& c)
{
    return orient2d(a.u, a.v, b.u, b.v, c.u, c.v);
}

// Two triangles of one plane, seen along an axis in which the first has area: whether their
// insides overlap. They do unless the line of some side has the other triangle wholly on the far
// side or on the line (convex polygons with disjoint insides are parted by the line of a side).
bool flatOverlap(const std::array<Flat, 3>& s, const std::array<Flat, 3>& t)
{
    auto parts = [](const std::array<Flat, 3>& first, const std::array<Flat, 3>& second)
    {
        for (int e = 0; e < 3; ++e)
        {
            const Flat& from = first[e];
            const Flat& to = first[(e + 1) % 3];
            const int inside = orientFlat(from, to, first[(e + 2) % 3]);
            bool apart = true;
            for (const Flat& x : second)
                apart = apart && orientFlat(from, to, x) * inside <= 0;
            if (apart)
                return true;
        }
        return false;
    };
    return !parts(s, t) && !parts(t, s);
}

// Two triangles of one plane, seen along an axis in which the first has area: whether they have a
// point in common. They do unless the line of some side has the other triangle wholly beyond it.
bool flatMeet(const std::array<Flat, 3>& s, const std::array<Flat, 3>& t)
{
    auto parts = [](const std::array<Flat, 3>& first, const std::array<Flat, 3>& second)
    {
        for (int e = 0; e < 3; ++e)
        {
            const Flat& from = first[e];
            const Flat& to = first[(e + 1) % 3];
            const int inside = orientFlat(from, to, first[(e + 2) % 3]);
            bool apart = true;
            for (const Flat& x : second)
                apart = apart && orientFlat(from, to, x) * inside < 0;
            if (apart)
                return true;
        }
        return false;
    };
    return !parts(s, t) && !parts(t, s);
}

// The axis along which the triangle (a, b, c), which has area, is seen with area, the one nearest
// to its normal first.
int flatAxis(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 n = cross(b - a, c - a);
    std::array<int, 3> axes{0, 1, 2};
    std::sort(axes.begin(), axes.end(),
              [&](int i, int j)
              {
                  const double ni = std::abs(i == 0 ? n.x : (i == 1 ? n.y : n.z));
                  const double nj = std::abs(j == 0 ? n.x : (j == 1 ? n.y : n.z));
                  return ni > nj;
              });
    for (const int axis : axes)
        if (orientFlat(flatten(a, axis), flatten(b, axis), flatten(c, axis)) != 0)
            return axis;
    return -1;
}

bool coplanarCross(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                   const Vector3& q, const Vector3& r)
{
    const int axis = flatAxis(a, b, c);
    return flatOverlap({flatten(a, axis), flatten(b, axis), flatten(c, axis)},
                       {flatten(p, axis), flatten(q, axis), flatten(r, axis)});
}

// Turns the corners (and their signs against the other triangle's plane) so that the first differs
// in sign from the other two (not all three equal): the other two lie on one side of the plane or
// on it, the first strictly on the other side, or on the plane with the other two on one side.
void putOddCornerFirst(std::array<Vector3, 3>& corners, std::array<int, 3>& signs)
{
    for (int turn = 0; turn < 3; ++turn)
    {
        if (signs[0] != signs[1] && signs[0] != signs[2] && (signs[0] != 0 || signs[1] == signs[2]))
            return;
        std::rotate(corners.begin(), corners.begin() + 1, corners.end());
        std::rotate(signs.begin(), signs.begin() + 1, signs.end());
    }
}

// Turns the corners (and their signs against the other triangle's plane) so that the first lies
// strictly on one side and the other two on the other side or on the plane.
void putLoneCornerFirst(std::array<Vector3, 3>& corners, std::array<int, 3>& signs)
{
    for (int turn = 0; turn < 3; ++turn)
    {
        if (signs[0] != 0 && signs[1] != signs[0] && signs[2] != signs[0])
            return;
        std::rotate(corners.begin(), corners.begin() + 1, corners.end());
        std::rotate(signs.begin(), signs.begin() + 1, signs.end());
    }
}

bool mixedSigns(const std::array<int, 3>& s)
{
    const bool positive = s[0] > 0 || s[1] > 0 || s[2] > 0;
    const bool negative = s[0] < 0 || s[1] < 0 || s[2] < 0;
    return positive && negative;
}

} // namespace

bool isCollinear(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return orient2d(a.x, a.y, b.x, b.y, c.x, c.y) == 0 &&
           orient2d(a.y, a.z, b.y, b.z, c.y, c.z) == 0 &&
           orient2d(a.z, a.x, b.z, b.x, c.z, c.x) == 0;
}

bool trianglesCross(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                    const Vector3& q, const Vector3& r)
{
    // A triangle without area has every point on its "plane" (all signs 0): the other is found
    // in it, or it in the other's, so that only the case of one plane has to ask.
    std::array<int, 3> second{orient3d(a, b, c, p), orient3d(a, b, c, q), orient3d(a, b, c, r)};
    if (second[0] == 0 && second[1] == 0 && second[2] == 0)
        return !isCollinear(a, b, c) && !isCollinear(p, q, r) && coplanarCross(a, b, c, p, q, r);
    // Each must pass from one side of the other's plane to the other side; one that only reaches
    // the plane touches it.
    if (!mixedSigns(second))
        return false;
    std::array<int, 3> first{orient3d(p, q, r, a), orient3d(p, q, r, b), orient3d(p, q, r, c)};
    if (!mixedSigns(first))
        return false;

    std::array<Vector3, 3> s{a, b, c};
    std::array<Vector3, 3> t{p, q, r};
    putLoneCornerFirst(s, first);
    putLoneCornerFirst(t, second);
    // Both lone corners on the positive side of the other's plane: swapping the other two
    // corners of a triangle turns its plane's sides round.
    if (first[0] < 0)
        std::swap(t[1], t[2]);
    if (second[0] < 0)
        std::swap(s[1], s[2]);
    // The segments of the two triangles on the planes' common line overlap by a positive length
    // when each begins strictly before the other ends.
    return orient3d(s[0], s[1], t[0], t[1]) < 0 && orient3d(s[0], s[2], t[2], t[0]) < 0;
}

bool trianglesMeet(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                   const Vector3& q, const Vector3& r)
{
    if (isCollinear(a, b, c) || isCollinear(p, q, r))
        return false;
    std::array<int, 3> second{orient3d(a, b, c, p), orient3d(a, b, c, q), orient3d(a, b, c, r)};
    if (second[0] == 0 && second[1] == 0 && second[2] == 0)
    {
        const int axis = flatAxis(a, b, c);
        return flatMeet({flatten(a, axis), flatten(b, axis), flatten(c, axis)},
                        {flatten(p, axis), flatten(q, axis), flatten(r, axis)});
    }
    auto oneSide = [](const std::array<int, 3>& s)
    { return (s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0); };
    if (oneSide(second))
        return false;
    std::array<int, 3> first{orient3d(p, q, r, a), orient3d(p, q, r, b), orient3d(p, q, r, c)};
    if (oneSide(first))
        return false;
    std::array<Vector3, 3> s{a, b, c};
    std::array<Vector3, 3> t{p, q, r};
    putOddCornerFirst(s, first);
    putOddCornerFirst(t, second);
    // The odd corner on the positive side of the other's plane, or on the plane with the other
    // two on the negative side.
    if (first[0] < 0 || (first[0] == 0 && first[1] > 0))
        std::swap(t[1], t[2]);
    if (second[0] < 0 || (second[0] == 0 && second[1] > 0))
        std::swap(s[1], s[2]);
    return orient3d(s[0], s[1], t[0], t[1]) <= 0 && orient3d(s[0], s[2], t[2], t[0]) <= 0;
}

namespace
{

double segmentDistance(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 ab = b - a;
    const double ll = dot(ab, ab);
    const double t = ll > 0.0 ? std::clamp(dot(p - a, ab) / ll, 0.0, 1.0) : 0.0;
    return length(p - (a + ab * t));
}

// The least distance from p to the triangle (a, b, c), which has area.
double pointDistance(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const Vector3 n = cross(ab, ac);
    const double nn = dot(n, n);
    const double u = dot(cross(ap, ac), n) / nn;
    const double v = dot(cross(ab, ap), n) / nn;
    if (u >= 0.0 && v >= 0.0 && u + v <= 1.0)
        return std::abs(dot(ap, n)) / std::sqrt(nn);
    return std::min({segmentDistance(p, a, b), segmentDistance(p, b, c), segmentDistance(p, c, a)});
}

// The least distance between the segments p0 - p1 and q0 - q1.
double sidesDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1)
{
    const Vector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    const double c = dot(d1, r), b = dot(d1, d2);
    const double denom = a * e - b * b;
    double s = denom > 1e-30 * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = e > 0.0 ? (b * s + f) / e : 0.0;
    if (t < 0.0 || t > 1.0)
    {
        t = std::clamp(t, 0.0, 1.0);
        s = a > 0.0 ? std::clamp((b * t - c) / a, 0.0, 1.0) : 0.0;
    }
    const double direct = length((p0 + d1 * s) - (q0 + d2 * t));
    // The ends against the other segment as well, for the cases the clamping misses.
    return std::min({direct, segmentDistance(p0, q0, q1), segmentDistance(p1, q0, q1),
                     segmentDistance(q0, p0, p1), segmentDistance(q1, p0, p1)});
}

} // namespace

bool apartFromAbove(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                    const Vector3& q, const Vector3& r, double distance)
{
    const std::array<Vector3, 3> s{a, b, c};
    const std::array<Vector3, 3> t{p, q, r};
    auto parts = [&](const std::array<Vector3, 3>& first, const std::array<Vector3, 3>& second)
    {
        for (int e = 0; e < 3; ++e)
        {
            const Vector3& from = first[static_cast<std::size_t>(e)];
            const Vector3& to = first[static_cast<std::size_t>((e + 1) % 3)];
            const double nx = from.y - to.y, ny = to.x - from.x; // the side's normal, unscaled
            const double norm = std::sqrt(nx * nx + ny * ny);
            if (norm == 0.0)
                continue;
            auto along = [&](const Vector3& v)
            { return nx * (v.x - from.x) + ny * (v.y - from.y); };
            const double own = along(first[static_cast<std::size_t>((e + 2) % 3)]);
            const double limit = distance * norm * (1.0 + 1e-9) + 1e-9 * norm;
            // The other triangle wholly beyond the side, away from the first's third corner.
            bool beyond = true;
            for (const Vector3& v : second)
                beyond = beyond && (own > 0.0 ? along(v) < -limit : along(v) > limit);
            if (beyond && own != 0.0)
                return true;
        }
        return false;
    };
    return parts(s, t) || parts(t, s);
}

bool clearOfPlane(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                  const Vector3& q, const Vector3& r, double distance)
{
    const Vector3 n = cross(b - a, c - a);
    const double norm = length(n);
    if (norm == 0.0)
        return false;
    // Heights in units of the normal's length; rounding stays far below 1e-9 of it at the sizes
    // of a scan's faces.
    const double limit = distance * norm * (1.0 + 1e-9) + 1e-9 * norm;
    const double hp = dot(n, p - a), hq = dot(n, q - a), hr = dot(n, r - a);
    return (hp > limit && hq > limit && hr > limit) || (hp < -limit && hq < -limit && hr < -limit);
}

bool apartAlongSides(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                     const Vector3& q, const Vector3& r, double distance)
{
    // Everything relative to a, so that the products stay at the size of the faces.
    const std::array<Vector3, 3> s{Vector3{}, b - a, c - a};
    const std::array<Vector3, 3> t{p - a, q - a, r - a};
    const std::array<Vector3, 3> sSides{s[1], s[2] - s[1], s[0] - s[2]};
    const std::array<Vector3, 3> tSides{t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    double size = 0.0;
    for (const std::array<Vector3, 3>* corners : {&s, &t})
        for (const Vector3& v : *corners)
            size = std::max({size, std::abs(v.x), std::abs(v.y), std::abs(v.z)});
    // The faces parted by more than `distance` along the axis: the gap between their spans,
    // with room for the rounding of the spans (far below 1e-9 of the axis' length times the
    // faces' size).
    auto parts = [&](const Vector3& axis)
    {
        const double norm = length(axis);
        if (norm == 0.0)
            return false;
        double s0 = INFINITY, s1 = -INFINITY, t0 = INFINITY, t1 = -INFINITY;
        for (int i = 0; i < 3; ++i)
        {
            const double hs = dot(axis, s[static_cast<std::size_t>(i)]);
            const double ht = dot(axis, t[static_cast<std::size_t>(i)]);
            s0 = std::min(s0, hs);
            s1 = std::max(s1, hs);
            t0 = std::min(t0, ht);
            t1 = std::max(t1, ht);
        }
        const double limit = distance * norm * (1.0 + 1e-9) + 1e-9 * norm * (1.0 + size);
        return t0 - s1 > limit || s0 - t1 > limit;
    };
    const Vector3 sNormal = cross(sSides[0], sSides[1]);
    const Vector3 tNormal = cross(tSides[0], tSides[1]);
    for (int i = 0; i < 3; ++i)
    {
        // Across a side within the plane of its face (faces in one plane, or nearly).
        if (parts(cross(sNormal, sSides[static_cast<std::size_t>(i)])) ||
            parts(cross(tNormal, tSides[static_cast<std::size_t>(i)])))
            return true;
        for (int j = 0; j < 3; ++j)
            if (parts(cross(sSides[static_cast<std::size_t>(i)],
                            tSides[static_cast<std::size_t>(j)])))
                return true;
    }
    return false;
}

double triangleDistance(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                        const Vector3& q, const Vector3& r)
{
    if (trianglesMeet(a, b, c, p, q, r))
        return 0.0;
    const std::array<Vector3, 3> s{a, b, c};
    const std::array<Vector3, 3> t{p, q, r};
    double best = INFINITY;
    for (int i = 0; i < 3; ++i)
    {
        best = std::min(best, pointDistance(s[static_cast<std::size_t>(i)], p, q, r));
        best = std::min(best, pointDistance(t[static_cast<std::size_t>(i)], a, b, c));
        for (int j = 0; j < 3; ++j)
            best = std::min(best, sidesDistance(s[static_cast<std::size_t>(i)],
                                                s[static_cast<std::size_t>((i + 1) % 3)],
                                                t[static_cast<std::size_t>(j)],
                                                t[static_cast<std::size_t>((j + 1) % 3)]));
    }
    return best;
}

double crossingLength(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                      const Vector3& q, const Vector3& r)
{
    if (!trianglesCross(a, b, c, p, q, r))
        return 0.0;
    const Vector3 n1 = cross(b - a, c - a);
    const Vector3 n2 = cross(q - p, r - p);
    const Vector3 d = cross(n1, n2);
    const double dd = length(d);
    if (dd == 0.0)
        return 0.0;
    // The interval of one triangle along d where it meets the other's plane (n . x = n . o).
    auto interval = [&](const std::array<Vector3, 3>& t, const Vector3& n, const Vector3& o)
    {
        double lo = INFINITY, hi = -INFINITY;
        std::array<double, 3> h{};
        for (int i = 0; i < 3; ++i)
            h[static_cast<std::size_t>(i)] = dot(n, t[static_cast<std::size_t>(i)] - o);
        for (int i = 0; i < 3; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            const auto v = static_cast<std::size_t>((i + 1) % 3);
            if (h[u] == 0.0)
            {
                lo = std::min(lo, dot(d, t[u]));
                hi = std::max(hi, dot(d, t[u]));
            }
            if ((h[u] < 0.0 && h[v] > 0.0) || (h[u] > 0.0 && h[v] < 0.0))
            {
                const Vector3 x = t[u] + (t[v] - t[u]) * (h[u] / (h[u] - h[v]));
                lo = std::min(lo, dot(d, x));
                hi = std::max(hi, dot(d, x));
            }
        }
        return std::pair<double, double>{lo, hi};
    };
    const auto [lo1, hi1] = interval({a, b, c}, n2, p);
    const auto [lo2, hi2] = interval({p, q, r}, n1, a);
    return std::max(0.0, std::min(hi1, hi2) - std::max(lo1, lo2)) / dd;
}
