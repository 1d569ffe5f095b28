#include "formats/laz/layered_gps_time.hpp"

#include "formats/laz/arithmetic_encoder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

// The writer's side of the gps time predictor: it picks the sequence a time continues (or starts
// a new one), codes the multiple of the last difference it lies nearest to and the rest, as a
// writer of the layered compressor does. It keeps a state of its own, apart from the decoder's.
struct GpsWriter
{
    std::uint64_t times[4] = {};
    std::int32_t lastDifferences[4] = {};
    std::int32_t outlierRuns[4] = {};
    unsigned current = 0;
    unsigned newest = 0;
    ArithmeticModel multiplier = makeArithmeticModel(515);
    ArithmeticModel afterZero = makeArithmeticModel(5);
    IntegerDecompressor differences = makeIntegerDecompressor(32, 9);
    unsigned branches = 0; // bit b set when the branch b (as `took` numbers them) was taken
};

// The branches of the writer: 0 a difference after a zero one, 1 and 2 a new sequence and a
// jump after a zero difference, 3 the last difference again, 4 a small multiple, 5 a large one,
// 6 a small negative multiple, 7 a large one, 8 none, 9 and 10 a new sequence and a jump.
constexpr unsigned kAllBranches = (1u << 11) - 1;

void took(GpsWriter& w, unsigned branch)
{
    w.branches |= 1u << branch;
}

bool fits32(std::int64_t difference)
{
    return difference == static_cast<std::int32_t>(difference);
}

std::int64_t differenceTo(const GpsWriter& w, unsigned sequence, std::uint64_t time)
{
    return static_cast<std::int64_t>(time - w.times[sequence]);
}

std::int32_t times32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

void countOutlier(GpsWriter& w, std::int32_t difference)
{
    if (++w.outlierRuns[w.current] > 3)
    {
        w.lastDifferences[w.current] = difference;
        w.outlierRuns[w.current] = 0;
    }
}

void writeGpsTime(GpsWriter& w, ArithmeticEncoder& e, std::uint64_t time)
{
    const bool afterZero = w.lastDifferences[w.current] == 0;
    ArithmeticModel& model = afterZero ? w.afterZero : w.multiplier;
    const std::int64_t difference = differenceTo(w, w.current, time);
    if (!fits32(difference))
    {
        // Another sequence the time continues, else a new one from the full time.
        for (unsigned i = 1; i < 4; ++i)
        {
            if (fits32(differenceTo(w, (w.current + i) & 3u, time)))
            {
                encodeSymbol(e, model, afterZero ? i + 1 : 511 + i);
                took(w, afterZero ? 2 : 10);
                w.current = (w.current + i) & 3u;
                writeGpsTime(w, e, time);
                return;
            }
        }
        encodeSymbol(e, model, afterZero ? 1 : 511);
        took(w, afterZero ? 1 : 9);
        compressInteger(w.differences, e, static_cast<std::int32_t>(w.times[w.current] >> 32),
                        static_cast<std::int32_t>(time >> 32), 8);
        writeInt(e, static_cast<std::uint32_t>(time));
        w.newest = (w.newest + 1) & 3u;
        w.current = w.newest;
        w.lastDifferences[w.current] = 0;
        w.outlierRuns[w.current] = 0;
        w.times[w.current] = time;
        return;
    }
    const auto d = static_cast<std::int32_t>(difference);
    if (afterZero)
    {
        encodeSymbol(e, model, 0);
        took(w, 0);
        compressInteger(w.differences, e, 0, d, 0);
        w.lastDifferences[w.current] = d;
        w.outlierRuns[w.current] = 0;
        w.times[w.current] = time;
        return;
    }
    const std::int32_t last = w.lastDifferences[w.current];
    const float ratio = static_cast<float>(d) / static_cast<float>(last);
    const auto multiple = static_cast<std::int32_t>(ratio >= 0 ? ratio + 0.5f : ratio - 0.5f);
    if (multiple == 1)
    {
        took(w, 3);
        encodeSymbol(e, model, 1);
        compressInteger(w.differences, e, last, d, 1);
        w.outlierRuns[w.current] = 0;
    }
    else if (multiple > 1 && multiple < 500)
    {
        took(w, 4);
        encodeSymbol(e, model, static_cast<std::uint32_t>(multiple));
        compressInteger(w.differences, e, times32(multiple, last), d, multiple < 10 ? 2 : 3);
    }
    else if (multiple >= 500)
    {
        took(w, 5);
        encodeSymbol(e, model, 500);
        compressInteger(w.differences, e, times32(500, last), d, 4);
        countOutlier(w, d);
    }
    else if (multiple < 0 && multiple > -10)
    {
        took(w, 6);
        encodeSymbol(e, model, static_cast<std::uint32_t>(500 - multiple));
        compressInteger(w.differences, e, times32(multiple, last), d, 5);
    }
    else if (multiple <= -10)
    {
        took(w, 7);
        encodeSymbol(e, model, 510);
        compressInteger(w.differences, e, times32(-10, last), d, 6);
        countOutlier(w, d);
    }
    else
    {
        took(w, 8);
        encodeSymbol(e, model, 0);
        compressInteger(w.differences, e, 0, d, 7);
        countOutlier(w, d);
    }
    w.times[w.current] = time;
}

std::uint64_t bitsOf(double time)
{
    return std::bit_cast<std::uint64_t>(time);
}

} // namespace

// Times from interleaved flight lines (more lines than the four sequences hold), with regular
// steps, repeats, jumps of many steps forward and back, and tiny steps, decode to the times the
// writer coded, through every branch the writer has.
TEST(GpsTimeTest, DecodesTheTimesOfInterleavedSequences)
{
    std::mt19937 random(31337);
    const double starts[5] = {200000.0, 200000.5, 5e6, 7.5e8, 12.25};
    double now[5];
    std::copy(std::begin(starts), std::end(starts), now);
    const double step = 1e-5;
    std::vector<std::uint64_t> times;
    unsigned line = 0;
    for (int i = 0; i < 20000; ++i)
    {
        if (random() % 50 == 0)
            line = random() % (i < 10000 ? 3 : 5);
        switch (random() % 12)
        {
        case 0:
            break; // the same time again
        case 1:
            now[line] += 2 * step;
            break;
        case 2:
            now[line] += 17 * step;
            break;
        case 3:
            now[line] += 800 * step;
            break;
        case 4:
            now[line] -= 3 * step;
            break;
        case 5:
            now[line] -= 40 * step;
            break;
        case 6:
            now[line] += step / 1000;
            break;
        default:
            now[line] += step;
            break;
        }
        times.push_back(bitsOf(now[line]));
    }

    GpsWriter writer;
    writer.times[0] = bitsOf(starts[0]);
    ArithmeticEncoder encoder;
    for (const std::uint64_t time : times)
        writeGpsTime(writer, encoder, time);
    const std::vector<std::uint8_t> bytes = finishEncoder(encoder);

    ArithmeticDecoder decoder;
    startDecoder(decoder, bytes.data(), bytes.data() + bytes.size());
    GpsTimeSequences sequences = makeGpsTimeSequences(bitsOf(starts[0]));
    std::size_t wrong = 0;
    for (const std::uint64_t time : times)
    {
        std::uint64_t decoded = 0;
        ASSERT_TRUE(decodeGpsTime(sequences, decoder, decoded));
        wrong += decoded != time;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(decoder.overrun);
    EXPECT_EQ(writer.branches, kAllBranches);
}

// A stream that does nothing but jump between sequences is refused instead of followed for ever.
TEST(GpsTimeTest, RefusesEndlessJumps)
{
    ArithmeticEncoder encoder;
    ArithmeticModel afterZero = makeArithmeticModel(5);
    for (int i = 0; i < 10; ++i)
        encodeSymbol(encoder, afterZero, 2);
    const std::vector<std::uint8_t> bytes = finishEncoder(encoder);
    ArithmeticDecoder decoder;
    startDecoder(decoder, bytes.data(), bytes.data() + bytes.size());
    GpsTimeSequences sequences = makeGpsTimeSequences(bitsOf(1.0));
    std::uint64_t time = 0;
    EXPECT_FALSE(decodeGpsTime(sequences, decoder, time));
}
