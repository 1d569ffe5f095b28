#include "mesh/glb_writer.hpp"

#include "mesh/atomic_file.hpp"
#include "mesh/mesh_checks.hpp"
#include "mesh/triangle_kinds.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

namespace
{

static_assert(std::endian::native == std::endian::little,
              "the GLB body is copied from memory as little-endian values");

using Json = nlohmann::json;
using Face = std::array<std::int32_t, 3>;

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

// An array that is not cleared when made: its memory is only touched as it is filled.
template <typename T> struct Scratch
{
    std::unique_ptr<T[]> values;
    std::size_t size = 0; // the filled part
    std::size_t capacity = 0;

    explicit Scratch(std::size_t count = 0)
        : values(std::make_unique_for_overwrite<T[]>(count)), capacity(count)
    {
    }
    // Makes room for at least `count` values (twice the room when it must grow), keeping the
    // first `kept`.
    void reserve(std::size_t count, std::size_t kept)
    {
        if (count <= capacity)
            return;
        capacity = std::max(count, 2 * capacity);
        std::unique_ptr<T[]> grown = std::make_unique_for_overwrite<T[]>(capacity);
        std::copy_n(values.get(), kept, grown.get());
        values = std::move(grown);
    }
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
    Scratch<std::uint32_t> next; // per file vertex: the next group of its mesh vertex
    std::array<float, 3> low{};  // bounds of the positions
    std::array<float, 3> high{};
};

// Face f of the mesh: the triangles, then each quad split in two.
Face faceAt(const Mesh& mesh, std::size_t f)
{
    const std::size_t triangles = mesh.triangleList.size();
    if (f < triangles)
    {
        const Triangle& t = mesh.triangleList[f];
        return {t.v[0], t.v[1], t.v[2]};
    }
    const Quad& q = mesh.quadList[(f - triangles) / 2];
    return (f - triangles) % 2 == 0 ? Face{q.v[0], q.v[1], q.v[2]} : Face{q.v[0], q.v[2], q.v[3]};
}

// Splits every mesh vertex into one file vertex per normal group of the faces around it, in one
// pass over the faces, and fills both primitives.
std::array<Primitive, kPrimitives> buildPrimitives(const Mesh& mesh, const Vector3& offset)
{
    const double creaseCos = std::cos(kCreaseAngleDegrees * std::numbers::pi / 180.0);
    const double creaseCosSquared = creaseCos * creaseCos;
    const std::size_t vertexCount = mesh.vertexList.size();
    const std::size_t faceCount = mesh.triangleList.size() + 2 * mesh.quadList.size();
    std::vector<TriangleKind> computedKinds;
    if (mesh.triangleKindList.size() != mesh.triangleList.size())
        computedKinds = triangleKinds(mesh);
    const TriangleKind* kinds =
        computedKinds.empty() ? mesh.triangleKindList.data() : computedKinds.data();
    const std::size_t triangleCount = mesh.triangleList.size();
    auto primitiveOf = [&](std::size_t f)
    { return f < triangleCount && kinds[f] == TriangleKind::Wall ? kWall : kRoof; };

    std::array<Primitive, kPrimitives> primitives;
    std::array<std::size_t, kPrimitives> faces{0, 0};
    for (std::size_t f = 0; f < faceCount; ++f)
        ++faces[primitiveOf(f)];
    // The first group of each mesh vertex, per primitive.
    std::array<std::vector<std::uint32_t>, kPrimitives> firstGroup;
    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        Primitive& p = primitives[k];
        // Room for two groups per mesh vertex, grown when the creases make more; never more
        // than one per corner.
        const std::size_t room = std::min(3 * faces[k], 2 * vertexCount);
        p.indices = Scratch<std::uint32_t>(3 * faces[k]);
        p.vertices = Scratch<float>(kVertexFloats * room);
        p.next = Scratch<std::uint32_t>(room);
        p.low.fill(std::numeric_limits<float>::max());
        p.high.fill(std::numeric_limits<float>::lowest());
        firstGroup[k].assign(faces[k] == 0 ? 0 : vertexCount, kNoGroup);
    }

    const Vector3* meshVertices = mesh.vertexList.data();
    for (std::size_t f = 0; f < faceCount; ++f)
    {
        const Face face = faceAt(mesh, f);
        const Vector3& a = meshVertices[face[0]];
        const Vector3& b = meshVertices[face[1]];
        const Vector3& c = meshVertices[face[2]];
        // the unit normal times the area
        const Vector3 n = cross(b - a, c - a) * 0.5;
        const auto wx = static_cast<float>(n.x);
        const auto wy = static_cast<float>(n.y);
        const auto wz = static_cast<float>(n.z);
        // Compared without roots: a group's sum lies within the crease angle of the face's
        // normal when sum . w >= cos x |sum| |w|, squared both sides (sum . w >= 0).
        const double wSquared = double(wx) * wx + double(wy) * wy + double(wz) * wz;
        const bool hasArea = wSquared > 0.0;
        const double limit = creaseCosSquared * wSquared;
        const std::size_t k = primitiveOf(f);
        Primitive& p = primitives[k];
        std::uint32_t* heads = firstGroup[k].data();
        float* vertices = p.vertices.values.get();
        std::uint32_t* next = p.next.values.get();
        std::uint32_t* faceIndices = p.indices.values.get() + p.indices.size;
        p.indices.size += 3;

        for (std::size_t corner = 0; corner < 3; ++corner)
        {
            const auto v = static_cast<std::uint32_t>(face[corner]);
            // The vertex's first group whose mean normal lies within the crease angle, or one
            // without a direction yet; any group for a face without area.
            std::uint32_t g = heads[v];
            std::uint32_t last = kNoGroup;
            for (; g != kNoGroup; last = g, g = next[g])
            {
                const float* sum = vertices + kVertexFloats * g + 3;
                const double along =
                    double(sum[0]) * wx + double(sum[1]) * wy + double(sum[2]) * wz;
                const double squared =
                    double(sum[0]) * sum[0] + double(sum[1]) * sum[1] + double(sum[2]) * sum[2];
                if (!hasArea || !(squared > 0.0) ||
                    (along >= 0.0 && along * along >= limit * squared))
                    break;
            }
            if (g == kNoGroup)
            {
                if (p.next.size == p.next.capacity)
                {
                    p.next.reserve(p.next.size + 1, p.next.size);
                    p.vertices.reserve(kVertexFloats * p.next.capacity,
                                       kVertexFloats * p.next.size);
                    vertices = p.vertices.values.get();
                    next = p.next.values.get();
                }
                g = static_cast<std::uint32_t>(p.next.size++);
                next[g] = kNoGroup;
                const Vector3& position = meshVertices[v];
                float* made = vertices + kVertexFloats * g;
                made[0] = static_cast<float>(position.x - offset.x);
                made[1] = static_cast<float>(position.y - offset.y);
                made[2] = static_cast<float>(position.z - offset.z);
                made[3] = made[4] = made[5] = 0.0f;
                // appended, so that a vertex's groups are tried in the order they were made
                (last == kNoGroup ? heads[v] : next[last]) = g;
            }
            float* sum = vertices + kVertexFloats * g + 3;
            sum[0] += wx;
            sum[1] += wy;
            sum[2] += wz;
            faceIndices[corner] = g;
        }
    }

    for (Primitive& p : primitives)
    {
        p.vertices.size = kVertexFloats * p.next.size;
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
                n[0] /= len;
                n[1] /= len;
                n[2] /= len;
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
        const std::size_t vertexCount = p.next.size;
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
