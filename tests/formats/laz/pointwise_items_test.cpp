/*
 * Checks the pointwise decoder against files made by formatLaz. Records are generated, compressed
 * and decoded again, then compared byte for byte or as scaled points. The other tests hand the
 * decoder item lists and shortened chunks it must refuse, and compare the reason it gives. They
 * all pass the file name "t.laz", which the refusal helper expects to find in the error.
 */
#include "formats/laz/pointwise_items.hpp"

#include "formats/laz/laz_reader.hpp"
#include "formats/laz/laz_test_file.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Points into the string's own buffer, so the string must outlive the pointer and stay unchanged.
const std::uint8_t* bytesOf(const std::string& file)
{
    return reinterpret_cast<const std::uint8_t*>(file.data());
}

// The records of the LAZ file `bytes`, decoded.
std::vector<std::vector<std::uint8_t>> decodeRecords(const std::string& bytes)
{
    const LazLayout layout = readLazLayout(bytesOf(bytes), bytes.size(), "t.laz");
    const std::size_t length = layout.las.recordLength;
    // One buffer for all points, sized from the header's count and record length. All chunks are
    // decoded into it in one call, and it is then cut back into single records for the comparison.
    std::vector<std::uint8_t> all(static_cast<std::size_t>(layout.las.pointCount) * length);
    decodeLazChunks(layout, bytesOf(bytes), 0, layout.chunks.size(), all.data(), "t.laz");
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t at = 0; at < all.size(); at += length)
        records.emplace_back(all.begin() + static_cast<long>(at),
                             all.begin() + static_cast<long>(at + length));
    return records;
}

// The reason `work` throws, or "" when it throws nothing.
template <typename Work> std::string refusal(Work&& work)
{
    // Catches InputError alone. Any other exception passes through and fails the test, so a crash
    // of another kind can't pass as a refusal.
    try
    {
        work();
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "t.laz");
        return error.reason;
    }
    return "";
}

} // namespace

// The items no real test file holds (POINT10, GPSTIME11, RGB12 of version 1; BYTE of versions 1
// and 2) come back record for record from every layout: one stream of all points, fixed chunks
// (a last chunk that is not full, chunks of one point) and variable chunks.
TEST(PointwiseItemsTest, DecodesVersionOneItemsInEveryLayout)
{
    struct Items
    {
        int pointFormat;
        int extraBytes;
        int byteVersion;
    };
    struct Layout
    {
        const char* name;
        LazCompressor compressor;
        std::uint32_t chunkSize;
        std::vector<std::uint32_t> chunkPoints;
    };
    // The variable chunks add up to 3000, the number of records used below, and both must change
    // together. They include chunks of a single point at the start and the end, and one of two
    // points, which has a single coded record.
    const Layout layouts[] = {
        {"one stream", LazCompressor::Pointwise, 0, {}},
        {"fixed chunks", LazCompressor::PointwiseChunked, 1000, {}},
        {"chunks of one point", LazCompressor::PointwiseChunked, 1, {}},
        {"variable chunks",
         LazCompressor::PointwiseChunked,
         kVariableChunkSize,
         {1, 2, 997, 1500, 499, 1}},
    };
    for (const Items items : {Items{0, 0, 1}, Items{1, 0, 1}, Items{2, 0, 1}, Items{3, 0, 1},
                              Items{1, 3, 1}, Items{3, 5, 2}, Items{0, 1, 2}})
        for (const Layout& layout : layouts)
        {
            SCOPED_TRACE(::testing::Message()
                         << "format " << items.pointFormat << " extra " << items.extraBytes
                         << " BYTE version " << items.byteVersion << ", " << layout.name);
            // A chunk of one point holds nothing but its raw record, so more of them would repeat
            // the same path. 60 are enough to test the table and the offsets.
            const int count = layout.chunkSize == 1 ? 60 : 3000;
            LazTestFile laz;
            laz.pointFormat = items.pointFormat;
            laz.extraBytes = items.extraBytes;
            laz.byteVersion = items.byteVersion;
            laz.compressor = layout.compressor;
            laz.chunkSize = layout.chunkSize;
            laz.chunkPoints = layout.chunkPoints;
            // The seed depends on the format alone, so all layouts of one item list compress the
            // same records, and a failure in just one of them points to the layout.
            laz.records = scanRecords(items.pointFormat, items.extraBytes, count,
                                      static_cast<std::uint32_t>(items.pointFormat + 10));
            const std::string bytes = formatLaz(laz);
            const std::vector<std::vector<std::uint8_t>> decoded = decodeRecords(bytes);
            // Stops here on a different count, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(decoded.size(), laz.records.size());
            // Differences are counted and checked once, so a broken coder gives one failure per
            // combination and not thousands.
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < decoded.size(); ++i)
                wrong += decoded[i] != laz.records[i] ? 1 : 0;
            EXPECT_EQ(wrong, 0u);
        }
}

// The points of a decoded file are its records with scale and offset applied.
TEST(PointwiseItemsTest, PointsFollowTheRecords)
{
    // The chunk size stays at its default of 50000, so the 500 points form a single chunk.
    LazTestFile laz;
    laz.pointFormat = 1;
    // A z scale and an x offset unlike those of the other axes make a mix-up of axes visible.
    laz.scale[2] = 0.001;
    laz.offset[0] = 85000.0;
    laz.records = scanRecords(1, 0, 500, 3);
    RawPoints points;
    readLazBytes(points, formatLaz(laz), "t.laz");
    ASSERT_EQ(points.positions.size(), 500u);
    // Looks at every 37th point, 14 in all from 0 to 481, which falls on different places in the
    // scan lines.
    for (std::size_t i = 0; i < 500; i += 37)
    {
        std::int32_t x, z;
        std::memcpy(&x, laz.records[i].data(), 4);
        std::memcpy(&z, laz.records[i].data() + 8, 4);
        // Compared exactly, so the reader has to scale first and then add the offset in double
        // precision, as here. A stored x of 96020 becomes 960.2 + 85000.
        EXPECT_EQ(points.positions[i].x, x * 0.01 + 85000.0);
        EXPECT_EQ(points.positions[i].z, z * 0.001);
        // The class is in the low five bits of byte 15. The upper three are flags.
        EXPECT_EQ(points.classes[i], laz.records[i][15] & 0x1F);
    }
}

// Item lists the pointwise compressor cannot decode are refused by name.
TEST(PointwiseItemsTest, RefusesItemsItCannotDecode)
{
    struct Case
    {
        const char* what;
        LazItems items;
        const char* reason;
    };
    // `reason` is a part of the expected message, so the rest of the wording may change. The last
    // two cases lie just outside the accepted versions, 1 and 2, and the order cases expect the
    // index of the offending item in the message.
    const Case cases[] = {
        {"wave packets",
         {{LazItemType::Point10, 20, 2},
          {LazItemType::GpsTime11, 8, 2},
          {LazItemType::WavePacket13, 29, 1}},
         "the LAZ item WAVEPACKET13 (wave packets of point formats 4 and 5) is not supported"},
        {"a layered item",
         {{LazItemType::Point14, 30, 3}},
         "the LAZ item POINT14 belongs to point formats 6 to 10"},
        {"no POINT10 first",
         {{LazItemType::GpsTime11, 8, 2}, {LazItemType::Point10, 20, 2}},
         "item 0 is GPSTIME11"},
        {"two POINT10",
         {{LazItemType::Point10, 20, 2}, {LazItemType::Point10, 20, 2}},
         "item 1 is POINT10"},
        {"version 0", {{LazItemType::Point10, 20, 0}}, "POINT10 has the unknown version 0"},
        {"version 3",
         {{LazItemType::Point10, 20, 2}, {LazItemType::Rgb12, 6, 3}},
         "RGB12 has the unknown version 3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal([&] { checkPointwiseItems(c.items, "t.laz"); });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // A valid list must pass, or a check that refuses everything would satisfy the cases above.
    EXPECT_EQ(refusal([] { checkPointwiseItems({{LazItemType::Point10, 20, 1}}, "t.laz"); }), "");
}

// A chunk too short for its points is refused naming the chunk, and never read past its end.
TEST(PointwiseItemsTest, RefusesAChunkShorterThanItsPoints)
{
    LazTestFile laz;
    laz.pointFormat = 3;
    laz.compressor = LazCompressor::Pointwise;
    laz.records = scanRecords(3, 0, 2000, 4);
    const std::string bytes = formatLaz(laz);
    const LazLayout layout = readLazLayout(bytesOf(bytes), bytes.size(), "t.laz");
    // The non-chunked layout puts all 2000 points into this one chunk, so its coded part is long
    // enough to cut in several places.
    const LazChunk& chunk = layout.chunks[0];
    const LazItems& items = layout.vlr.items;
    std::vector<std::uint8_t> records(2000 * 34);
    // Each cut copied into a buffer of its own size, so the sanitizer sees any read beyond.
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{33}, std::size_t{34}, std::size_t{40},
          static_cast<std::size_t>(chunk.bytes / 2), static_cast<std::size_t>(chunk.bytes - 1)})
    {
        // 0 and 33 bytes end before the raw first record is complete, 34 leaves that record and no
        // coded bytes, and 40 leaves six coded bytes. The last two cut the stream in the middle
        // and one byte before its end.
        SCOPED_TRACE(keep);
        const std::vector<std::uint8_t> cut(bytes.begin() + static_cast<long>(chunk.offset),
                                            bytes.begin() + static_cast<long>(chunk.offset + keep));
        // 7 is not the chunk's real index, so the message must use the number passed in.
        const std::string reason = refusal(
            [&]
            {
                decodePointwiseChunk(items, cut.data(), cut.data() + cut.size(), 2000,
                                     records.data(), 34, "t.laz", 7);
            });
        // rfind from position 0 finds a match at the very start or none, so the reason has to
        // begin with these words.
        EXPECT_EQ(reason.rfind("chunk 7 is truncated", 0), 0u) << reason;
    }
    // The same call with the full chunk must succeed, which shows that the refusals above come
    // from the missing bytes.
    const std::vector<std::uint8_t> whole(bytes.begin() + static_cast<long>(chunk.offset),
                                          bytes.begin() +
                                              static_cast<long>(chunk.offset + chunk.bytes));
    EXPECT_EQ(refusal(
                  [&]
                  {
                      decodePointwiseChunk(items, whole.data(), whole.data() + whole.size(), 2000,
                                           records.data(), 34, "t.laz", 7);
                  }),
              "");
    // A record length of 40 doesn't match the items' 20 + 8 + 6. The buffer has room for 2000
    // records of 34 bytes, so this must be refused before records are written 40 bytes apart.
    EXPECT_NE(refusal(
                  [&]
                  {
                      decodePointwiseChunk(items, whole.data(), whole.data() + whole.size(), 2000,
                                           records.data(), 40, "t.laz", 7);
                  })
                  .find("the LAZ items fill 34 bytes, but the records have 40"),
              std::string::npos);
}
