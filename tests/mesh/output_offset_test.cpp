/*
 * Follows the output offset from option text to printed numbers. parseOffset turns text into a
 * mode and a value, or into nothing when the text is malformed; resolveOffset combines that choice
 * with the cloud's bounds into the shift to use; formatOffset prints a shift so that it can be
 * read back. Each step is tested by itself with hand-made input.
 */
#include "mesh/output_offset.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

TEST(OutputOffsetTest, ParsesTheThreeForms)
{
    struct Case
    {
        const char* text;
        OffsetMode mode;
        Vector3 value;
    };
    for (const Case c : {Case{"none", OffsetMode::None, {}}, Case{"auto", OffsetMode::Auto, {}},
                         Case{"512000,5712000,0", OffsetMode::Fixed, {512000, 5712000, 0}},
                         Case{"-1.5,+2e3,0.25", OffsetMode::Fixed, {-1.5, 2000, 0.25}}})
    {
        SCOPED_TRACE(c.text);
        const std::optional<OffsetChoice> choice = parseOffset(c.text);
        // Stops the test here on a refused text, because the next lines dereference the optional.
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->mode, c.mode);
        EXPECT_EQ(choice->value, c.value);
    }
}

// Anything else is refused rather than read as a partial or zero shift.
TEST(OutputOffsetTest, RefusesMalformedText)
{
    // The keywords are case-sensitive, spaces are refused even at the end, and a number must be
    // finite: 1e999 overflows a double and is refused like "inf".
    for (const char* text :
         {"", "None", "AUTO", "1,2", "1,2,3,4", "1,,3", ",2,3", "1,2,", "1, 2, 3", "1;2;3", "x,2,3",
          "1,2,nan", "1,2,inf", "1e999,0,0", "+-1,0,0", "1,2,3 "})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseOffset(text).has_value());
    }
}

TEST(OutputOffsetTest, AutoRoundsTheLowerCornerDownToThousandsAndKeepsZ)
{
    struct Case
    {
        Vector3 boundsMin;
        Vector3 expected;
    };
    const OffsetChoice automatic{OffsetMode::Auto, {}};
    // Rounding is per axis: 512345.6 gives 512000, and -1000.5 gives -2000, so x and y stay at or
    // above 0 after the shift. The expected z shift is 0 whatever the height.
    for (const Case c : {Case{{512345.6, 5712345.6, 42.0}, {512000, 5712000, 0}},
                         Case{{512000.0, 5712000.0, 0.0}, {512000, 5712000, 0}}, // exact multiple
                         Case{{999.999, 0.5, -3.0}, {0, 0, 0}},
                         Case{{-0.5, -1000.5, 0.0}, {-1000, -2000, 0}}}) // down, not toward zero
    {
        SCOPED_TRACE(c.boundsMin.x);
        const Vector3 boundsMax = c.boundsMin + Vector3{10, 10, 10};
        EXPECT_EQ(resolveOffset(automatic, c.boundsMin, boundsMax), c.expected);
    }
}

// An empty cloud keeps its initial bounds (min above max): no shift rather than one of 1e10.
TEST(OutputOffsetTest, AutoOfBoundsWithoutPointsIsZero)
{
    const OffsetChoice automatic{OffsetMode::Auto, {}};
    EXPECT_EQ(resolveOffset(automatic, {1e10, 1e10, 1e10}, {-1e10, -1e10, -1e10}), Vector3{});
}

TEST(OutputOffsetTest, NoneAndFixedIgnoreTheBounds)
{
    // Auto would turn these bounds into (512000, 5712000, 0), so a mixed-up mode would show.
    const Vector3 low{512345, 5712345, 0};
    const Vector3 high{513000, 5713000, 30};
    EXPECT_EQ(resolveOffset({OffsetMode::None, {}}, low, high), Vector3{});
    EXPECT_EQ(resolveOffset({OffsetMode::Fixed, {1, 2, 3}}, low, high), (Vector3{1, 2, 3}));
}

// Written into files and reports: it must read back as the very same doubles.
TEST(OutputOffsetTest, FormatReadsBackExactly)
{
    for (const Vector3 offset :
         {Vector3{512000, 5712000, 0}, Vector3{0.1, -2.5e-7, 1e15}, Vector3{-0.0, 0.0, 123456.789}})
    {
        const std::string text = formatOffset(offset);
        SCOPED_TRACE(text);
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "%lf %lf %lf", &x, &y, &z), 3);
        EXPECT_EQ(x, offset.x);
        EXPECT_EQ(y, offset.y);
        EXPECT_EQ(z, offset.z);
    }
    // The comparisons above cannot tell -0.0 from 0.0, as the two are equal; this one fixes the
    // text, where a negative zero loses its sign.
    EXPECT_EQ(formatOffset({512000, 5712000, -0.0}), "512000 5712000 0");
}
