#include "mesh/glb_writer.hpp"

#include "formats/huge_pages.hpp"
#include "mesh/atomic_file.hpp"
#include "mesh/mesh_checks.hpp"
#include "mesh/triangle_kinds.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <string_view>
#include <type_traits>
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

// The two primitives, in file order.
constexpr std::size_t kRoof = 0;
constexpr std::size_t kWall = 1;
constexpr std::size_t kPrimitives = 2;
constexpr std::uint32_t kNoGroup = 0xFFFFFFFF;

static_assert(kCreaseAngleDegrees > 0.0 && kCreaseAngleDegrees < 90.0,
              "the crease test compares squares, which needs a positive cosine");

// Memory from std::aligned_alloc, given back with std::free.
struct FreeMemory
{
    void operator()(void* memory) const { std::free(memory); }
};

constexpr std::size_t kHugePage = std::size_t{1} << 21;

// Room for `count` values, uncleared, starting on a 2 MiB boundary and advised as huge pages once
// it spans one: fresh memory faults in 2 MiB at a time instead of 4 KiB, which would otherwise
// cost more than filling it.
template <typename T> std::unique_ptr<T[], FreeMemory> allocateScratch(std::size_t count)
{
    static_assert(std::is_trivially_default_constructible_v<T> && alignof(T) <= kHugePage);
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
    const std::size_t alignment = bytes >= kHugePage ? kHugePage : alignof(std::max_align_t);
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded);
    if (memory == nullptr)
        throw std::bad_alloc();
    if (bytes >= kHugePage)
        adviseHugePages(memory, rounded);
    return std::unique_ptr<T[], FreeMemory>(static_cast<T*>(memory));
}

// An array that is not cleared when made: its memory is only touched as it is filled.
template <typename T> struct Scratch
{
    std::unique_ptr<T[], FreeMemory> values;
    std::size_t size = 0; // the filled part
    std::size_t capacity = 0;

    explicit Scratch(std::size_t count = 0) : values(allocateScratch<T>(count)), capacity(count) {}
    std::string_view bytes() const
    {
        return {reinterpret_cast<const char*>(values.get()), size * sizeof(T)};
    }
};

// Floats per file vertex: the position (relative to the offset), then the normal, interleaved.
constexpr std::size_t kVertexFloats = 6;

// One primitive as the file holds it. Each file vertex stands for a normal group: the faces of
// the primitive around one mesh vertex whose normals lie within the crease angle of the group's
// mean normal. File vertices are numbered in the order the faces first use them.
struct Primitive
{
    Scratch<std::uint32_t> indices; // three per face
    // kVertexFloats per file vertex; while the groups grow, the normal holds the area-weighted sum
    // of the faces' unit normals, made unit length at the end.
    Scratch<float> vertices;
    std::size_t vertexCount = 0;
    std::array<float, 3> low{}; // bounds of the positions
    std::array<float, 3> high{};
};

// One primitive while its groups grow: where its next index goes, and per file vertex the next
// group of the same mesh vertex.
struct Grouping
{
    std::uint32_t* indices = nullptr;
    float* vertices = nullptr;
    std::uint32_t* next = nullptr;
    std::uint32_t count = 0; // file vertices made
};

// Adds the face (a, b, c) to `p`: each corner joins the first group of its mesh vertex whose
// mean normal lies within the crease angle of the face's (any group for a face without area),
// else starts a new one. `heads` holds the first group of mesh vertex v at heads[2 v].
inline void addFace(Grouping& p, std::uint32_t* heads, const Vector3* meshVertices,
                    const Vector3& offset, double creaseCosSquared, std::int32_t a, std::int32_t b,
                    std::int32_t c)
{
    const std::array<std::uint32_t, 3> corners = {static_cast<std::uint32_t>(a),
                                                  static_cast<std::uint32_t>(b),
                                                  static_cast<std::uint32_t>(c)};
    const std::array<const Vector3*, 3> positions = {meshVertices + a, meshVertices + b,
                                                     meshVertices + c};
    // the unit normal times the area
    const Vector3 n = cross(*positions[1] - *positions[0], *positions[2] - *positions[0]) * 0.5;
    const auto wx = static_cast<float>(n.x);
    const auto wy = static_cast<float>(n.y);
    const auto wz = static_cast<float>(n.z);
    // Compared without roots: a group's sum lies within the crease angle of the face's normal
    // when sum . w >= cos x |sum| |w|, squared both sides (sum . w >= 0).
    const double wSquared = double(wx) * wx + double(wy) * wy + double(wz) * wz;
    const bool hasArea = wSquared > 0.0;
    const double limit = creaseCosSquared * wSquared;
    for (std::size_t corner = 0; corner < 3; ++corner)
    {
        // appended at the end of the vertex's list, so that its groups are tried in the order
        // they were made
        std::uint32_t* link = heads + 2 * std::size_t{corners[corner]};
        std::uint32_t g = *link;
        float* sum = nullptr;
        for (; g != kNoGroup; link = p.next + g, g = *link)
        {
            sum = p.vertices + kVertexFloats * g + 3;
            const double along = double(sum[0]) * wx + double(sum[1]) * wy + double(sum[2]) * wz;
            const double squared =
                double(sum[0]) * sum[0] + double(sum[1]) * sum[1] + double(sum[2]) * sum[2];
            if (!hasArea || !(squared > 0.0) || (along >= 0.0 && along * along >= limit * squared))
                break;
        }
        if (g == kNoGroup)
        {
            g = p.count++;
            *link = g;
            p.next[g] = kNoGroup;
            const Vector3& position = *positions[corner];
            float* made = p.vertices + kVertexFloats * g;
            made[0] = static_cast<float>(position.x - offset.x);
            made[1] = static_cast<float>(position.y - offset.y);
            made[2] = static_cast<float>(position.z - offset.z);
            made[3] = made[4] = made[5] = 0.0f;
            sum = made + 3;
        }
        sum[0] += wx;
        sum[1] += wy;
        sum[2] += wz;
        *p.indices++ = g;
    }
}

// Splits every mesh vertex into one file vertex per normal group of the faces around it, in one
// pass over the faces (the triangles, then each quad split in two), and fills both primitives.
std::array<Primitive, kPrimitives> buildPrimitives(const Mesh& mesh, const Vector3& offset)
{
    const double creaseCos = std::cos(kCreaseAngleDegrees * std::numbers::pi / 180.0);
    const double creaseCosSquared = creaseCos * creaseCos;
    const std::size_t vertexCount = mesh.vertexList.size();
    const std::size_t triangleCount = mesh.triangleList.size();
    std::vector<TriangleKind> computedKinds;
    if (mesh.triangleKindList.size() != triangleCount)
        computedKinds = triangleKinds(mesh);
    const TriangleKind* kinds =
        computedKinds.empty() ? mesh.triangleKindList.data() : computedKinds.data();

    std::array<std::size_t, kPrimitives> faces{2 * mesh.quadList.size(), 0};
    for (std::size_t t = 0; t < triangleCount; ++t)
        ++faces[kinds[t] == TriangleKind::Wall ? kWall : kRoof];

    std::array<Primitive, kPrimitives> primitives;
    std::array<Scratch<std::uint32_t>, kPrimitives> next;
    std::array<Grouping, kPrimitives> groupings;
    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        // Never more groups than corners: room for that many, of which only the part filled is
        // ever touched.
        const std::size_t corners = 3 * faces[k];
        primitives[k].indices = Scratch<std::uint32_t>(corners);
        primitives[k].indices.size = corners;
        primitives[k].vertices = Scratch<float>(kVertexFloats * corners);
        next[k] = Scratch<std::uint32_t>(corners);
        groupings[k] = {primitives[k].indices.values.get(), primitives[k].vertices.values.get(),
                        next[k].values.get(), 0};
    }
    // The first group of each mesh vertex, per primitive, side by side.
    Scratch<std::uint32_t> heads(kPrimitives * vertexCount);
    std::fill_n(heads.values.get(), kPrimitives * vertexCount, kNoGroup);

    const Vector3* meshVertices = mesh.vertexList.data();
    const Triangle* triangles = mesh.triangleList.data();
    for (std::size_t t = 0; t < triangleCount; ++t)
    {
        const std::size_t k = kinds[t] == TriangleKind::Wall ? kWall : kRoof;
        const Triangle& face = triangles[t];
        addFace(groupings[k], heads.values.get() + k, meshVertices, offset, creaseCosSquared,
                face.v[0], face.v[1], face.v[2]);
    }
    for (const Quad& q : mesh.quadList)
    {
        addFace(groupings[kRoof], heads.values.get() + kRoof, meshVertices, offset,
                creaseCosSquared, q.v[0], q.v[1], q.v[2]);
        addFace(groupings[kRoof], heads.values.get() + kRoof, meshVertices, offset,
                creaseCosSquared, q.v[0], q.v[2], q.v[3]);
    }

    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        Primitive& p = primitives[k];
        p.vertexCount = groupings[k].count;
        p.vertices.size = kVertexFloats * p.vertexCount;
        p.low.fill(std::numeric_limits<float>::max());
        p.high.fill(std::numeric_limits<float>::lowest());
        for (std::size_t at = 0; at < p.vertices.size; at += kVertexFloats)
        {
            const float* position = p.vertices.values.get() + at;
            for (std::size_t i = 0; i < 3; ++i)
            {
                p.low[i] = std::min(p.low[i], position[i]);
                p.high[i] = std::max(p.high[i], position[i]);
            }
            // Faces without area, or opposite ones cancelling out, leave no direction: then up.
            float* n = p.vertices.values.get() + at + 3;
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0.0f && std::isfinite(len))
            {
                // one division rather than three
                const float inverse = 1.0f / len;
                n[0] *= inverse;
                n[1] *= inverse;
                n[2] *= inverse;
            }
            else
            {
                n[0] = 0.0f;
                n[1] = 0.0f;
                n[2] = 1.0f;
            }
        }
    }
    return primitives;
}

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

template <typename T> std::string_view bytesOf(const std::vector<T>& values)
{
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

// The GLB file: the header with the JSON chunk and the binary chunk's header, then the binary
// chunk's content in pieces (per primitive its indices, then its vertices), so that it is
// written without being copied into one buffer. Nothing follows the head when the mesh has no
// face.
struct GlbFile
{
    std::string head;
    std::array<Primitive, kPrimitives> primitives;

    std::array<std::string_view, 5> parts() const
    {
        const Primitive& roof = primitives[kRoof];
        const Primitive& wall = primitives[kWall];
        return {head, roof.indices.bytes(), roof.vertices.bytes(), wall.indices.bytes(),
                wall.vertices.bytes()};
    }
};

// `file` names the output in errors.
GlbFile buildGlb(const Mesh& mesh, const Vector3& offset, const std::string& file)
{
    GlbFile glb;
    glb.primitives = buildPrimitives(mesh, offset);

    Json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "halvane"}};
    gltf["scene"] = 0;
    gltf["scenes"] = Json::array({{{"nodes", {0}}}});
    const double halfRoot = std::numbers::sqrt2 / 2.0;
    Json root = {
        {"name", "z-up to y-up"}, {"rotation", {-halfRoot, 0.0, 0.0, halfRoot}}, {"children", {1}}};
    Json meshNode = {{"name", "mesh"}, {"translation", {offset.x, offset.y, offset.z}}};

    struct Material
    {
        const char* name;
        std::array<double, 4> colour;
    };
    const std::array<Material, kPrimitives> materialOf = {
        {{"roof", {0.80, 0.42, 0.32, 1.0}}, {"wall", {0.78, 0.78, 0.76, 1.0}}}};

    Json primitives = Json::array();
    Json materials = Json::array();
    Json bufferViews = Json::array();
    Json accessors = Json::array();
    std::size_t at = 0;
    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        const Primitive& p = glb.primitives[k];
        const std::size_t indexCount = p.indices.size;
        const std::size_t vertexCount = p.vertexCount;
        const std::size_t indexBytes = indexCount * sizeof(std::uint32_t);
        const std::size_t vertexBytes = vertexCount * kVertexFloats * sizeof(float);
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
                               {"byteStride", kVertexFloats * sizeof(float)},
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
        materials.push_back(material(materialOf[k].name, materialOf[k].colour));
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

std::string formatGlb(const Mesh& mesh, const Vector3& offset)
{
    const GlbFile glb = buildGlb(mesh, offset, "");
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

void writeGlb(const std::filesystem::path& path, const Mesh& mesh, const Vector3& offset)
{
    if (const auto bad = firstNonFiniteVertex(mesh))
        throw OutputError{path.string(),
                          "vertex " + std::to_string(*bad + 1) + " is not a finite number"};
    const GlbFile glb = buildGlb(mesh, offset, path.string());
    const std::array<std::string_view, 5> parts = glb.parts();
    writeFileAtomically(path, {parts[0], parts[1], parts[2], parts[3], parts[4]});
}
