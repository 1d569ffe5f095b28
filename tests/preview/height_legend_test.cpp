#include "preview/height_legend.hpp"

#include <gtest/gtest.h>

// An end of the bar names its percentile exactly when the mesh reaches past it by a shown
// digit; the mesh's extremes are always given.
TEST(HeightLegendTest, ClippedEndsSayTheirPercentileAndTheExtremesAreTrue)
{
    struct Case
    {
        HeightRange heights;
        const char* low;
        const char* high;
        const char* highest;
        const char* lowest;
    };
    for (const Case c : {
             // the user's scan: colours up to 13.1, a roof at 15.7
             Case{{0.5, 13.1, 0.5, 15.7}, "0.5", "99th pct 13.1", "max 15.7 m", "min 0.5 m"},
             // nothing beyond either end
             Case{{0.0, 16.0, 0.0, 16.0}, "0.0", "16.0", "max 16.0 m", "min 0.0 m"},
             // beyond by less than the last digit: the same number, no clipping to tell
             Case{{0.0, 15.98, -0.01, 16.01}, "0.0", "16.0", "max 16.0 m", "min 0.0 m"},
             // a stray low vertex
             Case{{0.47, 10.4, -3.2, 10.4}, "1st pct 0.5", "10.4", "max 10.4 m", "min -3.2 m"},
             // a flat span shows two decimals
             Case{{2.0, 3.5, 1.98, 3.55},
                  "1st pct 2.00",
                  "99th pct 3.50",
                  "max 3.55 m",
                  "min 1.98 m"},
         })
    {
        SCOPED_TRACE(c.high);
        const HeightLegendText text = heightLegendText(c.heights);
        EXPECT_EQ(text.low, c.low);
        EXPECT_EQ(text.high, c.high);
        EXPECT_EQ(text.highest, c.highest);
        EXPECT_EQ(text.lowest, c.lowest);
        EXPECT_EQ(text.clipsHigh, text.high.find("pct") != std::string::npos);
        EXPECT_EQ(text.clipsLow, text.low.find("pct") != std::string::npos);
    }
}

// A clipped end gets an arrowhead past the bar; an end that does not clip ends square.
TEST(HeightLegendTest, ArrowheadMarksOnlyAClippedEnd)
{
    const Rgb background = packRgb(255, 255, 255);
    auto drawn = [&](const HeightRange& heights)
    {
        RgbImage image{500, 40, std::vector<std::uint8_t>(500 * 40 * 3, 255)};
        drawHeightLegend(image, {0, 0, 500, 32}, heights, packRgb(0, 0, 0));
        return image;
    };
    auto inkAt = [&](const RgbImage& image, int x, int y)
    {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * 500 + x) * 3];
        return packRgb(p[0], p[1], p[2]) != background;
    };
    // the bar's middle row: arrowheads in columns 0..7 and 308..315, the bar in 8..307
    const int row = 2 + 5;
    const RgbImage clipped = drawn({0.5, 13.1, 0.2, 15.7});
    EXPECT_TRUE(inkAt(clipped, 2, row));
    EXPECT_TRUE(inkAt(clipped, 312, row));
    const RgbImage square = drawn({0.5, 13.1, 0.5, 13.1});
    EXPECT_FALSE(inkAt(square, 2, row));
    EXPECT_FALSE(inkAt(square, 312, row));
    EXPECT_TRUE(inkAt(square, 8, row));
    EXPECT_TRUE(inkAt(square, 307, row));
}
