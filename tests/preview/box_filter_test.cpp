#include "preview/box_filter.hpp"

#include "preview/rasteriser.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

RgbImage blackImage(int width, int height)
{
    return RgbImage{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 3, 0)};
}

int redAt(const RgbImage& image, int x, int y)
{
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
}

} // namespace

// Each pixel is the rounded mean of its block, channel by channel.
TEST(BoxFilterTest, PixelIsTheRoundedMeanOfItsBlock)
{
    RgbImage image = blackImage(4, 2);
    setPixel(image, 0, 0, packRgb(10, 0, 255));
    setPixel(image, 1, 0, packRgb(20, 1, 255));
    setPixel(image, 0, 1, packRgb(30, 0, 255));
    setPixel(image, 1, 1, packRgb(41, 0, 0));
    setPixel(image, 3, 1, packRgb(7, 7, 7));
    const RgbImage shrunk = shrinkByBoxFilter(image, 2);
    ASSERT_EQ(shrunk.width, 2);
    ASSERT_EQ(shrunk.height, 1);
    const std::vector<std::uint8_t> expected = {25, 0, 191, 2, 2, 2}; // 101/4, 1/4, 765/4, 7/4
    EXPECT_EQ(shrunk.pixels, expected);
}

// A square drawn three times larger and shrunk: pixels wholly inside take its colour, those
// outside stay black, and those its edges cross take the share of them it covers, so an edge a
// third of the way into a pixel gives a third of the colour.
TEST(BoxFilterTest, SupersampledEdgePixelsTakeTheirCoverage)
{
    constexpr int kFactor = 3;
    RgbImage large = blackImage(8 * kFactor, 8 * kFactor);
    Viewport viewport = makeViewport(0, 0, 8 * kFactor, 8 * kFactor);
    // the square from (2, 2) to (5 + 1/3, 6 + 2/3) in pixels of the shrunk picture
    const std::vector<ScreenVertex> vertices = {
        {2 * kFactor, 2 * kFactor, 0}, {16, 2 * kFactor, 0}, {16, 20, 0}, {2 * kFactor, 20, 0}};
    const Rgb red = packRgb(255, 0, 0);
    rasteriseTriangles(large, viewport, vertices, {Triangle{{0, 1, 2}}, Triangle{{0, 2, 3}}},
                       {red, red});
    const RgbImage image = shrinkByBoxFilter(large, kFactor);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            const int across = x >= 2 && x < 5 ? 3 : x == 5 ? 1 : 0;
            const int down = y >= 2 && y < 6 ? 3 : y == 6 ? 2 : 0;
            EXPECT_EQ(redAt(image, x, y), (255 * across * down + 4) / 9);
        }
    EXPECT_EQ(redAt(image, 5, 3), 85);  // a third
    EXPECT_EQ(redAt(image, 3, 6), 170); // two thirds
    EXPECT_EQ(redAt(image, 5, 6), 57);  // two ninths
}

// A slanted edge leaves pixels between the two colours all along it.
TEST(BoxFilterTest, SlantedEdgeBlendsAlongItsLength)
{
    constexpr int kFactor = 3;
    RgbImage large = blackImage(16 * kFactor, 16 * kFactor);
    Viewport viewport = makeViewport(0, 0, 16 * kFactor, 16 * kFactor);
    // below the line from (0, 0) to (48, 17): rises 17 large pixels over 48
    const std::vector<ScreenVertex> vertices = {{0, 0, 0}, {48, 17, 0}, {48, 48, 0}, {0, 48, 0}};
    rasteriseTriangles(large, viewport, vertices, {Triangle{{0, 1, 2}}, Triangle{{0, 2, 3}}},
                       {packRgb(255, 0, 0), packRgb(255, 0, 0)});
    const RgbImage image = shrinkByBoxFilter(large, kFactor);
    int blended = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            blended += redAt(image, x, y) > 0 && redAt(image, x, y) < 255;
    EXPECT_GE(blended, 12);
    EXPECT_EQ(redAt(image, 8, 15), 255);
    EXPECT_EQ(redAt(image, 15, 0), 0);
}
