#include "preparation/ground_height.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

std::vector<Vector3> heights(std::initializer_list<double> zs)
{
    std::vector<Vector3> out;
    for (double z : zs)
        out.push_back({0, 0, z});
    return out;
}

} // namespace

TEST(GroundHeightTest, MedianOfTheGivenPointsOnly)
{
    const std::vector<Vector3> positions = heights({9, 1, 5, 3, 100, 2});
    EXPECT_EQ(medianHeight(positions, {0, 1, 2}), 5.0);
    EXPECT_EQ(medianHeight(positions, {0, 1, 2, 3}), 4.0); // mean of 3 and 5
    EXPECT_EQ(medianHeight(positions, {4}), 100.0);
    EXPECT_EQ(medianHeight(positions, {1, 5, 3, 0, 2, 4}), 4.0);
}

// The ground line of a converted file carries the rounded median as a short decimal; the ground
// test compares heights exactly, so the rounded value must be the double that decimal parses to.
TEST(GroundHeightTest, RoundingGivesTheDoubleOfTheDecimal)
{
    struct Case
    {
        double height;
        double step;
        const char* decimal;
    };
    for (const Case c : {Case{72 * 0.01 + 179.13, 0.01, "179.85"}, Case{179.8549, 0.01, "179.85"},
                         Case{179.8551, 0.01, "179.86"}, Case{0.43, 0.01, "0.43"},
                         Case{-0.2049, 0.1, "-0.2"}, Case{12.5, 1.0, "13"}, Case{-3.3, 0.5, "-3.5"},
                         Case{0.1 + 0.2, 0.0, "0.30000000000000004"}})
    {
        SCOPED_TRACE(c.decimal);
        EXPECT_EQ(roundHeight(c.height, c.step), std::strtod(c.decimal, nullptr));
    }
}
