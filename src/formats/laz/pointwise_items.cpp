#include "formats/laz/pointwise_items.hpp"

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"

#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

namespace
{

// The context of a point for the coordinate and intensity predictions, by its number of returns
// n (row) and return number r (column), both 0 to 7. The 15 pairs of a well-formed pulse,
// 1 <= r <= n <= 5, take the contexts 0 to 14 in the order (1,1), (2,1), (2,2), (3,1), ...; the
// pairs of files that count from 0, swap the two fields or fill only one of them reuse the
// contexts of their neighbours, so that such files still predict well. The table is symmetric.
constexpr std::uint8_t kReturnContext[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},
    {13, 1, 2, 4, 7, 11, 11, 10},    {12, 3, 4, 5, 8, 12, 12, 11},
    {11, 6, 7, 8, 9, 13, 13, 12},    {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15},
};

// The context of the height prediction: how far the return lies from the last of its pulse.
unsigned returnLevel(unsigned returns, unsigned number)
{
    return returns > number ? returns - number : number - returns;
}

std::uint16_t load16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t load32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint64_t load64(const std::uint8_t* at)
{
    return static_cast<std::uint64_t>(load32(at)) |
           (static_cast<std::uint64_t>(load32(at + 4)) << 32);
}

void store16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void store32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void store64(std::uint8_t* at, std::uint64_t value)
{
    store32(at, static_cast<std::uint32_t>(value));
    store32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::int32_t asSigned(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

// Sums and products that wrap around 32 bits, as the coders' arithmetic does.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b)
{
    return asSigned(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrappingMultiply(std::int32_t a, std::int32_t b)
{
    return asSigned(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

std::uint8_t clampByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// The model of a byte-valued field given its last value: made when that value first turns up.
ArithmeticModel& modelFor(std::vector<ArithmeticModel>& models, std::uint8_t last)
{
    ArithmeticModel& model = models[last];
    if (model.symbols == 0)
        model = makeArithmeticModel(256);
    return model;
}

// The median of the last five coordinate differences, kept sorted. Each new difference
// replaces the largest or the smallest in turn, so the window is no strict history but costs a
// few comparisons; `high` says which end goes next.
struct RunningMedian
{
    std::int32_t values[5] = {0, 0, 0, 0, 0};
    bool high = true;
};

void addToMedian(RunningMedian& median, std::int32_t value)
{
    std::int32_t* v = median.values;
    if (median.high)
    {
        // Drops the largest; turns when the new one lands above the middle.
        median.high = value < v[2];
        int at = 4;
        while (at > 0 && v[at - 1] > value)
        {
            v[at] = v[at - 1];
            --at;
        }
        v[at] = value;
    }
    else
    {
        // Drops the smallest; turns when the new one lands at or below the middle.
        median.high = !(v[2] < value);
        int at = 0;
        while (at < 4 && v[at + 1] < value)
        {
            v[at] = v[at + 1];
            ++at;
        }
        v[at] = value;
    }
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

std::int32_t medianOfThree(const std::int32_t v[3])
{
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

void startItem(Point10V1& item, const std::uint8_t* first)
{
    std::memcpy(item.last, first, sizeof item.last);
}

void decodeItem(Point10V1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

void startItem(Point10V2& item, const std::uint8_t* first)
{
    std::memcpy(item.last, first, sizeof item.last);
    // The intensity is predicted from the last of the same return context, which starts at 0.
    item.last[12] = 0;
    item.last[13] = 0;
}

// k of the x and y correctors selects among the contexts of the next coordinate: the bits of a
// large move are alike, so even k pair up and the largest share one.
unsigned kContext(unsigned k, unsigned cap)
{
    return k < cap ? (k & ~1u) : cap;
}

void decodeItem(Point10V2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

void startItem(GpsTimeV1& item, const std::uint8_t* first)
{
    item.last = load64(first);
}

void decodeItem(GpsTimeV1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

void startItem(GpsTimeV2& item, const std::uint8_t* first)
{
    item.times[0] = load64(first);
}

// Starts a new sequence at a time coded whole: its high 32 bits predicted from the current one.
void startSequence(GpsTimeV2& item, ArithmeticDecoder& decoder)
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

void decodeItem(GpsTimeV2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

// ---- RGB12: red, green, blue as three uint16 -----------------------------------------------

struct RgbV1
{
    ArithmeticModel changed = makeArithmeticModel(64);
    IntegerDecompressor bytes = makeIntegerDecompressor(8, 6);
    std::uint8_t last[6] = {};
};

void startItem(RgbV1& item, const std::uint8_t* first)
{
    std::memcpy(item.last, first, sizeof item.last);
}

void decodeItem(RgbV1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    // Bit i of the changed mask: byte i (low, then high byte of red, green, blue) is coded.
    const std::uint32_t changed = decodeSymbol(decoder, item.changed);
    for (unsigned i = 0; i < 6; ++i)
        if (changed & (1u << i))
            item.last[i] =
                static_cast<std::uint8_t>(decompressInteger(item.bytes, decoder, item.last[i], i));
    std::memcpy(out, item.last, sizeof item.last);
}

struct RgbV2
{
    ArithmeticModel changed = makeArithmeticModel(128);
    ArithmeticModel diffs[6] = {makeArithmeticModel(256), makeArithmeticModel(256),
                                makeArithmeticModel(256), makeArithmeticModel(256),
                                makeArithmeticModel(256), makeArithmeticModel(256)};
    std::uint16_t last[3] = {};
};

void startItem(RgbV2& item, const std::uint8_t* first)
{
    for (int c = 0; c < 3; ++c)
        item.last[c] = load16(first + 2 * c);
}

void decodeItem(RgbV2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    // Bits 0 to 5 of the mask: the low and high bytes of red, green, blue changed (0, 1: red;
    // 2, 4: the low bytes of green and blue; 3, 5: their high bytes); bit 6: the colour is no
    // grey, so green and blue are coded at all. Green is predicted by red's change, blue by the
    // mean change of red and green.
    const std::uint16_t* last = item.last;
    const std::uint32_t sym = decodeSymbol(decoder, item.changed);
    auto lowOf = [](std::uint16_t v) { return static_cast<int>(v & 0xFF); };
    auto highOf = [](std::uint16_t v) { return static_cast<int>(v >> 8); };
    auto coded = [&](int index, int predicted)
    {
        return static_cast<int>(
            static_cast<std::uint8_t>(decodeSymbol(decoder, item.diffs[index]) + predicted));
    };

    const int redLow = sym & 1 ? coded(0, lowOf(last[0])) : lowOf(last[0]);
    const int redHigh = sym & 2 ? coded(1, highOf(last[0])) : highOf(last[0]);
    int greenLow = redLow, greenHigh = redHigh, blueLow = redLow, blueHigh = redHigh;
    if (sym & 64)
    {
        int change = redLow - lowOf(last[0]);
        greenLow = sym & 4 ? coded(2, clampByte(change + lowOf(last[1]))) : lowOf(last[1]);
        if (sym & 16)
        {
            change = (change + (greenLow - lowOf(last[1]))) / 2;
            blueLow = coded(4, clampByte(change + lowOf(last[2])));
        }
        else
        {
            blueLow = lowOf(last[2]);
        }
        change = redHigh - highOf(last[0]);
        greenHigh = sym & 8 ? coded(3, clampByte(change + highOf(last[1]))) : highOf(last[1]);
        if (sym & 32)
        {
            change = (change + (greenHigh - highOf(last[1]))) / 2;
            blueHigh = coded(5, clampByte(change + highOf(last[2])));
        }
        else
        {
            blueHigh = highOf(last[2]);
        }
    }
    item.last[0] = static_cast<std::uint16_t>(redLow | (redHigh << 8));
    item.last[1] = static_cast<std::uint16_t>(greenLow | (greenHigh << 8));
    item.last[2] = static_cast<std::uint16_t>(blueLow | (blueHigh << 8));
    for (int c = 0; c < 3; ++c)
        store16(out + 2 * c, item.last[c]);
}

// ---- BYTE: the extra bytes after the core fields -------------------------------------------

struct BytesV1
{
    IntegerDecompressor bytes;
    std::vector<std::uint8_t> last;
};

BytesV1 makeBytesV1(std::size_t count)
{
    return {makeIntegerDecompressor(8, static_cast<unsigned>(count)),
            std::vector<std::uint8_t>(count)};
}

void startItem(BytesV1& item, const std::uint8_t* first)
{
    std::memcpy(item.last.data(), first, item.last.size());
}

void decodeItem(BytesV1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    for (std::size_t i = 0; i < item.last.size(); ++i)
        item.last[i] = static_cast<std::uint8_t>(
            decompressInteger(item.bytes, decoder, item.last[i], static_cast<unsigned>(i)));
    std::memcpy(out, item.last.data(), item.last.size());
}

struct BytesV2
{
    std::vector<ArithmeticModel> diffs;
    std::vector<std::uint8_t> last;
};

BytesV2 makeBytesV2(std::size_t count)
{
    BytesV2 item;
    item.diffs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        item.diffs.push_back(makeArithmeticModel(256));
    item.last.resize(count);
    return item;
}

void startItem(BytesV2& item, const std::uint8_t* first)
{
    std::memcpy(item.last.data(), first, item.last.size());
}

void decodeItem(BytesV2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    for (std::size_t i = 0; i < item.last.size(); ++i)
        item.last[i] =
            static_cast<std::uint8_t>(item.last[i] + decodeSymbol(decoder, item.diffs[i]));
    std::memcpy(out, item.last.data(), item.last.size());
}

using ItemDecoder =
    std::variant<Point10V1, Point10V2, GpsTimeV1, GpsTimeV2, RgbV1, RgbV2, BytesV1, BytesV2>;

ItemDecoder makeItemDecoder(const LazItem& item)
{
    const bool first = item.version == 1;
    switch (item.type)
    {
    case LazItemType::Point10:
        return first ? ItemDecoder{Point10V1{}} : ItemDecoder{Point10V2{}};
    case LazItemType::GpsTime11:
        return first ? ItemDecoder{GpsTimeV1{}} : ItemDecoder{GpsTimeV2{}};
    case LazItemType::Rgb12:
        return first ? ItemDecoder{RgbV1{}} : ItemDecoder{RgbV2{}};
    default:
        return first ? ItemDecoder{makeBytesV1(item.size)} : ItemDecoder{makeBytesV2(item.size)};
    }
}

} // namespace

void checkPointwiseItems(const LazItems& items, const std::string& file)
{
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const LazItem& item = items[i];
        const std::string name = lazItemName(item.type);
        if (item.type == LazItemType::WavePacket13)
            throw InputError{file, 0,
                             "the LAZ item WAVEPACKET13 (wave packets of point formats 4 and 5) "
                             "is not supported"};
        const bool pointwise = item.type == LazItemType::Point10 ||
                               item.type == LazItemType::GpsTime11 ||
                               item.type == LazItemType::Rgb12 || item.type == LazItemType::Byte;
        if (!pointwise)
            throw InputError{file, 0,
                             "the LAZ item " + name +
                                 " belongs to point formats 6 to 10, not to the pointwise "
                                 "compressor of formats 0 to 5"};
        if ((i == 0) != (item.type == LazItemType::Point10))
            throw InputError{file, 0,
                             "the LAZ items of formats 0 to 5 begin with POINT10, and only "
                             "they; item " +
                                 std::to_string(i) + " is " + name};
        if (item.version != 1 && item.version != 2)
            throw InputError{file, 0,
                             "the LAZ item " + name + " has the unknown version " +
                                 std::to_string(item.version) + " (versions 1 and 2 are read)"};
    }
}

void decodePointwiseChunk(const LazItems& items, const std::uint8_t* begin, const std::uint8_t* end,
                          std::size_t pointCount, std::uint8_t* records, std::size_t recordLength,
                          const std::string& file, std::size_t chunkIndex)
{
    checkPointwiseItems(items, file);
    const std::string chunk = "chunk " + std::to_string(chunkIndex);
    if (lazRecordLength(items) != recordLength)
        throw InputError{file, 0,
                         "the LAZ items fill " + std::to_string(lazRecordLength(items)) +
                             " bytes, but the records have " + std::to_string(recordLength)};
    if (pointCount == 0)
        return;
    const std::size_t available = static_cast<std::size_t>(end - begin);
    if (available < recordLength)
        throw InputError{file, 0,
                         chunk + " is truncated: it holds " + std::to_string(available) +
                             " bytes, less than its first record of " +
                             std::to_string(recordLength)};
    // The first point is stored as it is.
    std::memcpy(records, begin, recordLength);
    if (pointCount == 1)
        return;

    std::vector<ItemDecoder> decoders;
    std::vector<std::size_t> offsets;
    decoders.reserve(items.size());
    std::size_t offset = 0;
    for (const LazItem& item : items)
    {
        decoders.push_back(makeItemDecoder(item));
        std::visit([&](auto& d) { startItem(d, records + offset); }, decoders.back());
        offsets.push_back(offset);
        offset += item.size;
    }
    ArithmeticDecoder decoder;
    startDecoder(decoder, begin + recordLength, end);
    for (std::size_t p = 1; p < pointCount; ++p)
    {
        std::uint8_t* record = records + p * recordLength;
        for (std::size_t i = 0; i < decoders.size(); ++i)
            std::visit([&](auto& d) { decodeItem(d, decoder, record + offsets[i]); }, decoders[i]);
    }
    if (decoder.overrun)
        throw InputError{file, 0,
                         chunk + " is truncated or corrupt: its " + std::to_string(pointCount) +
                             " points need more than its " + std::to_string(available) + " bytes"};
}
