#pragma once

// Integers coded as a corrector to a prediction: first k, the number of bits of the corrector
// (in one of several contexts), then the corrector inside [-(2^k - 1), 2^k], its high bits
// through a model of k and any bits beyond `bitsHigh` raw. The sum wraps around the range of
// `bits` bits (or of `range` values), so every corrector fits.

#include "formats/laz/arithmetic_decoder.hpp"

#include <cstdint>
#include <vector>

struct IntegerDecompressor
{
    unsigned bits = 16;
    unsigned contexts = 1;
    unsigned bitsHigh = 8;
    unsigned range = 0;
    unsigned correctorBits = 16;      // the largest k
    std::uint32_t correctorRange = 0; // the values the result wraps around; 0 for 2^32
    std::int32_t correctorMin = 0;    // a corrector of 32 bits is this value
    unsigned k = 0;                   // k of the last corrector
    // The model of k in each context, over correctorBits + 1 symbols.
    std::vector<ArithmeticModel> kModels;
    // The corrector of k = 0 (0 or 1).
    BitModel zeroCorrector;
    // The high bits of the corrector for each k from 1 (at index k - 1), each made when its k
    // first turns up (a model of 0 symbols until then): most streams use a few k only, and a
    // fresh model decodes the same whenever it is made.
    std::vector<ArithmeticModel> correctorModels;
};

IntegerDecompressor makeIntegerDecompressor(unsigned bits = 16, unsigned contexts = 1,
                                            unsigned bitsHigh = 8, unsigned range = 0);

// Forgets what the models have seen, as a new chunk begins.
void resetIntegerDecompressor(IntegerDecompressor& integers);

// The model of the corrector's high bits for `k` (1 to correctorBits), made on first use with
// 2^min(k, bitsHigh) symbols.
ArithmeticModel& correctorModel(IntegerDecompressor& integers, unsigned k);

// The value coded as a corrector to `predicted` in `context` (below `contexts`).
std::int32_t decompressInteger(IntegerDecompressor& integers, ArithmeticDecoder& decoder,
                               std::int32_t predicted, unsigned context = 0);

// k of the last decompressed corrector.
inline unsigned lastK(const IntegerDecompressor& integers)
{
    return integers.k;
}
