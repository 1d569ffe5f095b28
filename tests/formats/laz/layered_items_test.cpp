#include "formats/laz/layered_items.hpp"

#include "formats/laz/arithmetic_encoder.hpp"
#include "formats/laz/chunk_table.hpp"
#include "formats/laz/laszip_vlr.hpp"
#include "io/input_bytes.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

std::uint64_t little(const std::string& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    return value;
}

void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A LAZ file of the test data with what its chunks need: the laszip record's items and the
// chunk table, found through the header (LAS 1.4).
struct LazFile
{
    std::string name;
    std::string bytes;
    LazItems items;
    std::vector<LazChunk> chunks;
    std::size_t recordLength = 0;
    std::uint64_t points = 0;
};

LazFile openLaz(const std::string& relative)
{
    LazFile laz;
    laz.name = relative;
    laz.bytes = readInputBytes(testData(relative));
    laz.recordLength = little(laz.bytes, 105, 2);
    laz.points = little(laz.bytes, 247, 8);
    std::size_t at = little(laz.bytes, 94, 2);
    LaszipVlr vlr;
    for (std::uint64_t i = 0, count = little(laz.bytes, 100, 4); i < count; ++i)
    {
        const std::size_t length = little(laz.bytes, at + 20, 2);
        if (little(laz.bytes, at + 18, 2) == kLaszipRecordId)
            vlr = parseLaszipVlr(reinterpret_cast<const std::uint8_t*>(laz.bytes.data()) + at + 54,
                                 length, relative);
        at += 54 + length;
    }
    laz.items = vlr.items;
    laz.chunks = readChunkTable(reinterpret_cast<const std::uint8_t*>(laz.bytes.data()),
                                laz.bytes.size(), little(laz.bytes, 96, 4), vlr.chunkSize,
                                laz.points, laz.recordLength, relative);
    return laz;
}

// The bytes of chunk `index`.
std::vector<std::uint8_t> chunkBytes(const LazFile& laz, std::size_t index)
{
    const LazChunk& chunk = laz.chunks[index];
    const auto* data = reinterpret_cast<const std::uint8_t*>(laz.bytes.data());
    return {data + chunk.offset, data + chunk.offset + chunk.bytes};
}

std::vector<std::uint8_t> decodeAll(const LazFile& laz, const LazItems& items)
{
    std::vector<std::uint8_t> records(laz.points * laz.recordLength);
    for (std::size_t i = 0; i < laz.chunks.size(); ++i)
    {
        const std::vector<std::uint8_t> bytes = chunkBytes(laz, i);
        decodeLayeredChunk(items, bytes.data(), bytes.data() + bytes.size(), laz.chunks[i].points,
                           records.data() + laz.chunks[i].firstPoint * laz.recordLength,
                           laz.recordLength, laz.name, i);
    }
    return records;
}

// The point records of a plain LAS file.
std::vector<std::uint8_t> lasRecords(const std::string& relative)
{
    const std::string bytes = readInputBytes(testData(relative));
    const std::size_t offset = little(bytes, 96, 4);
    const std::size_t length = little(bytes, 105, 2) * little(bytes, 247, 8);
    return {bytes.begin() + static_cast<long>(offset),
            bytes.begin() + static_cast<long>(offset + length)};
}

// The reason decodeLayeredChunk gives for `bytes` as chunk 7 of "t.laz", or "" when it decodes
// them; checks that the error names the file and the chunk.
std::string refusal(const LazItems& items, const std::vector<std::uint8_t>& bytes,
                    std::size_t pointCount, std::size_t recordLength)
{
    std::vector<std::uint8_t> records(pointCount * recordLength);
    try
    {
        decodeLayeredChunk(items, bytes.data(), bytes.data() + bytes.size(), pointCount,
                           records.data(), recordLength, "t.laz", 7);
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "t.laz");
        EXPECT_EQ(error.reason.rfind("chunk 7: ", 0), 0u) << error.reason;
        return error.reason;
    }
    return "";
}

// Where the layer table of a chunk of records of `recordLength` bytes begins, and where its
// layer `index` does.
std::size_t tableAt(std::size_t recordLength)
{
    return recordLength + 4;
}

std::size_t layerAt(const std::vector<std::uint8_t>& chunk, std::size_t recordLength,
                    std::size_t layers, std::size_t index)
{
    std::size_t at = tableAt(recordLength) + 4 * layers;
    for (std::size_t i = 0; i < index; ++i)
        at += little(std::string(chunk.begin(), chunk.end()), tableAt(recordLength) + 4 * i, 4);
    return at;
}

// `chunk` with `cut` bytes taken from the end of its layer `index`, the table saying so.
std::vector<std::uint8_t> shortenLayer(std::vector<std::uint8_t> chunk, std::size_t recordLength,
                                       std::size_t layers, std::size_t index, std::size_t cut)
{
    const std::size_t entry = tableAt(recordLength) + 4 * index;
    const std::size_t size = little(std::string(chunk.begin(), chunk.end()), entry, 4);
    const std::size_t end = layerAt(chunk, recordLength, layers, index) + size;
    chunk.erase(chunk.begin() + static_cast<long>(end - cut),
                chunk.begin() + static_cast<long>(end));
    put(chunk, entry, size - cut, 4);
    return chunk;
}

// A chunk written as a writer of item version `version` writes it, for points that differ in
// nothing but their scanner channel, their grey colour (RGB14) and one extra byte (BYTE14): only
// the first POINT14 layer (channel switches, x and y unchanged), the rgb layer and the extra
// byte's layer are coded, each channel with models of its own made when it first appears. When a
// point returns to a channel seen before, a writer of version 3 predicts its colour and byte from
// the channel it leaves, one of version 4 from the channel's own last point.
struct SwitchingPoint
{
    unsigned channel;
    std::uint16_t grey;
    std::uint8_t extra;
};

constexpr std::size_t kSwitchingRecord = 30 + 6 + 1;

std::vector<std::uint8_t> switchingRecord(const SwitchingPoint& p)
{
    std::vector<std::uint8_t> record(kSwitchingRecord, 0);
    put(record, 0, 1000, 4);
    put(record, 4, 2000, 4);
    put(record, 8, 300, 4);
    record[14] = 0x11; // the first of one return
    record[15] = static_cast<std::uint8_t>(p.channel << 4);
    record[16] = 2;
    for (std::size_t colour = 0; colour < 3; ++colour)
        put(record, 30 + 2 * colour, p.grey, 2);
    record[36] = p.extra;
    return record;
}

struct SwitchingChannel
{
    bool used = false;
    ArithmeticModel changed = makeArithmeticModel(128); // in the context 3, the only one met
    ArithmeticModel step = makeArithmeticModel(3);
    IntegerDecompressor x = makeIntegerDecompressor(32, 2);
    IntegerDecompressor y = makeIntegerDecompressor(32, 22);
    ArithmeticModel rgbChanged = makeArithmeticModel(128);
    ArithmeticModel redLow = makeArithmeticModel(256);
    ArithmeticModel redHigh = makeArithmeticModel(256);
    ArithmeticModel extra = makeArithmeticModel(256);
    std::uint16_t lastGrey = 0;
    std::uint8_t lastExtra = 0;
};

std::vector<std::uint8_t> switchingChunk(const std::vector<SwitchingPoint>& points,
                                         unsigned version)
{
    std::vector<SwitchingChannel> channels(4);
    ArithmeticEncoder xy, rgb, extra;
    unsigned current = points[0].channel;
    channels[current].used = true;
    channels[current].lastGrey = points[0].grey;
    channels[current].lastExtra = points[0].extra;
    for (std::size_t i = 1; i < points.size(); ++i)
    {
        const SwitchingPoint& p = points[i];
        // The first layer: the changed fields in the context of a single return whose time
        // stayed (3), the channel step, then x and y as their unchanged differences.
        encodeSymbol(xy, channels[current].changed, p.channel != current ? 64u : 0u);
        unsigned from = current;
        if (p.channel != current)
        {
            encodeSymbol(xy, channels[current].step, (p.channel - current - 1) & 3u);
            if (!channels[p.channel].used)
            {
                channels[p.channel].used = true;
                channels[p.channel].lastGrey = channels[current].lastGrey;
                channels[p.channel].lastExtra = channels[current].lastExtra;
                from = p.channel;
            }
            else if (version >= 4)
            {
                from = p.channel;
            }
            current = p.channel;
        }
        SwitchingChannel& c = channels[current];
        compressInteger(c.x, xy, 0, 0, 1);
        compressInteger(c.y, xy, 0, 0, 1 + (c.x.k < 20 ? c.x.k & ~1u : 20u));
        // The grey's red bytes against the predicting channel's; green and blue equal red.
        std::uint16_t& lastGrey = channels[from].lastGrey;
        const unsigned lowChanged = (p.grey & 0xFFu) != (lastGrey & 0xFFu) ? 1u : 0u;
        const unsigned highChanged = (p.grey >> 8) != (lastGrey >> 8) ? 2u : 0u;
        encodeSymbol(rgb, c.rgbChanged, lowChanged | highChanged);
        if (lowChanged)
            encodeSymbol(rgb, c.redLow, (p.grey - lastGrey) & 0xFFu);
        if (highChanged)
            encodeSymbol(rgb, c.redHigh, ((p.grey >> 8) - (lastGrey >> 8)) & 0xFFu);
        lastGrey = p.grey;
        std::uint8_t& lastExtra = channels[from].lastExtra;
        encodeSymbol(extra, c.extra, static_cast<std::uint8_t>(p.extra - lastExtra));
        lastExtra = p.extra;
    }
    const std::vector<std::uint8_t> layers[] = {finishEncoder(xy), finishEncoder(rgb),
                                                finishEncoder(extra)};
    std::vector<std::uint8_t> chunk = switchingRecord(points[0]);
    std::vector<std::uint8_t> table((1 + 9 + 1 + 1) * 4, 0);
    put(table, 0, points.size(), 4);
    put(table, 4, layers[0].size(), 4);
    put(table, 4 + 9 * 4, layers[1].size(), 4);
    put(table, 4 + 10 * 4, layers[2].size(), 4);
    chunk.insert(chunk.end(), table.begin(), table.end());
    for (const std::vector<std::uint8_t>& layer : layers)
        chunk.insert(chunk.end(), layer.begin(), layer.end());
    return chunk;
}

LazItems switchingItems(std::uint16_t version)
{
    return {LazItem{LazItemType::Point14, 30, version}, LazItem{LazItemType::Rgb14, 6, version},
            LazItem{LazItemType::Byte14, 1, version}};
}

} // namespace

// Every record of the real layered files, point format 6 alone and format 8 with near infrared
// and extra bytes over two chunks, is the record of the decompressed LAS, bit for bit.
TEST(LayeredItemsTest, RealFilesDecodeToTheRecordsOfTheirLas)
{
    struct Case
    {
        const char* laz;
        const char* las;
        std::size_t chunks;
    };
    for (const Case c : {Case{"real/laz/evlr_fmt6.laz", "real/laz/decompressed/evlr_fmt6.las", 1},
                         Case{"real/laz/lidarhd_small.laz", "real/las/lidarhd_small.las", 2}})
    {
        SCOPED_TRACE(c.laz);
        const LazFile laz = openLaz(c.laz);
        ASSERT_EQ(laz.chunks.size(), c.chunks);
        const std::vector<std::uint8_t> decoded = decodeAll(laz, laz.items);
        const std::vector<std::uint8_t> expected = lasRecords(c.las);
        ASSERT_EQ(decoded.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < laz.points; ++i)
            differing += std::memcmp(decoded.data() + i * laz.recordLength,
                                     expected.data() + i * laz.recordLength, laz.recordLength) != 0;
        EXPECT_EQ(differing, 0u);
    }
}

// Items of version 4 differ from version 3 only where a point returns to a scanner channel seen
// before; the real file has one channel, so it decodes the same under either.
TEST(LayeredItemsTest, VersionFourDecodesASingleChannelAsVersionThree)
{
    const LazFile laz = openLaz("real/laz/lidarhd_small.laz");
    LazItems fourth = laz.items;
    for (LazItem& item : fourth)
        item.version = 4;
    EXPECT_EQ(decodeAll(laz, fourth), lasRecords("real/las/lidarhd_small.las"));
}

// A chunk of one point is its raw record, with or without the count and layer table after it.
TEST(LayeredItemsTest, AChunkOfOnePointIsItsRecord)
{
    const LazFile laz = openLaz("real/laz/evlr_fmt6.laz");
    const std::vector<std::uint8_t> whole = chunkBytes(laz, 0);
    std::vector<std::uint8_t> recordOnly(whole.begin(), whole.begin() + 30);
    std::vector<std::uint8_t> withTable(whole.begin(), whole.begin() + 30 + 4 + 9 * 4);
    put(withTable, 30, 1, 4);
    for (int i = 0; i < 9; ++i)
        put(withTable, 34 + 4 * static_cast<std::size_t>(i), 0, 4);
    for (const std::vector<std::uint8_t>& bytes : {recordOnly, withTable})
    {
        std::vector<std::uint8_t> record(30, 0xEE);
        decodeLayeredChunk(laz.items, bytes.data(), bytes.data() + bytes.size(), 1, record.data(),
                           30, "t.laz", 0);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), whole.begin()));
    }
}

// Each broken chunk or item list is refused with an error naming the file, the chunk and what is
// wrong with it, the layer where there is one.
TEST(LayeredItemsTest, RefusesBrokenChunksByName)
{
    const LazFile laz = openLaz("real/laz/lidarhd_small.laz");
    const std::size_t length = laz.recordLength; // 94: POINT14, RGBNIR14, 56 extra bytes
    const std::size_t layers = 9 + 2 + 56;
    const std::size_t points = laz.chunks[1].points;
    const std::vector<std::uint8_t> good = chunkBytes(laz, 1);
    ASSERT_EQ(refusal(laz.items, good, points, length), "");

    auto cutTo = [&](std::size_t bytes)
    { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(bytes)); };
    auto patched = [&](std::size_t at, std::uint64_t value, int size)
    {
        std::vector<std::uint8_t> bytes = good;
        put(bytes, at, value, size);
        return bytes;
    };
    auto withItems =
        [&](std::size_t index, LazItemType type, std::uint16_t size, std::uint16_t version)
    {
        LazItems items = laz.items;
        items[index] = LazItem{type, size, version};
        return items;
    };
    const std::size_t zLayer = 1;
    const std::size_t lastLayer = layers - 1;
    const std::size_t xySize = little(std::string(good.begin(), good.end()), tableAt(length), 4);

    struct Case
    {
        const char* what;
        LazItems items;
        std::vector<std::uint8_t> bytes;
        std::size_t points;
        const char* reason;
    };
    const Case cases[] = {
        {"cut inside the first point", laz.items, cutTo(50), points,
         "its 50 bytes end inside its first point of 94 bytes"},
        {"cut inside the layer table", laz.items, cutTo(length + 4 + 100), points,
         "it ends inside its table of 67 layer sizes"},
        {"cut inside the last layer", laz.items, cutTo(good.size() - 10), points,
         "its extra byte 56 layer of 682 bytes runs 10 bytes past the end of the chunk"},
        {"a layer size past the end", laz.items, patched(tableAt(length) + 4 * zLayer, 1u << 30, 4),
         points, "its z layer of 1073741824 bytes runs"},
        {"more points than the chunk holds", laz.items, good, points + 1,
         "it holds 20840 points where the chunk table gives 20841"},
        {"fewer points than the chunk holds", laz.items, good, points - 1,
         "it holds 20840 points where the chunk table gives 20839"},
        {"no points", laz.items, good, 0, "the chunk table gives it no points"},
        {"the z layer cut short", laz.items, shortenLayer(good, length, layers, zLayer, 300),
         points, "its z layer is truncated: decoding its points runs past its bytes"},
        {"the gps time layer cut short", laz.items, shortenLayer(good, length, layers, 8, 300),
         points, "its gps time layer is truncated"},
        {"the rgb layer cut short", laz.items, shortenLayer(good, length, layers, 9, 300), points,
         "its rgb layer is truncated"},
        {"an extra byte layer cut short", laz.items,
         shortenLayer(good, length, layers, lastLayer, 300), points,
         "its extra byte 56 layer is truncated"},
        {"an empty xy layer", laz.items, shortenLayer(good, length, layers, 0, xySize), points,
         "its scanner channel, returns and xy layer is empty, but it holds 20840 points"},
        {"wave packets", withItems(1, LazItemType::WavePacket14, 29, 3), good, points,
         "its WAVEPACKET14 item (waveform packets) cannot be decoded"},
        {"an item of formats 0 to 5", withItems(1, LazItemType::Rgb12, 6, 2), good, points,
         "its RGB12 item is not one of the layered compressor"},
        {"POINT14 not first", withItems(0, LazItemType::Byte14, 30, 3), good, points,
         "its BYTE14 item comes before the POINT14 item"},
        {"an unknown version", withItems(1, LazItemType::RgbNir14, 8, 5), good, points,
         "its RGBNIR14 item has version 5 (versions 2 to 4 are decoded)"},
        {"a colour item of the wrong size", withItems(1, LazItemType::RgbNir14, 6, 3), good, points,
         "its RGBNIR14 item has 6 bytes"},
        {"items longer than the record", withItems(2, LazItemType::Byte14, 57, 3), good, points,
         "its items hold 95 bytes, but a record holds 94"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal(c.items, c.bytes, c.points, length);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// Damaged chunks (bits flipped anywhere) are either decoded into something or refused; none
// makes the decoder read outside the chunk (the sanitizer build sees every read), loop without
// end or throw anything but an InputError.
TEST(LayeredItemsTest, DamagedChunksAreDecodedOrRefused)
{
    const LazFile laz = openLaz("real/laz/evlr_fmt6.laz");
    const std::vector<std::uint8_t> good = chunkBytes(laz, 0);
    std::mt19937 random(20240611);
    int refused = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        std::vector<std::uint8_t> bytes = good;
        // Past the first record and the table, where a flip changes what the layers decode to.
        const std::size_t from = trial % 2 == 0 ? 0 : 30 + 4 + 36;
        for (int flip = 0; flip < 1 + trial % 4; ++flip)
            bytes[from + random() % (bytes.size() - from)] ^=
                static_cast<std::uint8_t>(1u << (random() % 8));
        const std::vector<std::uint8_t> cut(
            bytes.begin(),
            bytes.begin() + static_cast<long>(random() % 8 == 0 ? bytes.size() / 2 : bytes.size()));
        refused += refusal(laz.items, cut, laz.chunks[0].points, laz.recordLength).empty() ? 0 : 1;
    }
    EXPECT_GT(refused, 0);
}

// Points that switch between scanner channels, back to ones seen before, decode to their records
// under the item version their writer had; read under the other version, the colours and bytes
// of the points after a switch come out wrong.
TEST(LayeredItemsTest, ChannelSwitchesFollowTheItemVersion)
{
    const std::vector<SwitchingPoint> points = {
        {0, 100, 1},  {0, 100, 2},  {1, 300, 9},  {1, 301, 9}, {0, 102, 3},  {0, 102, 3},
        {2, 900, 40}, {1, 305, 10}, {3, 7, 200},  {0, 600, 5}, {0, 601, 6},  {2, 904, 41},
        {3, 9, 201},  {3, 9, 202},  {1, 309, 11}, {0, 602, 7}, {0, 1000, 8}, {1, 1300, 12}};
    std::vector<std::uint8_t> expected;
    for (const SwitchingPoint& p : points)
    {
        const std::vector<std::uint8_t> record = switchingRecord(p);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    for (const unsigned writer : {3u, 4u})
    {
        const std::vector<std::uint8_t> chunk = switchingChunk(points, writer);
        for (const unsigned reader : {3u, 4u})
        {
            SCOPED_TRACE(testing::Message() << "written as " << writer << ", read as " << reader);
            std::vector<std::uint8_t> records(expected.size());
            decodeLayeredChunk(switchingItems(static_cast<std::uint16_t>(reader)), chunk.data(),
                               chunk.data() + chunk.size(), points.size(), records.data(),
                               kSwitchingRecord, "t.laz", 0);
            if (reader == writer)
                EXPECT_EQ(records, expected);
            else
                EXPECT_NE(records, expected);
        }
    }
}
