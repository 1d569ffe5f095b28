// The triangles of floors seen from above: they cover the polygon (their areas add up to its own),
// each turns clockwise like the outer ring with an area but the upright ones that close a step in
// the ground, there are as many as the corners and holes give, and rings that fold back on
// themselves give none.
#include "city/floor_triangles.hpp"
#include "city/solid_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using Ring = std::vector<std::array<std::int64_t, 3>>;

struct FloorCase
{
    std::string name;
    std::vector<Ring> rings; // corners counter-clockwise from above; reversed for the outer ring
    bool cut = true;         // whether the polygon is cut into triangles
    std::size_t upright = 0; // the triangles of steps in the ground, of no area from above
};

// The model of the rings and their indices: the outer ring clockwise (reversed), the holes as
// given, counter-clockwise.
std::vector<std::vector<std::int32_t>> modelOf(const std::vector<Ring>& rings, CityModel& model)
{
    std::vector<std::vector<std::int32_t>> indices;
    for (std::size_t r = 0; r < rings.size(); ++r)
    {
        std::vector<std::int32_t> ring;
        for (const auto& p : rings[r])
        {
            ring.push_back(static_cast<std::int32_t>(model.vertices.size()));
            model.vertices.push_back(p);
        }
        if (r == 0)
            std::reverse(ring.begin(), ring.end());
        indices.push_back(ring);
    }
    return indices;
}

} // namespace

TEST(FloorTrianglesTest, CutsThePolygonIntoClockwiseTrianglesOnItsCorners)
{
    const std::vector<FloorCase> cases = {
        {"square on a slope", {{{0, 0, 0}, {10, 0, 5}, {10, 10, 7}, {0, 10, 2}}}},
        {"L with corners on a straight side",
         {{{0, 0, 0}, {5, 0, 1}, {10, 0, 2}, {10, 4, 3}, {4, 4, 4}, {4, 10, 5}, {0, 10, 6}}}},
        {"courtyard",
         {{{0, 0, 0}, {20, 0, 1}, {20, 20, 2}, {0, 20, 3}},
          {{5, 5, 0}, {5, 15, 1}, {15, 15, 2}, {15, 5, 3}}}},
        {"two courtyards",
         {{{0, 0, 0}, {40, 0, 1}, {40, 20, 2}, {0, 20, 3}},
          {{5, 5, 0}, {5, 15, 1}, {15, 15, 2}, {15, 5, 3}},
          {{25, 5, 0}, {25, 15, 1}, {35, 15, 2}, {35, 5, 3}}}},
        {"a step in the ground at a corner",
         {{{0, 0, 0}, {10, 0, 0}, {10, 0, 2}, {10, 10, 2}, {0, 10, 0}}},
         true,
         1},
        {"a step down along a straight side",
         {{{0, 0, 0}, {5, 0, 0}, {5, 0, -1}, {10, 0, -1}, {10, 10, -1}, {0, 10, 0}}},
         true,
         1},
        {"a ring that folds back on itself",
         {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}},
         false},
    };
    for (const FloorCase& floor : cases)
    {
        SCOPED_TRACE(floor.name);
        CityModel model;
        const std::vector<std::vector<std::int32_t>> rings = modelOf(floor.rings, model);
        const std::vector<std::array<std::int32_t, 3>> triangles = floorTriangles(model, rings);
        if (!floor.cut)
        {
            EXPECT_TRUE(triangles.empty());
            continue;
        }
        std::int64_t polygonArea = 0; // twice, seen from above, negative clockwise
        std::size_t corners = 0;
        for (const std::vector<std::int32_t>& ring : rings)
        {
            polygonArea += ringDoubleArea(model, ring);
            corners += ring.size();
        }
        ASSERT_LT(polygonArea, 0);
        EXPECT_EQ(triangles.size(), corners + 2 * (rings.size() - 1) - 2);
        std::int64_t area = 0;
        std::size_t upright = 0;
        for (const std::array<std::int32_t, 3>& t : triangles)
        {
            const std::int64_t each = ringDoubleArea(model, {t[0], t[1], t[2]});
            EXPECT_LE(each, 0);
            upright += each == 0 ? 1 : 0;
            area += each;
        }
        EXPECT_EQ(area, polygonArea);
        EXPECT_EQ(upright, floor.upright);
    }
}
