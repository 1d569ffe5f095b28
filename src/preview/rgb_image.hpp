#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// An 8-bit RGB picture, rows from top to bottom, three bytes per pixel.
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width x height x 3
};

// Packed colour 0x00RRGGBB.
using Rgb = std::uint32_t;

// A rectangle of a picture: columns left .. left + width - 1, rows top .. top + height - 1.
struct PixelBox
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

constexpr Rgb packRgb(int r, int g, int b)
{
    return static_cast<Rgb>((r << 16) | (g << 8) | b);
}

inline void setPixel(RgbImage& image, int x, int y, Rgb colour)
{
    std::uint8_t* at = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    at[0] = static_cast<std::uint8_t>(colour >> 16);
    at[1] = static_cast<std::uint8_t>(colour >> 8);
    at[2] = static_cast<std::uint8_t>(colour);
}

// Paints `box`, which must lie inside the picture: its first row pixel by pixel, the others
// copied from it.
inline void fillBox(RgbImage& image, const PixelBox& box, Rgb colour)
{
    if (box.width <= 0 || box.height <= 0)
        return;
    for (int x = box.left; x < box.left + box.width; ++x)
        setPixel(image, x, box.top, colour);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    const std::uint8_t* first = &image.pixels[static_cast<std::size_t>(box.top) * rowBytes +
                                              static_cast<std::size_t>(box.left) * 3];
    for (int y = box.top + 1; y < box.top + box.height; ++y)
        std::copy(first, first + static_cast<std::size_t>(box.width) * 3,
                  &image.pixels[static_cast<std::size_t>(y) * rowBytes +
                                static_cast<std::size_t>(box.left) * 3]);
}
