#pragma once

// The GPSTIME11 item of the pointwise LAZ compressors, versions 1 and 2: startItem takes the raw
// first record's time, decodeItem decodes the next point's 8 bytes into `out`.

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"
#include "formats/laz/record_bytes.hpp"

#include <cstdint>

// ---- GPSTIME11: the GPS time as 8 bytes ----------------------------------------------------
// Coded as integer differences of the raw 64 bits: a difference of 32 bits, a multiple of the
// last difference, or the whole value.

struct GpsTimeV1
{
    ArithmeticModel multiple = makeArithmeticModel(512);
    ArithmeticModel zeroDiff = makeArithmeticModel(3);
    IntegerDecompressor diffs = makeIntegerDecompressor(32, 6);
    std::uint64_t last = 0;
    std::int32_t lastDiff = 0;
    int extremeCount = 0;
};

inline void startItem(GpsTimeV1& item, const std::uint8_t* first)
{
    item.last = load64(first);
}

inline void decodeItem(GpsTimeV1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    // Multiples up to 509 of the last difference; 510: the whole value; 511: unchanged.
    constexpr std::uint32_t kLargest = 509;
    if (item.lastDiff == 0)
    {
        const std::uint32_t code = decodeSymbol(decoder, item.zeroDiff);
        if (code == 1)
        {
            item.lastDiff = decompressInteger(item.diffs, decoder, 0, 0);
            item.last += static_cast<std::uint64_t>(static_cast<std::int64_t>(item.lastDiff));
        }
        else if (code == 2)
        {
            item.last = readInt64(decoder);
        }
    }
    else
    {
        const std::uint32_t code = decodeSymbol(decoder, item.multiple);
        if (code <= kLargest)
        {
            std::int32_t diff = 0;
            const std::int32_t multiple = static_cast<std::int32_t>(code);
            if (code == 1)
            {
                diff = decompressInteger(item.diffs, decoder, item.lastDiff, 1);
                item.lastDiff = diff;
                item.extremeCount = 0;
            }
            else if (code == 0)
            {
                diff = decompressInteger(item.diffs, decoder, item.lastDiff / 4, 2);
                if (++item.extremeCount > 3)
                {
                    item.lastDiff = diff;
                    item.extremeCount = 0;
                }
            }
            else
            {
                const unsigned context = code < 10 ? 3 : code < 50 ? 4 : 5;
                diff = decompressInteger(item.diffs, decoder,
                                         wrappingMultiply(multiple, item.lastDiff), context);
                if (code == kLargest && ++item.extremeCount > 3)
                {
                    item.lastDiff = diff;
                    item.extremeCount = 0;
                }
            }
            item.last += static_cast<std::uint64_t>(static_cast<std::int64_t>(diff));
        }
        else if (code == kLargest + 1)
        {
            item.last = readInt64(decoder);
        }
    }
    store64(out, item.last);
}

// Version 2 follows up to four time sequences at once (interleaved flight lines) and codes
// negative multiples too.
struct GpsTimeV2
{
    ArithmeticModel multiple = makeArithmeticModel(516);
    ArithmeticModel zeroDiff = makeArithmeticModel(6);
    IntegerDecompressor diffs = makeIntegerDecompressor(32, 9);
    std::uint64_t times[4] = {};
    std::int32_t lastDiffs[4] = {};
    int extremeCounts[4] = {};
    unsigned current = 0;
    unsigned newest = 0;
};

inline void startItem(GpsTimeV2& item, const std::uint8_t* first)
{
    item.times[0] = load64(first);
}

// Starts a new sequence at a time coded whole: its high 32 bits predicted from the current one.
inline void startSequence(GpsTimeV2& item, ArithmeticDecoder& decoder)
{
    item.newest = (item.newest + 1) & 3u;
    const std::int32_t high =
        decompressInteger(item.diffs, decoder,
                          asSigned(static_cast<std::uint32_t>(item.times[item.current] >> 32)), 8);
    item.times[item.newest] =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | readInt(decoder);
    item.current = item.newest;
    item.lastDiffs[item.current] = 0;
    item.extremeCounts[item.current] = 0;
}

inline void decodeItem(GpsTimeV2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    // The codes of the multiple model: multiples 1 to 499, 500 (or more), 501 to 510 for -1 to
    // -10 (or less), 511 unchanged, 512 a new sequence, 513 to 515 a switch to another sequence.
    constexpr std::uint32_t kMultiMax = 500;
    constexpr std::int32_t kMultiMin = -10;
    constexpr std::uint32_t kUnchanged = kMultiMax - kMultiMin + 1;
    constexpr std::uint32_t kNewSequence = kMultiMax - kMultiMin + 2;
    // A switch codes the next value in the other sequence; a stream that keeps switching
    // consumes its bytes and then reads zeros, which code no switch, so the loop ends.
    for (;;)
    {
        const unsigned at = item.current;
        if (item.lastDiffs[at] == 0)
        {
            const std::uint32_t code = decodeSymbol(decoder, item.zeroDiff);
            if (code == 1)
            {
                item.lastDiffs[at] = decompressInteger(item.diffs, decoder, 0, 0);
                item.times[at] +=
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(item.lastDiffs[at]));
                item.extremeCounts[at] = 0;
            }
            else if (code == 2)
            {
                startSequence(item, decoder);
            }
            else if (code > 2)
            {
                item.current = (at + code - 2) & 3u;
                continue;
            }
            break;
        }
        const std::uint32_t code = decodeSymbol(decoder, item.multiple);
        if (code == 1)
        {
            item.times[at] += static_cast<std::uint64_t>(static_cast<std::int64_t>(
                decompressInteger(item.diffs, decoder, item.lastDiffs[at], 1)));
            item.extremeCounts[at] = 0;
        }
        else if (code < kUnchanged)
        {
            std::int32_t diff = 0;
            bool extreme = false;
            if (code == 0)
            {
                diff = decompressInteger(item.diffs, decoder, 0, 7);
                extreme = true;
            }
            else if (code < kMultiMax)
            {
                diff = decompressInteger(
                    item.diffs, decoder,
                    wrappingMultiply(static_cast<std::int32_t>(code), item.lastDiffs[at]),
                    code < 10 ? 2 : 3);
            }
            else if (code == kMultiMax)
            {
                diff = decompressInteger(
                    item.diffs, decoder,
                    wrappingMultiply(static_cast<std::int32_t>(kMultiMax), item.lastDiffs[at]), 4);
                extreme = true;
            }
            else
            {
                const std::int32_t multiple =
                    static_cast<std::int32_t>(kMultiMax) - static_cast<std::int32_t>(code);
                if (multiple > kMultiMin)
                {
                    diff = decompressInteger(item.diffs, decoder,
                                             wrappingMultiply(multiple, item.lastDiffs[at]), 5);
                }
                else
                {
                    diff = decompressInteger(item.diffs, decoder,
                                             wrappingMultiply(kMultiMin, item.lastDiffs[at]), 6);
                    extreme = true;
                }
            }
            // A run of extreme multiples means the step itself changed.
            if (extreme && ++item.extremeCounts[at] > 3)
            {
                item.lastDiffs[at] = diff;
                item.extremeCounts[at] = 0;
            }
            item.times[at] += static_cast<std::uint64_t>(static_cast<std::int64_t>(diff));
        }
        else if (code == kNewSequence)
        {
            startSequence(item, decoder);
        }
        else if (code > kNewSequence)
        {
            item.current = (at + code - kNewSequence) & 3u;
            continue;
        }
        break;
    }
    store64(out, item.times[item.current]);
}
