#include "formats/glb_writer.hpp"

#include "io/atomic_file.hpp"
#include "io/errors.hpp"
#include "mesh/mesh_checks.hpp"
#include "mesh/shading_groups.hpp"
#include "parallel/huge_pages.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

namespace
{

static_assert(std::endian::native == std::endian::little,
              "the GLB body is copied from memory as little-endian values");

using Json = nlohmann::json;

constexpr std::uint32_t kGlbMagic = 0x46546C67;    // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;   // "JSON"
constexpr std::uint32_t kBinaryChunk = 0x004E4942; // "BIN\0"
constexpr int kFloat = 5126;                       // componentType FLOAT
constexpr int kUnsignedInt = 5125;                 // componentType UNSIGNED_INT
constexpr int kArrayBuffer = 34962;                // bufferView target of vertex attributes
constexpr int kElementArrayBuffer = 34963;         // bufferView target of indices
constexpr int kTriangles = 4;                      // primitive mode

Json material(const char* name, const std::array<double, 4>& colour)
{
    return {{"name", name},
            {"doubleSided", true},
            {"pbrMetallicRoughness",
             {{"baseColorFactor", colour}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.9}}}};
}

void appendWord(std::string& out, std::uint32_t word)
{
    out.append(reinterpret_cast<const char*>(&word), sizeof word);
}

// The GLB file: the header with the JSON chunk and the binary chunk's header, then the binary
// chunk's content in pieces (per primitive its indices, then its vertices), so that it is
// written without being copied into one buffer. Nothing follows the head when the mesh has no
// face.
struct GlbPrimitive
{
    ShadedPrimitive shaded;
    const char* name = "";
    std::array<double, 4> colour{};
};

struct GlbFile
{
    std::string head;
    std::vector<GlbPrimitive> primitives;

    std::vector<std::string_view> parts() const
    {
        std::vector<std::string_view> all = {head};
        for (const GlbPrimitive& p : primitives)
        {
            all.push_back(p.shaded.indices.bytes());
            all.push_back(p.shaded.vertices.bytes());
        }
        return all;
    }
};

// The primitives of `mesh`: the roofs and the walls, or for a terrain mesh one per face label in
// label order, each shaded on its own.
std::vector<GlbPrimitive> primitivesOf(const Mesh& mesh, const Vector3& offset)
{
    std::vector<GlbPrimitive> primitives;
    const std::size_t count = mesh.triangleList.size();
    if (mesh.faceLabelList.size() != count || count == 0 || !mesh.quadList.empty())
    {
        std::array<ShadedPrimitive, kPrimitiveCount> shaded = buildShadedPrimitives(mesh, offset);
        primitives.push_back({std::move(shaded[kRoofPrimitive]), "roof", {0.80, 0.42, 0.32, 1.0}});
        primitives.push_back({std::move(shaded[kWallPrimitive]), "wall", {0.78, 0.78, 0.76, 1.0}});
        return primitives;
    }
    constexpr std::array<std::array<double, 4>, kFaceLabelCount> kColours = {{
        {0.45, 0.60, 0.36, 1.0}, // terrain
        {0.80, 0.42, 0.32, 1.0}, // roof
        {0.78, 0.78, 0.76, 1.0}, // wall
        {0.58, 0.52, 0.46, 1.0}, // side
        {0.36, 0.33, 0.30, 1.0}, // base
    }};
    Mesh part;
    part.vertexList = mesh.vertexList;
    for (std::size_t begin = 0; begin < count;)
    {
        const FaceLabel label = mesh.faceLabelList[begin];
        std::size_t end = begin;
        while (end < count && mesh.faceLabelList[end] == label)
            ++end;
        const bool wall = label == FaceLabel::Wall || label == FaceLabel::Side;
        part.triangleList.assign(mesh.triangleList.begin() + static_cast<std::ptrdiff_t>(begin),
                                 mesh.triangleList.begin() + static_cast<std::ptrdiff_t>(end));
        part.triangleKindList.assign(end - begin,
                                     wall ? TriangleKind::Wall : TriangleKind::Surface);
        std::array<ShadedPrimitive, kPrimitiveCount> shaded = buildShadedPrimitives(part, offset);
        primitives.push_back({std::move(shaded[wall ? kWallPrimitive : kRoofPrimitive]),
                              faceLabelName(label), kColours[static_cast<std::size_t>(label)]});
        begin = end;
    }
    return primitives;
}

// What asset.extras records of where the mesh stands.
Json placementExtras(const Vector3& offset, const CoordinateSystem& crs)
{
    Json extras = {{"offset", {offset.x, offset.y, offset.z}}};
    if (const std::string label = crsLabel(crs); !label.empty())
        extras["crs"] = label;
    if (!crs.wkt.empty())
        extras["crs_wkt"] = crs.wkt;
    if (crs.verticalEpsg != 0)
        extras["crs_vertical"] = "EPSG:" + std::to_string(crs.verticalEpsg);
    return extras;
}

// `file` names the output in errors.
GlbFile buildGlb(const Mesh& mesh, const Vector3& offset, const MeshGeoreference& georeference,
                 const std::string& file)
{
    GlbFile glb;
    glb.primitives = primitivesOf(mesh, offset);

    Json gltf;
    gltf["asset"] = {{"version", "2.0"},
                     {"generator", "halvane"},
                     {"extras", placementExtras(offset, georeference.crs)}};
    gltf["scene"] = 0;
    gltf["scenes"] = Json::array({{{"nodes", {0}}}});
    const double halfRoot = std::numbers::sqrt2 / 2.0;
    Json root = {
        {"name", "z-up to y-up"}, {"rotation", {-halfRoot, 0.0, 0.0, halfRoot}}, {"children", {1}}};
    Json meshNode = {{"name", "mesh"}};
    if (georeference.glbTranslation)
        meshNode["translation"] = {offset.x, offset.y, offset.z};

    Json primitives = Json::array();
    Json materials = Json::array();
    Json bufferViews = Json::array();
    Json accessors = Json::array();
    std::size_t at = 0;
    for (const GlbPrimitive& primitive : glb.primitives)
    {
        const ShadedPrimitive& p = primitive.shaded;
        const std::size_t indexCount = p.indices.size;
        const std::size_t vertexCount = p.vertexCount;
        const std::size_t indexBytes = indexCount * sizeof(std::uint32_t);
        const std::size_t vertexBytes = vertexCount * kShadedVertexFloats * sizeof(float);
        if (indexCount == 0)
            continue;
        const std::size_t indexView = bufferViews.size();
        bufferViews.push_back({{"buffer", 0},
                               {"byteOffset", at},
                               {"byteLength", indexBytes},
                               {"target", kElementArrayBuffer}});
        const std::size_t vertexView = bufferViews.size();
        bufferViews.push_back({{"buffer", 0},
                               {"byteOffset", at + indexBytes},
                               {"byteLength", vertexBytes},
                               {"byteStride", kShadedVertexFloats * sizeof(float)},
                               {"target", kArrayBuffer}});
        at += indexBytes + vertexBytes;

        accessors.push_back({{"bufferView", vertexView},
                             {"byteOffset", 0},
                             {"componentType", kFloat},
                             {"count", vertexCount},
                             {"type", "VEC3"},
                             {"min", p.low},
                             {"max", p.high}});
        accessors.push_back({{"bufferView", vertexView},
                             {"byteOffset", 3 * sizeof(float)},
                             {"componentType", kFloat},
                             {"count", vertexCount},
                             {"type", "VEC3"}});
        accessors.push_back({{"bufferView", indexView},
                             {"componentType", kUnsignedInt},
                             {"count", indexCount},
                             {"type", "SCALAR"}});
        const std::size_t a = accessors.size() - 3;
        primitives.push_back({{"attributes", {{"POSITION", a}, {"NORMAL", a + 1}}},
                              {"indices", a + 2},
                              {"material", materials.size()},
                              {"mode", kTriangles}});
        materials.push_back(material(primitive.name, primitive.colour));
    }
    const std::size_t binarySize = at; // a multiple of 4: every piece holds 4-byte values

    // A glTF mesh needs at least one primitive: a mesh without faces is a bare node.
    if (!primitives.empty())
    {
        meshNode["mesh"] = 0;
        gltf["meshes"] = Json::array({{{"name", "halvane"}, {"primitives", primitives}}});
        gltf["materials"] = materials;
        gltf["accessors"] = accessors;
        gltf["bufferViews"] = bufferViews;
        gltf["buffers"] = Json::array({{{"byteLength", binarySize}}});
    }
    gltf["nodes"] = Json::array({root, meshNode});

    std::string json = gltf.dump();
    json.resize((json.size() + 3) / 4 * 4, ' ');
    const std::size_t total = 12 + 8 + json.size() + (binarySize == 0 ? 0 : 8 + binarySize);
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw OutputError{file, "the mesh is too large for a GLB file (4 GiB at most)"};

    glb.head.reserve(28 + json.size());
    appendWord(glb.head, kGlbMagic);
    appendWord(glb.head, 2);
    appendWord(glb.head, static_cast<std::uint32_t>(total));
    appendWord(glb.head, static_cast<std::uint32_t>(json.size()));
    appendWord(glb.head, kJsonChunk);
    glb.head += json;
    if (binarySize != 0)
    {
        appendWord(glb.head, static_cast<std::uint32_t>(binarySize));
        appendWord(glb.head, kBinaryChunk);
    }
    return glb;
}

} // namespace

std::string formatGlb(const Mesh& mesh, const Vector3& offset, const MeshGeoreference& georeference)
{
    const GlbFile glb = buildGlb(mesh, offset, georeference, "");
    std::size_t size = 0;
    for (std::string_view part : glb.parts())
        size += part.size();
    std::string out;
    out.reserve(size);
    adviseHugePages(out.data(), out.capacity());
    for (std::string_view part : glb.parts())
        out += part;
    return out;
}

void writeGlb(const std::filesystem::path& path, const Mesh& mesh, const Vector3& offset,
              const MeshGeoreference& georeference)
{
    if (const auto bad = firstNonFiniteVertex(mesh))
        throw OutputError{path.string(),
                          "vertex " + std::to_string(*bad + 1) + " is not a finite number"};
    const GlbFile glb = buildGlb(mesh, offset, georeference, path.string());
    AtomicFile file;
    beginAtomicFile(file, path);
    for (const std::string_view part : glb.parts())
        appendAtomicFile(file, part);
    commitAtomicFile(file);
}
