/*
 * Rebuilds integers by adding a decoded corrector to the caller's prediction and wrapping the sum.
 * For each value decompressInteger reads k with the context's model and stores it, and
 * readCorrector uses it to choose how the corrector is read. The models adapt with every call, so
 * values must be decoded in the order they were coded, with a reset wherever the coder started
 * afresh.
 */
#include "formats/laz/integer_decompressor.hpp"

#include <cassert>
#include <limits>

IntegerDecompressor makeIntegerDecompressor(unsigned bits, unsigned contexts, unsigned bitsHigh,
                                            unsigned range)
{
    assert(contexts >= 1 && bitsHigh >= 1 && bitsHigh <= 11);
    IntegerDecompressor integers;
    integers.bits = bits;
    integers.contexts = contexts;
    integers.bitsHigh = bitsHigh;
    integers.range = range;
    if (range != 0)
    {
        // The bits of range, one fewer when it is a power of two.
        integers.correctorBits = 0;
        // A range of 10 gives 4 bits. A range of 8 also counts 4, but its values 0 to 7 need only
        // 3, so the test below takes one off.
        for (unsigned left = range; left != 0; left >>= 1)
            ++integers.correctorBits;
        if (range == (1u << (integers.correctorBits - 1)))
            --integers.correctorBits;
        integers.correctorRange = range;
    }
    else if (bits != 0 && bits < 32)
    {
        integers.correctorBits = bits;
        integers.correctorRange = 1u << bits;
    }
    else
    {
        integers.correctorBits = 32;
        // 2^32 does not fit in 32 bits, so 0 stands for it; adding or subtracting it modulo 2^32
        // changes nothing, which is what decompressInteger relies on.
        integers.correctorRange = 0;
    }
    integers.correctorMin = integers.correctorRange == 0
                                ? std::numeric_limits<std::int32_t>::min()
                                : -static_cast<std::int32_t>(integers.correctorRange / 2);

    integers.kModels.reserve(contexts);
    // One symbol more than correctorBits, as k runs from 0 to correctorBits inclusive.
    for (unsigned c = 0; c < contexts; ++c)
        integers.kModels.push_back(makeArithmeticModel(integers.correctorBits + 1));
    integers.correctorModels.reserve(integers.correctorBits);
    for (unsigned kk = 1; kk <= integers.correctorBits; ++kk)
        integers.correctorModels.push_back(makeArithmeticModel(1u << std::min(kk, bitsHigh)));
    return integers;
}

void resetIntegerDecompressor(IntegerDecompressor& integers)
{
    for (ArithmeticModel& model : integers.kModels)
        resetArithmeticModel(model);
    integers.zeroCorrector = BitModel{};
    for (ArithmeticModel& model : integers.correctorModels)
        resetArithmeticModel(model);
    integers.k = 0;
}

namespace
{

// The corrector in [-(2^k - 1), 2^k] for the k just read.
std::int32_t readCorrector(IntegerDecompressor& integers, ArithmeticDecoder& decoder)
{
    const unsigned k = integers.k;
    if (k == 0)
        return static_cast<std::int32_t>(decodeBit(decoder, integers.zeroCorrector));
    // Nothing more is read from the stream here: k alone fixes the value. It also keeps the index
    // and shifts below in range.
    if (k >= 32)
        return integers.correctorMin;
    std::uint32_t c = decodeSymbol(decoder, integers.correctorModels.data()[k - 1]);
    // With k = 10 and bitsHigh = 8 the symbol gives the upper 8 bits and 2 raw bits follow.
    if (k > integers.bitsHigh)
    {
        const unsigned lowBits = k - integers.bitsHigh;
        c = (c << lowBits) | readBits(decoder, lowBits);
    }
    // [0, 2^(k-1)) stands for the negative correctors, [2^(k-1), 2^k) for 2^(k-1) + 1 to 2^k.
    const std::int64_t half = std::int64_t{1} << (k - 1);
    const std::int64_t shifted = static_cast<std::int64_t>(c);
    // For k = 3, half is 4: c from 0 to 3 becomes -7 to -4, and c from 4 to 7 becomes 5 to 8. The
    // values between belong to smaller k, so no corrector has two codes.
    const std::int64_t corrector = shifted >= half ? shifted + 1 : shifted - (2 * half - 1);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(corrector));
}

} // namespace

std::int32_t decompressInteger(IntegerDecompressor& integers, ArithmeticDecoder& decoder,
                               std::int32_t predicted, unsigned context)
{
    assert(context < integers.contexts);
    integers.k = decodeSymbol(decoder, integers.kModels.data()[context]);
    const std::int32_t corrector = readCorrector(integers, decoder);
    // The sum wraps: in 32 bits, or into [0, correctorRange).
    std::int32_t real = static_cast<std::int32_t>(static_cast<std::uint32_t>(predicted) +
                                                  static_cast<std::uint32_t>(corrector));
    // For 16 bits, 65530 plus 10 is 65540, which wraps to 4, and 3 minus 5 wraps to 65534. A
    // single step is enough as long as the prediction itself lies inside the range.
    if (real < 0)
        real =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(real) + integers.correctorRange);
    else if (static_cast<std::uint32_t>(real) >= integers.correctorRange)
        real =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(real) - integers.correctorRange);
    return real;
}
