#pragma once

// Number scanning shared by the text readers (plain xyz and ASCII PLY).

// The white space that scanf's conversions skip: ' ', '\t', '\n', '\v', '\f', '\r'.
constexpr bool isTextSpace(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// Reads one number the way "%lf" does: leading white space skipped, an optional sign, then the
// longest decimal (or hexadecimal, inf, nan) prefix, correctly rounded. Advances `at` past it
// and returns true; returns false with `at` past the white space when no number starts there.
bool scanTextNumber(const char*& at, const char* end, double& value);
