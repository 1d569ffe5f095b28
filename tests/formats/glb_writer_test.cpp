#include "formats/glb_writer.hpp"

#include "app/pipeline.hpp"
#include "cloud/point_cloud.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"
#include "mesh/assimp_info.hpp"
#include "mesh/generated_mesh.hpp"
#include "mesh/output_offset.hpp"
#include "mesh/triangle_kinds.hpp"
#include "parallel/thread_limit.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A GLB file loaded by tinygltf, which refuses a malformed container, JSON or accessor; its
// warnings count as failures too.
tinygltf::Model loadGlb(const std::filesystem::path& path)
{
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error;
    std::string warning;
    if (!loader.LoadBinaryFromFile(&model, &error, &warning, path.string()) || !error.empty() ||
        !warning.empty())
        throw std::runtime_error("tinygltf: " + error + warning);
    return model;
}

// The elements of an accessor as doubles, `components` per element, through its buffer view's
// stride.
std::vector<std::vector<double>> accessorValues(const tinygltf::Model& model, int index)
{
    const tinygltf::Accessor& accessor = model.accessors.at(static_cast<std::size_t>(index));
    const tinygltf::BufferView& view =
        model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
    const tinygltf::Buffer& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
    const int components =
        tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
    const int size =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    const std::size_t stride = static_cast<std::size_t>(accessor.ByteStride(view));
    std::vector<std::vector<double>> values(accessor.count);
    for (std::size_t i = 0; i < accessor.count; ++i)
    {
        const std::size_t at = view.byteOffset + accessor.byteOffset + i * stride;
        if (at + static_cast<std::size_t>(components * size) > buffer.data.size())
            throw std::runtime_error("accessor beyond its buffer");
        for (int c = 0; c < components; ++c)
        {
            const unsigned char* p = buffer.data.data() + at + static_cast<std::size_t>(c * size);
            if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
            {
                float value;
                std::memcpy(&value, p, sizeof value);
                values[i].push_back(value);
            }
            else if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            {
                std::uint32_t value;
                std::memcpy(&value, p, sizeof value);
                values[i].push_back(value);
            }
            else
                throw std::runtime_error("unexpected component type");
        }
    }
    return values;
}

// One primitive read back: per face its three corners' positions and normals.
struct Corner
{
    Vector3 position; // as stored, relative to the node's translation
    Vector3 normal;
};
using GlbFace = std::array<Corner, 3>;

std::vector<GlbFace> facesOf(const tinygltf::Model& model, const tinygltf::Primitive& primitive)
{
    const auto positions = accessorValues(model, primitive.attributes.at("POSITION"));
    const auto normals = accessorValues(model, primitive.attributes.at("NORMAL"));
    const auto indices = accessorValues(model, primitive.indices);
    std::vector<GlbFace> faces(indices.size() / 3);
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        const auto v = static_cast<std::size_t>(indices[i].at(0));
        faces[i / 3][i % 3] = {{positions.at(v)[0], positions.at(v)[1], positions.at(v)[2]},
                               {normals.at(v)[0], normals.at(v)[1], normals.at(v)[2]}};
    }
    return faces;
}

// The mesh's triangles of one kind, in mesh order: what a primitive must hold.
std::vector<Triangle> trianglesOfKind(const Mesh& mesh, TriangleKind kind)
{
    std::vector<Triangle> triangles;
    const std::vector<TriangleKind> kinds = triangleKinds(mesh);
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        if (kinds[i] == kind)
            triangles.push_back(mesh.triangleList[i]);
    return triangles;
}

Vector3 translationOf(const tinygltf::Node& node)
{
    if (node.translation.size() != 3)
        throw std::runtime_error("the mesh node has no translation");
    return {node.translation[0], node.translation[1], node.translation[2]};
}

// The offset asset.extras records.
Vector3 extrasOffsetOf(const tinygltf::Model& model)
{
    const tinygltf::Value& offset = model.asset.extras.Get("offset");
    if (!offset.IsArray() || offset.ArrayLen() != 3)
        throw std::runtime_error("asset.extras holds no offset of three numbers");
    return {offset.Get(0).GetNumberAsDouble(), offset.Get(1).GetNumberAsDouble(),
            offset.Get(2).GetNumberAsDouble()};
}

// The text asset.extras holds under `key`; empty when it holds none.
std::string extrasTextOf(const tinygltf::Model& model, const std::string& key)
{
    if (!model.asset.extras.Has(key))
        return "";
    return model.asset.extras.Get(key).Get<std::string>();
}

// The largest distance between the mesh's vertices and the file's, taken back to map
// coordinates by the offset asset.extras records.
double largestPositionError(const Mesh& mesh, const tinygltf::Model& model)
{
    const Vector3 translation = extrasOffsetOf(model);
    const tinygltf::Mesh& glbMesh = model.meshes.at(0);
    double largest = 0.0;
    const TriangleKind kinds[2] = {TriangleKind::Surface, TriangleKind::Wall};
    for (std::size_t k = 0; k < 2; ++k)
    {
        const std::vector<Triangle> expected = trianglesOfKind(mesh, kinds[k]);
        const std::vector<GlbFace> faces = facesOf(model, glbMesh.primitives.at(k));
        if (faces.size() != expected.size())
            throw std::runtime_error("a primitive holds the wrong number of faces");
        for (std::size_t f = 0; f < faces.size(); ++f)
            for (std::size_t c = 0; c < 3; ++c)
            {
                const Vector3& v = mesh.vertexList[static_cast<std::size_t>(expected[f].v[c])];
                largest = std::max(largest, length(faces[f][c].position + translation - v));
            }
    }
    return largest;
}

Vector3 unitNormal(const GlbFace& face)
{
    const Vector3 n =
        cross(face[1].position - face[0].position, face[2].position - face[0].position);
    const double len = length(n);
    return len > 0.0 ? n * (1.0 / len) : Vector3{};
}

const std::vector<std::string> kMixedScene = {"--scene", "mixed", "--seed", "4"};

// `mesh` with faces that test the grouping's corner cases added: every 40th triangle again with
// a repeated corner (no area), every 40th again reversed (facing away from the groups its corners
// are in), a quad folded onto itself (its second half without area), and around one new vertex a
// fan of 90 faces tilting steeply up and down by turns, roofs and walls by turns, so that one
// vertex has many corners in many groups of both primitives.
Mesh withAwkwardFaces(Mesh mesh)
{
    if (mesh.triangleKindList.size() != mesh.triangleList.size())
        mesh.triangleKindList = triangleKinds(mesh);
    const std::size_t triangles = mesh.triangleList.size();
    for (std::size_t t = 0; t < triangles; t += 40)
    {
        const Triangle face = mesh.triangleList[t];
        const TriangleKind kind = mesh.triangleKindList[t];
        mesh.triangleList.push_back(Triangle{{face.v[0], face.v[1], face.v[1]}});
        mesh.triangleKindList.push_back(kind);
        mesh.triangleList.push_back(Triangle{{face.v[0], face.v[2], face.v[1]}});
        mesh.triangleKindList.push_back(kind);
        mesh.quadList.push_back(Quad{{face.v[0], face.v[1], face.v[2], face.v[0]}});
    }
    const auto centre = static_cast<std::int32_t>(mesh.vertexList.size());
    mesh.vertexList.push_back({0.0, 0.0, 5.0});
    constexpr int kRim = 90;
    for (int i = 0; i < kRim; ++i)
    {
        const double angle = 2.0 * std::numbers::pi * i / kRim;
        mesh.vertexList.push_back({std::cos(angle), std::sin(angle), i % 2 == 0 ? 3.0 : 7.0});
    }
    for (int i = 0; i < kRim; ++i)
    {
        mesh.triangleList.push_back(
            Triangle{{centre, centre + 1 + i, centre + 1 + (i + 1) % kRim}});
        mesh.triangleKindList.push_back(i % 2 == 0 ? TriangleKind::Surface : TriangleKind::Wall);
    }
    return mesh;
}

// The GLB bytes at a limit of `threads`, the limit lifted again afterwards.
std::string glbAtThreads(const Mesh& mesh, const Vector3& offset, int threads)
{
    setThreadLimit(threads);
    std::string glb;
    try
    {
        glb = formatGlb(mesh, offset);
    }
    catch (...)
    {
        setThreadLimit(0);
        throw;
    }
    setThreadLimit(0);
    return glb;
}

} // namespace

TEST(GlbWriterTest, HoldsRoofsAndWallsAsTwoPrimitivesWithTheirMaterials)
{
    const Mesh mesh = meshOfGeneratedScene(kMixedScene);
    TemporaryDirectory dir;
    writeGlb(dir.path / "mesh.glb", mesh, {10, 20, 0});
    const tinygltf::Model model = loadGlb(dir.path / "mesh.glb");

    // node 0 turns z-up into y-up, node 1 holds the mesh; the offset is in asset.extras, not a
    // translation a float viewer would compose
    ASSERT_EQ(model.nodes.size(), 2u);
    ASSERT_EQ(model.scenes.at(0).nodes, std::vector<int>{0});
    EXPECT_EQ(model.nodes[0].children, std::vector<int>{1});
    ASSERT_EQ(model.nodes[0].rotation.size(), 4u);
    EXPECT_NEAR(model.nodes[0].rotation[0], -std::numbers::sqrt2 / 2, 1e-12);
    EXPECT_NEAR(model.nodes[0].rotation[3], std::numbers::sqrt2 / 2, 1e-12);
    EXPECT_EQ(model.nodes[1].mesh, 0);
    EXPECT_TRUE(model.nodes[1].translation.empty());
    EXPECT_EQ(extrasOffsetOf(model), (Vector3{10, 20, 0}));

    ASSERT_EQ(model.meshes.size(), 1u);
    const std::vector<tinygltf::Primitive>& primitives = model.meshes[0].primitives;
    ASSERT_EQ(primitives.size(), 2u);
    EXPECT_EQ(model.materials.at(static_cast<std::size_t>(primitives[0].material)).name, "roof");
    EXPECT_EQ(model.materials.at(static_cast<std::size_t>(primitives[1].material)).name, "wall");
    EXPECT_EQ(facesOf(model, primitives[0]).size(),
              trianglesOfKind(mesh, TriangleKind::Surface).size());
    EXPECT_EQ(facesOf(model, primitives[1]).size(),
              trianglesOfKind(mesh, TriangleKind::Wall).size());

    // the bounds a strict reader checks against the data
    for (const tinygltf::Primitive& primitive : primitives)
    {
        const tinygltf::Accessor& accessor =
            model.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION")));
        std::vector<double> low(3, INFINITY), high(3, -INFINITY);
        for (const std::vector<double>& p :
             accessorValues(model, primitive.attributes.at("POSITION")))
            for (std::size_t i = 0; i < 3; ++i)
            {
                low[i] = std::min(low[i], p[i]);
                high[i] = std::max(high[i], p[i]);
            }
        EXPECT_EQ(accessor.minValues, low);
        EXPECT_EQ(accessor.maxValues, high);
    }
}

// Floats keep only centimetres at map coordinates; the offset asset.extras records (doubles)
// must bring every vertex back within a millimetre.
TEST(GlbWriterTest, RoundTripAtMapCoordinatesIsWithinAMillimetre)
{
    const Mesh mesh = shiftedMesh(meshOfGeneratedScene(kMixedScene), {512345, 5712345, 0});
    const VertexBounds bounds = vertexBounds(mesh);
    const Vector3 offset = resolveOffset({OffsetMode::Auto, {}}, bounds.min, bounds.max);
    TemporaryDirectory dir;
    writeGlb(dir.path / "shifted.glb", mesh, offset);
    EXPECT_LT(largestPositionError(mesh, loadGlb(dir.path / "shifted.glb")), 1e-3);

    // without the shift the same check fails: the offset is what keeps the millimetre
    writeGlb(dir.path / "unshifted.glb", mesh, {});
    EXPECT_GT(largestPositionError(mesh, loadGlb(dir.path / "unshifted.glb")), 1e-3);
}

// A vertex shared across a crease (a wall's corner, a roof's edge) would get a normal between
// the faces' and blur the edge: every corner's normal must stay close to its face's.
TEST(GlbWriterTest, NormalsAreUnitAndFollowTheirFacesAcrossCreases)
{
    const Mesh mesh = meshOfGeneratedScene(kMixedScene);
    TemporaryDirectory dir;
    writeGlb(dir.path / "mesh.glb", mesh, {});
    const tinygltf::Model model = loadGlb(dir.path / "mesh.glb");
    const double closeEnough = std::cos(40.0 * std::numbers::pi / 180.0); // a shared 90 degree
                                                                          // corner gives 45
    std::size_t corners = 0;
    for (const tinygltf::Primitive& primitive : model.meshes.at(0).primitives)
        for (const GlbFace& face : facesOf(model, primitive))
        {
            const Vector3 n = unitNormal(face);
            for (const Corner& corner : face)
            {
                EXPECT_NEAR(length(corner.normal), 1.0, 1e-5);
                if (n == Vector3{})
                    continue; // a face without area has no direction of its own
                EXPECT_GE(dot(corner.normal, n), closeEnough)
                    << "face normal (" << n.x << ", " << n.y << ", " << n.z << ")";
                ++corners;
            }
        }
    EXPECT_GT(corners, 0u);

    // Sharing still happens where faces are flush: a flat roof is not split per triangle.
    const tinygltf::Primitive& roofs = model.meshes[0].primitives.at(0);
    const std::size_t roofVertices =
        model.accessors.at(static_cast<std::size_t>(roofs.attributes.at("POSITION"))).count;
    EXPECT_LT(roofVertices, 3 * facesOf(model, roofs).size());
}

// The corner of a box: a flat roof square and the south and west walls below it, every vertex
// shared by the faces that meet there. The two walls meet at 90 degrees: their corner edge must
// be split, while each flat face keeps one normal and shares its own vertices.
TEST(GlbWriterTest, WallCornerIsSplitAndFlatFacesShareVertices)
{
    Mesh mesh;
    //   0-3 the roof corners (0,0,1) (1,0,1) (1,1,1) (0,1,1); 4-6 the ground below 0, 1, 3
    mesh.vertexList = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    auto add = [&mesh](int a, int b, int c, TriangleKind kind)
    {
        mesh.triangleList.push_back(Triangle{{a, b, c}});
        mesh.triangleKindList.push_back(kind);
    };
    add(0, 1, 2, TriangleKind::Surface);
    add(0, 2, 3, TriangleKind::Surface);
    add(4, 5, 1, TriangleKind::Wall); // south, facing -y
    add(4, 1, 0, TriangleKind::Wall);
    add(4, 0, 3, TriangleKind::Wall); // west, facing -x
    add(4, 3, 6, TriangleKind::Wall);
    TemporaryDirectory dir;
    writeGlb(dir.path / "corner.glb", mesh, {});
    const tinygltf::Model model = loadGlb(dir.path / "corner.glb");
    const std::vector<tinygltf::Primitive>& primitives = model.meshes.at(0).primitives;
    ASSERT_EQ(primitives.size(), 2u);

    auto vertexCount = [&model](const tinygltf::Primitive& primitive) {
        return model.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION")))
            .count;
    };
    EXPECT_EQ(vertexCount(primitives[0]), 4u);
    EXPECT_EQ(vertexCount(primitives[1]), 8u); // the corner edge (vertices 4, 0) twice

    for (const tinygltf::Primitive& primitive : primitives)
        for (const GlbFace& face : facesOf(model, primitive))
            for (const Corner& corner : face)
                EXPECT_LT(length(corner.normal - unitNormal(face)), 1e-6);
}

// Cube corners: three faces at right angles around a corner vertex, each of the other three
// vertices on two of them. Every vertex is split per face it meets: 9 file vertices for 4 mesh
// vertices, more than the room the writer starts with, so it must grow as it goes.
TEST(GlbWriterTest, CornersWhereThreeCreasesMeetAreSplitPerFace)
{
    constexpr int kCorners = 50;
    Mesh mesh;
    for (int i = 0; i < kCorners; ++i)
    {
        const Vector3 at{3.0 * i, 0, 0};
        const auto base = static_cast<std::int32_t>(mesh.vertexList.size());
        for (const Vector3& v :
             {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}})
            mesh.vertexList.push_back(at + v);
        for (const Triangle& t : {Triangle{{0, 1, 2}}, Triangle{{0, 2, 3}}, Triangle{{0, 3, 1}}})
        {
            mesh.triangleList.push_back(Triangle{{base + t.v[0], base + t.v[1], base + t.v[2]}});
            mesh.triangleKindList.push_back(TriangleKind::Surface);
        }
    }
    TemporaryDirectory dir;
    writeGlb(dir.path / "corners.glb", mesh, {});
    const tinygltf::Model model = loadGlb(dir.path / "corners.glb");
    const tinygltf::Primitive& primitive = model.meshes.at(0).primitives.at(0);
    EXPECT_EQ(
        model.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION"))).count,
        9u * kCorners);
    const std::vector<GlbFace> faces = facesOf(model, primitive);
    ASSERT_EQ(faces.size(), mesh.triangleList.size());
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::size_t c = 0; c < 3; ++c)
        {
            const Vector3& v = mesh.vertexList[static_cast<std::size_t>(mesh.triangleList[f].v[c])];
            EXPECT_EQ(faces[f][c].position, v);
            EXPECT_LT(length(faces[f][c].normal - unitNormal(faces[f])), 1e-6);
        }
}

// Viewers refuse an empty mesh, but the file must still be valid glTF: a scene with the bare
// node, and the offset kept.
TEST(GlbWriterTest, EmptyMeshIsAValidFileWithTheOffset)
{
    TemporaryDirectory dir;
    writeGlb(dir.path / "empty.glb", Mesh{}, {512000, 5712000, 0});
    const tinygltf::Model model = loadGlb(dir.path / "empty.glb");
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_TRUE(model.buffers.empty());
    ASSERT_EQ(model.nodes.size(), 2u);
    EXPECT_EQ(model.nodes[1].mesh, -1);
    EXPECT_EQ(extrasOffsetOf(model), (Vector3{512000, 5712000, 0}));
}

// The georeference a GIS or a script needs lies in asset.extras: the offset (in the map's axes,
// x east, y north, z up), with which the local positions give the map coordinates again, and the
// system by its code, its WKT and its vertical part. Only what is known is written.
TEST(GlbWriterTest, ExtrasCarryTheOffsetAndTheSystem)
{
    const Mesh mesh = shiftedMesh(meshOfGeneratedScene(kMixedScene), {155000, 463000, 0});
    const Vector3 offset{155000, 463000, 0};
    CoordinateSystem crs;
    crs.epsg = 28992;
    crs.verticalEpsg = 5709;
    crs.wkt = "PROJCS[\"Amersfoort / RD New\",AUTHORITY[\"EPSG\",\"28992\"]]";
    TemporaryDirectory dir;
    writeGlb(dir.path / "rd.glb", mesh, offset, {crs, false});
    const tinygltf::Model model = loadGlb(dir.path / "rd.glb");
    EXPECT_EQ(extrasOffsetOf(model), offset);
    EXPECT_EQ(extrasTextOf(model, "crs"), "EPSG:28992");
    EXPECT_EQ(extrasTextOf(model, "crs_wkt"), crs.wkt);
    EXPECT_EQ(extrasTextOf(model, "crs_vertical"), "EPSG:5709");
    // the positions are local (the mesh spans some 40 m about the offset) and come back
    for (const tinygltf::Accessor& accessor : model.accessors)
        for (const double bound : accessor.maxValues)
            EXPECT_LT(std::abs(bound), 1000.0);
    EXPECT_LT(largestPositionError(mesh, model), 1e-3);
    EXPECT_TRUE(model.nodes.at(1).translation.empty());

    // a system known by its name only is named by it; an unknown one not at all
    CoordinateSystem named;
    named.name = "local grid";
    writeGlb(dir.path / "named.glb", mesh, offset, {named, false});
    const tinygltf::Model namedModel = loadGlb(dir.path / "named.glb");
    EXPECT_EQ(extrasTextOf(namedModel, "crs"), "local grid");
    EXPECT_FALSE(namedModel.asset.extras.Has("crs_wkt"));
    writeGlb(dir.path / "plain.glb", mesh, offset);
    const tinygltf::Model plain = loadGlb(dir.path / "plain.glb");
    EXPECT_EQ(extrasOffsetOf(plain), offset);
    for (const char* key : {"crs", "crs_wkt", "crs_vertical"})
        EXPECT_FALSE(plain.asset.extras.Has(key)) << key;
}

// Asked for, the mesh node also carries the offset as its translation, so that the node transform
// takes the positions back by itself; the extras still say what was subtracted.
TEST(GlbWriterTest, TranslationNodeOnlyWhenAskedFor)
{
    const Mesh mesh = shiftedMesh(meshOfGeneratedScene(kMixedScene), {512345, 5712345, 0});
    const Vector3 offset{512000, 5712000, 0};
    TemporaryDirectory dir;
    writeGlb(dir.path / "translated.glb", mesh, offset, {CoordinateSystem{}, true});
    const tinygltf::Model model = loadGlb(dir.path / "translated.glb");
    EXPECT_EQ(translationOf(model.nodes.at(1)), offset);
    EXPECT_EQ(extrasOffsetOf(model), offset);
    EXPECT_LT(largestPositionError(mesh, model), 1e-3);
}

// A mesh with walls only (or roofs only) gets one primitive: glTF allows no empty accessor.
TEST(GlbWriterTest, KindWithoutTrianglesGetsNoPrimitive)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    mesh.triangleList.push_back(Triangle{{0, 1, 2}});
    mesh.triangleKindList.push_back(TriangleKind::Wall);
    TemporaryDirectory dir;
    writeGlb(dir.path / "wall.glb", mesh, {});
    const tinygltf::Model model = loadGlb(dir.path / "wall.glb");
    ASSERT_EQ(model.meshes.at(0).primitives.size(), 1u);
    EXPECT_EQ(model.materials.at(0).name, "wall");
}

TEST(GlbWriterTest, NonFiniteVertexIsRefusedAndNothingIsWritten)
{
    TemporaryDirectory dir;
    Mesh mesh;
    mesh.vertexList = {{0, 0, 0}, {1, 0, INFINITY}, {1, 1, 0}};
    mesh.triangleList.push_back(Triangle{{0, 1, 2}});
    EXPECT_THROW(writeGlb(dir.path / "mesh.glb", mesh, {}), OutputError);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mesh.glb"));
}

// A reader the project does not hold: skipped where it is not installed.
TEST(GlbWriterTest, AssimpReadsTheCounts)
{
    const Mesh mesh = meshOfGeneratedScene(kMixedScene);
    TemporaryDirectory dir;
    writeGlb(dir.path / "mesh.glb", mesh, {});
    const std::optional<AssimpInfo> info = assimpInfo(dir.path / "mesh.glb");
    if (!info)
        GTEST_SKIP() << "assimp is not installed";
    ASSERT_EQ(info->exitStatus, 0) << info->output;
    const tinygltf::Model model = loadGlb(dir.path / "mesh.glb");
    std::size_t vertices = 0;
    for (const tinygltf::Primitive& primitive : model.meshes.at(0).primitives)
        vertices +=
            model.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION"))).count;
    EXPECT_EQ(info->meshes, 2u) << info->output; // assimp makes one mesh per primitive
    EXPECT_EQ(info->vertices, vertices) << info->output;
    EXPECT_EQ(info->faces, mesh.triangleList.size()) << info->output;
}

// The GLB of `mesh` at 2, 3, 7 and 16 threads must hold the bytes of one thread's. `mesh` needs
// enough corners to be split among the threads.
void expectTheBytesOfOneThread(const Mesh& mesh)
{
    // well above the size below which the writer stays on one thread
    ASSERT_GT(3 * (mesh.triangleList.size() + 2 * mesh.quadList.size()), 80000u);
    const Vector3 offset{84.5, 51.25, -0.75};
    const std::string expected = glbAtThreads(mesh, offset, 1);
    for (const int threads : {2, 3, 7, 16})
    {
        const std::string glb = glbAtThreads(mesh, offset, threads);
        ASSERT_EQ(glb.size(), expected.size()) << threads << " threads";
        EXPECT_TRUE(glb == expected) << threads << " threads";
    }
}

// The file vertices are grouped and numbered on the threads when there are, the same as on one:
// the same bytes at every thread count, for a numbered mesh with quads whose kinds the writer
// works out itself, and a real scan's mesh, both with awkward faces added.
TEST(GlbWriterTest, ThreadsGiveTheBytesOfOneThread)
{
    {
        SCOPED_TRACE("numbered mesh");
        Mesh numbered = withAwkwardFaces(numberedMesh(40000, 30000, 15000));
        numbered.triangleKindList.clear();
        expectTheBytesOfOneThread(numbered);
    }

    SCOPED_TRACE("delft_crop");
    PointCloud cloud;
    readPointCloud(cloud, testData("real/delft_crop.xyzn"));
    RunOptions runOptions;
    runOptions.GridLength = 0.5;
    Mesh scan;
    meshPointCloud(cloud, runOptions, scan);
    expectTheBytesOfOneThread(withAwkwardFaces(std::move(scan)));
}
