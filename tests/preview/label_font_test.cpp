#include "preview/label_font.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace
{

constexpr Rgb kInk = packRgb(0, 0, 0);

RgbImage whiteImage(int width, int height)
{
    return RgbImage{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 3, 255)};
}

// The inked pixels of `text` drawn alone at scale 1, as a string of 0 and 1.
std::string inkOf(std::string_view text)
{
    RgbImage image = whiteImage(6 * 8, kGlyphHeight);
    drawLabel(image, 0, 0, text, 1, kInk);
    std::string bits;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        bits += image.pixels[i] == 0 ? '1' : '0';
    return bits;
}

} // namespace

// A file name may hold any printable character: each has a glyph of its own.
TEST(LabelFontTest, EveryPrintableCharacterHasItsOwnGlyph)
{
    const std::string blank = inkOf(" ");
    std::vector<std::string> seen;
    for (char c = '!'; c <= '~'; ++c)
    {
        SCOPED_TRACE(c);
        const std::string ink = inkOf(std::string(1, c));
        EXPECT_NE(ink, blank);
        for (const std::string& other : seen)
            EXPECT_NE(ink, other);
        seen.push_back(ink);
    }
}

// Other characters are drawn as '?', one for each UTF-8 sequence, and take its width.
TEST(LabelFontTest, OtherCharactersAreQuestionMarks)
{
    EXPECT_EQ(inkOf("\xc3\xa9t\xc3\xa9"), inkOf("?t?"));
    EXPECT_EQ(inkOf("\t"), inkOf("?"));
    EXPECT_EQ(labelWidth("\xc3\xa9t\xc3\xa9", 2), labelWidth("?t?", 2));
}

// A label takes the largest scale it fits at; one too long even at scale 1 keeps its start and
// its end around "...", within the width.
TEST(LabelFontTest, FitLabelShrinksThenShortensInTheMiddle)
{
    struct Case
    {
        std::string text;
        int width;
        std::string fitted;
        int scale;
    };
    const std::string longName = "survey_2024_north_block_" + std::string(60, 'x') + "_final.laz";
    for (const Case& c : {Case{"box.xyzn", 100, "box.xyzn", 2},
                          Case{"box.xyzn", 94, "box.xyzn", 2}, // exactly 8 x 12 - 2
                          Case{"box.xyzn", 93, "box.xyzn", 1}, Case{"abcdefghij", 40, "ab...j", 1},
                          Case{"abcdefghij", 41, "ab...ij", 1},
                          Case{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 35,
                               "\xc3\xa9\xc3\xa9...\xc3\xa9", 1}})
    {
        SCOPED_TRACE(c.text);
        const FittedLabel fitted = fitLabel(c.text, c.width, 2);
        EXPECT_EQ(fitted.text, c.fitted);
        EXPECT_EQ(fitted.scale, c.scale);
        EXPECT_LE(labelWidth(fitted.text, fitted.scale), c.width);
    }
    const FittedLabel shortened = fitLabel(longName, 300, 2);
    EXPECT_LE(labelWidth(shortened.text, 1), 300);
    EXPECT_EQ(shortened.text.rfind("survey_2024", 0), 0u) << shortened.text;
    EXPECT_EQ(shortened.text.substr(shortened.text.size() - 9), "final.laz") << shortened.text;
}
