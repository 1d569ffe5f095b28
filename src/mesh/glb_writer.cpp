#include "mesh/glb_writer.hpp"

#include "formats/huge_pages.hpp"
#include "mesh/atomic_file.hpp"
#include "mesh/mesh_checks.hpp"
#include "mesh/triangle_kinds.hpp"
#include "parallel/thread_limit.hpp"

#include <nlohmann/json.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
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

// A face's unit normal times its area, in floats: what each of its corners adds to its group.
struct FaceWeight
{
    float x, y, z;
};

inline FaceWeight faceWeight(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 n = cross(b - a, c - a) * 0.5;
    return {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
}

// The crease test of one face against the groups of a mesh vertex. Compared without roots: a
// group's sum lies within the crease angle of the face's normal when sum . w >= cos x |sum| |w|,
// squared both sides (sum . w >= 0).
struct CreaseTest
{
    FaceWeight w;
    bool hasArea;
    double limit; // cos^2 x |w|^2

    CreaseTest(const FaceWeight& weight, double creaseCosSquared) : w(weight)
    {
        const double wSquared = double(w.x) * w.x + double(w.y) * w.y + double(w.z) * w.z;
        hasArea = wSquared > 0.0;
        limit = creaseCosSquared * wSquared;
    }

    // Whether the group with normal sum `sum` takes the face (any group for a face without area,
    // a group without a direction any face).
    bool joins(const float* sum) const
    {
        const double along = double(sum[0]) * w.x + double(sum[1]) * w.y + double(sum[2]) * w.z;
        const double squared =
            double(sum[0]) * sum[0] + double(sum[1]) * sum[1] + double(sum[2]) * sum[2];
        return !hasArea || !(squared > 0.0) || (along >= 0.0 && along * along >= limit * squared);
    }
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
    const CreaseTest test(faceWeight(*positions[0], *positions[1], *positions[2]),
                          creaseCosSquared);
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
            if (test.joins(sum))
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
        sum[0] += test.w.x;
        sum[1] += test.w.y;
        sum[2] += test.w.z;
        *p.indices++ = g;
    }
}

// Makes the normal sums of `count` file vertices from `vertices` on unit length and widens
// [low, high] to their positions, in order (a tie between -0 and +0 keeps the first).
void finishVertices(float* vertices, std::size_t count, std::array<float, 3>& low,
                    std::array<float, 3>& high)
{
    for (std::size_t at = 0; at < kVertexFloats * count; at += kVertexFloats)
    {
        const float* position = vertices + at;
        for (std::size_t i = 0; i < 3; ++i)
        {
            low[i] = std::min(low[i], position[i]);
            high[i] = std::max(high[i], position[i]);
        }
        // Faces without area, or opposite ones cancelling out, leave no direction: then up.
        float* n = vertices + at + 3;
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

// Groups the corners in one pass over the faces (the triangles, then each quad split in two),
// each mesh vertex's groups in a list through `next`, and finishes the file vertices.
// `primitives` holds room for every corner.
void groupSerially(const Mesh& mesh, const TriangleKind* kinds, const Vector3& offset,
                   double creaseCosSquared, std::array<Primitive, kPrimitives>& primitives)
{
    const std::size_t vertexCount = mesh.vertexList.size();
    const std::size_t triangleCount = mesh.triangleList.size();
    std::array<Scratch<std::uint32_t>, kPrimitives> next;
    std::array<Grouping, kPrimitives> groupings;
    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        next[k] = Scratch<std::uint32_t>(primitives[k].indices.size);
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
        finishVertices(p.vertices.values.get(), p.vertexCount, p.low, p.high);
    }
}

// Below this many corners, or on one thread, the faces are grouped in the single pass of
// groupSerially; the parallel form costs more work in all and only wins on the threads.
constexpr std::size_t kParallelCorners = std::size_t{1} << 16;
constexpr std::size_t kFaceBlock = 8192;    // faces per task while the corners are listed
constexpr std::size_t kCornerBlock = 16384; // corners per task while they are sorted and numbered
constexpr std::size_t kKeyBlock = 2048;     // mesh vertices (times two) per task while grouping
constexpr std::size_t kVertexBlock = 8192;  // file vertices per task while they are finished

// The corners of both primitives as one list, the roof's (three per face, in face order) then the
// wall's, cut into blocks that each lie in one primitive.
struct CornerBlock
{
    std::size_t primitive;
    std::size_t begin; // in the combined list
    std::size_t end;
};

// Sorts [first, last): by insertion when short, as a key's corners mostly are.
void sortShortList(std::uint32_t* first, std::uint32_t* last)
{
    if (last - first > 32)
    {
        std::sort(first, last);
        return;
    }
    for (std::uint32_t* p = first + 1; p < last; ++p)
    {
        const std::uint32_t value = *p;
        std::uint32_t* q = p;
        for (; q > first && value < q[-1]; --q)
            *q = q[-1];
        *q = value;
    }
}

// One group of a mesh vertex while its corners are taken in face order.
struct KeyGroup
{
    std::array<float, 3> sum; // of the faces' weights so far
    std::uint32_t leader;     // its first corner
};

// Groups the corners [first, last) of one mesh vertex in one primitive, in face order, as
// addFace does: each joins the first group (in the order they were made) that passes the crease
// test, else starts one. Sets leaders[c] for each corner c; the face of corner c is c / 3 in
// `weights`. `groups` is scratch.
void groupKey(const std::uint32_t* first, const std::uint32_t* last, const FaceWeight* weights,
              double creaseCosSquared, std::uint32_t* leaders, std::vector<KeyGroup>& groups)
{
    groups.clear();
    for (const std::uint32_t* p = first; p < last; ++p)
    {
        const std::uint32_t c = *p;
        const CreaseTest test(weights[c / 3], creaseCosSquared);
        auto g = groups.begin();
        while (g != groups.end() && !test.joins(g->sum.data()))
            ++g;
        if (g == groups.end())
        {
            groups.push_back({{0.0f, 0.0f, 0.0f}, c});
            g = groups.end() - 1;
        }
        g->sum[0] += test.w.x;
        g->sum[1] += test.w.y;
        g->sum[2] += test.w.z;
        leaders[c] = g->leader;
    }
}

// Fills the file vertices of one mesh vertex (at `position` relative to the offset) in one
// primitive from its corners [first, last), in face order: a leader's vertex gets the position
// and its number already in `indices`, every other corner its leader's number, and each corner's
// face weight is added to its vertex in turn, as addFace adds them. `indices` and `vertices` are
// the primitive's, whose corners start at `firstCorner` in the corner numbers.
void makeKeyVertices(const std::uint32_t* first, const std::uint32_t* last,
                     const std::array<float, 3>& position, const FaceWeight* weights,
                     const std::uint32_t* leaders, std::size_t firstCorner, std::uint32_t* indices,
                     float* vertices)
{
    for (const std::uint32_t* p = first; p < last; ++p)
    {
        const std::uint32_t c = *p;
        const std::uint32_t leader = leaders[c];
        const std::size_t at = c - firstCorner;
        float* vertex = nullptr;
        if (leader == c)
        {
            vertex = vertices + kVertexFloats * indices[at];
            vertex[0] = position[0];
            vertex[1] = position[1];
            vertex[2] = position[2];
            vertex[3] = vertex[4] = vertex[5] = 0.0f;
        }
        else
        {
            indices[at] = indices[leader - firstCorner];
            vertex = vertices + kVertexFloats * indices[at];
        }
        const FaceWeight& w = weights[c / 3];
        vertex[3] += w.x;
        vertex[4] += w.y;
        vertex[5] += w.z;
    }
}

// Groups the same corners into the same file vertices as groupSerially, with the same normal sums
// and the same numbering, on the threads. `primitives` holds room for every corner. The groups
// are made vertex by vertex: the corners are sorted by mesh vertex and primitive (key 2 v + k),
// each key's corners in face order, so that each key's groups grow from its corners in the order
// the single pass would add them, with the sums added up in the same order. Each group is then
// numbered by its first corner: a running count over the corners in face order.
void groupInParallel(const Mesh& mesh, const TriangleKind* kinds, const Vector3& offset,
                     double creaseCosSquared, const std::array<std::size_t, kPrimitives>& faces,
                     std::array<Primitive, kPrimitives>& primitives)
{
    const std::size_t triangleCount = mesh.triangleList.size();
    const std::size_t quadCount = mesh.quadList.size();
    const std::size_t keyCount = kPrimitives * mesh.vertexList.size();
    const std::array<std::size_t, kPrimitives> firstCorner = {0, 3 * faces[kRoof]};
    const std::size_t cornerCount = 3 * (faces[kRoof] + faces[kWall]);
    const Vector3* meshVertices = mesh.vertexList.data();
    // per primitive, its indices: first each corner's mesh vertex, in the end its file vertex
    const std::array<std::uint32_t*, kPrimitives> slots = {primitives[kRoof].indices.values.get(),
                                                           primitives[kWall].indices.values.get()};

    // The corners' mesh vertices and the faces' weights, in face order per primitive (the roof's
    // faces first in `weights`): the triangles in blocks, each starting where the blocks before
    // it leave each primitive.
    Scratch<FaceWeight> weights(faces[kRoof] + faces[kWall]);
    const std::size_t triangleBlocks = (triangleCount + kFaceBlock - 1) / kFaceBlock;
    std::vector<std::array<std::size_t, kPrimitives>> blockFaces(triangleBlocks);
    tbb::parallel_for(std::size_t{0}, triangleBlocks,
                      [&](std::size_t block)
                      {
                          const std::size_t end = std::min(triangleCount, (block + 1) * kFaceBlock);
                          std::size_t walls = 0;
                          for (std::size_t t = block * kFaceBlock; t < end; ++t)
                              walls += kinds[t] == TriangleKind::Wall;
                          blockFaces[block] = {end - block * kFaceBlock - walls, walls};
                      });
    std::array<std::size_t, kPrimitives> running{0, 0};
    for (std::array<std::size_t, kPrimitives>& counts : blockFaces)
        for (std::size_t k = 0; k < kPrimitives; ++k)
            running[k] += std::exchange(counts[k], running[k]);
    const std::array<std::size_t, kPrimitives> firstFace = {0, faces[kRoof]};
    const Triangle* triangles = mesh.triangleList.data();
    tbb::parallel_for(std::size_t{0}, triangleBlocks,
                      [&](std::size_t block)
                      {
                          std::array<std::size_t, kPrimitives> at = blockFaces[block];
                          const std::size_t end = std::min(triangleCount, (block + 1) * kFaceBlock);
                          for (std::size_t t = block * kFaceBlock; t < end; ++t)
                          {
                              const std::size_t k = kinds[t] == TriangleKind::Wall ? kWall : kRoof;
                              const std::size_t face = at[k]++;
                              const std::int32_t* v = triangles[t].v;
                              std::uint32_t* slot = slots[k] + 3 * face;
                              for (std::size_t i = 0; i < 3; ++i)
                                  slot[i] = static_cast<std::uint32_t>(v[i]);
                              weights.values[firstFace[k] + face] = faceWeight(
                                  meshVertices[v[0]], meshVertices[v[1]], meshVertices[v[2]]);
                          }
                      });
    const std::size_t quadFaces = running[kRoof];
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, quadCount, kFaceBlock / 2),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t q = range.begin(); q < range.end(); ++q)
            {
                const std::int32_t* v = mesh.quadList[q].v;
                const std::size_t face = quadFaces + 2 * q;
                std::uint32_t* slot = slots[kRoof] + 3 * face;
                const std::array<std::int32_t, 6> corners = {v[0], v[1], v[2], v[0], v[2], v[3]};
                for (std::size_t i = 0; i < 6; ++i)
                    slot[i] = static_cast<std::uint32_t>(corners[i]);
                weights.values[face] =
                    faceWeight(meshVertices[v[0]], meshVertices[v[1]], meshVertices[v[2]]);
                weights.values[face + 1] =
                    faceWeight(meshVertices[v[0]], meshVertices[v[2]], meshVertices[v[3]]);
            }
        });

    std::vector<CornerBlock> blocks;
    for (std::size_t k = 0; k < kPrimitives; ++k)
        for (std::size_t at = 0; at < 3 * faces[k]; at += kCornerBlock)
            blocks.push_back({k, firstCorner[k] + at,
                              firstCorner[k] + std::min(3 * faces[k], at + kCornerBlock)});
    // work(b, block, slots) for every block b, with `slots` the block's first corner's
    const auto forBlocks = [&](auto&& work)
    {
        tbb::parallel_for(std::size_t{0}, blocks.size(),
                          [&](std::size_t b)
                          {
                              const CornerBlock& block = blocks[b];
                              const std::size_t k = block.primitive;
                              work(b, block, slots[k] + (block.begin - firstCorner[k]));
                          });
    };

    // The counting sort: the corners counted per key, the counts turned into each key's start,
    // the corners placed (a key's end then where the next starts), in whatever order the threads
    // reach them; each key's few corners are put back into face order as it is grouped.
    Scratch<std::uint32_t> ends(keyCount);
    std::fill_n(ends.values.get(), keyCount, 0u);
    forBlocks(
        [&](std::size_t, const CornerBlock& block, const std::uint32_t* slot)
        {
            for (std::size_t i = 0; i < block.end - block.begin; ++i)
                std::atomic_ref<std::uint32_t>(ends.values[kPrimitives * slot[i] + block.primitive])
                    .fetch_add(1, std::memory_order_relaxed);
        });
    std::uint32_t start = 0;
    for (std::size_t key = 0; key < keyCount; ++key)
        start += std::exchange(ends.values[key], start);
    Scratch<std::uint32_t> sorted(cornerCount);
    forBlocks(
        [&](std::size_t, const CornerBlock& block, const std::uint32_t* slot)
        {
            for (std::size_t i = 0; i < block.end - block.begin; ++i)
            {
                const std::uint32_t at = std::atomic_ref<std::uint32_t>(
                                             ends.values[kPrimitives * slot[i] + block.primitive])
                                             .fetch_add(1, std::memory_order_relaxed);
                sorted.values[at] = static_cast<std::uint32_t>(block.begin + i);
            }
        });
    const auto cornersOf = [&](std::size_t key)
    {
        std::uint32_t* first = sorted.values.get() + (key == 0 ? 0 : ends.values[key - 1]);
        return std::pair{first, sorted.values.get() + ends.values[key]};
    };

    // Each key's groups, as the single pass makes them: per corner, the first corner of its group
    // (its leader).
    Scratch<std::uint32_t> leaders(cornerCount);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, keyCount, kKeyBlock),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          std::vector<KeyGroup> groups; // reused across the range
                          for (std::size_t key = range.begin(); key < range.end(); ++key)
                          {
                              const auto [first, last] = cornersOf(key);
                              sortShortList(first, last);
                              groupKey(first, last, weights.values.get(), creaseCosSquared,
                                       leaders.values.get(), groups);
                          }
                      });

    // The leaders numbered in face order per primitive: counted per block, the counts summed up
    // into each block's first number, then numbered within the blocks.
    std::vector<std::uint32_t> blockNumbers(blocks.size());
    forBlocks(
        [&](std::size_t b, const CornerBlock& block, const std::uint32_t*)
        {
            std::uint32_t count = 0;
            for (std::size_t c = block.begin; c < block.end; ++c)
                count += leaders.values[c] == c;
            blockNumbers[b] = count;
        });
    std::array<std::uint32_t, kPrimitives> made{0, 0};
    for (std::size_t b = 0; b < blocks.size(); ++b)
        made[blocks[b].primitive] += std::exchange(blockNumbers[b], made[blocks[b].primitive]);
    forBlocks(
        [&](std::size_t b, const CornerBlock& block, std::uint32_t* slot)
        {
            std::uint32_t number = blockNumbers[b];
            for (std::size_t i = 0; i < block.end - block.begin; ++i)
                if (leaders.values[block.begin + i] == block.begin + i)
                    slot[i] = number++;
        });

    // Per key, its groups' file vertices: the position, and the sum of the faces' weights added
    // in face order, as the single pass adds them; every corner takes its leader's number.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, keyCount, kKeyBlock),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t key = range.begin(); key < range.end(); ++key)
            {
                const auto [first, last] = cornersOf(key);
                if (first == last)
                    continue;
                const std::size_t k = key % kPrimitives;
                const Vector3& position = meshVertices[key / kPrimitives];
                const std::array<float, 3> relative = {static_cast<float>(position.x - offset.x),
                                                       static_cast<float>(position.y - offset.y),
                                                       static_cast<float>(position.z - offset.z)};
                makeKeyVertices(first, last, relative, weights.values.get(), leaders.values.get(),
                                firstCorner[k], slots[k], primitives[k].vertices.values.get());
            }
        });

    // The normals made unit and the bounds found per block of file vertices, the blocks' bounds
    // then joined in file order, as the single pass would meet them.
    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        Primitive& p = primitives[k];
        p.vertexCount = made[k];
        p.vertices.size = kVertexFloats * p.vertexCount;
        const std::size_t vertexBlocks = (p.vertexCount + kVertexBlock - 1) / kVertexBlock;
        std::vector<std::array<std::array<float, 3>, 2>> bounds(vertexBlocks);
        tbb::parallel_for(std::size_t{0}, vertexBlocks,
                          [&](std::size_t block)
                          {
                              std::array<float, 3>& low = bounds[block][0];
                              std::array<float, 3>& high = bounds[block][1];
                              low.fill(std::numeric_limits<float>::max());
                              high.fill(std::numeric_limits<float>::lowest());
                              const std::size_t begin = block * kVertexBlock;
                              finishVertices(p.vertices.values.get() + kVertexFloats * begin,
                                             std::min(p.vertexCount - begin, kVertexBlock), low,
                                             high);
                          });
        p.low.fill(std::numeric_limits<float>::max());
        p.high.fill(std::numeric_limits<float>::lowest());
        for (const auto& [low, high] : bounds)
            for (std::size_t i = 0; i < 3; ++i)
            {
                p.low[i] = std::min(p.low[i], low[i]);
                p.high[i] = std::max(p.high[i], high[i]);
            }
    }
}

// Splits every mesh vertex into one file vertex per normal group of the faces around it and
// fills both primitives: on one thread or for a small mesh in one pass over the faces, else on
// the threads, with the same result.
std::array<Primitive, kPrimitives> buildPrimitives(const Mesh& mesh, const Vector3& offset)
{
    const double creaseCos = std::cos(kCreaseAngleDegrees * std::numbers::pi / 180.0);
    const double creaseCosSquared = creaseCos * creaseCos;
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
    for (std::size_t k = 0; k < kPrimitives; ++k)
    {
        // Never more groups than corners: room for that many, of which only the part filled is
        // ever touched.
        const std::size_t corners = 3 * faces[k];
        primitives[k].indices = Scratch<std::uint32_t>(corners);
        primitives[k].indices.size = corners;
        primitives[k].vertices = Scratch<float>(kVertexFloats * corners);
    }
    if (threadLimit() > 1 && 3 * (faces[kRoof] + faces[kWall]) >= kParallelCorners)
        groupInParallel(mesh, kinds, offset, creaseCosSquared, faces, primitives);
    else
        groupSerially(mesh, kinds, offset, creaseCosSquared, primitives);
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
