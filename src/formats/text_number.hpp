#pragma once

// The one number scanner of the text readers (xyzn, plain xyz, ASCII PLY, the OBJ of a merge): it
// reads a number as "%lf" does. The plain decimal form most files hold ([-]digits[.digits]) is
// read inline, eight digits at a time; every other form goes to an out-of-line path. Hot: the
// xyzn reader calls it six times per point.

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The white space that scanf's conversions skip: ' ', '\t', '\n', '\v', '\f', '\r'.
constexpr bool isTextSpace(char c)
{
    // '\t', '\n', '\v', '\f' and '\r' are the codes 9 .. 13.
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

namespace text_number
{

// 10^0 .. 10^22, every one exactly representable as a double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of digits at the start of the eight bytes `chunk` (first byte lowest): 0 to 8.
inline int leadingDigitCount(std::uint64_t chunk)
{
    // A byte is a digit when its high nibble is 3 both before and after adding 6 (0x30 .. 0x39).
    // The addition may carry out of a byte of 0xFA or more, but only into later bytes, which
    // follow a non-digit and do not count.
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0;
    const std::uint64_t nonDigit =
        ((chunk & kHighNibbles) | (((chunk + 0x0606060606060606) & kHighNibbles) >> 4)) ^
        0x3333333333333333;
    return nonDigit == 0 ? 8 : std::countr_zero(nonDigit) / 8;
}

// The value of the first `count` (1 to 8) digit bytes of `chunk`.
inline std::uint64_t digitsValue(std::uint64_t chunk, int count)
{
    // Subtracting '0' from every byte borrows only out of the non-digit bytes, into later ones;
    // the shift drops those and leaves leading zero digits.
    std::uint64_t value = (chunk - 0x3030303030303030) << (8 * (8 - count));
    value = value * 10 + (value >> 8);
    return (((value & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((value >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
}

constexpr std::uint64_t kIntegerPowersOfTen[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

// Appends the digits at `scan` (up to `end`) to `digits`, as digits = digits * 10 + d each, in
// the same wrapping unsigned arithmetic; eight bytes at a time while eight can be loaded before
// `loadEnd` (at or after `end`). Returns the position after the last digit.
inline const char* appendDigits(const char* scan, const char* end, const char* loadEnd,
                                std::uint64_t& digits)
{
    while (loadEnd - scan >= 8)
    {
        std::uint64_t chunk;
        std::memcpy(&chunk, scan, sizeof chunk);
        if constexpr (std::endian::native == std::endian::big)
            chunk = __builtin_bswap64(chunk);
        const int count = std::min(leadingDigitCount(chunk),
                                   static_cast<int>(std::min<std::ptrdiff_t>(end - scan, 8)));
        if (count == 0)
            return scan;
        digits = digits * kIntegerPowersOfTen[count] + digitsValue(chunk, count);
        scan += count;
        if (count < 8)
            return scan;
    }
    while (scan < end && isDigit(*scan))
    {
        digits = digits * 10 + static_cast<std::uint64_t>(*scan - '0');
        ++scan;
    }
    return scan;
}

// The plain form [-]digits[.digits] with at most 2^53 as its digit string and at most 22 digits
// after the point: the digit string and the power of ten are both exact doubles, so one division
// gives the correctly rounded value, the same double from_chars gives. False (with `at`
// unchanged) for any other form, including a number running into a letter or a second point.
// Bytes up to `loadEnd` (at or after `end`) may be read, never used.
inline bool scanPlainDecimal(const char*& at, const char* end, const char* loadEnd, double& value)
{
    const char* scan = at;
    const bool negative = scan < end && *scan == '-';
    if (negative)
        ++scan;
    // More than 18 digits are refused after the loops; the unsigned sum may wrap before that,
    // but is then not used.
    std::uint64_t digits = 0;
    // The integer part is mostly one to three digits, cheaper byte by byte.
    const char* integerStart = scan;
    while (scan < end && isDigit(*scan))
    {
        digits = digits * 10 + static_cast<std::uint64_t>(*scan - '0');
        ++scan;
    }
    auto digitCount = scan - integerStart;
    std::ptrdiff_t fractionDigits = 0;
    if (scan < end && *scan == '.')
    {
        ++scan;
        const char* fractionStart = scan;
        scan = appendDigits(scan, end, loadEnd, digits);
        fractionDigits = scan - fractionStart;
        digitCount += fractionDigits;
    }
    if (digitCount > 18)
        return false;
    if (digitCount == 0 || fractionDigits > 22 || digits > (std::uint64_t{1} << 53))
        return false;
    if (scan < end && !isTextSpace(*scan) &&
        (std::isalnum(static_cast<unsigned char>(*scan)) || *scan == '.'))
        return false;
    const double magnitude =
        static_cast<double>(digits) / kPowersOfTen[static_cast<std::size_t>(fractionDigits)];
    value = negative ? -magnitude : magnitude;
    at = scan;
    return true;
}

// Every form the plain decimal path leaves: a plus sign, exponents, long digit strings,
// hexadecimal, inf and nan, out of range values, digits running into letters. Reads as
// scanTextNumber does from a position without leading white space.
bool scanOtherNumber(const char*& at, const char* end, double& value);

} // namespace text_number

// Reads one number the way "%lf" does: leading white space skipped, an optional sign, then the
// longest decimal (or hexadecimal, inf, nan) prefix. Advances `at` past it; false when none.
// Bytes up to `loadEnd` (at or after `end`) may be read, never used.
inline bool scanTextNumber(const char*& at, const char* end, const char* loadEnd, double& value)
{
    while (at < end && isTextSpace(*at))
        ++at;
    if (at == end)
        return false;
    if (text_number::scanPlainDecimal(at, end, loadEnd, value))
        return true;
    return text_number::scanOtherNumber(at, end, value);
}

// The same, reading no byte at or after `end`.
inline bool scanTextNumber(const char*& at, const char* end, double& value)
{
    return scanTextNumber(at, end, end, value);
}
