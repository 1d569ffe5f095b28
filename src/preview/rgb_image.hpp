#pragma once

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
