#include "formats/laz/laz_reader.hpp"

#include "formats/las_reader.hpp"
#include "formats/laz/arithmetic_encoder.hpp"
#include "formats/laz/laz_test_file.hpp"
#include "io/input_bytes.hpp"
#include "parallel/thread_limit.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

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
    bool raised; // it holds building points, so its mesh is not empty
};

void put(std::string& bytes, std::size_t at, std::uint64_t value, int size)
{
    char little[8];
    for (int i = 0; i < size; ++i)
        little[i] = static_cast<char>(value >> (8 * i));
    bytes.replace(at, static_cast<std::size_t>(size), little, static_cast<std::size_t>(size));
}

std::uint64_t get(const std::string& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    return value;
}

// `laz` (of fixed chunks, its table at the end) with its chunk table written anew from `sizes`.
std::string withChunkSizes(const std::string& laz, std::size_t pointOffset,
                           const std::vector<std::uint32_t>& sizes)
{
    const std::size_t tableOffset = static_cast<std::size_t>(get(laz, pointOffset, 8));
    std::string out = laz.substr(0, tableOffset + 8);
    put(out, tableOffset + 4, sizes.size(), 4);
    ArithmeticEncoder encoder;
    IntegerDecompressor integers = makeIntegerDecompressor(32, 2);
    std::uint32_t last = 0;
    for (std::uint32_t size : sizes)
    {
        compressInteger(integers, encoder, static_cast<std::int32_t>(last),
                        static_cast<std::int32_t>(size), 1);
        last = size;
    }
    const std::vector<std::uint8_t> coded = finishEncoder(encoder);
    out.append(coded.begin(), coded.end());
    return out;
}

// The reason readLazBytes gives for `bytes`, or "" when it reads them; the error must name
// the file.
std::string refusal(const std::string& bytes)
{
    RawPoints points;
    try
    {
        readLazBytes(points, bytes, "broken.laz");
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "broken.laz");
        EXPECT_EQ(error.line, 0);
        return error.reason;
    }
    return "";
}

// The shared files of point formats 0 to 5.
const RealFile kPointwiseFiles[] = {
    {"real/laz/simple_fmt3.laz", "real/laz/decompressed/simple_fmt3.las", 1065, 3, 1, false},
    {"real/laz/ahn3_cropped_2.laz", "real/laz/decompressed/ahn3_cropped_2.las", 208432, 1, 5, true},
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

// The records handed on batch by batch are those the chunks decode to, in file order, whole
// records every time and every record once.
TEST(LazReaderTest, HandsOnTheDecodedRecordsInFileOrder)
{
    for (const RealFile& f : kPointwiseFiles)
    {
        SCOPED_TRACE(f.laz);
        const std::string laz = readInputBytes(testData(f.laz));
        const LazLayout layout = readLazLayout(bytesOf(laz), laz.size(), f.laz);
        std::vector<std::uint8_t> handed;
        int batches = 0;
        decodeLazRecords(layout, bytesOf(laz), f.laz,
                         [&](const unsigned char* records, std::size_t count)
                         {
                             ++batches;
                             handed.insert(handed.end(), records,
                                           records + count * layout.las.recordLength);
                         });
        EXPECT_GE(batches, 1);
        EXPECT_EQ(handed, decodeAll(laz, f.laz));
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

// Each broken file is refused with a reason that names what is wrong, and the chunk where a
// chunk is at fault; the sanitizer build checks that none is read out of bounds.
TEST(LazReaderTest, RefusesBrokenFiles)
{
    const std::string simple = readInputBytes(testData("real/laz/simple_fmt3.laz"));
    const std::string ahn = readInputBytes(testData("real/laz/ahn3_cropped_2.laz"));
    ASSERT_EQ(refusal(simple), "");
    ASSERT_EQ(refusal(ahn), "");
    // simple_fmt3: the laszip record's payload at 227 + 54, its items from 227 + 54 + 34; the
    // points at 333, the chunk table at 18203.
    const std::size_t payload = 227 + 54;
    const std::size_t items = payload + 34;
    auto patched = [](std::string bytes, std::size_t at, std::uint64_t value, int size)
    {
        put(bytes, at, value, size);
        return bytes;
    };
    std::string wavePacket = patched(simple, items + 12, 9, 2); // RGB12 turned WAVEPACKET13
    put(wavePacket, items + 14, 29, 2);
    put(wavePacket, 105, 34 - 6 + 29, 2);
    // ahn3_cropped_2: five chunks; chunk 2 told 100 bytes shorter, chunk 3 as much longer.
    std::vector<std::uint32_t> sizes;
    for (const LazChunk& chunk : readLazLayout(bytesOf(ahn), ahn.size(), "ahn").chunks)
        sizes.push_back(static_cast<std::uint32_t>(chunk.bytes));
    std::vector<std::uint32_t> shifted = sizes;
    shifted[2] -= 100;
    shifted[3] += 100;
    std::vector<std::uint32_t> chunkOffTheEnd = sizes;
    chunkOffTheEnd[4] += 1;

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason; // a part of the reason
    };
    const Case cases[] = {
        {"empty", "", "signature \"LASF\""},
        {"cut in the header", simple.substr(0, 100), "truncated"},
        {"cut in the laszip record", simple.substr(0, 300), "point data offset 333 lies past"},
        {"cut before the chunk table", simple.substr(0, 10000), "chunk table offset 18203 lies"},
        {"cut in the chunk table", simple.substr(0, 18214), "chunk table is truncated"},
        {"no laszip record", patched(simple, 227 + 2, 'X', 1), "no laszip record"},
        {"laszip record past the points", patched(simple, 227 + 20, 60, 2),
         "variable length record 0 of 60 bytes runs past the point data offset 333"},
        {"unknown compressor", patched(simple, payload, 9, 2), "unknown compressor 9"},
        {"layered compressor for format 3", patched(simple, payload, 3, 2),
         "point format 3 cannot be compressed by the layered compressor"},
        {"no compressor", patched(simple, payload, 0, 2), "names no compressor"},
        {"unknown coder", patched(simple, payload + 2, 1, 2), "unknown coder 1"},
        {"unknown item", patched(simple, items + 6, 5, 2), "unknown item type 5"},
        {"item version 3", patched(simple, items + 10, 3, 2),
         "item GPSTIME11 has the unknown version 3"},
        {"items shorter than the records", patched(simple, 105, 40, 2),
         "items fill 34 bytes, but the header's records have 40"},
        {"wave packets", wavePacket, "WAVEPACKET13 (wave packets of point formats 4 and 5)"},
        {"chunk table version", patched(simple, 18203, 1, 4), "unknown version 1"},
        {"chunk table offset", patched(simple, 333, 5, 8), "lies outside the point data"},
        {"a chunk told too short", withChunkSizes(ahn, 329, shifted),
         "chunk 2 is truncated or corrupt: its 50000 points need more than its"},
        {"a chunk running into the table", withChunkSizes(ahn, 329, chunkOffTheEnd), "chunk 4 of"},
        {"a chunk missing", withChunkSizes(ahn, 329, {sizes[0], sizes[1], sizes[2], sizes[3]}),
         "lists 4 chunks of 200000 points, but the header announces 208432"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal(c.bytes);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// The chunk at fault is the same whatever the number of threads: the first in file order.
TEST(LazReaderTest, TheFirstBrokenChunkIsNamedForEveryThreadCount)
{
    const std::string ahn = readInputBytes(testData("real/laz/ahn3_cropped_2.laz"));
    std::vector<std::uint32_t> sizes;
    for (const LazChunk& chunk : readLazLayout(bytesOf(ahn), ahn.size(), "ahn").chunks)
        sizes.push_back(static_cast<std::uint32_t>(chunk.bytes));
    // Chunks 1 and 3 told too short; 2 and 4 start early and decode garbage.
    sizes[1] -= 50;
    sizes[2] += 50;
    sizes[3] -= 50;
    sizes[4] += 50;
    const std::string broken = withChunkSizes(ahn, 329, sizes);
    for (int threads : {1, 2, 5, 0})
    {
        SCOPED_TRACE(threads);
        setThreadLimit(threads);
        EXPECT_NE(refusal(broken).find("chunk 1 is truncated"), std::string::npos);
    }
    setThreadLimit(0);
}

// The tool meshes a LAZ file as it meshes its decompressed LAS: the same OBJ, byte for byte.
TEST(LazReaderTest, TheToolMeshesALazAsItsLas)
{
    TemporaryDirectory dir;
    for (const RealFile& f : kPointwiseFiles)
    {
        SCOPED_TRACE(f.laz);
        const std::filesystem::path laz = dir.path / std::filesystem::path(f.laz).filename();
        std::filesystem::copy_file(testData(f.laz), laz);
        const ProcessResult fromLaz = runHalvane({laz.string(), "-o", "laz.obj"}, dir.path);
        EXPECT_EQ(fromLaz.exitStatus, 0) << fromLaz.standardError;
        const ProcessResult fromLas =
            runHalvane({testData(f.las).string(), "-o", "las.obj"}, dir.path);
        EXPECT_EQ(fromLas.exitStatus, 0) << fromLas.standardError;
        const std::string obj = readFileBytes(dir.path / "laz.obj");
        EXPECT_EQ(obj, readFileBytes(dir.path / "las.obj"));
        EXPECT_EQ(obj.find("\nv ") != std::string::npos, f.raised);
    }
}

// A broken LAZ fails with status 2, its message naming the file and the chunk, and leaves no
// output behind.
TEST(LazReaderTest, TheToolRefusesABrokenLazAndWritesNothing)
{
    TemporaryDirectory dir;
    const std::string ahn = readInputBytes(testData("real/laz/ahn3_cropped_2.laz"));
    std::vector<std::uint32_t> sizes;
    for (const LazChunk& chunk : readLazLayout(bytesOf(ahn), ahn.size(), "ahn").chunks)
        sizes.push_back(static_cast<std::uint32_t>(chunk.bytes));
    sizes[3] -= 100;
    sizes[4] += 100;
    const std::string broken = withChunkSizes(ahn, 329, sizes);
    std::ofstream(dir.path / "broken.laz", std::ios::binary)
        .write(broken.data(), static_cast<std::streamsize>(broken.size()));
    const ProcessResult run = runHalvane({"broken.laz"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.standardError.find("Processing broken.laz ... failed.\nerror: broken.laz: "
                                     "chunk 3 is truncated or corrupt"),
              std::string::npos)
        << run.standardError;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "broken.obj"));
}

// A LAZ file's coordinate system comes from its projection records, as a LAS file's does.
TEST(LazReaderTest, ReadsTheCoordinateSystem)
{
    LazTestFile laz;
    laz.records = scanRecords(1, 0, 100, 8);
    laz.wkt = R"w(PROJCS["Amersfoort / RD New",GEOGCS["Amersfoort",DATUM["Amersfoort",)w"
              R"w(SPHEROID["Bessel 1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0],)w"
              R"w(UNIT["degree",0.0174532925199433]],PROJECTION["Oblique_Stereographic"],)w"
              R"w(UNIT["metre",1],AUTHORITY["EPSG","28992"]])w";
    RawPoints points;
    readLazBytes(points, formatLaz(laz), "t.laz");
    EXPECT_EQ(points.crs.epsg, 28992);
    EXPECT_EQ(points.crs.unit, LengthUnit::Metre);
    EXPECT_EQ(points.positions.size(), 100u);
    laz.wkt.clear();
    readLazBytes(points, formatLaz(laz), "t.laz");
    EXPECT_EQ(points.crs.epsg, 0);
}
