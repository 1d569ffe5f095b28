/*
 * Reads the writer's output back with a small strict parser and compares the header, vertices and
 * faces with the mesh. parsePly walks the bytes with take, which moves a shared position forward,
 * and throws when the body is too short or too long, so a wrong count or element size cannot go
 * unnoticed. Vertices are stored minus the offset, and offsetOf recovers that offset from a header
 * comment so that the tests can add it back. Further tests compare writePly's file with
 * formatPly's bytes, check that a bad vertex leaves no file, and let assimp count the elements.
 */
#include "formats/ply_writer.hpp"

#include "io/errors.hpp"
#include "mesh/assimp_info.hpp"
#include "mesh/generated_mesh.hpp"
#include "mesh/output_offset.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// A binary little-endian PLY file as this reader understands it: the header's comments and its
// declarations, then the vertices (three doubles) and faces (a uchar count, int indices).
struct PlyFile
{
    std::vector<std::string> comments;
    std::vector<std::string> declarations; // every other header line but the first and last
    std::vector<Vector3> vertices;
    std::vector<std::vector<std::int32_t>> faces;
};

// Reads one value at the position and steps past it. The length is checked before the copy, and
// memcpy is used because a value in the body may start at any byte, aligned or not. The bytes are
// taken in host order, which fits the format on a little-endian host.
template <typename T> T take(const std::string& bytes, std::size_t& at)
{
    if (at + sizeof(T) > bytes.size())
        throw std::runtime_error("the body ends early");
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

PlyFile parsePly(const std::string& bytes)
{
    const std::size_t end = bytes.find("end_header\n");
    if (bytes.rfind("ply\n", 0) != 0 || end == std::string::npos)
        throw std::runtime_error("no PLY header");
    PlyFile ply;
    // Leaves out the 4 bytes of "ply\n" and stops before end_header, so the declarations start
    // with the format line.
    std::istringstream header(bytes.substr(4, end - 4));
    std::size_t vertexCount = 0;
    std::size_t faceCount = 0;
    for (std::string line; std::getline(header, line);)
    {
        if (line.rfind("comment ", 0) == 0)
        {
            ply.comments.push_back(line.substr(8));
            continue;
        }
        ply.declarations.push_back(line);
        // A count is changed just by the line that matches its whole text, so both patterns can be
        // tried on each declaration: "element face 2" stops at the "f" in the first and sets
        // faceCount in the second.
        std::sscanf(line.c_str(), "element vertex %zu", &vertexCount);
        std::sscanf(line.c_str(), "element face %zu", &faceCount);
    }
    std::size_t at = end + 11;
    for (std::size_t i = 0; i < vertexCount; ++i)
    {
        const double x = take<double>(bytes, at);
        const double y = take<double>(bytes, at);
        const double z = take<double>(bytes, at);
        ply.vertices.push_back({x, y, z});
    }
    for (std::size_t i = 0; i < faceCount; ++i)
    {
        // The parentheses make the count a size, so a count of 3 gives three slots for the loop to
        // fill; braces would give one slot holding 3.
        std::vector<std::int32_t> face(take<std::uint8_t>(bytes, at));
        for (std::int32_t& index : face)
            index = take<std::int32_t>(bytes, at);
        ply.faces.push_back(face);
    }
    // Together with the check in take, this makes the body's length match the declared counts
    // exactly.
    if (at != bytes.size())
        throw std::runtime_error("bytes after the last face");
    return ply;
}

// The shift written into the file's "offset X Y Z" comment.
Vector3 offsetOf(const PlyFile& ply)
{
    for (const std::string& comment : ply.comments)
    {
        // A comment of another kind does not fill the three numbers and is passed over.
        Vector3 offset;
        if (std::sscanf(comment.c_str(), "offset %lf %lf %lf", &offset.x, &offset.y, &offset.z) ==
            3)
            return offset;
    }
    throw std::runtime_error("no offset comment");
}

// The order matters, as the lists are compared line by line. The counts 4 and 2 belong to the
// square with one triangle and one quad in the first test.
const std::vector<std::string> kDeclarations = {"format binary_little_endian 1.0",
                                                "element vertex 4",
                                                "property double x",
                                                "property double y",
                                                "property double z",
                                                "element face 2",
                                                "property list uchar int vertex_indices"};

} // namespace

TEST(PlyWriterTest, HeaderDeclaresTheLayoutAndTheOffset)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.quadList.push_back(Quad{{0, 1, 2, 3}}); // added first, written after the triangle
    mesh.triangleList.push_back(Triangle{{0, 1, 2}});
    const PlyFile ply = parsePly(formatPly(mesh, {0.5, -2, 0}));
    EXPECT_EQ(ply.declarations, kDeclarations);
    EXPECT_EQ(offsetOf(ply), (Vector3{0.5, -2, 0}));
    ASSERT_EQ(ply.faces.size(), 2u);
    EXPECT_EQ(ply.faces[0], (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(ply.faces[1], (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(ply.vertices[2], (Vector3{0.5, 3, 0})); // (1, 1, 0) minus the offset
}

// Viewers refuse an empty mesh, but the file itself must still be complete and well formed.
TEST(PlyWriterTest, EmptyMeshIsAValidFile)
{
    const PlyFile ply = parsePly(formatPly(Mesh{}, {}));
    EXPECT_TRUE(ply.vertices.empty());
    EXPECT_TRUE(ply.faces.empty());
    EXPECT_EQ(offsetOf(ply), Vector3{});
}

// The body is written in blocks of about a MiB (43690 vertices, 80659 triangles or 61680 quads):
// a file spanning several must hold every vertex and face, in order, across the boundaries.
TEST(PlyWriterTest, FileWrittenInBlocksHoldsEveryElement)
{
    // A vertex takes 24 bytes, a triangle 13 (one for the count, three ints) and a quad 17. The
    // mesh therefore needs three blocks of vertices (2 * 43690 + 12623), two of triangles (80659 +
    // 9342) and two of quads (61680 + 8321), the last of each being partly filled.
    const Mesh mesh = numberedMesh(100003, 90001, 70001);
    const Vector3 offset{0.5, -2, 0};
    TemporaryDirectory dir;
    const std::filesystem::path target = dir.path / "scan.ply";
    writePly(target, mesh, offset);
    const std::string bytes = readFileBytes(target);
    EXPECT_EQ(bytes, formatPly(mesh, offset));
    const PlyFile ply = parsePly(bytes);
    ASSERT_EQ(ply.vertices.size(), mesh.vertexList.size());
    ASSERT_EQ(ply.faces.size(), mesh.triangleList.size() + mesh.quadList.size());
    // Index 43690 is the first vertex of the second block and 100002 the last of the mesh; a
    // vertex lost or doubled at a boundary would shift them.
    for (std::size_t i :
         {std::size_t{0}, std::size_t{43690}, std::size_t{43691}, std::size_t{100002}})
        EXPECT_EQ(ply.vertices[i], mesh.vertexList[i] - offset) << "vertex " << i;
    for (std::size_t f : {std::size_t{80659}, std::size_t{80660}, std::size_t{90000}})
        EXPECT_EQ(ply.faces[f], std::vector<std::int32_t>(std::begin(mesh.triangleList[f].v),
                                                          std::end(mesh.triangleList[f].v)));
    // Quads follow the 90001 triangles in the file, so quad q is face 90001 + q. Quad 61680 opens
    // the second block of quads.
    for (std::size_t q : {std::size_t{0}, std::size_t{61680}, std::size_t{70000}})
        EXPECT_EQ(ply.faces[90001 + q], std::vector<std::int32_t>(std::begin(mesh.quadList[q].v),
                                                                  std::end(mesh.quadList[q].v)));
}

// Doubles and the written offset keep map coordinates exactly, with or without a shift.
TEST(PlyWriterTest, RoundTripAtMapCoordinatesIsExactToTheMillimetre)
{
    const Mesh mesh = shiftedMesh(meshOfGeneratedScene({"--scene", "mixed", "--seed", "4"}),
                                  {512345, 5712345, 0});
    const VertexBounds bounds = vertexBounds(mesh);
    for (const OffsetMode mode : {OffsetMode::None, OffsetMode::Auto})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        // The offset depends on the bounds of the shifted mesh, so these must be taken after the
        // shift.
        const Vector3 offset = resolveOffset({mode, {}}, bounds.min, bounds.max);
        TemporaryDirectory dir;
        writePly(dir.path / "mesh.ply", mesh, offset);
        const PlyFile ply = parsePly(readFileBytes(dir.path / "mesh.ply"));
        const Vector3 written = offsetOf(ply);
        // Exact equality: the decimal text in the comment must give back the very doubles that
        // were subtracted, or adding them would not restore the map coordinates.
        EXPECT_EQ(written, offset);
        ASSERT_EQ(ply.vertices.size(), mesh.vertexList.size());
        // Comparing with the triangles alone also requires that this scene's mesh has no quads.
        ASSERT_EQ(ply.faces.size(), mesh.triangleList.size());
        for (std::size_t i = 0; i < ply.vertices.size(); ++i)
            EXPECT_LT(length(ply.vertices[i] + written - mesh.vertexList[i]), 1e-3) << i;
        for (std::size_t i = 0; i < ply.faces.size(); ++i)
            EXPECT_EQ(ply.faces[i], (std::vector<std::int32_t>(mesh.triangleList[i].v,
                                                               mesh.triangleList[i].v + 3)));
    }
}

TEST(PlyWriterTest, NonFiniteVertexIsRefusedAndNothingIsWritten)
{
    TemporaryDirectory dir;
    Mesh mesh;
    // The middle vertex, index 1, is the bad one, and the message counts from 1.
    mesh.vertexList = {{0, 0, 0}, {1, std::nan(""), 0}, {1, 1, 0}};
    mesh.triangleList.push_back(Triangle{{0, 1, 2}});
    try
    {
        writePly(dir.path / "mesh.ply", mesh, {});
        FAIL() << "no error";
    }
    catch (const OutputError& error)
    {
        EXPECT_NE(error.reason.find("vertex 2"), std::string::npos) << error.reason;
    }
    // No file stood here before, so a refused mesh must not leave even a partial one.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mesh.ply"));
}

// A reader the project does not hold: skipped where it is not installed.
TEST(PlyWriterTest, AssimpReadsTheCounts)
{
    const Mesh mesh = meshOfGeneratedScene({"--scene", "mixed", "--seed", "4"});
    TemporaryDirectory dir;
    writePly(dir.path / "mesh.ply", mesh, {});
    const std::optional<AssimpInfo> info = assimpInfo(dir.path / "mesh.ply");
    // An empty result stands for a missing tool and ends the test as skipped; a tool that runs but
    // rejects the file gets past this and fails on its exit status.
    if (!info)
        GTEST_SKIP() << "assimp is not installed";
    ASSERT_EQ(info->exitStatus, 0) << info->output;
    EXPECT_EQ(info->vertices, mesh.vertexList.size()) << info->output;
    EXPECT_EQ(info->faces, mesh.triangleList.size()) << info->output;
}
