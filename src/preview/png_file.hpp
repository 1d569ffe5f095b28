#pragma once

#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"
#include "preview/rgb_image.hpp"

#include <filesystem>
#include <string>

// The picture as PNG bytes (8-bit RGB).
std::string encodePng(const RgbImage& image);

// Writes encodePng's bytes to `path` through writeFileAtomically. Throws OutputError.
void writePng(const std::filesystem::path& path, const RgbImage& image);
