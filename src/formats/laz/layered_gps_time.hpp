#pragma once

#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/integer_decompressor.hpp"

#include <cstdint>

// The gps times of one scanner channel as the layered compressor predicts them. A time is handled
// as the 64 bits of its double read as an integer, so that equal steps between pulses become
// equal integer differences. Up to four sequences are followed at once (interleaved flight lines
// or scanners): each keeps its last time and the difference it last advanced by, and a point
// either continues the current sequence with a multiple of that difference, jumps to another
// sequence, or starts a new one from a full time.
struct GpsTimeSequences
{
    std::uint64_t times[4] = {};
    std::int32_t lastDifferences[4] = {};
    // Points in a row whose difference was far from a small multiple of the last one: after four,
    // the last difference is replaced by the new one.
    std::int32_t outlierRuns[4] = {};
    unsigned current = 0; // the sequence the last time belongs to
    unsigned newest = 0;  // the sequence started last (a new one replaces the one after it)
    ArithmeticModel multiplier = makeArithmeticModel(515);
    ArithmeticModel afterZeroDifference = makeArithmeticModel(5);
    IntegerDecompressor differences = makeIntegerDecompressor(32, 9);
};

// The sequences of a channel whose last point has the time `firstTime` (the bits of the double).
GpsTimeSequences makeGpsTimeSequences(std::uint64_t firstTime);

// Decodes the next time of the channel from `decoder` into `time`. Returns false for a stream that
// keeps jumping between sequences without giving a time (no writer does that).
bool decodeGpsTime(GpsTimeSequences& sequences, ArithmeticDecoder& decoder, std::uint64_t& time);
