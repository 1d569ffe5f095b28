#pragma once

#include "preview/rgb_image.hpp"

#include <string>
#include <string_view>

// Glyphs are kGlyphWidth x kGlyphHeight cells, drawn with one blank column between characters.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Draws `text` with its top-left corner at pixel (x, y), each glyph cell `scale` x `scale`
// pixels. Knows the printable ASCII characters; any other character (a UTF-8 sequence counts as
// one) is drawn as '?'. Pixels outside the picture are left out.
void drawLabel(RgbImage& image, int x, int y, std::string_view text, int scale, Rgb colour);

// The width in pixels drawLabel takes for `text`.
int labelWidth(std::string_view text, int scale);

// A text as it is drawn into a given width: at the largest scale it fits, else at scale 1 with
// its middle replaced by "..." (cut between characters) so that its start and end stay legible.
struct FittedLabel
{
    std::string text;
    int scale = 1;
};

// Fits `text` into `width` pixels at a scale of at most `largestScale`.
FittedLabel fitLabel(std::string_view text, int width, int largestScale);
