// The layered LAZ files (point formats 6 to 10) through the reader and the real binary: read and
// meshed as their decompressed LAS is, and a broken chunk refused by name with nothing written.
#include "formats/las_reader.hpp"
#include "formats/laz/laz_reader.hpp"
#include "io/input_bytes.hpp"
#include "parallel/thread_limit.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::uint64_t little(const std::string& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    return value;
}

// Every record of the LAZ file `bytes`, the fields `fields` names decoded.
std::vector<std::uint8_t> decodeRecords(const std::string& bytes, const std::string& name,
                                        LazFields fields)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const LazLayout layout = readLazLayout(data, bytes.size(), name);
    std::vector<std::uint8_t> records(
        static_cast<std::size_t>(layout.las.pointCount) * layout.las.recordLength, 0xAB);
    decodeLazChunks(layout, data, 0, layout.chunks.size(), records.data(), name, fields);
    return records;
}

} // namespace

// Decoding the meshing fields only gives every record's position, returns, flags (withheld and
// scanner channel among them) and class as decoding all of it does, and zero in every other
// byte: intensity, user data, scan angle, point source, gps time, colour, infrared, extra bytes.
TEST(LayeredLazTest, DecodesTheMeshingFieldsOnlyAndLeavesTheOthersZero)
{
    struct Case
    {
        const char* laz;
        std::size_t recordLength;
    };
    for (const Case c :
         {Case{"real/laz/evlr_fmt6.laz", 30}, Case{"real/laz/lidarhd_small.laz", 94}})
    {
        SCOPED_TRACE(c.laz);
        const std::string bytes = readInputBytes(testData(c.laz));
        const std::vector<std::uint8_t> all = decodeRecords(bytes, c.laz, LazFields::All);
        const std::vector<std::uint8_t> meshing = decodeRecords(bytes, c.laz, LazFields::Meshing);
        ASSERT_EQ(meshing.size(), all.size());
        ASSERT_EQ(all.size() % c.recordLength, 0u);
        std::size_t keptDiffer = 0, skippedSet = 0, allSkippedSet = 0;
        for (std::size_t at = 0; at < all.size(); ++at)
        {
            const std::size_t b = at % c.recordLength;
            const bool kept = b < 12 || (b >= 14 && b <= 16);
            if (kept)
                keptDiffer += meshing[at] != all[at] ? 1 : 0;
            else
            {
                skippedSet += meshing[at] != 0 ? 1 : 0;
                allSkippedSet += all[at] != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(keptDiffer, 0u);
        EXPECT_EQ(skippedSet, 0u);
        // The skipped fields hold data in the file, so zero is not what they decode to.
        EXPECT_GT(allSkippedSet, 0u);
    }
}

// The points read from the LAZ files are those of their LAS, with one thread and with all.
TEST(LayeredLazTest, ReadsThePointsOfTheLasOnAnyThreadCount)
{
    struct Case
    {
        const char* laz;
        const char* las;
    };
    for (const Case c : {Case{"real/laz/evlr_fmt6.laz", "real/laz/decompressed/evlr_fmt6.las"},
                         Case{"real/laz/lidarhd_small.laz", "real/las/lidarhd_small.las"}})
    {
        SCOPED_TRACE(c.laz);
        RawPoints expected;
        readLas(expected, testData(c.las));
        for (int threads : {1, 0})
        {
            SCOPED_TRACE(threads);
            setThreadLimit(threads);
            RawPoints points;
            readLaz(points, testData(c.laz));
            EXPECT_EQ(points.positions, expected.positions);
            EXPECT_EQ(points.classes, expected.classes);
            EXPECT_EQ(points.withheldDropped, expected.withheldDropped);
        }
        setThreadLimit(0);
    }
}

// Meshing the LAZ of format 8 (near infrared, extra bytes, two chunks) writes the bytes meshing
// its decompressed LAS writes.
TEST(LayeredLazTest, MeshesAsItsDecompressedLas)
{
    TemporaryDirectory dir;
    const ProcessResult fromLas =
        runHalvane({"-o", "las.obj", testData("real/las/lidarhd_small.las").string()}, dir.path);
    const ProcessResult fromLaz =
        runHalvane({"-o", "laz.obj", testData("real/laz/lidarhd_small.laz").string()}, dir.path);
    ASSERT_EQ(fromLas.exitStatus, 0) << fromLas.standardError;
    ASSERT_EQ(fromLaz.exitStatus, 0) << fromLaz.standardError;
    const std::string mesh = readFileBytes(dir.path / "laz.obj");
    EXPECT_GT(parseObj(mesh).triangles.size(), 100u);
    EXPECT_EQ(mesh, readFileBytes(dir.path / "las.obj"));
}

// A layer size in the second chunk's table that points past the chunk: the input fails with
// status 2 and a message naming the file, the chunk and the layer; no mesh is written.
TEST(LayeredLazTest, RefusesABrokenChunkByName)
{
    TemporaryDirectory dir;
    std::string bytes = readFileBytes(testData("real/laz/lidarhd_small.laz"));
    // The point data: the table offset, then chunk 0 (of the table's first byte count), chunk 1.
    const std::size_t points = little(bytes, 96, 4);
    const std::size_t recordLength = little(bytes, 105, 2);
    const std::size_t chunk1 = points + 8 + 710945;
    ASSERT_EQ(little(bytes, chunk1 + recordLength, 4), 20840u); // the chunk's point count
    const std::size_t zSize = chunk1 + recordLength + 4 + 4;
    for (int i = 0; i < 4; ++i)
        bytes[zSize + static_cast<std::size_t>(i)] = static_cast<char>(i == 3 ? 0x40 : 0);
    const fs::path broken = dir.path / "broken.laz";
    std::ofstream(broken, std::ios::binary) << bytes;

    const ProcessResult run = runHalvane({"-o", "broken.obj", broken.string()}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.standardError.find("broken.laz: chunk 1: its z layer of 1073741824 bytes runs"),
              std::string::npos)
        << run.standardError;
    EXPECT_FALSE(fs::exists(dir.path / "broken.obj"));
}
