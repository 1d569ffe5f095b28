#pragma once

// The POINT10 item of the pointwise LAZ compressors, versions 1 and 2: startItem takes the raw
// first record, decodeItem decodes the next point's 20 bytes into `out`.

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"
#include "formats/laz/record_bytes.hpp"
#include "formats/laz/running_median.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The context of a point for the coordinate and intensity predictions, by its number of returns
// n (row) and return number r (column), both 0 to 7. The 15 pairs of a well-formed pulse,
// 1 <= r <= n <= 5, take the contexts 0 to 14 in the order (1,1), (2,1), (2,2), (3,1), ...; the
// pairs of files that count from 0, swap the two fields or fill only one of them reuse the
// contexts of their neighbours, so that such files still predict well. The table is symmetric.
inline constexpr std::uint8_t kReturnContext[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},
    {13, 1, 2, 4, 7, 11, 11, 10},    {12, 3, 4, 5, 8, 12, 12, 11},
    {11, 6, 7, 8, 9, 13, 13, 12},    {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15},
};

// The context of the height prediction: how far the return lies from the last of its pulse.
inline unsigned returnLevel(unsigned returns, unsigned number)
{
    return returns > number ? returns - number : number - returns;
}

// The model of a byte-valued field given its last value: made when that value first turns up.
inline ArithmeticModel& modelFor(std::vector<ArithmeticModel>& models, std::uint8_t last)
{
    ArithmeticModel& model = models[last];
    if (model.symbols == 0)
        model = makeArithmeticModel(256);
    return model;
}

// ---- POINT10: the 20 core bytes of formats 0 to 5 ----------------------------------------
// x, y, z (int32), intensity (uint16), the return byte (return number in bits 0-2, number of
// returns in bits 3-5, scan direction in bit 6, edge of flight line in bit 7), classification,
// scan angle, user data, point source (uint16).

struct Point10V1
{
    IntegerDecompressor dx = makeIntegerDecompressor(32);
    IntegerDecompressor dy = makeIntegerDecompressor(32, 20);
    IntegerDecompressor dz = makeIntegerDecompressor(32, 20);
    IntegerDecompressor intensity = makeIntegerDecompressor(16);
    IntegerDecompressor scanAngle = makeIntegerDecompressor(8, 2);
    IntegerDecompressor pointSource = makeIntegerDecompressor(16);
    ArithmeticModel changed = makeArithmeticModel(64);
    std::vector<ArithmeticModel> returnModels = std::vector<ArithmeticModel>(256);
    std::vector<ArithmeticModel> classModels = std::vector<ArithmeticModel>(256);
    std::vector<ArithmeticModel> userModels = std::vector<ArithmeticModel>(256);
    std::int32_t xDiffs[3] = {0, 0, 0};
    std::int32_t yDiffs[3] = {0, 0, 0};
    int nextDiff = 0;
    std::uint8_t last[20] = {};
};

inline std::int32_t medianOfThree(const std::int32_t v[3])
{
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

inline void startItem(Point10V1& item, const std::uint8_t* first)
{
    std::memcpy(item.last, first, sizeof item.last);
}

inline void decodeItem(Point10V1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    std::uint8_t* last = item.last;
    const std::int32_t xDiff = decompressInteger(item.dx, decoder, medianOfThree(item.xDiffs));
    store32(last, static_cast<std::uint32_t>(wrappingAdd(asSigned(load32(last)), xDiff)));
    unsigned k = lastK(item.dx);
    const std::int32_t yDiff =
        decompressInteger(item.dy, decoder, medianOfThree(item.yDiffs), std::min(k, 19u));
    store32(last + 4, static_cast<std::uint32_t>(wrappingAdd(asSigned(load32(last + 4)), yDiff)));
    k = (k + lastK(item.dy)) / 2;
    store32(last + 8, static_cast<std::uint32_t>(decompressInteger(
                          item.dz, decoder, asSigned(load32(last + 8)), std::min(k, 19u))));

    const std::uint32_t changed = decodeSymbol(decoder, item.changed);
    if (changed != 0)
    {
        if (changed & 32)
            store16(last + 12, static_cast<std::uint32_t>(
                                   decompressInteger(item.intensity, decoder, load16(last + 12))));
        if (changed & 16)
            last[14] = static_cast<std::uint8_t>(
                decodeSymbol(decoder, modelFor(item.returnModels, last[14])));
        if (changed & 8)
            last[15] = static_cast<std::uint8_t>(
                decodeSymbol(decoder, modelFor(item.classModels, last[15])));
        if (changed & 4)
            last[16] = static_cast<std::uint8_t>(
                decompressInteger(item.scanAngle, decoder, last[16], k < 3 ? 1 : 0));
        if (changed & 2)
            last[17] = static_cast<std::uint8_t>(
                decodeSymbol(decoder, modelFor(item.userModels, last[17])));
        if (changed & 1)
            store16(last + 18, static_cast<std::uint32_t>(decompressInteger(
                                   item.pointSource, decoder, load16(last + 18))));
    }
    item.xDiffs[item.nextDiff] = xDiff;
    item.yDiffs[item.nextDiff] = yDiff;
    item.nextDiff = item.nextDiff == 2 ? 0 : item.nextDiff + 1;
    std::memcpy(out, last, sizeof item.last);
}

struct Point10V2
{
    ArithmeticModel changed = makeArithmeticModel(64);
    IntegerDecompressor intensity = makeIntegerDecompressor(16, 4);
    ArithmeticModel scanAngle[2] = {makeArithmeticModel(256), makeArithmeticModel(256)};
    IntegerDecompressor pointSource = makeIntegerDecompressor(16);
    std::vector<ArithmeticModel> returnModels = std::vector<ArithmeticModel>(256);
    std::vector<ArithmeticModel> classModels = std::vector<ArithmeticModel>(256);
    std::vector<ArithmeticModel> userModels = std::vector<ArithmeticModel>(256);
    IntegerDecompressor dx = makeIntegerDecompressor(32, 2);
    IntegerDecompressor dy = makeIntegerDecompressor(32, 22);
    IntegerDecompressor dz = makeIntegerDecompressor(32, 20);
    RunningMedian xDiffs[16];
    RunningMedian yDiffs[16];
    std::uint16_t lastIntensity[16] = {};
    std::int32_t lastHeight[8] = {};
    std::uint8_t last[20] = {};
};

inline void startItem(Point10V2& item, const std::uint8_t* first)
{
    std::memcpy(item.last, first, sizeof item.last);
    // The intensity is predicted from the last of the same return context, which starts at 0.
    item.last[12] = 0;
    item.last[13] = 0;
}

// k of the x and y correctors selects among the contexts of the next coordinate: the bits of a
// large move are alike, so even k pair up and the largest share one.
inline unsigned kContext(unsigned k, unsigned cap)
{
    return k < cap ? (k & ~1u) : cap;
}

inline void decodeItem(Point10V2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    std::uint8_t* last = item.last;
    const std::uint32_t changed = decodeSymbol(decoder, item.changed);
    if (changed != 0)
    {
        if (changed & 32)
            last[14] = static_cast<std::uint8_t>(
                decodeSymbol(decoder, modelFor(item.returnModels, last[14])));
    }
    const unsigned number = last[14] & 7u;
    const unsigned returns = (last[14] >> 3) & 7u;
    const unsigned context = kReturnContext[returns][number];
    const unsigned level = returnLevel(returns, number);
    if (changed != 0)
    {
        if (changed & 16)
        {
            const std::uint16_t intensity = static_cast<std::uint16_t>(decompressInteger(
                item.intensity, decoder, item.lastIntensity[context], std::min(context, 3u)));
            item.lastIntensity[context] = intensity;
            store16(last + 12, intensity);
        }
        else
        {
            store16(last + 12, item.lastIntensity[context]);
        }
        if (changed & 8)
            last[15] = static_cast<std::uint8_t>(
                decodeSymbol(decoder, modelFor(item.classModels, last[15])));
        if (changed & 4)
        {
            const std::uint32_t step = decodeSymbol(decoder, item.scanAngle[(last[14] >> 6) & 1u]);
            last[16] = static_cast<std::uint8_t>(step + last[16]);
        }
        if (changed & 2)
            last[17] = static_cast<std::uint8_t>(
                decodeSymbol(decoder, modelFor(item.userModels, last[17])));
        if (changed & 1)
            store16(last + 18, static_cast<std::uint32_t>(decompressInteger(
                                   item.pointSource, decoder, load16(last + 18))));
    }

    const unsigned single = returns == 1 ? 1u : 0u;
    const std::int32_t xDiff =
        decompressInteger(item.dx, decoder, item.xDiffs[context].values[2], single);
    store32(last, static_cast<std::uint32_t>(wrappingAdd(asSigned(load32(last)), xDiff)));
    addToMedian(item.xDiffs[context], xDiff);

    const std::int32_t yDiff = decompressInteger(item.dy, decoder, item.yDiffs[context].values[2],
                                                 single + kContext(lastK(item.dx), 20));
    store32(last + 4, static_cast<std::uint32_t>(wrappingAdd(asSigned(load32(last + 4)), yDiff)));
    addToMedian(item.yDiffs[context], yDiff);

    const unsigned k = (lastK(item.dx) + lastK(item.dy)) / 2;
    const std::int32_t z =
        decompressInteger(item.dz, decoder, item.lastHeight[level], single + kContext(k, 18));
    store32(last + 8, static_cast<std::uint32_t>(z));
    item.lastHeight[level] = z;
    std::memcpy(out, last, sizeof item.last);
}
