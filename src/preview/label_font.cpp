/*
 * Draws short labels from a built-in bitmap font, looking up each character and painting every set
 * bit as a square of pixels. Drawing and measuring share the same advance per character, so a
 * change to the spacing must be made in both.
 */
#include "preview/label_font.hpp"

#include <array>
#include <cstdint>

namespace
{

struct Glyph
{
    char character;
    std::array<std::uint8_t, kGlyphHeight> rows; // bit 4 is the leftmost column
};

constexpr std::array<Glyph, 13> kGlyphs = {{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
}};

// A linear search is enough for so small a table; null means there is nothing to draw.
const Glyph* glyphFor(char c)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.character == c)
            return &glyph;
    return nullptr;
}

} // namespace

void drawLabel(RgbImage& image, int x, int y, std::string_view text, int scale, Rgb colour)
{
    for (char c : text)
    {
        if (const Glyph* glyph = glyphFor(c))
            for (int row = 0; row < kGlyphHeight; ++row)
                for (int column = 0; column < kGlyphWidth; ++column)
                {
                    // Column 0 tests bit 4 and column 4 tests bit 0, so the bits read left to
                    // right.
                    if (!((glyph->rows[static_cast<std::size_t>(row)] >> (4 - column)) & 1))
                        continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                        {
                            const int px = x + column * scale + dx;
                            const int py = y + row * scale + dy;
                            // Tested per pixel, so a label that crosses the border still shows its
                            // inner part.
                            if (px >= 0 && py >= 0 && px < image.width && py < image.height)
                                setPixel(image, px, py, colour);
                        }
                }
        // Advances for characters without a glyph too, which is what makes a space work.
        x += (kGlyphWidth + 1) * scale;
    }
}

int labelWidth(std::string_view text, int scale)
{
    const int count = static_cast<int>(text.size());
    // The blank column after the last character is not counted: 3 characters at scale 2 take (3 *
    // 6 - 1) * 2 = 34 pixels. Empty text is handled apart because the formula would go negative.
    return count == 0 ? 0 : (count * (kGlyphWidth + 1) - 1) * scale;
}
