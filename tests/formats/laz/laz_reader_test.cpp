#include "formats/laz/laz_reader.hpp"

#include "formats/las_reader.hpp"
#include "io/input_bytes.hpp"
#include "parallel/thread_limit.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

const std::uint8_t* bytesOf(const std::string& file)
{
    return reinterpret_cast<const std::uint8_t*>(file.data());
}

// Every record of the LAZ file `bytes`, decoded.
std::vector<std::uint8_t> decodeAll(const std::string& bytes, const std::string& name)
{
    const LazLayout layout = readLazLayout(bytesOf(bytes), bytes.size(), name);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(layout.las.pointCount) *
                                      layout.las.recordLength);
    decodeLazChunks(layout, bytesOf(bytes), 0, layout.chunks.size(), records.data(), name);
    return records;
}

// The index of the first record that differs, or -1.
long firstDifference(const std::vector<std::uint8_t>& a, const std::uint8_t* b, std::size_t length)
{
    for (std::size_t i = 0; i < a.size(); i += length)
        if (std::memcmp(a.data() + i, b + i, length) != 0)
            return static_cast<long>(i / length);
    return -1;
}

struct RealFile
{
    const char* laz;
    const char* las;
    std::uint64_t points;
    int pointFormat;
    std::size_t chunks;
};

// The shared files of point formats 0 to 5.
const RealFile kPointwiseFiles[] = {
    {"real/laz/simple_fmt3.laz", "real/laz/decompressed/simple_fmt3.las", 1065, 3, 1},
    {"real/laz/ahn3_cropped_2.laz", "real/laz/decompressed/ahn3_cropped_2.las", 208432, 1, 5},
};

} // namespace

// Each file decodes to the records of its decompressed LAS bit for bit, and the header agrees:
// counts, format, record length, scales, offsets and bounds.
TEST(LazReaderTest, DecodesTheRecordsOfTheDecompressedLas)
{
    for (const RealFile& f : kPointwiseFiles)
    {
        SCOPED_TRACE(f.laz);
        const std::string laz = readInputBytes(testData(f.laz));
        const std::string las = readInputBytes(testData(f.las));
        const LazLayout layout = readLazLayout(bytesOf(laz), laz.size(), f.laz);
        const LasLayout plain = parseLasHeader(bytesOf(las), las.size(), las.size(), f.las);
        EXPECT_TRUE(layout.las.compressed);
        EXPECT_FALSE(plain.compressed);
        EXPECT_EQ(layout.las.pointCount, f.points);
        EXPECT_EQ(plain.pointCount, f.points);
        EXPECT_EQ(layout.las.pointFormat, f.pointFormat);
        EXPECT_EQ(plain.pointFormat, f.pointFormat);
        EXPECT_EQ(layout.las.recordLength, plain.recordLength);
        EXPECT_EQ(layout.chunks.size(), f.chunks);
        // Scales, offsets and bounds: the bytes 131 to 226 of both headers.
        EXPECT_EQ(laz.substr(131, 96), las.substr(131, 96));

        const std::vector<std::uint8_t> records = decodeAll(laz, f.laz);
        ASSERT_EQ(records.size(), las.size() - plain.pointOffset);
        EXPECT_EQ(firstDifference(records, bytesOf(las) + plain.pointOffset, plain.recordLength),
                  -1);
    }
}

// The records and the points are the same bytes with 1, 2, 3 and all threads.
TEST(LazReaderTest, EveryThreadCountGivesTheSamePoints)
{
    const std::string name = "real/laz/ahn3_cropped_2.laz";
    const std::string laz = readInputBytes(testData(name));
    setThreadLimit(1);
    const std::vector<std::uint8_t> one = decodeAll(laz, name);
    RawPoints alone;
    readLaz(alone, testData(name));
    for (int threads : {2, 3, 0})
    {
        SCOPED_TRACE(threads);
        setThreadLimit(threads);
        EXPECT_EQ(decodeAll(laz, name), one);
        RawPoints points;
        readLaz(points, testData(name));
        EXPECT_EQ(points.positions, alone.positions);
        EXPECT_EQ(points.classes, alone.classes);
    }
    setThreadLimit(0);
}

// The points of a LAZ file are those of its decompressed LAS: read by readLaz from the file,
// by readLazBytes from memory, and by readLas (which hands a compressed file on).
TEST(LazReaderTest, ReadsThePointsOfTheDecompressedLas)
{
    for (const RealFile& f : kPointwiseFiles)
    {
        SCOPED_TRACE(f.laz);
        RawPoints expected;
        readLas(expected, testData(f.las));
        RawPoints fromFile, fromBytes, throughLas;
        readLaz(fromFile, testData(f.laz));
        readLazBytes(fromBytes, readInputBytes(testData(f.laz)), f.laz);
        readLas(throughLas, testData(f.laz));
        for (const RawPoints* read : {&fromFile, &fromBytes, &throughLas})
        {
            EXPECT_EQ(read->positions, expected.positions);
            EXPECT_EQ(read->classes, expected.classes);
            EXPECT_EQ(read->withheldDropped, expected.withheldDropped);
            EXPECT_TRUE(read->normals.empty());
        }
        EXPECT_EQ(fromFile.positions.size() + fromFile.withheldDropped, f.points);
    }
}
