#include "formats/laz/arithmetic_decoder.hpp"

#include "formats/laz/arithmetic_encoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <variant>

namespace
{

// One coded value of a mixed stream, with what the decoder must give back.
struct Coded
{
    enum Kind
    {
        Symbol,
        Bit,
        Bits,
        Byte,
        Short,
        Int,
        Int64
    } kind;
    std::uint64_t value;
    unsigned width = 0; // the model index of a symbol, the count of raw bits
};

// A stream of `count` values drawn from skewed distributions, so that models adapt and
// rescale, written with fresh models over the alphabets of `sizes`.
std::vector<Coded> mixedValues(const std::vector<std::uint32_t>& sizes, int count,
                               std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Coded> values;
    for (int i = 0; i < count; ++i)
    {
        const int kind = static_cast<int>(random() % 12);
        if (kind < 6)
        {
            const unsigned model = static_cast<unsigned>(random() % sizes.size());
            // Mostly small symbols, now and then any.
            const std::uint32_t symbol =
                random() % 8 != 0 ? std::min<std::uint32_t>(random() % 3, sizes[model] - 1)
                                  : random() % sizes[model];
            values.push_back({Coded::Symbol, symbol, model});
        }
        else if (kind < 8)
            values.push_back({Coded::Bit, random() % 7 == 0 ? 1u : 0u});
        else if (kind == 8)
        {
            const unsigned bits = 1 + static_cast<unsigned>(random() % 32);
            const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
            values.push_back({Coded::Bits, random() & mask, bits});
        }
        else if (kind == 9)
            values.push_back({Coded::Byte, random() & 0xFFu});
        else if (kind == 10)
            values.push_back({random() % 2 ? Coded::Short : Coded::Int,
                              random() & (random() % 2 ? 0xFFFFu : 0xFFFFFFFFu)});
        else
            values.push_back({Coded::Int64, (std::uint64_t{random()} << 32) | random()});
        if (values.back().kind == Coded::Short)
            values.back().value &= 0xFFFFu;
    }
    return values;
}

std::vector<std::uint8_t> encodeAll(const std::vector<Coded>& values,
                                    const std::vector<std::uint32_t>& sizes)
{
    std::vector<ArithmeticModel> models;
    for (std::uint32_t size : sizes)
        models.push_back(makeArithmeticModel(size));
    BitModel bitModel;
    ArithmeticEncoder encoder;
    for (const Coded& c : values)
    {
        switch (c.kind)
        {
        case Coded::Symbol:
            encodeSymbol(encoder, models[c.width], static_cast<std::uint32_t>(c.value));
            break;
        case Coded::Bit:
            encodeBit(encoder, bitModel, static_cast<std::uint32_t>(c.value));
            break;
        case Coded::Bits:
            writeBits(encoder, c.width, static_cast<std::uint32_t>(c.value));
            break;
        case Coded::Byte:
            writeByte(encoder, static_cast<std::uint8_t>(c.value));
            break;
        case Coded::Short:
            writeShort(encoder, static_cast<std::uint16_t>(c.value));
            break;
        case Coded::Int:
            writeInt(encoder, static_cast<std::uint32_t>(c.value));
            break;
        case Coded::Int64:
            writeInt64(encoder, c.value);
            break;
        }
    }
    return finishEncoder(encoder);
}

// Decodes `values` back from `bytes`; returns how many came back right.
std::size_t decodeAll(const std::vector<Coded>& values, const std::vector<std::uint32_t>& sizes,
                      ArithmeticDecoder& decoder)
{
    std::vector<ArithmeticModel> models;
    for (std::uint32_t size : sizes)
        models.push_back(makeArithmeticModel(size));
    BitModel bitModel;
    std::size_t right = 0;
    for (const Coded& c : values)
    {
        std::uint64_t got = 0;
        switch (c.kind)
        {
        case Coded::Symbol:
            got = decodeSymbol(decoder, models[c.width]);
            break;
        case Coded::Bit:
            got = decodeBit(decoder, bitModel);
            break;
        case Coded::Bits:
            got = readBits(decoder, c.width);
            break;
        case Coded::Byte:
            got = readByte(decoder);
            break;
        case Coded::Short:
            got = readShort(decoder);
            break;
        case Coded::Int:
            got = readInt(decoder);
            break;
        case Coded::Int64:
            got = readInt64(decoder);
            break;
        }
        right += got == c.value ? 1 : 0;
    }
    return right;
}

} // namespace

// Symbols of small and table-driven alphabets (the table starts above 16 symbols), bits and raw
// values of every width come back as written, and the decoder ends exactly at the stream's end.
TEST(ArithmeticDecoderTest, RoundTripsAMixedStream)
{
    const std::vector<std::vector<std::uint32_t>> alphabets = {
        {2}, {3, 16}, {17, 33}, {64, 256}, {516, 1024, 2048}, {2, 6, 64, 128, 256, 512}};
    for (std::size_t a = 0; a < alphabets.size(); ++a)
        for (std::uint32_t seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(::testing::Message() << "alphabets " << a << " seed " << seed);
            const std::vector<Coded> values = mixedValues(alphabets[a], 20000, seed);
            const std::vector<std::uint8_t> bytes = encodeAll(values, alphabets[a]);
            ArithmeticDecoder decoder;
            startDecoder(decoder, bytes.data(), bytes.data() + bytes.size());
            EXPECT_EQ(decodeAll(values, alphabets[a], decoder), values.size());
            EXPECT_FALSE(decoder.overrun);
            EXPECT_EQ(decoder.next, bytes.data() + bytes.size());
        }
}

// A symbol that takes nearly all the probability costs almost nothing: many of them fit in a
// few bytes, and the rescaling of the counts keeps the models in step.
TEST(ArithmeticDecoderTest, RoundTripsLongRunsOfOneSymbol)
{
    std::vector<Coded> values(200000, Coded{Coded::Symbol, 5, 0});
    values.push_back({Coded::Symbol, 0, 0});
    const std::vector<std::uint8_t> bytes = encodeAll(values, {64});
    EXPECT_LT(bytes.size(), 400u);
    ArithmeticDecoder decoder;
    startDecoder(decoder, bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(decodeAll(values, {64}, decoder), values.size());
    EXPECT_FALSE(decoder.overrun);
}

// A stream cut short reads zeros past its end and says so; it never reads beyond its range
// (the sanitizer build checks the memory).
TEST(ArithmeticDecoderTest, ReadingPastTheEndSetsOverrun)
{
    const std::vector<Coded> values = mixedValues({256, 17}, 5000, 9);
    const std::vector<std::uint8_t> bytes = encodeAll(values, {256, 17});
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{3}, std::size_t{4}, bytes.size() / 2, bytes.size() - 1})
    {
        SCOPED_TRACE(keep);
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + keep);
        ArithmeticDecoder decoder;
        startDecoder(decoder, cut.data(), cut.data() + cut.size());
        EXPECT_EQ(decoder.overrun, keep < 4);
        decodeAll(values, {256, 17}, decoder);
        EXPECT_TRUE(decoder.overrun);
        EXPECT_EQ(decoder.next, cut.data() + cut.size());
    }
}

// Any bytes at all decode to symbols inside their alphabets: the code point at the very top of
// the interval (all 0xFF) lands past the last table slice, and random bytes go anywhere.
TEST(ArithmeticDecoderTest, ArbitraryBytesDecodeInsideTheAlphabet)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<std::uint8_t> bytes(64, 0xFF);
        if (trial > 0)
            for (std::uint8_t& b : bytes)
                b = static_cast<std::uint8_t>(random());
        std::vector<ArithmeticModel> models;
        for (std::uint32_t size : {2u, 17u, 300u, 1024u, 2048u})
            models.push_back(makeArithmeticModel(size));
        BitModel bit;
        ArithmeticDecoder decoder;
        startDecoder(decoder, bytes.data(), bytes.data() + bytes.size());
        for (int i = 0; i < 2000; ++i)
        {
            ArithmeticModel& model = models[static_cast<std::size_t>(i) % models.size()];
            EXPECT_LT(decodeSymbol(decoder, model), model.symbols);
            EXPECT_LE(decodeBit(decoder, bit), 1u);
            EXPECT_LE(readByte(decoder), 255u);
        }
    }
}

// A reset model decodes as a new one: what a new chunk needs.
TEST(ArithmeticDecoderTest, AResetModelStartsAfresh)
{
    ArithmeticModel fresh = makeArithmeticModel(300);
    ArithmeticModel used = makeArithmeticModel(300);
    ArithmeticEncoder encoder;
    for (std::uint32_t i = 0; i < 5000; ++i)
        encodeSymbol(encoder, used, i % 7);
    resetArithmeticModel(used);
    EXPECT_EQ(used.distribution, fresh.distribution);
    EXPECT_EQ(used.counts, fresh.counts);
    EXPECT_EQ(used.table, fresh.table);
    EXPECT_EQ(used.symbolsUntilUpdate, fresh.symbolsUntilUpdate);
}
