/*
 * Turns a mesh into a binary glTF 2.0 file, in memory or on disk. The mesh is first cut into named
 * meshes, one for the whole or one per building, and these into shaded primitives with a colour.
 * buildGlb then describes the primitives in JSON, counting byte offsets as it goes, and packs that
 * JSON into a head that ends where the binary content begins. The vertex and index arrays stay
 * where they were built, and parts() lists them behind the head. Both public functions write out
 * that list, so its order has to match the offsets in the JSON.
 */
#include "formats/glb_writer.hpp"

#include "io/atomic_file.hpp"
#include "io/errors.hpp"
#include "mesh/mesh_checks.hpp"
#include "mesh/shading_groups.hpp"
#include "parallel/huge_pages.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// doubleSided makes viewers draw a face from behind too, so the model does not depend on back-face
// culling.
Json material(const char* name, const std::array<double, 4>& colour)
{
    return {{"name", name},
            {"doubleSided", true},
            {"pbrMetallicRoughness",
             {{"baseColorFactor", colour}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.9}}}};
}

// Appends the four bytes as they lie in memory, low byte first: 0x46546C67 becomes 67 6C 54 46,
// which reads "glTF".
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
    // A pointer and not a copy, so the text must outlive the GlbFile; string literals do.
    const char* name = "";
    std::array<double, 4> colour{};
};

// One glTF mesh of the file under its node's and its own name.
struct GlbMesh
{
    std::string name;
    std::vector<GlbPrimitive> primitives;
};

struct GlbFile
{
    // Owned here, while parts() hands out views into it.
    std::string head;
    std::vector<GlbMesh> meshes;

    // The views point into this object, so they hold only while it lives unchanged. The order,
    // indices before vertices in each primitive, is the one buildGlb counted its offsets in.
    // Primitives without indices are listed too, though the JSON leaves them out, so their
    // vertices must be empty as well or later offsets would shift.
    std::vector<std::string_view> parts() const
    {
        std::vector<std::string_view> all = {head};
        for (const GlbMesh& mesh : meshes)
            for (const GlbPrimitive& p : mesh.primitives)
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
    // Labels describe triangles only, so a mesh with quads takes the plain roof and wall split, as
    // does one without exactly one label per triangle. An empty mesh goes this way too and yields
    // two primitives without faces.
    if (mesh.faceLabelList.size() != count || count == 0 || !mesh.quadList.empty())
    {
        std::array<ShadedPrimitive, kPrimitiveCount> shaded = buildShadedPrimitives(mesh, offset);
        primitives.push_back({std::move(shaded[kRoofPrimitive]), "roof", {0.80, 0.42, 0.32, 1.0}});
        primitives.push_back({std::move(shaded[kWallPrimitive]), "wall", {0.78, 0.78, 0.76, 1.0}});
        return primitives;
    }
    // Indexed by the numeric value of the label, so the rows must stay in the order of the
    // FaceLabel enumerators.
    constexpr std::array<std::array<double, 4>, kFaceLabelCount> kColours = {{
        {0.45, 0.60, 0.36, 1.0}, // terrain
        {0.80, 0.42, 0.32, 1.0}, // roof
        {0.78, 0.78, 0.76, 1.0}, // wall
        {0.58, 0.52, 0.46, 1.0}, // side
        {0.36, 0.33, 0.30, 1.0}, // base
    }};
    // Reused for each run of labels: the vertices are copied once and just the triangle lists are
    // replaced. Keeping the full vertex list leaves the triangles' indices valid without
    // renumbering.
    Mesh part;
    part.vertexList = mesh.vertexList;
    // Cuts the triangles into runs of equal label: terrain, terrain, roof gives [0, 2) and [2, 3).
    // A label that came back after another would start a second primitive, so the triangles should
    // already be grouped by label.
    for (std::size_t begin = 0; begin < count;)
    {
        const FaceLabel label = mesh.faceLabelList[begin];
        std::size_t end = begin;
        while (end < count && mesh.faceLabelList[end] == label)
            ++end;
        const bool wall = label == FaceLabel::Wall || label == FaceLabel::Side;
        part.triangleList.assign(mesh.triangleList.begin() + static_cast<std::ptrdiff_t>(begin),
                                 mesh.triangleList.begin() + static_cast<std::ptrdiff_t>(end));
        // One kind for the whole run puts its triangles in a single one of the two shaded
        // primitives, the one picked below; the other is dropped.
        part.triangleKindList.assign(end - begin,
                                     wall ? TriangleKind::Wall : TriangleKind::Surface);
        std::array<ShadedPrimitive, kPrimitiveCount> shaded = buildShadedPrimitives(part, offset);
        primitives.push_back({std::move(shaded[wall ? kWallPrimitive : kRoofPrimitive]),
                              faceLabelName(label), kColours[static_cast<std::size_t>(label)]});
        begin = end;
    }
    return primitives;
}

// Terrain, side and base faces belong to no building, so the first of them ends the last building.
bool isBuildingFace(FaceLabel label)
{
    return label == FaceLabel::Roof || label == FaceLabel::Wall;
}

// The faces [begin, end) of the mesh's triangles (all its quads too when `quads`), on all its
// vertices, a terrain mesh's in label order.
Mesh partOf(const Mesh& mesh, std::size_t begin, std::size_t end, bool quads)
{
    Mesh part;
    part.vertexList = mesh.vertexList;
    const bool labelled = mesh.faceLabelList.size() == mesh.triangleList.size();
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    // Needs begin <= end, since the difference is unsigned.
    std::vector<std::size_t> order(end - begin);
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = begin + k;
    // primitivesOf starts a primitive at each change of label, so a building stored as roof, wall,
    // roof, wall would get four instead of two. The stable sort groups the labels and keeps the
    // mesh order within each.
    if (labelled)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b)
                         { return mesh.faceLabelList[a] < mesh.faceLabelList[b]; });
    for (const std::size_t t : order)
    {
        part.triangleList.push_back(mesh.triangleList[t]);
        if (labelled)
            part.faceLabelList.push_back(mesh.faceLabelList[t]);
        if (kinds)
            part.triangleKindList.push_back(mesh.triangleKindList[t]);
    }
    // Quads carry no building, so they go along whole or not at all.
    if (quads)
        part.quadList = mesh.quadList;
    return part;
}

// The meshes of the file: the whole mesh as "halvane" under the node "mesh", or with
// buildingStarts one mesh a building, "building_N" (its faces up to the next start, the last up
// to the first face of no building: a terrain mesh's faces other than roofs and walls), then the
// faces of no building as "other".
std::vector<GlbMesh> meshesOf(const Mesh& mesh, const Vector3& offset,
                              std::span<const std::size_t> buildingStarts)
{
    std::vector<GlbMesh> meshes;
    auto add = [&](std::string name, const Mesh& part)
    {
        meshes.emplace_back();
        meshes.back().name = std::move(name);
        meshes.back().primitives = primitivesOf(part, offset);
    };
    if (buildingStarts.empty())
    {
        add("mesh", mesh);
        return meshes;
    }
    const std::size_t count = mesh.triangleList.size();
    // The last building has no next start to end it, so its end is searched from its own start.
    // With starts 0 and 10, 30 triangles and roofs and walls up to triangle 24, the buildings are
    // [0, 10) and [10, 25), and "other" takes [25, 30). Without labels the last building runs to
    // the end.
    std::size_t end = buildingStarts.back();
    if (mesh.faceLabelList.size() == count)
        while (end < count && isBuildingFace(mesh.faceLabelList[end]))
            ++end;
    else
        end = count;
    for (std::size_t k = 0; k < buildingStarts.size(); ++k)
    {
        const std::size_t last = k + 1 < buildingStarts.size() ? buildingStarts[k + 1] : end;
        add("building_" + std::to_string(k + 1), partOf(mesh, buildingStarts[k], last, false));
    }
    // Quads alone are reason enough for "other", even when the buildings use up the triangles and
    // its triangle range is empty.
    if (end < count || !mesh.quadList.empty())
        add("other", partOf(mesh, end, count, true));
    return meshes;
}

// What asset.extras records of where the mesh stands.
Json placementExtras(const Vector3& offset, const CoordinateSystem& crs)
{
    // Fields the system does not have are left out, not written empty; a verticalEpsg of 0 counts
    // as none.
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
                 std::span<const std::size_t> buildingStarts, const std::string& file)
{
    GlbFile glb;
    glb.meshes = meshesOf(mesh, offset, buildingStarts);

    Json gltf;
    gltf["asset"] = {{"version", "2.0"},
                     {"generator", "halvane"},
                     {"extras", placementExtras(offset, georeference.crs)}};
    gltf["scene"] = 0;
    gltf["scenes"] = Json::array({{{"nodes", {0}}}});
    // glTF quaternions are x, y, z, w. Half of -90 degrees is -45, so x is -sqrt(2)/2 and w is
    // sqrt(2)/2, which takes (x, y, z) to (x, z, -y): up along z becomes up along y.
    const double halfRoot = std::numbers::sqrt2 / 2.0;
    Json root = {{"name", "z-up to y-up"}, {"rotation", {-halfRoot, 0.0, 0.0, halfRoot}}};
    Json nodes = Json::array();
    Json meshes = Json::array();
    Json materials = Json::array();
    // Runs parallel to `materials`: the position of a name here is the index of its material
    // there.
    std::vector<std::string> materialNames;
    Json bufferViews = Json::array();
    Json accessors = Json::array();
    // The offset of the next piece within the binary chunk, counted from the chunk's content and
    // not from the start of the file.
    std::size_t at = 0;
    for (const GlbMesh& glbMesh : glb.meshes)
    {
        Json primitives = Json::array();
        for (const GlbPrimitive& primitive : glbMesh.primitives)
        {
            const ShadedPrimitive& p = primitive.shaded;
            const std::size_t indexCount = p.indices.size;
            const std::size_t vertexCount = p.vertexCount;
            const std::size_t indexBytes = indexCount * sizeof(std::uint32_t);
            const std::size_t vertexBytes = vertexCount * kShadedVertexFloats * sizeof(float);
            // glTF allows no accessor with a count of 0, so a primitive without faces gets no
            // views, accessors or material.
            if (indexCount == 0)
                continue;
            // Taken before the push, when the size is the index the new view will get.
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
            // Two triangles on four vertices take 24 bytes of indices, so their vertices start at
            // offset 24 and the next primitive follows directly after those.
            at += indexBytes + vertexBytes;

            // glTF requires min and max on the accessor of POSITION; the normals need none.
            accessors.push_back({{"bufferView", vertexView},
                                 {"byteOffset", 0},
                                 {"componentType", kFloat},
                                 {"count", vertexCount},
                                 {"type", "VEC3"},
                                 {"min", p.low},
                                 {"max", p.high}});
            // Shares the vertex view: the normal starts 12 bytes into each vertex, behind the
            // three floats of the position.
            accessors.push_back({{"bufferView", vertexView},
                                 {"byteOffset", 3 * sizeof(float)},
                                 {"componentType", kFloat},
                                 {"count", vertexCount},
                                 {"type", "VEC3"}});
            accessors.push_back({{"bufferView", indexView},
                                 {"componentType", kUnsignedInt},
                                 {"count", indexCount},
                                 {"type", "SCALAR"}});
            // The three accessors just pushed are a for positions, a + 1 for normals and a + 2 for
            // indices; the second primitive of a file therefore has a = 3. Changing the order of
            // the pushes breaks these references.
            const std::size_t a = accessors.size() - 3;
            // The buildings share the materials of their labels.
            const auto known =
                std::find(materialNames.begin(), materialNames.end(), primitive.name);
            // For a new name `known` is the end, so the difference is the current number of
            // materials, the index the one added below will get. It has to be computed before
            // emplace_back, which may invalidate the iterator.
            primitives.push_back(
                {{"attributes", {{"POSITION", a}, {"NORMAL", a + 1}}},
                 {"indices", a + 2},
                 {"material", static_cast<std::size_t>(known - materialNames.begin())},
                 {"mode", kTriangles}});
            if (known == materialNames.end())
            {
                materialNames.emplace_back(primitive.name);
                materials.push_back(material(primitive.name, primitive.colour));
            }
        }
        Json meshNode = {{"name", glbMesh.name}};
        // This node sits under the rotating root, so its translation is still in the input's z-up
        // axes and the offset needs no swapping.
        if (georeference.glbTranslation)
            meshNode["translation"] = {offset.x, offset.y, offset.z};
        // A glTF mesh needs at least one primitive: a mesh without faces is a bare node.
        if (!primitives.empty())
        {
            meshNode["mesh"] = meshes.size();
            meshes.push_back(
                {{"name", glb.meshes.size() == 1 && buildingStarts.empty() ? std::string("halvane")
                                                                           : glbMesh.name},
                 {"primitives", primitives}});
        }
        // The node is kept without a mesh as well, so that node and entry of glb.meshes correspond
        // one to one.
        nodes.push_back(meshNode);
    }
    const std::size_t binarySize = at; // a multiple of 4: every piece holds 4-byte values

    // glTF forbids empty top-level arrays, so without faces these keys are left out altogether.
    if (!meshes.empty())
    {
        gltf["meshes"] = meshes;
        gltf["materials"] = materials;
        gltf["accessors"] = accessors;
        gltf["bufferViews"] = bufferViews;
        gltf["buffers"] = Json::array({{{"byteLength", binarySize}}});
    }
    // The root is inserted in front afterwards and shifts the others by one, so entry k is node k
    // + 1: two buildings and "other" give children 1, 2 and 3. Scene 0 refers to the root as node
    // 0.
    Json children = Json::array();
    for (std::size_t k = 0; k < nodes.size(); ++k)
        children.push_back(k + 1);
    root["children"] = children;
    nodes.insert(nodes.begin(), root);
    gltf["nodes"] = nodes;

    std::string json = gltf.dump();
    // GLB chunks must end on a 4-byte boundary, and a JSON chunk is padded with spaces: 1001 bytes
    // grow to 1004, 1000 stay as they are.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    // 12 bytes of file header, 8 of JSON chunk header, the JSON, then 8 more and the content if
    // there is a binary chunk.
    const std::size_t total = 12 + 8 + json.size() + (binarySize == 0 ? 0 : 8 + binarySize);
    // Checked before the casts below: each length written is at most `total`, so none is cut when
    // narrowed to 32 bits.
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw OutputError{file, "the mesh is too large for a GLB file (4 GiB at most)"};

    // 28 is the 12-byte header and two chunk headers of 8.
    glb.head.reserve(28 + json.size());
    appendWord(glb.head, kGlbMagic);
    // The version of the GLB container.
    appendWord(glb.head, 2);
    appendWord(glb.head, static_cast<std::uint32_t>(total));
    appendWord(glb.head, static_cast<std::uint32_t>(json.size()));
    appendWord(glb.head, kJsonChunk);
    glb.head += json;
    // Ends the head with the binary chunk's header; the content itself follows from parts().
    if (binarySize != 0)
    {
        appendWord(glb.head, static_cast<std::uint32_t>(binarySize));
        appendWord(glb.head, kBinaryChunk);
    }
    return glb;
}

} // namespace

std::string formatGlb(const Mesh& mesh, const Vector3& offset, const MeshGeoreference& georeference,
                      std::span<const std::size_t> buildingStarts)
{
    const GlbFile glb = buildGlb(mesh, offset, georeference, buildingStarts, "");
    // Adding up the sizes first lets one allocation take the whole file.
    std::size_t size = 0;
    for (std::string_view part : glb.parts())
        size += part.size();
    std::string out;
    out.reserve(size);
    // Advised before the copy, while the new buffer's pages are still largely untouched.
    adviseHugePages(out.data(), out.capacity());
    for (std::string_view part : glb.parts())
        out += part;
    return out;
}

void writeGlb(const std::filesystem::path& path, const Mesh& mesh, const Vector3& offset,
              const MeshGeoreference& georeference, std::span<const std::size_t> buildingStarts)
{
    // Runs before the output is begun. A NaN or infinity could otherwise reach the JSON bounds,
    // where the library writes it as null. The message counts from 1, so index 0 is reported as
    // vertex 1.
    if (const auto bad = firstNonFiniteVertex(mesh))
        throw OutputError{path.string(),
                          "vertex " + std::to_string(*bad + 1) + " is not a finite number"};
    const GlbFile glb = buildGlb(mesh, offset, georeference, buildingStarts, path.string());
    // The commit comes last, so an exception while appending leaves this function before it is
    // reached.
    AtomicFile file;
    beginAtomicFile(file, path);
    for (const std::string_view part : glb.parts())
        appendAtomicFile(file, part);
    commitAtomicFile(file);
}
