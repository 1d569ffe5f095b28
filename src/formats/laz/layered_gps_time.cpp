#include "formats/laz/layered_gps_time.hpp"

namespace
{

// The symbols of the multiplier model, once the last difference is not zero: 0 a difference far
// from any multiple, 1 to 499 that multiple of the last difference, 500 a larger multiple, 501 to
// 509 the multiples -1 to -9, 510 a smaller one, 511 a new sequence from a full time, 512 to 514 a
// jump to the sequence 1 to 3 places on.
constexpr std::int32_t kLargestMultiple = 500;
constexpr std::int32_t kSmallestMultiple = -10;
constexpr std::int32_t kFullTime = kLargestMultiple - kSmallestMultiple + 1;

// A jump lands on another sequence whose next difference fits in 32 bits, so one jump is all a
// writer makes; more than three in a row are refused as corrupt.
constexpr int kMostJumps = 3;

std::int32_t wrappingProduct(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

void advance(GpsTimeSequences& s, std::int32_t difference)
{
    s.times[s.current] += static_cast<std::uint64_t>(static_cast<std::int64_t>(difference));
}

// A point far from the predicted multiple: after four such points in a row the sequence takes
// its difference as the new step.
void countOutlier(GpsTimeSequences& s, std::int32_t difference)
{
    if (++s.outlierRuns[s.current] > 3)
    {
        s.lastDifferences[s.current] = difference;
        s.outlierRuns[s.current] = 0;
    }
}

// A new sequence in the slot after the newest: the high 32 bits predicted from the current
// time's, the low 32 bits raw.
void startSequence(GpsTimeSequences& s, ArithmeticDecoder& decoder)
{
    s.newest = (s.newest + 1) & 3u;
    const auto currentHigh = static_cast<std::int32_t>(s.times[s.current] >> 32);
    const auto high =
        static_cast<std::uint32_t>(decompressInteger(s.differences, decoder, currentHigh, 8));
    s.times[s.newest] = std::uint64_t{high} << 32 | readInt(decoder);
    s.current = s.newest;
    s.lastDifferences[s.current] = 0;
    s.outlierRuns[s.current] = 0;
}

// Continues the current sequence whose last difference is not zero, given the multiplier
// symbol below kFullTime.
void continueSequence(GpsTimeSequences& s, ArithmeticDecoder& decoder, std::int32_t symbol)
{
    const std::int32_t last = s.lastDifferences[s.current];
    if (symbol == 1)
    {
        advance(s, decompressInteger(s.differences, decoder, last, 1));
        s.outlierRuns[s.current] = 0;
        return;
    }
    std::int32_t difference = 0;
    if (symbol == 0)
    {
        difference = decompressInteger(s.differences, decoder, 0, 7);
        countOutlier(s, difference);
    }
    else if (symbol < kLargestMultiple)
    {
        difference = decompressInteger(s.differences, decoder, wrappingProduct(symbol, last),
                                       symbol < 10 ? 2 : 3);
    }
    else if (symbol == kLargestMultiple)
    {
        difference =
            decompressInteger(s.differences, decoder, wrappingProduct(kLargestMultiple, last), 4);
        countOutlier(s, difference);
    }
    else
    {
        const std::int32_t multiple = kLargestMultiple - symbol;
        if (multiple > kSmallestMultiple)
        {
            difference =
                decompressInteger(s.differences, decoder, wrappingProduct(multiple, last), 5);
        }
        else
        {
            difference = decompressInteger(s.differences, decoder,
                                           wrappingProduct(kSmallestMultiple, last), 6);
            countOutlier(s, difference);
        }
    }
    advance(s, difference);
}

} // namespace

GpsTimeSequences makeGpsTimeSequences(std::uint64_t firstTime)
{
    GpsTimeSequences sequences;
    sequences.times[0] = firstTime;
    return sequences;
}

bool decodeGpsTime(GpsTimeSequences& s, ArithmeticDecoder& decoder, std::uint64_t& time)
{
    for (int jumps = 0; jumps <= kMostJumps; ++jumps)
    {
        if (s.lastDifferences[s.current] == 0)
        {
            // After a zero difference: 0 a 32-bit difference, 1 a new sequence, 2 to 4 a jump.
            const auto symbol =
                static_cast<std::int32_t>(decodeSymbol(decoder, s.afterZeroDifference));
            if (symbol == 0)
            {
                const std::int32_t difference = decompressInteger(s.differences, decoder, 0, 0);
                s.lastDifferences[s.current] = difference;
                advance(s, difference);
                s.outlierRuns[s.current] = 0;
            }
            else if (symbol == 1)
            {
                startSequence(s, decoder);
            }
            else
            {
                s.current = (s.current + static_cast<unsigned>(symbol) - 1) & 3u;
                continue;
            }
        }
        else
        {
            const auto symbol = static_cast<std::int32_t>(decodeSymbol(decoder, s.multiplier));
            if (symbol < kFullTime)
            {
                continueSequence(s, decoder, symbol);
            }
            else if (symbol == kFullTime)
            {
                startSequence(s, decoder);
            }
            else
            {
                s.current = (s.current + static_cast<unsigned>(symbol - kFullTime)) & 3u;
                continue;
            }
        }
        time = s.times[s.current];
        return true;
    }
    return false;
}
