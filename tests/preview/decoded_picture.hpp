#pragma once

// Preview pictures as a viewer sees them: PNG bytes decoded by stb_image, and what the tests ask
// of their pixels.

#include "preview/rgb_image.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Pixel
{
    int r = 0;
    int g = 0;
    int b = 0;
};

struct DecodedPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width x height x 3, rows from top

    Pixel at(int x, int y) const;
};

// Decodes PNG bytes to 8-bit RGB; throws std::runtime_error when they do not decode.
DecodedPicture decodePng(const std::string& bytes);

// The PNG file at `path`, decoded.
DecodedPicture readPng(const std::filesystem::path& path);

// The picture drawn in memory, as a decoded one.
DecodedPicture asDecoded(const RgbImage& image);

bool isBackground(const Pixel& p);

// How many pixels of `box` differ from the background.
std::size_t inkIn(const DecodedPicture& picture, const PixelBox& box);
