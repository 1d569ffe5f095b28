#include "preview/scale_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// The length nearest a fifth of the view by ratio, with the midpoints sqrt(2), sqrt(10) and
// sqrt(50) between 1, 2, 5 and 10 deciding; its label has as many decimals as it needs.
TEST(ScaleBarTest, LengthIsTheRoundNumberNearestAFifthOfTheView)
{
    struct Case
    {
        double viewWidth;
        double length;
        const char* label;
    };
    for (const Case c :
         {Case{100.0, 20.0, "20 m"}, Case{480.0, 100.0, "100 m"}, Case{80.0, 20.0, "20 m"},
          Case{70.0, 10.0, "10 m"}, Case{30.0, 5.0, "5 m"}, Case{15.0, 2.0, "2 m"},
          Case{5.0, 1.0, "1 m"}, Case{36.0, 10.0, "10 m"}, Case{35.0, 5.0, "5 m"},
          Case{15.9, 5.0, "5 m"}, Case{15.7, 2.0, "2 m"}, Case{1.0, 0.2, "0.2 m"},
          Case{2.5, 0.5, "0.5 m"}, Case{0.07, 0.01, "0.01 m"}, Case{0.08, 0.02, "0.02 m"},
          Case{2.0e6, 5.0e5, "500000 m"}, Case{5000.0, 1000.0, "1000 m"}})
    {
        SCOPED_TRACE(c.viewWidth);
        const ScaleBar bar = scaleBarFor(c.viewWidth);
        EXPECT_DOUBLE_EQ(bar.length, c.length);
        EXPECT_EQ(bar.label, c.label);
    }
}

// Over a sweep of widths the bar stays a round number and about a fifth of the view: at worst
// sqrt(2.5) from it, where 2 and 5 are equally near.
TEST(ScaleBarTest, BarSpansAboutAFifthOfTheViewAtEveryWidth)
{
    for (double width = 0.013; width < 3.0e5; width *= 1.037)
    {
        SCOPED_TRACE(width);
        const double length = scaleBarFor(width).length;
        EXPECT_GE(length / width, 0.2 / std::sqrt(2.5) - 1e-9);
        EXPECT_LE(length / width, 0.2 * std::sqrt(2.5) + 1e-9);
        const double mantissa = length / std::pow(10.0, std::floor(std::log10(length) + 1e-9));
        EXPECT_TRUE(std::abs(mantissa - 1.0) < 1e-9 || std::abs(mantissa - 2.0) < 1e-9 ||
                    std::abs(mantissa - 5.0) < 1e-9)
            << mantissa;
    }
}

// The bar's line covers exactly the pixels asked for, from the box's left edge.
TEST(ScaleBarTest, DrawnLineHasTheGivenLength)
{
    for (const int pixels : {40, 97, 136})
    {
        SCOPED_TRACE(pixels);
        RgbImage image{300, 20, std::vector<std::uint8_t>(300 * 20 * 3, 255)};
        drawScaleBar(image, {10, 3, 280, 14}, scaleBarFor(100.0), pixels, packRgb(0, 0, 0));
        const int row = 3 + 14 / 2;
        int run = 0;
        while (image.pixels[(static_cast<std::size_t>(row) * 300 + 10 + run) * 3] == 0)
            ++run;
        EXPECT_EQ(run, pixels);
        EXPECT_EQ(image.pixels[(static_cast<std::size_t>(row) * 300 + 9) * 3], 255);
    }
}
