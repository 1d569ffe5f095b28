#pragma once

// The encoder that mirrors the LAZ arithmetic decoder, for the tests only: it writes streams
// the decoder must read back symbol for symbol. Models are the decoder's own records (the
// encoder reads their distribution, never their table), updated at the same moments.

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"

#include <cstdint>
#include <vector>

struct ArithmeticEncoder
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t base = 0;
    std::uint32_t length = 0xFFFFFFFFu;
};

void encodeSymbol(ArithmeticEncoder& encoder, ArithmeticModel& model, std::uint32_t symbol);
void encodeBit(ArithmeticEncoder& encoder, BitModel& model, std::uint32_t bit);
void writeBits(ArithmeticEncoder& encoder, unsigned bits, std::uint32_t value); // 1 to 32 bits
void writeByte(ArithmeticEncoder& encoder, std::uint8_t value);
void writeShort(ArithmeticEncoder& encoder, std::uint16_t value);
void writeInt(ArithmeticEncoder& encoder, std::uint32_t value);
void writeInt64(ArithmeticEncoder& encoder, std::uint64_t value);

// Codes `real` as a corrector to `predicted` with the models of `integers` (made by
// makeIntegerDecompressor with the parameters the decoder will use).
void compressInteger(IntegerDecompressor& integers, ArithmeticEncoder& encoder,
                     std::int32_t predicted, std::int32_t real, unsigned context = 0);

// Ends the stream: the bytes that pin the final interval, then the padding the decoder's four
// bytes of look-ahead read. Returns the bytes.
std::vector<std::uint8_t> finishEncoder(ArithmeticEncoder& encoder);
