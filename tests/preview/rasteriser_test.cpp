/*
 * Draws small hand-made triangle lists with rasteriseTriangles and reads the resulting pixels
 * back. Each test starts from an all-zero image and a fresh viewport, so a pixel that differs from
 * zero was drawn. Colours serve as labels: one per triangle, counted or looked up afterwards to
 * tell which triangle owns a pixel.
 */
#include "preview/rasteriser.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace
{

// Equals the zero fill of blankImage, so the colours drawn in these tests must differ from it to
// be noticed.
constexpr Rgb kBlank = packRgb(0, 0, 0);

RgbImage blankImage(int width, int height)
{
    return RgbImage{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 3, 0)};
}

Rgb pixelAt(const RgbImage& image, int x, int y)
{
    // Rows are stored one after another, three bytes a pixel: in a 12-wide image (2, 1) starts at
    // byte (1 * 12 + 2) * 3 = 42. Nothing checks the range, so x and y must lie inside the image.
    const std::uint8_t* at = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return packRgb(at[0], at[1], at[2]);
}

std::size_t pixelsOf(const RgbImage& image, Rgb colour)
{
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            count += pixelAt(image, x, y) == colour;
    return count;
}

} // namespace

// Two triangles sharing a diagonal fill their square without a gap, whatever their winding,
// and nothing outside it: pixel centres (x + 0.5, y + 0.5) for x, y in [2, 8).
TEST(RasteriserTest, SquareOfTwoTrianglesCoversExactlyItsPixels)
{
    RgbImage image = blankImage(12, 12);
    Viewport viewport = makeViewport(0, 0, 12, 12);
    const std::vector<ScreenVertex> vertices = {{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}};
    const Rgb red = packRgb(255, 0, 0);
    const Rgb green = packRgb(0, 255, 0);
    // The two index orders run round the square in opposite directions, which covers both windings
    // in one call.
    rasteriseTriangles(image, viewport, vertices, {Triangle{{0, 1, 2}}, Triangle{{0, 3, 2}}},
                       {red, green});
    // A pixel holds one colour, so the sum is 6 * 6 whichever triangle takes the diagonal.
    EXPECT_EQ(pixelsOf(image, red) + pixelsOf(image, green), 36u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const bool inside = x >= 2 && x < 8 && y >= 2 && y < 8;
            EXPECT_EQ(pixelAt(image, x, y) != kBlank, inside) << x << ", " << y;
        }
}

TEST(RasteriserTest, NearerTriangleWinsInEitherDrawingOrder)
{
    const Rgb nearColour = packRgb(1, 2, 3);
    const Rgb farColour = packRgb(4, 5, 6);
    // The larger z is the nearer one: the triangle at z = 2 must hide the one at z = 1.
    const std::vector<ScreenVertex> vertices = {{0, 0, 1}, {10, 0, 1}, {0, 10, 1},
                                                {0, 0, 2}, {10, 0, 2}, {0, 10, 2}};
    const Triangle farTriangle{{0, 1, 2}};
    const Triangle nearTriangle{{3, 4, 5}};
    for (const bool nearFirst : {false, true})
    {
        SCOPED_TRACE(nearFirst);
        RgbImage image = blankImage(10, 10);
        Viewport viewport = makeViewport(0, 0, 10, 10);
        if (nearFirst)
            rasteriseTriangles(image, viewport, vertices, {nearTriangle, farTriangle},
                               {nearColour, farColour});
        else
            rasteriseTriangles(image, viewport, vertices, {farTriangle, nearTriangle},
                               {farColour, nearColour});
        // The centre (2.5, 2.5) lies well inside both triangles, since 2.5 + 2.5 < 10.
        EXPECT_EQ(pixelAt(image, 2, 2), nearColour);
        EXPECT_EQ(pixelsOf(image, farColour), 0u);
    }
}

// A view draws into its own part of the picture only, even for a triangle reaching far beyond
// it; one without area (a wall seen edge-on) draws nothing.
TEST(RasteriserTest, DrawingStaysInsideTheViewport)
{
    RgbImage image = blankImage(20, 10);
    Viewport viewport = makeViewport(10, 0, 10, 10);
    const std::vector<ScreenVertex> vertices = {{-1e9f, -1e9f, 0}, {1e9f, -1e9f, 0}, {0, 1e9f, 0},
                                                {12, 2, 0},        {18, 2, 0},       {15, 2, 0}};
    const Rgb white = packRgb(255, 255, 255);
    const Rgb grey = packRgb(9, 9, 9);
    rasteriseTriangles(image, viewport, vertices, {Triangle{{0, 1, 2}}, Triangle{{3, 4, 5}}},
                       {white, grey});
    // The huge triangle covers the whole 10 x 10 viewport, half of the image.
    EXPECT_EQ(pixelsOf(image, white), 100u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(pixelAt(image, x, y), kBlank);
    EXPECT_EQ(pixelsOf(image, grey), 0u);
}
