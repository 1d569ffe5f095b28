#pragma once

// The adaptive arithmetic (range) decoder of LAZ point data: 32-bit interval arithmetic with
// periodically rescaled symbol and bit models. The encoder that wrote a stream renormalises at
// the same moments as this decoder, so a whole stream is consumed exactly, four bytes ahead.
//
// The decoding functions are defined here, inline: they run several times per point, and the
// item decoders that call them live in other files.

#include <algorithm>
#include <cstdint>
#include <vector>

// Below this length the interval is renormalised by a byte.
constexpr std::uint32_t kCoderMinLength = 0x01000000u;
// Bits of the length left out of the product with a symbol model's cumulative frequency.
constexpr unsigned kSymbolLengthShift = 15;
// Bits of the length left out of the product with a bit model's probability.
constexpr unsigned kBitLengthShift = 13;
// The largest alphabet a symbol model takes.
constexpr std::uint32_t kMaxModelSymbols = 2048;

// An adaptive model over `symbols` symbols. `distribution` holds the cumulative frequency of
// each symbol scaled to 2^15, `counts` how often each was seen since the last rescale. Models
// of more than 2 symbols also keep `table`: for each of `tableSize` slices of the scaled range
// the first symbol it may hold, plus two guard entries, so a decode starts its bisection near
// the answer.
struct ArithmeticModel
{
    std::uint32_t symbols = 0;
    std::uint32_t lastSymbol = 0;
    std::uint32_t tableSize = 0;
    std::uint32_t tableShift = 0;
    std::uint32_t totalCount = 0;
    std::uint32_t updateCycle = 0;
    std::uint32_t symbolsUntilUpdate = 0;
    std::vector<std::uint32_t> distribution;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> table;
};

// A model over `symbols` symbols (2 to 2048), every symbol seen once.
ArithmeticModel makeArithmeticModel(std::uint32_t symbols);

// Forgets what `model` has seen: every symbol once again, as makeArithmeticModel leaves it.
void resetArithmeticModel(ArithmeticModel& model);

// Rescales the counts when they have grown too large, recomputes the distribution and the
// table, and sets when the next update falls due.
void updateArithmeticModel(ArithmeticModel& model);

// An adaptive binary model: the probability of a 0, scaled to 2^13.
struct BitModel
{
    std::uint32_t zeroProbability = 1u << (kBitLengthShift - 1);
    std::uint32_t zeroCount = 1;
    std::uint32_t count = 2;
    std::uint32_t updateCycle = 4;
    std::uint32_t bitsUntilUpdate = 4;
};

// As updateArithmeticModel, for a bit model.
void updateBitModel(BitModel& model);

// The decoder over the bytes [next, end). `value` is the offset of the code point inside the
// interval of `length`. A read at `end` yields a zero byte and sets `overrun`; the decoder never
// touches memory outside its range.
struct ArithmeticDecoder
{
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint32_t value = 0;
    std::uint32_t length = 0;
    bool overrun = false;
};

// Starts `decoder` on [begin, end): reads the first four bytes. A range of fewer than four bytes
// sets overrun.
void startDecoder(ArithmeticDecoder& decoder, const std::uint8_t* begin, const std::uint8_t* end);

inline void renormaliseDecoder(ArithmeticDecoder& decoder)
{
    do
    {
        std::uint32_t byte = 0;
        if (decoder.next < decoder.end)
            byte = *decoder.next++;
        else
            decoder.overrun = true;
        decoder.value = (decoder.value << 8) | byte;
        decoder.length <<= 8;
    } while (decoder.length < kCoderMinLength);
}

// The hot path reads the model's lists through raw pointers: every index is in range by
// construction (a symbol below `symbols`, a slice clamped to the table).
inline std::uint32_t decodeSymbol(ArithmeticDecoder& decoder, ArithmeticModel& model)
{
    std::uint32_t symbol = 0;
    std::uint32_t low = 0;
    std::uint32_t high = decoder.length;
    const std::uint32_t* distribution = model.distribution.data();
    const std::uint32_t unit = decoder.length >>= kSymbolLengthShift;
    if (model.tableSize != 0)
    {
        const std::uint32_t* table = model.table.data();
        const std::uint32_t scaled = decoder.value / unit;
        // A code point in the last symbol's share above 2^15 units lands past the last slice;
        // the guard entries name the last symbol there.
        const std::uint32_t slice = std::min(scaled >> model.tableShift, model.tableSize);
        symbol = table[slice];
        std::uint32_t bound = table[slice + 1] + 1;
        while (bound > symbol + 1)
        {
            const std::uint32_t middle = (symbol + bound) >> 1;
            if (distribution[middle] > scaled)
                bound = middle;
            else
                symbol = middle;
        }
        low = distribution[symbol] * unit;
        if (symbol != model.lastSymbol)
            high = distribution[symbol + 1] * unit;
    }
    else
    {
        std::uint32_t bound = model.symbols;
        std::uint32_t middle = bound >> 1;
        do
        {
            const std::uint32_t product = unit * distribution[middle];
            if (product > decoder.value)
            {
                bound = middle;
                high = product;
            }
            else
            {
                symbol = middle;
                low = product;
            }
            middle = (symbol + bound) >> 1;
        } while (middle != symbol);
    }
    decoder.value -= low;
    decoder.length = high - low;
    if (decoder.length < kCoderMinLength)
        renormaliseDecoder(decoder);
    ++model.counts.data()[symbol];
    if (--model.symbolsUntilUpdate == 0)
        updateArithmeticModel(model);
    return symbol;
}

inline std::uint32_t decodeBit(ArithmeticDecoder& decoder, BitModel& model)
{
    const std::uint32_t split = model.zeroProbability * (decoder.length >> kBitLengthShift);
    const std::uint32_t bit = decoder.value >= split ? 1u : 0u;
    if (bit == 0)
    {
        decoder.length = split;
        ++model.zeroCount;
    }
    else
    {
        decoder.value -= split;
        decoder.length -= split;
    }
    if (decoder.length < kCoderMinLength)
        renormaliseDecoder(decoder);
    if (--model.bitsUntilUpdate == 0)
        updateBitModel(model);
    return bit;
}

// `bits` (1 to 19) equiprobable bits.
inline std::uint32_t readShortBits(ArithmeticDecoder& decoder, unsigned bits)
{
    const std::uint32_t unit = decoder.length >>= bits;
    const std::uint32_t symbol = decoder.value / unit;
    decoder.value -= unit * symbol;
    if (decoder.length < kCoderMinLength)
        renormaliseDecoder(decoder);
    return symbol;
}

// `bits` (1 to 32) raw bits; more than 19 come as the low 16 first, then the rest.
inline std::uint32_t readBits(ArithmeticDecoder& decoder, unsigned bits)
{
    if (bits > 19)
    {
        const std::uint32_t low = readShortBits(decoder, 16) & 0xFFFFu;
        return (readShortBits(decoder, bits - 16) << 16) | low;
    }
    return readShortBits(decoder, bits);
}

inline std::uint8_t readByte(ArithmeticDecoder& decoder)
{
    return static_cast<std::uint8_t>(readShortBits(decoder, 8));
}

inline std::uint16_t readShort(ArithmeticDecoder& decoder)
{
    return static_cast<std::uint16_t>(readShortBits(decoder, 16));
}

// The low 16 bits first.
inline std::uint32_t readInt(ArithmeticDecoder& decoder)
{
    const std::uint32_t low = readShort(decoder);
    return (static_cast<std::uint32_t>(readShort(decoder)) << 16) | low;
}

// The low 32 bits first.
inline std::uint64_t readInt64(ArithmeticDecoder& decoder)
{
    const std::uint64_t low = readInt(decoder);
    return (static_cast<std::uint64_t>(readInt(decoder)) << 32) | low;
}
