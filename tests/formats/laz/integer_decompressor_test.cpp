#include "formats/laz/integer_decompressor.hpp"

#include "formats/laz/arithmetic_encoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{

struct CoderSetup
{
    unsigned bits;
    unsigned contexts;
    unsigned bitsHigh;
    unsigned range;
};

struct Pair
{
    std::int32_t predicted;
    std::int32_t real;
    unsigned context;
};

// Predictions and values that stay inside the setup's range: near misses, far misses and the
// extremes, so every k from 0 to the largest turns up.
std::vector<Pair> pairsFor(const CoderSetup& setup, std::uint32_t seed)
{
    std::mt19937_64 random(seed);
    const std::int64_t span =
        setup.range != 0
            ? setup.range
            : (setup.bits >= 32 ? (std::int64_t{1} << 32) : (std::int64_t{1} << setup.bits));
    auto inRange = [&](std::int64_t v)
    {
        if (setup.bits >= 32 && setup.range == 0)
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int32_t>(((v % span) + span) % span);
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 6000; ++i)
    {
        const std::int64_t predicted =
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span));
        std::int64_t delta = 0;
        switch (i % 5)
        {
        case 0:
            delta = 0;
            break;
        case 1:
            delta = static_cast<std::int64_t>(random() % 3) - 1;
            break;
        case 2:
            delta = static_cast<std::int64_t>(random() % 200) - 100;
            break;
        default:
            delta = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span));
            break;
        }
        pairs.push_back({inRange(predicted), inRange(predicted + delta),
                         static_cast<unsigned>(random() % setup.contexts)});
    }
    if (setup.bits >= 32 && setup.range == 0)
    {
        const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
        const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
        pairs.push_back({0, lowest, 0});
        pairs.push_back({0, highest, 0});
        pairs.push_back({highest, lowest, 0});
        pairs.push_back({lowest, highest, 0});
        pairs.push_back({-1, highest, 0});
    }
    return pairs;
}

} // namespace

// Every value comes back from its prediction, in every context, for the widths the items use
// (8, 16 and 32 bits; a range that is no power of two; corrector high bits split off above
// bitsHigh), and lastK reports the k the encoder chose.
TEST(IntegerDecompressorTest, RoundTripsValuesForEverySetup)
{
    for (const CoderSetup setup :
         {CoderSetup{8, 1, 8, 0}, CoderSetup{8, 6, 8, 0}, CoderSetup{16, 4, 8, 0},
          CoderSetup{32, 2, 8, 0}, CoderSetup{32, 22, 8, 0}, CoderSetup{32, 9, 4, 0},
          CoderSetup{16, 1, 8, 1000}, CoderSetup{16, 3, 3, 65536}, CoderSetup{1, 1, 8, 0}})
    {
        SCOPED_TRACE(::testing::Message()
                     << "bits " << setup.bits << " contexts " << setup.contexts << " bitsHigh "
                     << setup.bitsHigh << " range " << setup.range);
        const std::vector<Pair> pairs = pairsFor(setup, setup.bits * 131 + setup.contexts);
        IntegerDecompressor encoding =
            makeIntegerDecompressor(setup.bits, setup.contexts, setup.bitsHigh, setup.range);
        ArithmeticEncoder encoder;
        std::vector<unsigned> ks;
        for (const Pair& p : pairs)
        {
            compressInteger(encoding, encoder, p.predicted, p.real, p.context);
            ks.push_back(lastK(encoding));
        }
        const std::vector<std::uint8_t> bytes = finishEncoder(encoder);

        IntegerDecompressor decoding =
            makeIntegerDecompressor(setup.bits, setup.contexts, setup.bitsHigh, setup.range);
        ArithmeticDecoder decoder;
        startDecoder(decoder, bytes.data(), bytes.data() + bytes.size());
        std::size_t wrong = 0;
        std::size_t wrongK = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i)
        {
            wrong += decompressInteger(decoding, decoder, pairs[i].predicted, pairs[i].context) !=
                             pairs[i].real
                         ? 1
                         : 0;
            wrongK += lastK(decoding) != ks[i] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(wrongK, 0u);
        EXPECT_FALSE(decoder.overrun);
        EXPECT_EQ(decoder.next, bytes.data() + bytes.size());
    }
}

// The models of k and of the correctors follow the setup: k runs to the bits of the range, the
// corrector models grow to 2^bitsHigh symbols and no further, each made on first use.
TEST(IntegerDecompressorTest, ModelsFollowTheSetup)
{
    struct Case
    {
        CoderSetup setup;
        unsigned correctorBits;
    };
    for (const Case c : {Case{{16, 4, 8, 0}, 16}, Case{{32, 1, 8, 0}, 32}, Case{{8, 2, 8, 0}, 8},
                         Case{{16, 1, 8, 1000}, 10}, Case{{16, 1, 8, 1024}, 10}})
    {
        IntegerDecompressor integers = makeIntegerDecompressor(c.setup.bits, c.setup.contexts,
                                                               c.setup.bitsHigh, c.setup.range);
        EXPECT_EQ(integers.correctorBits, c.correctorBits);
        ASSERT_EQ(integers.kModels.size(), c.setup.contexts);
        EXPECT_EQ(integers.kModels[0].symbols, c.correctorBits + 1);
        ASSERT_EQ(integers.correctorModels.size(), c.correctorBits);
        for (unsigned k = 1; k <= c.correctorBits; ++k)
        {
            EXPECT_EQ(integers.correctorModels[k - 1].symbols, 0u); // made when first used
            EXPECT_EQ(correctorModel(integers, k).symbols, 1u << std::min(k, c.setup.bitsHigh));
        }
    }
}
