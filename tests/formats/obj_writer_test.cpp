/*
 * Compares the OBJ text with exact expected strings, in memory through formatObj and on disk
 * through writeObj. The in-memory tests fix the layout: a hash line, vertices, triangles, then
 * quads, with eight decimals and vertex indices counted from 1. The block test on disk takes
 * formatObj as its reference for the same mesh and offset, so a mistake common to both would show
 * up in the literal strings instead. The failing cases expect an OutputError that carries the
 * target's path, with the earlier content still in place and no second entry in the directory.
 */
#include "formats/obj_writer.hpp"

#include "io/errors.hpp"
#include "mesh/generated_mesh.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace
{

// Binary mode keeps line ends as they are on disk, so the comparison is byte for byte. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name holds the process id, so test processes running at once do not share a directory.
// Within one process two objects would share it, and the first to be destroyed would empty it for
// the other; keep one alive at a time, as the loops below do.
struct TempDir
{
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvane_obj_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(ObjWriterTest, EmptyMeshIsOnlyTheHashLine)
{
    EXPECT_EQ(formatObj(Mesh{}), "#\n");
}

TEST(ObjWriterTest, WritesVerticesThenTrianglesThenQuads)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.quadList.push_back(Quad{{0, 1, 2, 3}}); // added first, written last
    mesh.triangleList.push_back(Triangle{{0, 1, 2}});
    EXPECT_EQ(formatObj(mesh), "#\n"
                               "v 0.00000000 0.00000000 0.00000000\n"
                               "v 1.00000000 0.00000000 0.00000000\n"
                               "v 1.00000000 1.00000000 0.00000000\n"
                               "v 0.00000000 1.00000000 0.00000000\n"
                               "f 1 2 3\n"
                               "f 1 2 3 4\n");
}

TEST(ObjWriterTest, NumbersMatchPrintfFixedEightDecimals)
{
    for (double value : {-0.5, 1234567.0, 1e22, 0.123456785, -1e-9, 12.50000048, 85000.125})
    {
        SCOPED_TRACE(value);
        Mesh mesh;
        mesh.vertexList = {{value, value, value}};
        // The longest double in %.8f takes 319 characters (sign, 309 digits, point, 8 decimals),
        // so three of them with the hash line and separators need less than 1000.
        char expected[1200];
        std::snprintf(expected, sizeof expected, "#\nv %.8f %.8f %.8f\n", value, value, value);
        EXPECT_EQ(formatObj(mesh), expected);
    }
}

// The file is written block by block: every block boundary (a full last block, one line more,
// the triangles ending inside a block of faces, no vertex at all) must give the same bytes as the
// text made in one piece.
TEST(ObjWriterTest, FileWrittenInBlocksHoldsTheWholeText)
{
    struct Case
    {
        std::size_t vertices, triangles, quads;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{kObjBlockVertices, kObjBlockFaces, 0},
                          Case{2 * kObjBlockVertices + 1, kObjBlockFaces + 7, kObjBlockFaces},
                          Case{5, 3, 2 * kObjBlockFaces + 1}})
    {
        SCOPED_TRACE(std::to_string(c.vertices) + " vertices, " + std::to_string(c.triangles) +
                     " triangles, " + std::to_string(c.quads) + " quads");
        const Mesh mesh = numberedMesh(c.vertices, c.triangles, c.quads);
        TempDir dir;
        const std::filesystem::path target = dir.path / "scan.obj";
        // The second pass writes over the file of the first, so it also shows that nothing of the
        // unshifted text stays behind.
        for (const std::optional<Vector3>& offset :
             {std::optional<Vector3>{}, std::optional<Vector3>{Vector3{512000, 5712000, 0}}})
        {
            writeObj(target, mesh, offset);
            EXPECT_EQ(readFile(target), formatObj(mesh, offset));
        }
    }
}

TEST(ObjWriterTest, ReplacesAnExistingFileAndLeavesNoTemporary)
{
    TempDir dir;
    std::filesystem::path target = dir.path / "scan.obj";
    std::ofstream(target) << "old content\n";
    Mesh mesh;
    mesh.vertexList = {{1, 2, 3}};
    writeObj(target, mesh);
    EXPECT_EQ(readFile(target), "#\nv 1.00000000 2.00000000 3.00000000\n");
    // The one entry is the target itself; a temporary file left beside it would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ObjWriterTest, FailureKeepsTheEarlierFileAndNamesTheTarget)
{
    TempDir dir;
    // A directory standing at the output's name cannot be replaced by the rename.
    std::filesystem::path target = dir.path / "scan.obj";
    std::filesystem::create_directory(target);
    // With a file inside, the checks at the end can tell an untouched directory from one that was
    // removed and made again.
    std::ofstream(target / "keep") << "x";
    try
    {
        writeObj(target, Mesh{});
        FAIL() << "expected an OutputError";
    }
    catch (const OutputError& error)
    {
        EXPECT_EQ(error.file, target.string());
        EXPECT_FALSE(error.reason.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(std::filesystem::exists(target / "keep"));
    // The iterator does not descend, so "keep" is not counted and the directory at the target's
    // name is the single entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1);
}

// A non-finite coordinate means a stage went wrong: the file must fail, not hold "nan".
TEST(ObjWriterTest, NonFiniteCoordinateIsRefusedAndNothingIsWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Vector3& bad : {Vector3{nan, 0, 0}, Vector3{0, inf, 0}, Vector3{0, 0, -inf}})
    {
        SCOPED_TRACE(bad.x + bad.y + bad.z);
        TempDir dir;
        std::filesystem::path target = dir.path / "scan.obj";
        std::ofstream(target) << "earlier mesh\n";
        Mesh mesh;
        // The bad vertex has index 1 but the message counts from 1, hence "vertex 2" below. A good
        // vertex stands before it, so the refusal must also hold when the first vertex is fine.
        mesh.vertexList = {{1, 2, 3}, bad, {4, 5, 6}};
        mesh.triangleList.push_back(Triangle{{0, 1, 2}});
        try
        {
            writeObj(target, mesh);
            FAIL() << "expected an OutputError";
        }
        catch (const OutputError& error)
        {
            EXPECT_EQ(error.file, target.string());
            EXPECT_NE(error.reason.find("vertex 2"), std::string::npos) << error.reason;
        }
        EXPECT_EQ(readFile(target), "earlier mesh\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  1);
    }
}
