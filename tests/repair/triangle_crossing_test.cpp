// Crossing against touching, decided exactly: the pairs a client's self-intersection test must
// tell apart, and orientation signs that floating point alone gets wrong.
#include "repair/exact_predicates.hpp"
#include "repair/triangle_crossing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace
{

struct CrossingCase
{
    std::string name;
    std::array<Vector3, 3> first;
    std::array<Vector3, 3> second;
    bool cross = false;
    double length = 0.0; // of the common segment
};

// Integers wide enough for a determinant of 26-bit differences (GCC's, outside ISO C++).
__extension__ typedef __int128 Wide;

// A unit roof square's lower-left half at z 1, seen counter-clockwise from above.
const std::array<Vector3, 3> kRoof = {Vector3{0, 0, 1}, Vector3{2, 0, 1}, Vector3{0, 2, 1}};

} // namespace

TEST(TriangleCrossingTest, CrossingIsTellingApartFromTouching)
{
    const std::vector<CrossingCase> cases = {
        // An upright triangle through the roof from below to above: they cross along y = 0.5
        // from x = 0.25 to 0.75 (where the upright one is at height 1).
        {"through",
         kRoof,
         {Vector3{0.0, 0.5, 0.0}, Vector3{1.0, 0.5, 0.0}, Vector3{0.5, 0.5, 2.0}},
         true,
         0.5},
        // Standing on the roof with a side on it: touching from one side.
        {"standing on it",
         kRoof,
         {Vector3{0.2, 0.5, 1.0}, Vector3{0.8, 0.5, 1.0}, Vector3{0.5, 0.5, 2.0}},
         false,
         0.0},
        // A corner on the roof, the rest above.
        {"corner on it",
         kRoof,
         {Vector3{0.5, 0.5, 1.0}, Vector3{0.8, 0.5, 2.0}, Vector3{0.5, 0.8, 2.0}},
         false,
         0.0},
        // Sharing a side, folded up like a wall on the roof's edge.
        {"hinge", kRoof, {Vector3{0, 0, 1}, Vector3{0, 0, 0}, Vector3{2, 0, 1}}, false, 0.0},
        // Sharing one corner, going off below.
        {"one corner", kRoof, {Vector3{2, 0, 1}, Vector3{3, 0, 0}, Vector3{3, 1, 0}}, false, 0.0},
        // Sharing a corner and passing through the roof from it: crossing.
        {"through from a corner",
         kRoof,
         {Vector3{0, 0, 1}, Vector3{1, 1, 0}, Vector3{1, 1, 2}},
         true,
         std::sqrt(2.0)},
        // In one plane, side by side along the diagonal: touching.
        {"neighbours in a plane",
         kRoof,
         {Vector3{2, 0, 1}, Vector3{2, 2, 1}, Vector3{0, 2, 1}},
         false,
         0.0},
        // In one plane, folded over the shared side: overlapping.
        {"folded in a plane",
         kRoof,
         {Vector3{2, 0, 1}, Vector3{0, 2, 1}, Vector3{0.5, 0.5, 1}},
         true,
         0.0},
        // Apart, with overlapping bounds.
        {"apart", kRoof, {Vector3{1.5, 1.5, 0}, Vector3{2, 2, 0}, Vector3{1.5, 2, 2}}, false, 0.0},
        // No area: crosses nothing.
        {"collinear",
         kRoof,
         {Vector3{0.5, 0.5, 0}, Vector3{0.5, 0.5, 1}, Vector3{0.5, 0.5, 2}},
         false,
         0.0},
    };
    for (const CrossingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& [a, b, d] = c.first;
        const auto& [p, q, r] = c.second;
        EXPECT_EQ(trianglesCross(a, b, d, p, q, r), c.cross);
        EXPECT_EQ(trianglesCross(p, q, r, a, b, d), c.cross);
        EXPECT_EQ(trianglesCross(b, d, a, r, q, p), c.cross); // order and winding play no part
        EXPECT_NEAR(crossingLength(a, b, d, p, q, r), c.length, 1e-12);
    }
}

TEST(TriangleCrossingTest, AWallMovedAHairThroughTheRoofCrosses)
{
    // A wall standing on a roof at a height that is not a short binary fraction: its foot a few
    // units in the last place under the roof's plane crosses, on the plane it touches.
    const Vector3 a{0.1, 0.1, 7.3}, b{2.7, 0.3, 7.3}, c{0.2, 2.9, 7.3};
    const double below = std::nextafter(7.3, 0.0);
    EXPECT_FALSE(trianglesCross(a, b, c, {0.5, 0.5, 7.3}, {1.0, 0.6, 7.3}, {0.7, 0.6, 9.0}));
    EXPECT_TRUE(trianglesCross(a, b, c, {0.5, 0.5, below}, {1.0, 0.6, below}, {0.7, 0.6, 9.0}));
}

TEST(TriangleCrossingTest, SidesPartFacesThatThePlanesAndTheViewFromAboveDoNot)
{
    struct ApartCase
    {
        std::string name;
        std::array<Vector3, 3> first;
        std::array<Vector3, 3> second;
        bool apart = false; // by more than 1 mm
    };
    // A wall strip over x from 0 to 1 at y = 2, and the strip stacked on it, in one plane.
    const std::array<Vector3, 3> lower = {Vector3{0, 2, 0}, Vector3{1, 2, 0}, Vector3{1, 2, 3}};
    const std::vector<ApartCase> cases = {
        {"stacked strip 2 mm above",
         lower,
         {Vector3{0, 2, 3.002}, Vector3{1, 2, 3.002}, Vector3{0, 2, 6}},
         true},
        {"stacked strip touching",
         lower,
         {Vector3{0, 2, 3}, Vector3{1, 2, 3}, Vector3{0, 2, 6}},
         false},
        {"stacked strip overlapping",
         lower,
         {Vector3{0, 2, 1}, Vector3{1, 2, 2.5}, Vector3{0, 2, 6}},
         false},
        // Two walls at right angles whose sides pass 2 mm apart (and 0.5 mm apart).
        {"skew sides 2 mm apart",
         {Vector3{0, 0, 0}, Vector3{2, 0, 0}, Vector3{1, 0, 1}},
         {Vector3{1, -1, 1.002}, Vector3{1, 1, 1.002}, Vector3{1, 0, 3}},
         true},
        {"skew sides 0.5 mm apart",
         {Vector3{0, 0, 0}, Vector3{2, 0, 0}, Vector3{1, 0, 1}},
         {Vector3{1, -1, 1.0005}, Vector3{1, 1, 1.0005}, Vector3{1, 0, 3}},
         false},
        {"crossing",
         kRoof,
         {Vector3{0.0, 0.5, 0.0}, Vector3{1.0, 0.5, 0.0}, Vector3{0.5, 0.5, 2.0}},
         false},
    };
    for (const ApartCase& c : cases)
    {
        const auto& [a, b, d] = c.first;
        const auto& [p, q, r] = c.second;
        EXPECT_EQ(apartAlongSides(a, b, d, p, q, r, 1e-3), c.apart) << c.name;
        EXPECT_EQ(apartAlongSides(p, q, r, a, b, d, 1e-3), c.apart) << c.name << ", swapped";
    }
}

TEST(TriangleCrossingTest, FacesPartedAlongASideLieFartherApartThanTheDistance)
{
    // Random pairs of small faces near each other, on a scan's coordinates: whenever the sides
    // part them, the distance between them exceeds the one asked for.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> offset(-1.0, 1.0);
    std::uniform_int_distribution<int> coin(0, 1);
    int parted = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        const Vector3 base{85000.0 + offset(random), 445000.0 + offset(random), 4.0};
        std::array<Vector3, 6> v{};
        for (Vector3& p : v)
            p = base + Vector3{offset(random), offset(random), offset(random)};
        // Upright faces half of the time: two corners over one another, as walls have.
        if (coin(random) == 1)
            v[1] = Vector3{v[0].x, v[0].y, v[1].z};
        if (coin(random) == 1)
            v[4] = Vector3{v[3].x, v[3].y, v[4].z};
        const double distance = 0.05;
        if (!apartAlongSides(v[0], v[1], v[2], v[3], v[4], v[5], distance))
            continue;
        ++parted;
        ASSERT_GT(triangleDistance(v[0], v[1], v[2], v[3], v[4], v[5]), distance) << trial;
    }
    EXPECT_GT(parted, 1000);
}

TEST(ExactPredicatesTest, SignsAgreeWithIntegerArithmetic)
{
    // Points near a common plane, with integer coordinates too large for a double's products: the
    // exact determinant in 128-bit integers is the reference.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> coordinate(-(std::int64_t{1} << 24),
                                                           std::int64_t{1} << 24);
    std::uniform_int_distribution<std::int64_t> nudge(-1, 1);
    int zeros = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        std::array<std::int64_t, 9> v{};
        for (std::int64_t& x : v)
            x = coordinate(random);
        // d = a + (b - a) + (c - a) + a nudge in each coordinate: on the plane or a unit off it.
        std::array<std::int64_t, 3> d{};
        for (int k = 0; k < 3; ++k)
            d[static_cast<std::size_t>(k)] = v[3 + k] + v[6 + k] - v[k] + nudge(random);
        auto at = [&](std::size_t i) { return static_cast<Wide>(v[i]); };
        const Wide adx = at(0) - d[0], ady = at(1) - d[1], adz = at(2) - d[2];
        const Wide bdx = at(3) - d[0], bdy = at(4) - d[1], bdz = at(5) - d[2];
        const Wide cdx = at(6) - d[0], cdy = at(7) - d[1], cdz = at(8) - d[2];
        const Wide det = adz * (bdx * cdy - cdx * bdy) + bdz * (cdx * ady - adx * cdy) +
                         cdz * (adx * bdy - bdx * ady);
        const int expected = det > 0 ? 1 : (det < 0 ? -1 : 0);
        zeros += expected == 0 ? 1 : 0;
        auto point = [&](std::size_t i)
        {
            return Vector3{static_cast<double>(v[i]), static_cast<double>(v[i + 1]),
                           static_cast<double>(v[i + 2])};
        };
        const Vector3 dp{static_cast<double>(d[0]), static_cast<double>(d[1]),
                         static_cast<double>(d[2])};
        ASSERT_EQ(orient3d(point(0), point(3), point(6), dp), expected) << trial;
        const Wide flat = (at(0) - d[0]) * (at(4) - d[1]) - (at(1) - d[1]) * (at(3) - d[0]);
        ASSERT_EQ(orient2d(static_cast<double>(v[0]), static_cast<double>(v[1]),
                           static_cast<double>(v[3]), static_cast<double>(v[4]),
                           static_cast<double>(d[0]), static_cast<double>(d[1])),
                  flat > 0 ? 1 : (flat < 0 ? -1 : 0))
            << trial;
    }
    EXPECT_GT(zeros, 500); // the cases on the plane (all three nudges 0) are there
}
