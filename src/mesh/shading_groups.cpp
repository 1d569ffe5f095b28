// The grouping of corners into normal groups, in its two forms: one pass over the faces, and the
// same groups made vertex by vertex on the threads. They share the crease test, the face weights
// and the finishing of the file vertices, and the threaded form is right only where it makes
// what the single pass makes, group for group and sum for sum, so the two stay in one file where
// each step of one can be read against the other.
#include "mesh/shading_groups.hpp"

#include "mesh/triangle_kinds.hpp"
#include "parallel/short_sort.hpp"
#include "parallel/thread_limit.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace
{

constexpr std::uint32_t kNoGroup = 0xFFFFFFFF;

static_assert(kCreaseAngleDegrees > 0.0 && kCreaseAngleDegrees < 90.0,
              "the crease test compares squares, which needs a positive cosine");

// While the groups grow, a file vertex's normal holds the area-weighted sum of its faces' unit
// normals, made unit length by finishVertices at the end.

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
            sum = p.vertices + kShadedVertexFloats * g + 3;
            if (test.joins(sum))
                break;
        }
        if (g == kNoGroup)
        {
            g = p.count++;
            *link = g;
            p.next[g] = kNoGroup;
            const Vector3& position = *positions[corner];
            float* made = p.vertices + kShadedVertexFloats * g;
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
    for (std::size_t at = 0; at < kShadedVertexFloats * count; at += kShadedVertexFloats)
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
                   double creaseCosSquared,
                   std::array<ShadedPrimitive, kPrimitiveCount>& primitives)
{
    const std::size_t vertexCount = mesh.vertexList.size();
    const std::size_t triangleCount = mesh.triangleList.size();
    std::array<Scratch<std::uint32_t>, kPrimitiveCount> next;
    std::array<Grouping, kPrimitiveCount> groupings;
    for (std::size_t k = 0; k < kPrimitiveCount; ++k)
    {
        next[k] = Scratch<std::uint32_t>(primitives[k].indices.size);
        groupings[k] = {primitives[k].indices.values.get(), primitives[k].vertices.values.get(),
                        next[k].values.get(), 0};
    }
    // The first group of each mesh vertex, per primitive, side by side.
    Scratch<std::uint32_t> heads(kPrimitiveCount * vertexCount);
    std::fill_n(heads.values.get(), kPrimitiveCount * vertexCount, kNoGroup);

    const Vector3* meshVertices = mesh.vertexList.data();
    const Triangle* triangles = mesh.triangleList.data();
    for (std::size_t t = 0; t < triangleCount; ++t)
    {
        const std::size_t k = kinds[t] == TriangleKind::Wall ? kWallPrimitive : kRoofPrimitive;
        const Triangle& face = triangles[t];
        addFace(groupings[k], heads.values.get() + k, meshVertices, offset, creaseCosSquared,
                face.v[0], face.v[1], face.v[2]);
    }
    for (const Quad& q : mesh.quadList)
    {
        addFace(groupings[kRoofPrimitive], heads.values.get() + kRoofPrimitive, meshVertices,
                offset, creaseCosSquared, q.v[0], q.v[1], q.v[2]);
        addFace(groupings[kRoofPrimitive], heads.values.get() + kRoofPrimitive, meshVertices,
                offset, creaseCosSquared, q.v[0], q.v[2], q.v[3]);
    }

    for (std::size_t k = 0; k < kPrimitiveCount; ++k)
    {
        ShadedPrimitive& p = primitives[k];
        p.vertexCount = groupings[k].count;
        p.vertices.size = kShadedVertexFloats * p.vertexCount;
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
            vertex = vertices + kShadedVertexFloats * indices[at];
            vertex[0] = position[0];
            vertex[1] = position[1];
            vertex[2] = position[2];
            vertex[3] = vertex[4] = vertex[5] = 0.0f;
        }
        else
        {
            indices[at] = indices[leader - firstCorner];
            vertex = vertices + kShadedVertexFloats * indices[at];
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
                     double creaseCosSquared, const std::array<std::size_t, kPrimitiveCount>& faces,
                     std::array<ShadedPrimitive, kPrimitiveCount>& primitives)
{
    const std::size_t triangleCount = mesh.triangleList.size();
    const std::size_t quadCount = mesh.quadList.size();
    const std::size_t keyCount = kPrimitiveCount * mesh.vertexList.size();
    const std::array<std::size_t, kPrimitiveCount> firstCorner = {0, 3 * faces[kRoofPrimitive]};
    const std::size_t cornerCount = 3 * (faces[kRoofPrimitive] + faces[kWallPrimitive]);
    const Vector3* meshVertices = mesh.vertexList.data();
    // per primitive, its indices: first each corner's mesh vertex, in the end its file vertex
    const std::array<std::uint32_t*, kPrimitiveCount> slots = {
        primitives[kRoofPrimitive].indices.values.get(),
        primitives[kWallPrimitive].indices.values.get()};

    // The corners' mesh vertices and the faces' weights, in face order per primitive (the roof's
    // faces first in `weights`): the triangles in blocks, each starting where the blocks before
    // it leave each primitive.
    Scratch<FaceWeight> weights(faces[kRoofPrimitive] + faces[kWallPrimitive]);
    const std::size_t triangleBlocks = (triangleCount + kFaceBlock - 1) / kFaceBlock;
    std::vector<std::array<std::size_t, kPrimitiveCount>> blockFaces(triangleBlocks);
    tbb::parallel_for(std::size_t{0}, triangleBlocks,
                      [&](std::size_t block)
                      {
                          const std::size_t end = std::min(triangleCount, (block + 1) * kFaceBlock);
                          std::size_t walls = 0;
                          for (std::size_t t = block * kFaceBlock; t < end; ++t)
                              walls += kinds[t] == TriangleKind::Wall;
                          blockFaces[block] = {end - block * kFaceBlock - walls, walls};
                      });
    std::array<std::size_t, kPrimitiveCount> running{0, 0};
    for (std::array<std::size_t, kPrimitiveCount>& counts : blockFaces)
        for (std::size_t k = 0; k < kPrimitiveCount; ++k)
            running[k] += std::exchange(counts[k], running[k]);
    const std::array<std::size_t, kPrimitiveCount> firstFace = {0, faces[kRoofPrimitive]};
    const Triangle* triangles = mesh.triangleList.data();
    tbb::parallel_for(std::size_t{0}, triangleBlocks,
                      [&](std::size_t block)
                      {
                          std::array<std::size_t, kPrimitiveCount> at = blockFaces[block];
                          const std::size_t end = std::min(triangleCount, (block + 1) * kFaceBlock);
                          for (std::size_t t = block * kFaceBlock; t < end; ++t)
                          {
                              const std::size_t k =
                                  kinds[t] == TriangleKind::Wall ? kWallPrimitive : kRoofPrimitive;
                              const std::size_t face = at[k]++;
                              const std::int32_t* v = triangles[t].v;
                              std::uint32_t* slot = slots[k] + 3 * face;
                              for (std::size_t i = 0; i < 3; ++i)
                                  slot[i] = static_cast<std::uint32_t>(v[i]);
                              weights.values[firstFace[k] + face] = faceWeight(
                                  meshVertices[v[0]], meshVertices[v[1]], meshVertices[v[2]]);
                          }
                      });
    const std::size_t quadFaces = running[kRoofPrimitive];
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, quadCount, kFaceBlock / 2),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t q = range.begin(); q < range.end(); ++q)
            {
                const std::int32_t* v = mesh.quadList[q].v;
                const std::size_t face = quadFaces + 2 * q;
                std::uint32_t* slot = slots[kRoofPrimitive] + 3 * face;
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
    for (std::size_t k = 0; k < kPrimitiveCount; ++k)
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
                std::atomic_ref<std::uint32_t>(
                    ends.values[kPrimitiveCount * slot[i] + block.primitive])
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
                const std::uint32_t at =
                    std::atomic_ref<std::uint32_t>(
                        ends.values[kPrimitiveCount * slot[i] + block.primitive])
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
                              sortShortRange(first, last);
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
    std::array<std::uint32_t, kPrimitiveCount> made{0, 0};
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
                const std::size_t k = key % kPrimitiveCount;
                const Vector3& position = meshVertices[key / kPrimitiveCount];
                const std::array<float, 3> relative = {static_cast<float>(position.x - offset.x),
                                                       static_cast<float>(position.y - offset.y),
                                                       static_cast<float>(position.z - offset.z)};
                makeKeyVertices(first, last, relative, weights.values.get(), leaders.values.get(),
                                firstCorner[k], slots[k], primitives[k].vertices.values.get());
            }
        });

    // The normals made unit and the bounds found per block of file vertices, the blocks' bounds
    // then joined in file order, as the single pass would meet them.
    for (std::size_t k = 0; k < kPrimitiveCount; ++k)
    {
        ShadedPrimitive& p = primitives[k];
        p.vertexCount = made[k];
        p.vertices.size = kShadedVertexFloats * p.vertexCount;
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
                              finishVertices(p.vertices.values.get() + kShadedVertexFloats * begin,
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

} // namespace

// On one thread or for a small mesh in one pass over the faces, else on the threads, with the
// same result.
std::array<ShadedPrimitive, kPrimitiveCount> buildShadedPrimitives(const Mesh& mesh,
                                                                   const Vector3& offset)
{
    const double creaseCos = std::cos(kCreaseAngleDegrees * std::numbers::pi / 180.0);
    const double creaseCosSquared = creaseCos * creaseCos;
    const std::size_t triangleCount = mesh.triangleList.size();
    std::vector<TriangleKind> computedKinds;
    if (mesh.triangleKindList.size() != triangleCount)
        computedKinds = triangleKinds(mesh);
    const TriangleKind* kinds =
        computedKinds.empty() ? mesh.triangleKindList.data() : computedKinds.data();

    std::array<std::size_t, kPrimitiveCount> faces{2 * mesh.quadList.size(), 0};
    for (std::size_t t = 0; t < triangleCount; ++t)
        ++faces[kinds[t] == TriangleKind::Wall ? kWallPrimitive : kRoofPrimitive];

    std::array<ShadedPrimitive, kPrimitiveCount> primitives;
    for (std::size_t k = 0; k < kPrimitiveCount; ++k)
    {
        // Never more groups than corners: room for that many, of which only the part filled is
        // ever touched.
        const std::size_t corners = 3 * faces[k];
        primitives[k].indices = Scratch<std::uint32_t>(corners);
        primitives[k].indices.size = corners;
        primitives[k].vertices = Scratch<float>(kShadedVertexFloats * corners);
    }
    if (threadLimit() > 1 &&
        3 * (faces[kRoofPrimitive] + faces[kWallPrimitive]) >= kParallelCorners)
        groupInParallel(mesh, kinds, offset, creaseCosSquared, faces, primitives);
    else
        groupSerially(mesh, kinds, offset, creaseCosSquared, primitives);
    return primitives;
}
