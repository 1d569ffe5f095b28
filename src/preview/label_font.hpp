#pragma once

#include "preview/rgb_image.hpp"

#include <string_view>

// Glyphs are kGlyphWidth x kGlyphHeight cells, drawn with one blank column between characters.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Draws `text` with its top-left corner at pixel (x, y), each glyph cell `scale` x `scale`
// pixels. Knows the digits, '.', '-', 'm' and ' '; any other character is drawn as a blank.
// Pixels outside the picture are left out.
void drawLabel(RgbImage& image, int x, int y, std::string_view text, int scale, Rgb colour);

// The width in pixels drawLabel takes for `text`.
int labelWidth(std::string_view text, int scale);
