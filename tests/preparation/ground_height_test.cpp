#include "preparation/ground_height.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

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

// Large grounds take their median on the threads, from a bracket that a sample sets; it must be
// the median taken in turn for every spread of heights: ties, runs sorted either way, one height
// (a flattened ground), a few far below the rest, a median of zero.
TEST(GroundHeightTest, MedianOfManyPointsIsTheMiddleOfTheSortedHeights)
{
    struct Case
    {
        const char* name;
        double (*height)(std::size_t i, std::size_t n);
    };
    const Case cases[] = {
        {"spread", [](std::size_t i, std::size_t) { return std::sin(0.37 * i) * 3.0 + 180.0; }},
        {"centimetres",
         [](std::size_t i, std::size_t) { return 0.01 * static_cast<double>((i * 7919) % 113); }},
        {"ascending", [](std::size_t i, std::size_t) { return 0.001 * static_cast<double>(i); }},
        {"descending",
         [](std::size_t i, std::size_t n) { return 0.001 * static_cast<double>(n - i); }},
        {"all equal", [](std::size_t, std::size_t) { return 0.43; }},
        // A few points far below the others, at a stride near that of the sample.
        {"few low", [](std::size_t i, std::size_t n)
         { return i % (n / 4096) == 0 ? -5.0 : 5.0 + 1e-6 * static_cast<double>(i % 1000); }},
        {"around zero", [](std::size_t i, std::size_t)
         { return static_cast<double>(static_cast<int>(i % 5) - 2); }},
    };
    for (const Case& c : cases)
        for (const std::size_t n : {std::size_t{100000}, std::size_t{131072}, std::size_t{200000}})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            std::vector<Vector3> positions;
            std::vector<std::int32_t> ground;
            std::vector<double> sorted;
            for (std::size_t i = 0; i < n; ++i)
            {
                positions.push_back({0.0, 0.0, c.height(i, n)});
                // Every point but the third is ground, so that the indices skip some.
                if (i % 3 != 2)
                {
                    ground.push_back(static_cast<std::int32_t>(i));
                    sorted.push_back(positions.back().z);
                }
            }
            std::sort(sorted.begin(), sorted.end());
            const std::size_t middle = sorted.size() / 2;
            const double expected =
                sorted.size() % 2 == 1
                    ? sorted[middle]
                    : sorted[middle - 1] + (sorted[middle] - sorted[middle - 1]) / 2.0;
            EXPECT_EQ(medianHeight(positions, ground), expected);
        }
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
