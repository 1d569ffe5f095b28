/*
 * Checks readChunkTable against real LAZ files, tables built in memory and deliberately broken
 * tables. fileWithTable lays out a file and codes its entries with the test encoder, read supplies
 * the fixed arguments, and refusal turns an InputError into its reason text. The tests on good
 * tables check that chunk offsets and first points are running sums of the sizes and counts before
 * them. The broken tables mostly start from one good file with a few bytes changed, so the
 * expected reason can be tied to that change.
 */
#include "formats/laz/chunk_table.hpp"

#include "formats/laz/arithmetic_encoder.hpp"
#include "formats/laz/laszip_vlr.hpp"
#include "io/input_bytes.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

namespace
{

// The table offset field fills bytes 100 to 107 of a built file, so its first chunk starts at 108.
constexpr std::uint64_t kPointOffset = 100;
constexpr std::size_t kRecordLength = 20;

// The points are coded only in variable tables; fixed ones can leave them at 0.
struct TableEntry
{
    std::uint32_t points;
    std::uint32_t bytes;
};

// Overwrites in place, lowest byte first, so the vector must already reach at + size.
void put(std::vector<std::uint8_t>& file, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A file of `kPointOffset` bytes of header, the table offset, the chunks (filler bytes) and the
// table of `entries` (with their point counts when `variable`). `offsetAtEnd` writes -1 as the
// table offset and the real one as the file's last 8 bytes.
std::vector<std::uint8_t> fileWithTable(const std::vector<TableEntry>& entries, bool variable,
                                        bool offsetAtEnd = false)
{
    std::uint64_t dataBytes = 0;
    for (const TableEntry& e : entries)
        dataBytes += e.bytes;
    // The last 8 bytes are the table's head, a 4-byte version and a 4-byte entry count; the coded
    // entries are appended after them.
    std::vector<std::uint8_t> file(kPointOffset + 8 + dataBytes + 8, 0xAB);
    const std::uint64_t tableOffset = kPointOffset + 8 + dataBytes;
    put(file, kPointOffset, offsetAtEnd ? ~std::uint64_t{0} : tableOffset, 8);
    put(file, tableOffset, 0, 4);
    put(file, tableOffset + 4, entries.size(), 4);
    ArithmeticEncoder encoder;
    // Two contexts keep separate statistics for the length class of each number: 0 for point
    // counts, 1 for byte counts.
    IntegerDecompressor integers = makeIntegerDecompressor(32, 2);
    // Each number is predicted by the same field of the entry before, starting from 0. Byte counts
    // of 300 and then 21 are coded as the correctors 300 and -279.
    std::uint32_t lastPoints = 0, lastBytes = 0;
    for (const TableEntry& e : entries)
    {
        if (variable)
            compressInteger(integers, encoder, static_cast<std::int32_t>(lastPoints),
                            static_cast<std::int32_t>(e.points), 0);
        compressInteger(integers, encoder, static_cast<std::int32_t>(lastBytes),
                        static_cast<std::int32_t>(e.bytes), 1);
        lastPoints = e.points;
        lastBytes = e.bytes;
    }
    const std::vector<std::uint8_t> coded = finishEncoder(encoder);
    file.insert(file.end(), coded.begin(), coded.end());
    if (offsetAtEnd)
    {
        // The real offset must be the file's very last bytes, so it is added after the coded
        // entries.
        file.resize(file.size() + 8);
        put(file, file.size() - 8, tableOffset, 8);
    }
    return file;
}

// Gives the reader the layout constants that fileWithTable builds on, leaving the chunk size and
// the header's point count to each test.
std::vector<LazChunk> read(const std::vector<std::uint8_t>& file, std::uint32_t chunkSize,
                           std::uint64_t pointCount)
{
    return readChunkTable(file.data(), file.size(), kPointOffset, chunkSize, pointCount,
                          kRecordLength, "t.laz");
}

// The reason readChunkTable gives, or "" when it reads the table.
std::string refusal(const std::vector<std::uint8_t>& file, std::uint32_t chunkSize,
                    std::uint64_t pointCount)
{
    // Only InputError is caught; another exception escapes and fails the test instead of passing
    // for a refusal.
    try
    {
        read(file, chunkSize, pointCount);
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "t.laz");
        return error.reason;
    }
    return "";
}

} // namespace

// The chunks of the real files lie back to back from the point data to the table, and hold the
// header's points in chunks of 50,000.
TEST(ChunkTableTest, ReadsTheTablesOfTheRealFiles)
{
    struct Case
    {
        const char* file;
        std::uint64_t pointOffset;
        std::uint64_t points;
        std::size_t recordLength;
        std::size_t chunks;
    };
    // The chunk counts follow from the points: 208432 points fill four chunks of 50000 and leave
    // 8432 for a fifth.
    for (const Case c : {Case{"real/laz/simple_fmt3.laz", 333, 1065, 34, 1},
                         Case{"real/laz/ahn3_cropped_2.laz", 329, 208432, 28, 5},
                         Case{"real/laz/evlr_fmt6.laz", 2399, 1000, 30, 1}})
    {
        SCOPED_TRACE(c.file);
        const std::string bytes = readInputBytes(testData(c.file));
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const std::vector<LazChunk> chunks = readChunkTable(
            data, bytes.size(), c.pointOffset, 50000, c.points, c.recordLength, c.file);
        ASSERT_EQ(chunks.size(), c.chunks);
        // The first chunk starts right behind the 8-byte table offset field.
        std::uint64_t offset = c.pointOffset + 8;
        std::uint64_t first = 0;
        for (const LazChunk& chunk : chunks)
        {
            EXPECT_EQ(chunk.offset, offset);
            EXPECT_EQ(chunk.firstPoint, first);
            EXPECT_EQ(chunk.points, std::min<std::uint64_t>(50000, c.points - first));
            // A LAZ chunk begins with one uncompressed point, so a chunk of several points is
            // longer than one record.
            EXPECT_GT(chunk.bytes, c.recordLength);
            offset += chunk.bytes;
            first += chunk.points;
        }
        // The offset field is decoded here by hand, low byte first, so the check below does not
        // lean on the reader. The running sum must land on it exactly, leaving no gap between the
        // last chunk and the table.
        std::uint64_t tableOffset = 0;
        for (int i = 0; i < 8; ++i)
            tableOffset |= std::uint64_t{data[c.pointOffset + static_cast<std::size_t>(i)]}
                           << (8 * i);
        EXPECT_EQ(offset, tableOffset);
    }
}

// Variable chunks give their own point counts; the offset may also be kept at the file's end.
TEST(ChunkTableTest, ReadsVariableChunksAndAnOffsetAtTheEnd)
{
    // The counts add up to the 70011 points passed below. The sizes range from a one-point chunk,
    // a byte longer than a record, to one whose count does not fit in 16 bits.
    const std::vector<TableEntry> entries = {{7, 300}, {1, 21}, {70000, 90000}, {3, 200}};
    for (bool atEnd : {false, true})
    {
        SCOPED_TRACE(atEnd);
        const std::vector<LazChunk> chunks =
            read(fileWithTable(entries, true, atEnd), kVariableChunkSize, 70011);
        ASSERT_EQ(chunks.size(), entries.size());
        std::uint64_t offset = kPointOffset + 8, first = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(chunks[i].points, entries[i].points);
            EXPECT_EQ(chunks[i].bytes, entries[i].bytes);
            EXPECT_EQ(chunks[i].offset, offset);
            EXPECT_EQ(chunks[i].firstPoint, first);
            offset += entries[i].bytes;
            first += entries[i].points;
        }
    }
    // A chunk size of 0 is read as variable too.
    EXPECT_EQ(read(fileWithTable(entries, true), 0, 70011).size(), entries.size());
}

// Each broken table is refused with a reason; none makes the reader leave the file's bytes.
TEST(ChunkTableTest, RefusesBrokenTables)
{
    // The sizes sum to 1000 bytes, and the zero point counts are never coded because the table is
    // fixed.
    const std::vector<TableEntry> fixed = {{0, 500}, {0, 400}, {0, 100}};
    const std::vector<std::uint8_t> good = fileWithTable(fixed, false);
    // The unpatched file must read first, as chunks of 1000, 1000 and 500 points; otherwise the
    // refusals below would prove nothing about the patches.
    ASSERT_EQ(refusal(good, 1000, 2500), "");
    const std::uint64_t tableOffset = kPointOffset + 8 + 1000;

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t chunkSize;
        std::uint64_t points;
        const char* reason;
    };
    // Works on a copy, so each case starts from the same good file.
    auto patched = [&](std::size_t at, std::uint64_t value, int size)
    {
        std::vector<std::uint8_t> file = good;
        put(file, at, value, size);
        return file;
    };
    // Keeps the version, the entry count and a single coded byte, fewer than the decoder needs to
    // start.
    std::vector<std::uint8_t> cutTable(good.begin(),
                                       good.begin() + static_cast<long>(tableOffset) + 9);
    // Ends the file halfway through the 8-byte offset field.
    std::vector<std::uint8_t> noOffset(good.begin(), good.begin() + kPointOffset + 4);
    // The reasons are fragments of the full message. Where the file is good, only the header's
    // count is wrong: 2000 points are used up by two chunks and leave 0 for chunk 2, while 3500
    // need a fourth. The variable tables of 7 and 5 points hold 12, which is tried against headers
    // of 10 and 13.
    const Case cases[] = {
        {"no room for the offset", noOffset, 1000, 2500, "offset lies past the end of the file"},
        {"offset past the end", patched(kPointOffset, good.size() + 5, 8), 1000, 2500,
         "lies outside the point data"},
        {"offset inside the offset", patched(kPointOffset, kPointOffset + 3, 8), 1000, 2500,
         "lies outside the point data"},
        {"offset to itself", patched(kPointOffset, kPointOffset, 8), 1000, 2500, "is missing"},
        {"version 1", patched(tableOffset, 1, 4), 1000, 2500, "has the unknown version 1"},
        {"entries cut", cutTable, 1000, 2500, "is truncated"},
        {"a billion chunks", patched(tableOffset + 4, 1000000000, 4), 1000, 2500,
         "lists 1000000000 chunks in 1000 bytes of point data"},
        {"more chunks than the header's points fill", good, 1000, 2000,
         "chunk 2 claims 0 points in 100 bytes"},
        {"fewer chunks than the header's points need", good, 1000, 3500,
         "lists 3 chunks of 3000 points, but the header announces 3500"},
        {"variable counts above the header's", fileWithTable({{7, 900}, {5, 100}}, true),
         kVariableChunkSize, 10, "lists more points than the header's 10"},
        {"variable counts below the header's", fileWithTable({{7, 900}, {5, 100}}, true),
         kVariableChunkSize, 13, "lists 2 chunks of 12 points, but the header announces 13"},
        {"more points than bytes can hold", fileWithTable({{4000000, 900}, {5, 100}}, true),
         kVariableChunkSize, 4000005, "chunk 0 claims 4000000 points in 900 bytes"},
        {"an empty chunk", fileWithTable({{0, 900}, {5, 100}}, true), kVariableChunkSize, 5,
         "chunk 0 claims 0 points in 900 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal(c.file, c.chunkSize, c.points);
        // Finding a fragment is enough, so the wording around it can change; the full reason is
        // printed on a mismatch.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // A byte count that runs past the table: the chunk and where it would end are named.
    std::vector<std::uint8_t> overlong = fileWithTable({{0, 500}, {0, 400}, {0, 100}}, false);
    // One byte more in the last chunk moves this file's table from offset 1108 to 1109.
    std::vector<std::uint8_t> longer = fileWithTable({{0, 500}, {0, 400}, {0, 101}}, false);
    // Keep the table (of sizes summing past the data) but the data of the shorter file.
    const std::size_t shortTable = kPointOffset + 8 + 1000;
    std::vector<std::uint8_t> spliced(overlong.begin(),
                                      overlong.begin() + static_cast<long>(shortTable));
    // The extra 1 skips that additional data byte, so the copy starts at the table's version.
    // Chunk 2 then starts at 108 + 500 + 400 = 1008 and would end at 1109, one byte into the table
    // at 1108.
    spliced.insert(spliced.end(), longer.begin() + static_cast<long>(shortTable) + 1, longer.end());
    EXPECT_NE(refusal(spliced, 1000, 2500).find("chunk 2 of 101 bytes at offset 1008 runs past"),
              std::string::npos)
        << refusal(spliced, 1000, 2500);
}
