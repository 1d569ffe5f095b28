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
