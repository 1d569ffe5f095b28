#include "repair/exact_predicates.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace
{

// Expansion arithmetic: a number held exactly as a sum of doubles that do not overlap, from the
// smallest magnitude up, without zeros. Its sign is the sign of its last (largest) component. The
// largest needed here, the 3 x 3 determinant of differences, has at most 192 components.
constexpr std::size_t kMostComponents = 192;

struct Expansion
{
    std::array<double, kMostComponents> component{};
    std::size_t size = 0;

    void push(double value)
    {
        if (value != 0.0)
            component[size++] = value;
    }
};

// The rounding unit of a double, 2^-53.
constexpr double kEpsilon = 1.1102230246251565e-16;
// Error bounds of the floating-point determinants, for differences of the input coordinates
// rounded once each (relative to the permanent: the same sum with every product taken absolute).
constexpr double kOrient2dBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kOrient3dBound = (7.0 + 56.0 * kEpsilon) * kEpsilon;

// a + b = sum + error exactly.
void twoSum(double a, double b, double& sum, double& error)
{
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

// The halves of a, each of at most 26 significant bits, a = high + low.
void split(double a, double& high, double& low)
{
    constexpr double kSplitter = 134217729.0; // 2^27 + 1
    const double c = kSplitter * a;
    high = c - (c - a);
    low = a - high;
}

// a b = product + error exactly.
void twoProduct(double a, double b, double& product, double& error)
{
    product = a * b;
    double aHigh = 0.0, aLow = 0.0, bHigh = 0.0, bLow = 0.0;
    split(a, aHigh, aLow);
    split(b, bHigh, bLow);
    error = aLow * bLow - (((product - aHigh * bHigh) - aLow * bHigh) - aHigh * bLow);
}

Expansion difference(double a, double b)
{
    double d = 0.0, error = 0.0;
    twoSum(a, -b, d, error);
    Expansion e;
    e.push(error);
    e.push(d);
    return e;
}

// e + b, for an expansion e and a double b, into out (which may be e).
void grow(const Expansion& e, double b, Expansion& out)
{
    double q = b;
    std::size_t size = 0;
    for (std::size_t i = 0; i < e.size; ++i)
    {
        double sum = 0.0, error = 0.0;
        twoSum(q, e.component[i], sum, error);
        if (error != 0.0)
            out.component[size++] = error;
        q = sum;
    }
    if (q != 0.0)
        out.component[size++] = q;
    out.size = size;
}

Expansion add(const Expansion& e, const Expansion& f)
{
    Expansion out = e;
    for (std::size_t i = 0; i < f.size; ++i)
        grow(out, f.component[i], out);
    return out;
}

// e b, for an expansion e and a double b.
Expansion scale(const Expansion& e, double b)
{
    Expansion out;
    if (e.size == 0 || b == 0.0)
        return out;
    double q = 0.0, h = 0.0;
    twoProduct(e.component[0], b, q, h);
    out.push(h);
    for (std::size_t i = 1; i < e.size; ++i)
    {
        double product = 0.0, productError = 0.0;
        twoProduct(e.component[i], b, product, productError);
        double sum = 0.0;
        twoSum(q, productError, sum, h);
        out.push(h);
        twoSum(product, sum, q, h);
        out.push(h);
    }
    out.push(q);
    return out;
}

Expansion multiply(const Expansion& e, const Expansion& f)
{
    Expansion out;
    for (std::size_t i = 0; i < f.size; ++i)
        out = add(out, scale(e, f.component[i]));
    return out;
}

Expansion negate(Expansion e)
{
    for (std::size_t i = 0; i < e.size; ++i)
        e.component[i] = -e.component[i];
    return e;
}

int signOf(const Expansion& e)
{
    return e.size == 0 ? 0 : (e.component[e.size - 1] > 0.0 ? 1 : -1);
}

int signOf(double value)
{
    return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0);
}

// | p q ; r s | = p s - q r exactly.
Expansion minor(const Expansion& p, const Expansion& q, const Expansion& r, const Expansion& s)
{
    return add(multiply(p, s), negate(multiply(q, r)));
}

} // namespace

int orient2d(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (ax - cx) * (by - cy);
    const double right = (ay - cy) * (bx - cx);
    const double estimate = left - right;
    const double bound = kOrient2dBound * (std::abs(left) + std::abs(right));
    if (std::abs(estimate) > bound)
        return signOf(estimate);
    // Two corners at one place (common among the upright columns of walls), or both products
    // exactly zero (a difference of equal coordinates in each, as for points on one grid line):
    // no area.
    if ((ax == bx && ay == by) || (bx == cx && by == cy) || (ax == cx && ay == cy) ||
        ((ax == cx || by == cy) && (ay == cy || bx == cx)))
        return 0;
    return signOf(
        minor(difference(ax, cx), difference(ay, cy), difference(bx, cx), difference(by, cy)));
}

int orient3d(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d)
{
    const Vector3 ad = a - d;
    const Vector3 bd = b - d;
    const Vector3 cd = c - d;
    const double bc = bd.x * cd.y - cd.x * bd.y;
    const double ca = cd.x * ad.y - ad.x * cd.y;
    const double ab = ad.x * bd.y - bd.x * ad.y;
    const double estimate = ad.z * bc + bd.z * ca + cd.z * ab;
    const double permanent = (std::abs(bd.x * cd.y) + std::abs(cd.x * bd.y)) * std::abs(ad.z) +
                             (std::abs(cd.x * ad.y) + std::abs(ad.x * cd.y)) * std::abs(bd.z) +
                             (std::abs(ad.x * bd.y) + std::abs(bd.x * ad.y)) * std::abs(cd.z);
    if (std::abs(estimate) > kOrient3dBound * permanent)
        return signOf(estimate);
    // Two of the points at one place (as the corner a pair of faces shares): no volume.
    if (a == b || a == c || a == d || b == c || b == d || c == d)
        return 0;
    // Four points over one line in x and y (on one upright plane, as walls are): every minor of
    // the expansion along z vanishes.
    if (orient2d(b.x, b.y, c.x, c.y, d.x, d.y) == 0 &&
        orient2d(c.x, c.y, a.x, a.y, d.x, d.y) == 0 && orient2d(a.x, a.y, b.x, b.y, d.x, d.y) == 0)
        return 0;

    const Expansion adx = difference(a.x, d.x), ady = difference(a.y, d.y),
                    adz = difference(a.z, d.z);
    const Expansion bdx = difference(b.x, d.x), bdy = difference(b.y, d.y),
                    bdz = difference(b.z, d.z);
    const Expansion cdx = difference(c.x, d.x), cdy = difference(c.y, d.y),
                    cdz = difference(c.z, d.z);
    const Expansion exactBc = minor(bdx, bdy, cdx, cdy);
    const Expansion exactCa = minor(cdx, cdy, adx, ady);
    const Expansion exactAb = minor(adx, ady, bdx, bdy);
    return signOf(add(add(multiply(adz, exactBc), multiply(bdz, exactCa)), multiply(cdz, exactAb)));
}
