/*
 * Narrows an interval, with base as its low end and length as its width, by one slice for each
 * value coded, and collects the settled top bytes in the encoder's byte vector. Each write picks a
 * slice, moves the base through addToBase, which carries into bytes already written, and then
 * renormalises to regain precision. Symbols and bits also adapt their model after coding, so a
 * decoder must start from equal models and read the same kinds of value in the same order.
 * finishEncoder comes last, once per stream.
 */
#include "formats/laz/arithmetic_encoder.hpp"

#include <cassert>

namespace
{

// Adds one to the bytes written so far, carrying through trailing 0xFF bytes.
void propagateCarry(ArithmeticEncoder& encoder)
{
    // Written bytes 12 FF FF become 13 00 00: each 0xFF rolls over to zero until a byte can absorb
    // the one.
    for (std::size_t i = encoder.bytes.size(); i-- > 0;)
    {
        if (encoder.bytes[i] != 0xFF)
        {
            ++encoder.bytes[i];
            return;
        }
        encoder.bytes[i] = 0;
    }
}

void addToBase(ArithmeticEncoder& encoder, std::uint32_t amount)
{
    const std::uint32_t before = encoder.base;
    encoder.base += amount;
    // An unsigned sum smaller than its start has wrapped, so 0xFFFFFFF0 plus 0x20 leaves 0x10 here
    // and owes one to the bytes.
    if (encoder.base < before)
        propagateCarry(encoder);
}

void renormalise(ArithmeticEncoder& encoder)
{
    while (encoder.length < kCoderMinLength)
    {
        encoder.bytes.push_back(static_cast<std::uint8_t>(encoder.base >> 24));
        encoder.base <<= 8;
        encoder.length <<= 8;
    }
}

void writeShortBits(ArithmeticEncoder& encoder, unsigned bits, std::uint32_t value)
{
    assert(bits >= 1 && bits <= 19 && value < (1u << bits));
    // The length is divided first, giving 2^bits equal slices of which value selects one; the
    // remainder of the division is given up.
    encoder.length >>= bits;
    addToBase(encoder, value * encoder.length);
    renormalise(encoder);
}

} // namespace

void encodeSymbol(ArithmeticEncoder& encoder, ArithmeticModel& model, std::uint32_t symbol)
{
    assert(symbol < model.symbols);
    const std::uint32_t unit = encoder.length >> kSymbolLengthShift;
    const std::uint32_t low = model.distribution[symbol] * unit;
    addToBase(encoder, low);
    // The last symbol takes all that is left of the interval, including what the shift in unit
    // rounded off, so no upper bound is looked up for it.
    if (symbol == model.lastSymbol)
        encoder.length -= low;
    else
        encoder.length = model.distribution[symbol + 1] * unit - low;
    renormalise(encoder);
    // Counting follows coding because a decoder knows the symbol only after decoding it.
    ++model.counts[symbol];
    if (--model.symbolsUntilUpdate == 0)
        updateArithmeticModel(model);
}

void encodeBit(ArithmeticEncoder& encoder, BitModel& model, std::uint32_t bit)
{
    assert(bit <= 1);
    // A zero keeps the part below split and a one the part above, so only a one moves the base.
    const std::uint32_t split = model.zeroProbability * (encoder.length >> kBitLengthShift);
    if (bit == 0)
    {
        encoder.length = split;
        ++model.zeroCount;
    }
    else
    {
        addToBase(encoder, split);
        encoder.length -= split;
    }
    renormalise(encoder);
    if (--model.bitsUntilUpdate == 0)
        updateBitModel(model);
}

void writeBits(ArithmeticEncoder& encoder, unsigned bits, std::uint32_t value)
{
    assert(bits >= 1 && bits <= 32);
    if (bits > 19)
    {
        // The low half goes first: 20 bits of 0xABCDE are written as 0xBCDE in 16 bits, then 0xA
        // in 4.
        writeShortBits(encoder, 16, value & 0xFFFFu);
        writeShortBits(encoder, bits - 16, value >> 16);
        return;
    }
    writeShortBits(encoder, bits, value);
}

void writeByte(ArithmeticEncoder& encoder, std::uint8_t value)
{
    writeShortBits(encoder, 8, value);
}

void writeShort(ArithmeticEncoder& encoder, std::uint16_t value)
{
    writeShortBits(encoder, 16, value);
}

void writeInt(ArithmeticEncoder& encoder, std::uint32_t value)
{
    writeShort(encoder, static_cast<std::uint16_t>(value & 0xFFFFu));
    writeShort(encoder, static_cast<std::uint16_t>(value >> 16));
}

void writeInt64(ArithmeticEncoder& encoder, std::uint64_t value)
{
    writeInt(encoder, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    writeInt(encoder, static_cast<std::uint32_t>(value >> 32));
}

void compressInteger(IntegerDecompressor& integers, ArithmeticEncoder& encoder,
                     std::int32_t predicted, std::int32_t real, unsigned context)
{
    // The corrector, folded into the range the decoder wraps around.
    std::int64_t corrector = static_cast<std::int64_t>(real) - predicted;
    if (integers.correctorRange != 0)
    {
        const std::int64_t range = integers.correctorRange;
        const std::int64_t lowest = integers.correctorMin;
        if (corrector < lowest)
            corrector += range;
        else if (corrector > lowest + range - 1)
            corrector -= range;
    }
    else
    {
        corrector = static_cast<std::int32_t>(static_cast<std::uint32_t>(corrector));
    }
    // k: the bits of |c| (of c - 1 when positive), so c lies in [-(2^k - 1), 2^k].
    std::uint64_t magnitude = corrector <= 0 ? static_cast<std::uint64_t>(-corrector)
                                             : static_cast<std::uint64_t>(corrector - 1);
    unsigned k = 0;
    while (magnitude != 0)
    {
        magnitude >>= 1;
        ++k;
    }
    integers.k = k;
    encodeSymbol(encoder, integers.kModels[context], k);
    if (k == 0)
    {
        // With k at 0 the corrector is 0 or 1, so one adaptive bit settles it.
        encodeBit(encoder, integers.zeroCorrector, static_cast<std::uint32_t>(corrector));
        return;
    }
    // Only -2^31 reaches k = 32, so the symbol alone identifies it.
    if (k >= 32)
        return;
    // Maps the values that share k onto 0 to 2^k - 1. For k = 2, the correctors -3, -2, 3 and 4
    // become 0, 1, 2 and 3.
    const std::int64_t shifted =
        corrector < 0 ? corrector + ((std::int64_t{1} << k) - 1) : corrector - 1;
    std::uint32_t c = static_cast<std::uint32_t>(shifted);
    if (k <= integers.bitsHigh)
    {
        encodeSymbol(encoder, correctorModel(integers, k), c);
        return;
    }
    // Only the top bitsHigh bits go through a model; the rest are written raw after them.
    const unsigned lowBits = k - integers.bitsHigh;
    encodeSymbol(encoder, correctorModel(integers, k), c >> lowBits);
    writeBits(encoder, lowBits, c & ((1u << lowBits) - 1));
}

std::vector<std::uint8_t> finishEncoder(ArithmeticEncoder& encoder)
{
    // One byte more pins a long interval, two a short one; the zeros after them fill the
    // decoder's look-ahead to exactly four bytes past the last renormalisation.
    const bool oneByte = encoder.length > 2 * kCoderMinLength;
    addToBase(encoder, oneByte ? kCoderMinLength : kCoderMinLength >> 1);
    // The shorter length makes renormalise emit two bytes instead of one, so with the zeros below
    // either path appends four.
    encoder.length = oneByte ? kCoderMinLength >> 1 : kCoderMinLength >> 9;
    renormalise(encoder);
    encoder.bytes.push_back(0);
    encoder.bytes.push_back(0);
    if (oneByte)
        encoder.bytes.push_back(0);
    return encoder.bytes;
}
