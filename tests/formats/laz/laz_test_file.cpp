/*
 * Builds complete LAZ files in memory from uncompressed records. formatLaz derives the item list
 * from the point format, writes the header and the variable-length records, then sends the points
 * through compressChunk and, when chunked, adds a table of chunk sizes. Within a chunk there is
 * one coder per item, and all of them write to the same arithmetic encoder. A coder predicts from
 * the item before, so start must get the chunk's first record before code gets the later ones in
 * order. scanRecords supplies repeatable input for all this.
 */
#include "formats/laz/laz_test_file.hpp"

#include "formats/laz/arithmetic_encoder.hpp"

#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace
{

// Overwrites bytes that are already there, lowest byte first, so the string must reach at least to
// at + size. 227 in two bytes becomes E3 00.
void putLittle(std::string& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The string grows by zeros first because putLittle writes in place and doesn't extend it.
void appendLittle(std::string& bytes, std::uint64_t value, int size)
{
    bytes.append(static_cast<std::size_t>(size), '\0');
    putLittle(bytes, bytes.size() - static_cast<std::size_t>(size), value, size);
}

// Copies the bit pattern into an integer with memcpy, since reading a double through an integer
// pointer would break the aliasing rules.
void appendDouble(std::string& bytes, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendLittle(bytes, bits, 8);
}

// Each byte is widened to unsigned before its shift: a top byte of 0x80 or more, promoted to int
// and shifted by 24, would run into the sign bit.
std::uint32_t get32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint16_t get16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint64_t get64(const std::uint8_t* at)
{
    return get32(at) | (static_cast<std::uint64_t>(get32(at + 4)) << 32);
}

void set(std::vector<std::uint8_t>& record, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        record[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Gives the 256-symbol model for the context `last`, the field's previous value. Models are made
// on first use, with 0 symbols as the mark of one not made yet, so a coder doesn't set up 256
// models for values that may not occur. The reference points into the vector, which keeps its
// size.
ArithmeticModel& modelFor(std::vector<ArithmeticModel>& models, std::uint8_t last)
{
    if (models[last].symbols == 0)
        models[last] = makeArithmeticModel(256);
    return models[last];
}

// ---- the item coders, each the mirror of its decoder --------------------------------------

struct ItemCoder
{
    virtual ~ItemCoder() = default;
    // Takes the chunk's first item as the prediction for the second. Nothing is encoded, because
    // that record is stored raw.
    virtual void start(const std::uint8_t* item) = 0;
    // Encodes one item against the state left by the items before it and then updates that state.
    // Skipping or swapping items would make a decoder predict from other values.
    virtual void code(ArithmeticEncoder& encoder, const std::uint8_t* item) = 0;
};

// The middle of three values without sorting. For 5, 1, 3 the inner results are min(5, 1) = 1 and
// min(5, 3) = 3, and the larger, 3, is the median.
std::int32_t median3(const std::int32_t v[3])
{
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

// Codes x and y as steps predicted by the median of the last three steps, z against the previous
// z, and the remaining six fields just when they change. How well x and y were predicted picks the
// contexts for z and the scan angle, so the fields have to be coded in this order.
struct Point10Coder : ItemCoder
{
    // The decoder's state type also serves for encoding, through compressInteger. The 20 contexts
    // of dy and dz match the index, which is capped at 19.
    IntegerDecompressor dx = makeIntegerDecompressor(32);
    IntegerDecompressor dy = makeIntegerDecompressor(32, 20);
    IntegerDecompressor dz = makeIntegerDecompressor(32, 20);
    IntegerDecompressor intensity = makeIntegerDecompressor(16);
    IntegerDecompressor scanAngle = makeIntegerDecompressor(8, 2);
    IntegerDecompressor pointSource = makeIntegerDecompressor(16);
    ArithmeticModel changed = makeArithmeticModel(64);
    std::vector<ArithmeticModel> returnModels = std::vector<ArithmeticModel>(256);
    std::vector<ArithmeticModel> classModels = std::vector<ArithmeticModel>(256);
    std::vector<ArithmeticModel> userModels = std::vector<ArithmeticModel>(256);
    // The last three steps on each axis, used as a ring in which `next` is the oldest slot. The
    // order inside it is irrelevant to a median. All zeros at the start predict no movement.
    std::int32_t xDiffs[3] = {0, 0, 0};
    std::int32_t yDiffs[3] = {0, 0, 0};
    int next = 0;
    std::uint8_t last[20] = {};

    void start(const std::uint8_t* item) override { std::memcpy(last, item, 20); }

    void code(ArithmeticEncoder& encoder, const std::uint8_t* item) override
    {
        // Subtracts as unsigned so that coordinates far apart wrap around, where a signed
        // subtraction could overflow.
        const std::int32_t xDiff = static_cast<std::int32_t>(get32(item) - get32(last));
        const std::int32_t yDiff = static_cast<std::int32_t>(get32(item + 4) - get32(last + 4));
        compressInteger(dx, encoder, median3(xDiffs), xDiff);
        // lastK has to be read after x is coded, as it reflects that latest correction. It picks
        // the context for y, then the mean of both picks the one for z: 4 for x and 7 for y give
        // (4 + 7) / 2 = 5.
        unsigned k = lastK(dx);
        compressInteger(dy, encoder, median3(yDiffs), yDiff, std::min(k, 19u));
        k = (k + lastK(dy)) / 2;
        compressInteger(dz, encoder, static_cast<std::int32_t>(get32(last + 8)),
                        static_cast<std::int32_t>(get32(item + 8)), std::min(k, 19u));
        // One bit for each field that differs from the last record, sent ahead of the fields so
        // that a decoder knows which of them follow. A new intensity and a new byte 17 give 32 + 2
        // = 34. The largest value, 63, just fits the model's 64 symbols.
        const std::uint32_t mask =
            (get16(last + 12) != get16(item + 12) ? 32u : 0u) | (last[14] != item[14] ? 16u : 0u) |
            (last[15] != item[15] ? 8u : 0u) | (last[16] != item[16] ? 4u : 0u) |
            (last[17] != item[17] ? 2u : 0u) | (get16(last + 18) != get16(item + 18) ? 1u : 0u);
        encodeSymbol(encoder, changed, mask);
        if (mask & 32)
            compressInteger(intensity, encoder, get16(last + 12), get16(item + 12));
        // The model is chosen by the old value of the byte, which a decoder also knows at this
        // point, and not by the new one.
        if (mask & 16)
            encodeSymbol(encoder, modelFor(returnModels, last[14]), item[14]);
        if (mask & 8)
            encodeSymbol(encoder, modelFor(classModels, last[15]), item[15]);
        // Here k is already the mean from x and y, so a small one, below 3, selects the second of
        // the two contexts.
        if (mask & 4)
            compressInteger(scanAngle, encoder, last[16], item[16], k < 3 ? 1 : 0);
        if (mask & 2)
            encodeSymbol(encoder, modelFor(userModels, last[17]), item[17]);
        if (mask & 1)
            compressInteger(pointSource, encoder, get16(last + 18), get16(item + 18));
        xDiffs[next] = xDiff;
        yDiffs[next] = yDiff;
        next = next == 2 ? 0 : next + 1;
        // Comes last because the mask, the predictions and the model choices above all read the
        // old record.
        std::memcpy(last, item, 20);
    }
};

// Treats the time as the 64-bit pattern of its double and codes differences between patterns.
// While no step is known (lastDiff is 0) a three-way symbol says what follows. After that,
// `multiple` holds a factor of the last step from 0 to 509, with 510 for a time written in full
// and 511 for a repeated time.
struct GpsTimeCoder : ItemCoder
{
    ArithmeticModel multiple = makeArithmeticModel(512);
    ArithmeticModel zeroDiff = makeArithmeticModel(3);
    IntegerDecompressor diffs = makeIntegerDecompressor(32, 6);
    std::int64_t last = 0;
    std::int32_t lastDiff = 0;
    int extremeCount = 0;

    void start(const std::uint8_t* item) override { last = static_cast<std::int64_t>(get64(item)); }

    void code(ArithmeticEncoder& encoder, const std::uint8_t* item) override
    {
        const std::int64_t time = static_cast<std::int64_t>(get64(item));
        const std::int64_t diff64 = time - last;
        const std::int32_t diff = static_cast<std::int32_t>(diff64);
        // True when the difference survives the cast to 32 bits and back. Otherwise the whole time
        // has to be written.
        const bool fits = diff64 == static_cast<std::int64_t>(diff);
        // With no step known there is nothing to divide by below. A step stored in lastDiff is
        // nonzero, since equal times have returned by then, so once one is stored this branch
        // isn't entered again in the chunk.
        if (lastDiff == 0)
        {
            if (time == last)
            {
                encodeSymbol(encoder, zeroDiff, 0);
                return;
            }
            if (fits)
            {
                encodeSymbol(encoder, zeroDiff, 1);
                compressInteger(diffs, encoder, 0, diff, 0);
                lastDiff = diff;
            }
            else
            {
                // lastDiff stays 0 here, so the next time is coded in this branch again.
                encodeSymbol(encoder, zeroDiff, 2);
                writeInt64(encoder, static_cast<std::uint64_t>(time));
            }
            last = time;
            return;
        }
        if (time == last)
        {
            encodeSymbol(encoder, multiple, 511);
            return;
        }
        // A jump replaces the time but keeps lastDiff, so the regular steps after it are still
        // predicted well.
        if (!fits)
        {
            encodeSymbol(encoder, multiple, 510);
            writeInt64(encoder, static_cast<std::uint64_t>(time));
            last = time;
            return;
        }
        // Rounds the ratio of the new step to the last one: 240 over 100 gives 2.4 + 0.5, cut to
        // 2.
        int multi =
            static_cast<int>(static_cast<float>(diff) / static_cast<float>(lastDiff) + 0.5f);
        // A step against the direction of lastDiff ends up at 0, and a very large one at 509,
        // which leaves 510 and 511 free for the two special cases.
        multi = std::clamp(multi, 0, 509);
        encodeSymbol(encoder, multiple, static_cast<std::uint32_t>(multi));
        if (multi == 1)
        {
            compressInteger(diffs, encoder, lastDiff, diff, 1);
            lastDiff = diff;
            extremeCount = 0;
        }
        else if (multi == 0)
        {
            // A step that is tiny or goes the other way is predicted as a quarter of the last one.
            // lastDiff is kept, as this may be a single outlier, and replaced at the fourth
            // extreme step. The count is shared with the 509 case, and a factor of 1 resets it,
            // while factors from 2 to 508 leave it alone.
            compressInteger(diffs, encoder, lastDiff / 4, diff, 2);
            if (++extremeCount > 3)
            {
                lastDiff = diff;
                extremeCount = 0;
            }
        }
        else
        {
            // The product can pass 32 bits, as 509 times 10,000,000 does, so it is formed
            // unsigned, where it wraps.
            const std::int32_t predicted = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(multi) * static_cast<std::uint32_t>(lastDiff));
            compressInteger(diffs, encoder, predicted, diff, multi < 10 ? 3 : multi < 50 ? 4 : 5);
            if (multi == 509 && ++extremeCount > 3)
            {
                lastDiff = diff;
                extremeCount = 0;
            }
        }
        last = time;
    }
};

// Compares the three 16-bit colours byte by byte and codes the changed bytes, each in the context
// of its position. Going from 1000 (0x03E8) to 1003 (0x03EB) changes just the low byte of the
// first colour, so the mask is 1 and a single correction follows.
struct RgbCoder : ItemCoder
{
    ArithmeticModel changed = makeArithmeticModel(64);
    IntegerDecompressor bytes = makeIntegerDecompressor(8, 6);
    std::uint8_t last[6] = {};

    void start(const std::uint8_t* item) override { std::memcpy(last, item, 6); }

    void code(ArithmeticEncoder& encoder, const std::uint8_t* item) override
    {
        std::uint32_t mask = 0;
        for (unsigned i = 0; i < 6; ++i)
            mask |= last[i] != item[i] ? 1u << i : 0u;
        encodeSymbol(encoder, changed, mask);
        for (unsigned i = 0; i < 6; ++i)
            if (mask & (1u << i))
                compressInteger(bytes, encoder, last[i], item[i], i);
        std::memcpy(last, item, 6);
    }
};

// Version 1 corrects each extra byte from the same byte of the record before, whether it changed
// or not, with the byte's position as context.
struct BytesV1Coder : ItemCoder
{
    explicit BytesV1Coder(std::size_t count)
        : bytes(makeIntegerDecompressor(8, static_cast<unsigned>(count))), last(count)
    {
    }
    IntegerDecompressor bytes;
    std::vector<std::uint8_t> last;

    void start(const std::uint8_t* item) override { std::memcpy(last.data(), item, last.size()); }

    void code(ArithmeticEncoder& encoder, const std::uint8_t* item) override
    {
        for (std::size_t i = 0; i < last.size(); ++i)
            compressInteger(bytes, encoder, last[i], item[i], static_cast<unsigned>(i));
        std::memcpy(last.data(), item, last.size());
    }
};

// Version 2 has a separate 256-symbol model for each byte position and codes the plain difference,
// with no integer compressor.
struct BytesV2Coder : ItemCoder
{
    explicit BytesV2Coder(std::size_t count) : last(count)
    {
        for (std::size_t i = 0; i < count; ++i)
            diffs.push_back(makeArithmeticModel(256));
    }
    std::vector<ArithmeticModel> diffs;
    std::vector<std::uint8_t> last;

    void start(const std::uint8_t* item) override { std::memcpy(last.data(), item, last.size()); }

    void code(ArithmeticEncoder& encoder, const std::uint8_t* item) override
    {
        // The cast takes the difference modulo 256, so it is always a valid symbol: 2 after 250
        // gives 8.
        for (std::size_t i = 0; i < last.size(); ++i)
            encodeSymbol(encoder, diffs[i], static_cast<std::uint8_t>(item[i] - last[i]));
        std::memcpy(last.data(), item, last.size());
    }
};

// The items stand in the order of their fields in the record, because compressChunk finds each one
// by adding up the sizes before it. Format 3 gives 20 + 8 + 6 = 34 bytes, then any extra bytes.
LazItems itemsOf(const LazTestFile& laz)
{
    LazItems items = {{LazItemType::Point10, 20, 1}};
    if (laz.pointFormat == 1 || laz.pointFormat == 3)
        items.push_back({LazItemType::GpsTime11, 8, 1});
    if (laz.pointFormat == 2 || laz.pointFormat == 3)
        items.push_back({LazItemType::Rgb12, 6, 1});
    if (laz.extraBytes > 0)
        items.push_back({LazItemType::Byte, static_cast<std::uint16_t>(laz.extraBytes),
                         static_cast<std::uint16_t>(laz.byteVersion)});
    return items;
}

// Makes one new coder per item, in the same order, so both lists can share an index. New coders
// for each chunk mean that no model or prediction carries over, and chunks can be decoded
// independently.
std::vector<std::unique_ptr<ItemCoder>> codersOf(const LazItems& items)
{
    std::vector<std::unique_ptr<ItemCoder>> coders;
    for (const LazItem& item : items)
    {
        switch (item.type)
        {
        case LazItemType::Point10:
            coders.push_back(std::make_unique<Point10Coder>());
            break;
        case LazItemType::GpsTime11:
            coders.push_back(std::make_unique<GpsTimeCoder>());
            break;
        case LazItemType::Rgb12:
            coders.push_back(std::make_unique<RgbCoder>());
            break;
        // BYTE items arrive here. A version other than 1 gets the version 2 coder.
        default:
            if (item.version == 1)
                coders.push_back(std::make_unique<BytesV1Coder>(item.size));
            else
                coders.push_back(std::make_unique<BytesV2Coder>(item.size));
            break;
        }
    }
    return coders;
}

// One chunk: its first record raw, the others coded.
std::string compressChunk(const LazItems& items,
                          const std::vector<std::vector<std::uint8_t>>& records, std::size_t first,
                          std::size_t count)
{
    // Needs at least one record in the chunk, since the first is read before count is looked at.
    std::string bytes(records[first].begin(), records[first].end());
    // A chunk of one point is just its raw record, without any output from an encoder.
    if (count == 1)
        return bytes;
    std::vector<std::unique_ptr<ItemCoder>> coders = codersOf(items);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        coders[i]->start(records[first].data() + offset);
        offset += items[i].size;
    }
    // All items go into one stream, point by point and item by item within a point. A decoder has
    // to ask for them in that same order.
    ArithmeticEncoder encoder;
    for (std::size_t p = first + 1; p < first + count; ++p)
    {
        offset = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            coders[i]->code(encoder, records[p].data() + offset);
            offset += items[i].size;
        }
    }
    const std::vector<std::uint8_t> coded = finishEncoder(encoder);
    bytes.append(coded.begin(), coded.end());
    return bytes;
}

} // namespace

// All randomness comes from one generator, so adding, removing or moving a draw changes everything
// after it. Extra bytes beyond the second and the optional fields draw too, so two formats with
// the same seed differ in more than their length.
std::vector<std::vector<std::uint8_t>> scanRecords(int pointFormat, int extraBytes, int count,
                                                   std::uint32_t seed)
{
    assert(pointFormat >= 0 && pointFormat <= 3);
    // 20 bytes for the base fields, plus 8 for a GPS time and 6 for a colour.
    const std::size_t core = pointFormat == 0   ? 20
                             : pointFormat == 1 ? 28
                             : pointFormat == 2 ? 26
                                                : 34;
    std::mt19937 random(seed);
    std::vector<std::vector<std::uint8_t>> records;
    std::int64_t x = 100000, y = -50000, z = 1200;
    double time = 300000.0 + seed;
    unsigned returns = 1, number = 1;
    std::uint8_t classification = 2, user = 0;
    std::uint16_t source = 7;
    std::uint16_t rgb[3] = {1000, 1000, 1000};
    for (int i = 0; i < count; ++i)
    {
        std::vector<std::uint8_t> record(core + static_cast<std::size_t>(extraBytes));
        // The step is 16 to 24, on average 20. Over a line of 200 points that makes about 4000,
        // which the start of the next line takes back.
        x += 20 + static_cast<int>(random() % 9) - 4;
        if (i % 200 == 0)
            x -= 4000, y += 30; // the next scan line
        z += static_cast<int>(random() % 41) - 20;
        // A new pulse begins once all returns of the last one are out. Both counters start at 1,
        // so the first record opens a pulse too.
        if (number >= returns)
        {
            returns = 1 + random() % 4;
            number = 1;
        }
        else
        {
            ++number;
        }
        if (random() % 10 == 0)
            classification = static_cast<std::uint8_t>(random() % 7);
        if (random() % 500 == 0)
            user = static_cast<std::uint8_t>(random());
        if (random() % 1000 == 0)
            ++source;
        set(record, 0, static_cast<std::uint32_t>(x), 4);
        set(record, 4, static_cast<std::uint32_t>(y), 4);
        set(record, 8, static_cast<std::uint32_t>(z), 4);
        set(record, 12, random() % 3 == 0 ? 400 : 380 + random() % 200, 2);
        const unsigned scanDirection = (i / 200) % 2;
        // Return number in bits 0 to 2, number of returns in bits 3 to 5, scan direction in bit 6,
        // and bit 7 on the last point of a line. Return 2 of 3 in an even line gives 2 + 24 = 26.
        record[14] = static_cast<std::uint8_t>(number | (returns << 3) | (scanDirection << 6) |
                                               (i % 200 == 199 ? 0x80 : 0));
        record[15] = classification;
        // Runs from -20 to 19 along a line, a degree every five points, and is stored as a signed
        // byte.
        record[16] = static_cast<std::uint8_t>(static_cast<std::int8_t>((i % 200) / 5 - 20));
        record[17] = user;
        set(record, 18, source, 2);
        std::size_t at = 20;
        if (pointFormat == 1 || pointFormat == 3)
        {
            // Steps of 10 microseconds, the returns of a pulse at one time, now and then a pause
            // and once in a while a jump too large for 32 bits of the double's pattern.
            // Mostly one step, at times a multiple of it (1 to 60), a fraction, or none.
            if (number == 1)
                time += random() % 6 != 0   ? 1e-5
                        : random() % 3 == 0 ? 1e-7 * (random() % 3)
                                            : 1e-5 * static_cast<double>(1 + random() % 60);
            // Near 300000 seconds a double's pattern counts units of 2^-34 seconds, so the usual
            // step of 1e-5 is about 171,800 units. A pause of 0.25 is 2^32 units there, so the
            // time coder writes it in full.
            if (random() % 300 == 0)
                time += 0.25;
            if (random() % 5000 == 0)
                time += 86400.0 * 30;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &time, sizeof bits);
            set(record, at, bits, 8);
            at += 8;
        }
        if (pointFormat == 2 || pointFormat == 3)
        {
            // A quarter of the points get a new grey, 3/16 a new colour, and the other 9/16 keep
            // the last one, which leaves the change mask at 0.
            if (random() % 4 == 0)
            {
                const int grey = static_cast<int>(random() % 65536);
                rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint16_t>(grey);
            }
            else if (random() % 4 == 0)
            {
                rgb[0] = static_cast<std::uint16_t>(random());
                rgb[1] = static_cast<std::uint16_t>(rgb[0] + random() % 512);
                rgb[2] = static_cast<std::uint16_t>(random());
            }
            for (int c = 0; c < 3; ++c)
                set(record, at + 2 * static_cast<std::size_t>(c), rgb[c], 2);
            at += 6;
        }
        // The first extra byte counts up and wraps from 255 to 0, the second is constant, and the
        // rest take values from 0 to 2, so the byte coders see steady, unchanged and irregular
        // input.
        for (int e = 0; e < extraBytes; ++e)
            record[at + static_cast<std::size_t>(e)] =
                static_cast<std::uint8_t>(e == 0 ? i & 0xFF : (e == 1 ? 42 : random() % 3));
        records.push_back(std::move(record));
    }
    return records;
}

std::string formatLaz(const LazTestFile& laz)
{
    const LazItems items = itemsOf(laz);
    // Each of laz.records must have this length, because the chunks are cut up by the item sizes.
    const std::size_t recordLength = lazRecordLength(items);
    // The laszip record.
    std::string payload;
    // The fixed part takes 34 bytes and each item 6 more, so format 3 without extra bytes needs 34
    // + 18 = 52.
    appendLittle(payload, static_cast<std::uint16_t>(laz.compressor), 2);
    appendLittle(payload, 0, 2); // arithmetic coder
    appendLittle(payload, 2, 1);
    appendLittle(payload, 2, 1);
    appendLittle(payload, 0, 2);
    appendLittle(payload, 0, 4);
    appendLittle(payload, laz.chunkSize, 4);
    appendLittle(payload, ~std::uint64_t{0}, 8);
    appendLittle(payload, ~std::uint64_t{0}, 8);
    appendLittle(payload, items.size(), 2);
    for (const LazItem& item : items)
    {
        appendLittle(payload, static_cast<std::uint16_t>(item.type), 2);
        appendLittle(payload, item.size, 2);
        appendLittle(payload, item.version, 2);
    }
    // A 54-byte header goes before the payload: the user id from byte 2, the record id at 18 and
    // the payload's length at 20. The zero fill pads the user id, whose terminator isn't copied.
    std::string vlr(54, '\0');
    putLittle(vlr, 18, kLaszipRecordId, 2);
    putLittle(vlr, 20, payload.size(), 2);
    std::memcpy(vlr.data() + 2, kLaszipUserId, sizeof kLaszipUserId - 1);
    vlr += payload;
    std::uint32_t vlrCount = 1;
    if (!laz.wkt.empty())
    {
        std::string projection(54, '\0');
        std::memcpy(projection.data() + 2, "LASF_Projection", 15);
        putLittle(projection, 18, 2112, 2);
        // The length counts the closing null appended below and has 16 bits, so the text can be at
        // most 65534 bytes long.
        putLittle(projection, 20, laz.wkt.size() + 1, 2);
        vlr = projection + laz.wkt + '\0' + vlr;
        vlrCount = 2;
    }

    // The LAS 1.2 header.
    const std::size_t pointOffset = 227 + vlr.size();
    // The records follow the 227 header bytes directly, and the points follow them. Without a
    // projection, format 3 has its points at 227 + 54 + 52 = 333. Header fields not set below stay
    // zero.
    std::string bytes(227, '\0');
    std::memcpy(bytes.data(), "LASF", 4);
    bytes[24] = 1;
    bytes[25] = 2;
    putLittle(bytes, 94, 227, 2);
    putLittle(bytes, 96, pointOffset, 4);
    putLittle(bytes, 100, vlrCount, 4);
    // The high bit marks the points as compressed, so format 3 is stored as 0x83.
    bytes[104] = static_cast<char>(laz.pointFormat | 0x80);
    putLittle(bytes, 105, recordLength, 2);
    putLittle(bytes, 107, laz.records.size(), 4);
    std::string numbers;
    for (int axis = 0; axis < 3; ++axis)
        appendDouble(numbers, laz.scale[axis]);
    for (int axis = 0; axis < 3; ++axis)
        appendDouble(numbers, laz.offset[axis]);
    // Six doubles, 48 bytes, replace as many zeros, so the header keeps its length.
    bytes.replace(131, numbers.size(), numbers);
    bytes += vlr;

    // The points.
    if (laz.compressor == LazCompressor::Pointwise)
    {
        // The whole file is one chunk with no table. An empty list is skipped because
        // compressChunk reads a first record.
        if (!laz.records.empty())
            bytes += compressChunk(items, laz.records, 0, laz.records.size());
        return bytes;
    }
    const bool variable = laz.chunkSize == kVariableChunkSize;
    std::vector<std::uint32_t> points = laz.chunkPoints;
    // Fixed chunks are cut from the record count: 2500 points at 1000 per chunk give 1000, 1000
    // and 500. The chunk size must be above 0, as it is the loop's step. Variable chunks are taken
    // as given, so they need at least one point each and must add up to the number of records.
    if (!variable)
    {
        points.clear();
        for (std::size_t done = 0; done < laz.records.size(); done += laz.chunkSize)
            points.push_back(static_cast<std::uint32_t>(
                std::min<std::size_t>(laz.chunkSize, laz.records.size() - done)));
    }
    // Room for the position of the chunk table, which is known after the last chunk and filled in
    // below. The first chunk therefore starts 8 bytes after pointOffset.
    bytes.append(8, '\0');
    std::vector<std::uint32_t> sizes;
    std::size_t first = 0;
    for (std::uint32_t count : points)
    {
        const std::string chunk = compressChunk(items, laz.records, first, count);
        sizes.push_back(static_cast<std::uint32_t>(chunk.size()));
        bytes += chunk;
        first += count;
    }
    putLittle(bytes, pointOffset, bytes.size(), 8);
    appendLittle(bytes, 0, 4);
    appendLittle(bytes, sizes.size(), 4);
    // The table has its own encoder and predicts each entry from the one before, starting from 0.
    // Byte sizes use context 1. Point counts use context 0 and are written just for variable
    // chunks, since fixed ones follow from the chunk size.
    ArithmeticEncoder encoder;
    IntegerDecompressor integers = makeIntegerDecompressor(32, 2);
    std::uint32_t lastPoints = 0, lastBytes = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        if (variable)
            compressInteger(integers, encoder, static_cast<std::int32_t>(lastPoints),
                            static_cast<std::int32_t>(points[i]), 0);
        compressInteger(integers, encoder, static_cast<std::int32_t>(lastBytes),
                        static_cast<std::int32_t>(sizes[i]), 1);
        lastPoints = points[i];
        lastBytes = sizes[i];
    }
    const std::vector<std::uint8_t> table = finishEncoder(encoder);
    bytes.append(table.begin(), table.end());
    return bytes;
}
