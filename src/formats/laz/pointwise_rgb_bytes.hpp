#pragma once

// The RGB12 and BYTE items of the pointwise LAZ compressors, versions 1 and 2: startItem takes
// the raw first record's bytes, decodeItem decodes the next point's bytes into `out`.

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"
#include "formats/laz/record_bytes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// ---- RGB12: red, green, blue as three uint16 -----------------------------------------------

struct RgbV1
{
    ArithmeticModel changed = makeArithmeticModel(64);
    IntegerDecompressor bytes = makeIntegerDecompressor(8, 6);
    std::uint8_t last[6] = {};
};

inline void startItem(RgbV1& item, const std::uint8_t* first)
{
    std::memcpy(item.last, first, sizeof item.last);
}

inline void decodeItem(RgbV1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

inline void startItem(RgbV2& item, const std::uint8_t* first)
{
    for (int c = 0; c < 3; ++c)
        item.last[c] = load16(first + 2 * c);
}

inline void decodeItem(RgbV2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

inline BytesV1 makeBytesV1(std::size_t count)
{
    return {makeIntegerDecompressor(8, static_cast<unsigned>(count)),
            std::vector<std::uint8_t>(count)};
}

inline void startItem(BytesV1& item, const std::uint8_t* first)
{
    std::memcpy(item.last.data(), first, item.last.size());
}

inline void decodeItem(BytesV1& item, ArithmeticDecoder& decoder, std::uint8_t* out)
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

inline BytesV2 makeBytesV2(std::size_t count)
{
    BytesV2 item;
    item.diffs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        item.diffs.push_back(makeArithmeticModel(256));
    item.last.resize(count);
    return item;
}

inline void startItem(BytesV2& item, const std::uint8_t* first)
{
    std::memcpy(item.last.data(), first, item.last.size());
}

inline void decodeItem(BytesV2& item, ArithmeticDecoder& decoder, std::uint8_t* out)
{
    for (std::size_t i = 0; i < item.last.size(); ++i)
        item.last[i] =
            static_cast<std::uint8_t>(item.last[i] + decodeSymbol(decoder, item.diffs[i]));
    std::memcpy(out, item.last.data(), item.last.size());
}
