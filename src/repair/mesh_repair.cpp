#include "repair/mesh_repair.hpp"

#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace
{

// One use of an edge by a triangle, keyed by the edge's ends in index order.
struct NoScratch
{
};

struct EdgeUse
{
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::uint32_t triangle = 0;
    std::uint8_t corner = 0; // the triangle runs from corner to corner + 1
    bool forward = true;     // ... which is from low to high
};

bool sameEdge(const EdgeUse& a, const EdgeUse& b)
{
    return a.low == b.low && a.high == b.high;
}

bool useLess(const EdgeUse& a, const EdgeUse& b)
{
    if (a.low != b.low)
        return a.low < b.low;
    if (a.high != b.high)
        return a.high < b.high;
    return a.triangle != b.triangle ? a.triangle < b.triangle : a.corner < b.corner;
}

// Triangles per block of the parallel edge-use sort, and low ends per block of its last step.
constexpr std::size_t kTriangleBlock = 16384;
constexpr std::size_t kVertexBlock = 4096;

// Every use of every edge, in (low, high, triangle, corner) order, which is total: a counting
// sort by the low end, then the handful of uses of each low end sorted in place. One thread keeps
// each low end's uses in triangle and corner order as it counts, and sorts them by the high end
// alone; the threads place them in any order and sort them by the whole key.
std::vector<EdgeUse> sortedEdgeUses(const Mesh& mesh)
{
    const std::size_t triangles = mesh.triangleList.size();
    auto useOf = [&](std::size_t i, std::uint8_t c)
    {
        const std::int32_t from = mesh.triangleList[i].v[c];
        const std::int32_t to = mesh.triangleList[i].v[(c + 1) % 3];
        return EdgeUse{std::min(from, to), std::max(from, to), static_cast<std::uint32_t>(i), c,
                       from < to};
    };
    std::vector<std::uint32_t> next(mesh.vertexList.size() + 1, 0);
    std::vector<EdgeUse> uses(triangles * 3);
    const bool threads = threadLimit() > 1 && triangles > kTriangleBlock;
    const int blocks = static_cast<int>((triangles + kTriangleBlock - 1) / kTriangleBlock);
    auto forBlocks = [&](auto&& work)
    {
        forRowsInParallel<NoScratch>(blocks, {},
                                     [&](int block, NoScratch&)
                                     {
                                         const std::size_t first =
                                             static_cast<std::size_t>(block) * kTriangleBlock;
                                         work(first, std::min(triangles, first + kTriangleBlock));
                                     });
    };
    if (threads)
        forBlocks(
            [&](std::size_t first, std::size_t last)
            {
                for (std::size_t i = first; i < last; ++i)
                    for (std::uint8_t c = 0; c < 3; ++c)
                        std::atomic_ref<std::uint32_t>(
                            next[static_cast<std::size_t>(useOf(i, c).low) + 1])
                            .fetch_add(1, std::memory_order_relaxed);
            });
    else
        for (std::size_t i = 0; i < triangles; ++i)
            for (std::uint8_t c = 0; c < 3; ++c)
                ++next[static_cast<std::size_t>(useOf(i, c).low) + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    const std::vector<std::uint32_t> start = next;
    if (threads)
    {
        forBlocks(
            [&](std::size_t first, std::size_t last)
            {
                for (std::size_t i = first; i < last; ++i)
                    for (std::uint8_t c = 0; c < 3; ++c)
                    {
                        const EdgeUse use = useOf(i, c);
                        uses[std::atomic_ref<std::uint32_t>(next[static_cast<std::size_t>(use.low)])
                                 .fetch_add(1, std::memory_order_relaxed)] = use;
                    }
            });
        const std::size_t vertices = start.size() - 1;
        const int vertexBlocks = static_cast<int>((vertices + kVertexBlock - 1) / kVertexBlock);
        forRowsInParallel<NoScratch>(
            vertexBlocks, {},
            [&](int block, NoScratch&)
            {
                const std::size_t first = static_cast<std::size_t>(block) * kVertexBlock;
                for (std::size_t v = first; v < std::min(vertices, first + kVertexBlock); ++v)
                    std::sort(uses.begin() + start[v], uses.begin() + start[v + 1], useLess);
            });
        return uses;
    }
    for (std::size_t i = 0; i < triangles; ++i)
        for (std::uint8_t c = 0; c < 3; ++c)
        {
            const EdgeUse use = useOf(i, c);
            uses[next[static_cast<std::size_t>(use.low)]++] = use;
        }
    for (std::size_t v = 0; v + 1 < start.size(); ++v)
        for (std::uint32_t k = start[v] + 1; k < start[v + 1]; ++k)
        {
            const EdgeUse use = uses[k];
            std::uint32_t at = k;
            for (; at > start[v] && uses[at - 1].high > use.high; --at)
                uses[at] = uses[at - 1];
            uses[at] = use;
        }
    return uses;
}

// A place's bits for hashing, with -0 as 0 (the two compare equal).
std::uint64_t placeBits(double value)
{
    const double zeroed = value + 0.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &zeroed, sizeof bits);
    return bits;
}

std::uint64_t placeHash(double x, double y, double z)
{
    std::uint64_t h = placeBits(x) * 0x9e3779b97f4a7c15ull;
    h = (h ^ placeBits(y)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ placeBits(z)) * 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

// An open-addressing table of vertex indices, one per place, with room for `count` of them.
struct PlaceTable
{
    std::vector<std::int32_t> slots; // -1 where empty
    std::size_t mask = 0;
};

PlaceTable placeTable(std::size_t count)
{
    std::size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    return PlaceTable{std::vector<std::int32_t>(size, -1), size - 1};
}

// The slot of the place with `hash`: the one holding a vertex for which at(vertex) holds, else the
// empty one where such a vertex goes.
template <typename At> std::int32_t& placeSlot(PlaceTable& table, std::uint64_t hash, const At& at)
{
    std::size_t slot = hash & table.mask;
    while (table.slots[slot] >= 0 && !at(table.slots[slot]))
        slot = (slot + 1) & table.mask;
    return table.slots[slot];
}

void addTriangle(Mesh& mesh, std::int32_t a, std::int32_t b, std::int32_t c, TriangleKind kind)
{
    mesh.triangleList.push_back(Triangle{{a, b, c}});
    mesh.triangleKindList.push_back(kind);
}

std::int32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t i)
{
    while (parent[i] != i)
    {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return static_cast<std::int32_t>(i);
}

} // namespace

void snapThinLayers(Mesh& mesh, double groundHeight, double distance)
{
    // Vertices by column (x, y), then by height.
    const std::size_t count = mesh.vertexList.size();
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<Vector3>& v = mesh.vertexList;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b)
              {
                  if (v[a].x != v[b].x)
                      return v[a].x < v[b].x;
                  if (v[a].y != v[b].y)
                      return v[a].y < v[b].y;
                  return v[a].z != v[b].z ? v[a].z < v[b].z : a < b;
              });
    // Chained on the heights as they were, each to the one below it.
    double lowest = 0.0;
    double previous = 0.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        Vector3& p = mesh.vertexList[order[k]];
        const double z = p.z;
        const bool sameColumn = k > 0 && v[order[k - 1]].x == p.x && v[order[k - 1]].y == p.y;
        if (!sameColumn || z - previous > distance)
            lowest = z >= groundHeight && z - groundHeight <= distance ? groundHeight : z;
        p.z = lowest;
        previous = z;
    }
}

void weldCoincidentVertices(Mesh& mesh)
{
    // Each vertex's target is the first vertex in list order at its place.
    const std::size_t count = mesh.vertexList.size();
    PlaceTable first = placeTable(count);
    std::vector<std::int32_t> target(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Vector3& p = mesh.vertexList[i];
        std::int32_t& slot = placeSlot(
            first, placeHash(p.x, p.y, p.z),
            [&](std::int32_t v) { return mesh.vertexList[static_cast<std::size_t>(v)] == p; });
        if (slot < 0)
            slot = static_cast<std::int32_t>(i);
        target[i] = slot;
    }

    std::vector<std::int32_t> renumber(count, -1);
    Mesh welded;
    welded.quadList = std::move(mesh.quadList);
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    welded.vertexList.reserve(count);
    welded.triangleList.reserve(mesh.triangleList.size());
    if (kinds)
        welded.triangleKindList.reserve(mesh.triangleList.size());
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        Triangle t = mesh.triangleList[i];
        for (std::int32_t& v : t.v)
            v = target[static_cast<std::size_t>(v)];
        if (t.v[0] == t.v[1] || t.v[1] == t.v[2] || t.v[0] == t.v[2])
            continue;
        for (std::int32_t& v : t.v)
        {
            std::int32_t& to = renumber[static_cast<std::size_t>(v)];
            if (to < 0)
            {
                to = static_cast<std::int32_t>(welded.vertexList.size());
                welded.vertexList.push_back(mesh.vertexList[static_cast<std::size_t>(v)]);
            }
            v = to;
        }
        welded.triangleList.push_back(t);
        if (kinds)
            welded.triangleKindList.push_back(mesh.triangleKindList[i]);
    }
    mesh = std::move(welded);
}

void closeRaisedBoundaries(Mesh& mesh, double groundHeight, double margin)
{
    const std::vector<EdgeUse> uses = sortedEdgeUses(mesh);
    // The first vertex on the ground (in list order) at each horizontal place: a raised vertex
    // that stands above one (the top of a wall down to the ground) has its foot there already.
    std::size_t groundedCount = 0;
    for (const Vector3& p : mesh.vertexList)
        groundedCount += std::abs(p.z - groundHeight) <= margin ? 1 : 0;
    PlaceTable grounded = placeTable(groundedCount);
    auto groundedSlot = [&](const Vector3& p) -> std::int32_t&
    {
        return placeSlot(grounded, placeHash(p.x, p.y, 0.0),
                         [&](std::int32_t v)
                         {
                             const Vector3& q = mesh.vertexList[static_cast<std::size_t>(v)];
                             return q.x == p.x && q.y == p.y;
                         });
    };
    for (std::size_t v = 0; v < mesh.vertexList.size(); ++v)
        if (std::abs(mesh.vertexList[v].z - groundHeight) <= margin)
        {
            std::int32_t& slot = groundedSlot(mesh.vertexList[v]);
            if (slot < 0)
                slot = static_cast<std::int32_t>(v);
        }
    std::vector<std::int32_t> foot(mesh.vertexList.size(), -1);
    auto footOf = [&](std::int32_t v)
    {
        const Vector3 p = mesh.vertexList[static_cast<std::size_t>(v)];
        if (std::abs(p.z - groundHeight) <= margin)
            return v;
        std::int32_t& f = foot[static_cast<std::size_t>(v)];
        if (f < 0)
        {
            const std::int32_t below = groundedSlot(p);
            if (below >= 0)
                f = below;
            else
            {
                f = static_cast<std::int32_t>(mesh.vertexList.size());
                mesh.vertexList.push_back(Vector3{p.x, p.y, groundHeight});
            }
        }
        return f;
    };
    for (std::size_t i = 0; i < uses.size();)
    {
        std::size_t j = i + 1;
        while (j < uses.size() && sameEdge(uses[j], uses[i]))
            ++j;
        if (j - i == 1)
        {
            const Triangle& t = mesh.triangleList[uses[i].triangle];
            const std::int32_t u = t.v[uses[i].corner];
            const std::int32_t v = t.v[(uses[i].corner + 1) % 3];
            const Vector3 pu = mesh.vertexList[static_cast<std::size_t>(u)];
            const Vector3 pv = mesh.vertexList[static_cast<std::size_t>(v)];
            const bool raised =
                std::abs(pu.z - groundHeight) > margin || std::abs(pv.z - groundHeight) > margin;
            const bool upright = pu.x == pv.x && pu.y == pv.y;
            if (raised && !upright)
            {
                const std::int32_t fu = footOf(u);
                const std::int32_t fv = footOf(v);
                if (fu != u)
                    addTriangle(mesh, v, u, fu, TriangleKind::Wall);
                if (fv != v)
                    addTriangle(mesh, v, fu, fv, TriangleKind::Wall);
            }
        }
        i = j;
    }
}

void removeDuplicateFaces(Mesh& mesh)
{
    // Each triangle by its corners in ascending order, and whether it runs them in that cyclic
    // order (an even turn of them) or the other.
    struct Corners
    {
        std::array<std::int32_t, 3> sorted;
        std::uint32_t triangle = 0;
        bool even = true;
    };
    std::vector<Corners> faces(mesh.triangleList.size());
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        // Turned so that the lowest index comes first; then even when the second is the lower.
        int first = 0;
        for (int c = 1; c < 3; ++c)
            if (t.v[c] < t.v[first])
                first = c;
        const std::int32_t b = t.v[(first + 1) % 3];
        const std::int32_t c = t.v[(first + 2) % 3];
        faces[i] = Corners{
            {t.v[first], std::min(b, c), std::max(b, c)}, static_cast<std::uint32_t>(i), b < c};
    }
    std::sort(faces.begin(), faces.end(),
              [](const Corners& a, const Corners& b)
              { return a.sorted != b.sorted ? a.sorted < b.sorted : a.triangle < b.triangle; });
    std::vector<bool> keep(mesh.triangleList.size(), true);
    bool dropped = false;
    for (std::size_t i = 0; i < faces.size();)
    {
        std::size_t j = i + 1;
        while (j < faces.size() && faces[j].sorted == faces[i].sorted)
            ++j;
        if (j - i > 1)
        {
            std::size_t even = 0;
            for (std::size_t k = i; k < j; ++k)
                even += faces[k].even ? 1 : 0;
            const std::size_t odd = j - i - even;
            // The first of the way wound more often stays, when one is.
            bool kept = even == odd;
            for (std::size_t k = i; k < j; ++k)
            {
                if (!kept && faces[k].even == (even > odd))
                {
                    kept = true;
                    continue;
                }
                keep[faces[k].triangle] = false;
                dropped = true;
            }
        }
        i = j;
    }
    if (!dropped)
        return;
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    std::size_t at = 0;
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        if (!keep[i])
            continue;
        mesh.triangleList[at] = mesh.triangleList[i];
        if (kinds)
            mesh.triangleKindList[at] = mesh.triangleKindList[i];
        ++at;
    }
    mesh.triangleList.resize(at);
    if (kinds)
        mesh.triangleKindList.resize(at);
}

void separateNonManifoldFans(Mesh& mesh)
{
    const std::vector<EdgeUse> uses = sortedEdgeUses(mesh);
    // Corner slots: triangle t, corner c at 3 t + c. Two corners of one vertex in triangles joined
    // by a manifold edge through that vertex fall into one fan.
    const std::size_t corners = mesh.triangleList.size() * 3;
    std::vector<std::uint32_t> parent(corners);
    std::iota(parent.begin(), parent.end(), 0u);
    auto join = [&](std::uint32_t a, std::uint32_t b)
    {
        const std::int32_t ra = findRoot(parent, a);
        const std::int32_t rb = findRoot(parent, b);
        if (ra != rb)
            parent[static_cast<std::size_t>(std::max(ra, rb))] =
                static_cast<std::uint32_t>(std::min(ra, rb));
    };
    // a runs the edge one way from its corner, b the other way: the corners at each end meet.
    auto joinAcross = [&](const EdgeUse& a, const EdgeUse& b)
    {
        join(3 * a.triangle + a.corner, 3 * b.triangle + (b.corner + 1) % 3);
        join(3 * a.triangle + (a.corner + 1) % 3, 3 * b.triangle + b.corner);
    };
    std::vector<std::pair<std::size_t, std::size_t>> nonManifold; // ranges of uses

    for (std::size_t i = 0; i < uses.size();)
    {
        std::size_t j = i + 1;
        while (j < uses.size() && sameEdge(uses[j], uses[i]))
            ++j;
        if (j - i == 2 && uses[i].forward != uses[i + 1].forward)
            joinAcross(uses[i], uses[i + 1]);
        else if (j - i > 2)
            nonManifold.push_back({i, j});
        i = j;
    }
    if (nonManifold.empty())
        return;
    // At an edge of more than two triangles, neighbours around the edge that are wound opposite
    // ways close one side each. Of the two ways to pair neighbours up, the one that joins
    // triangles already in one fan at the edge's ends (through the manifold edges) wins: it keeps
    // each side's sheet whole and separates the sheets that cross there.
    std::vector<std::pair<double, std::size_t>> around;
    for (const auto& [first, last] : nonManifold)
    {
        around.clear();
        const Vector3 a = mesh.vertexList[static_cast<std::size_t>(uses[first].low)];
        const Vector3 axis = mesh.vertexList[static_cast<std::size_t>(uses[first].high)] - a;
        const Vector3 side =
            std::abs(axis.z) < 0.9 * length(axis) ? Vector3{0.0, 0.0, 1.0} : Vector3{1.0, 0.0, 0.0};
        const Vector3 e1 = cross(axis, side);
        const Vector3 e2 = cross(axis, e1);
        for (std::size_t k = first; k < last; ++k)
        {
            const Triangle& t = mesh.triangleList[uses[k].triangle];
            const Vector3 apex =
                mesh.vertexList[static_cast<std::size_t>(t.v[(uses[k].corner + 2) % 3])] - a;
            around.push_back({std::atan2(dot(apex, e2), dot(apex, e1)), k});
        }
        std::sort(around.begin(), around.end());
        const std::size_t n = around.size();
        if (n % 2 != 0)
            continue;
        auto pairUse = [&](std::size_t k, std::size_t offset) -> const EdgeUse&
        { return uses[around[(k + offset) % n].second]; };
        int bestOffset = -1;
        int bestJoined = -1;
        for (std::size_t offset = 0; offset < 2; ++offset)
        {
            bool alternates = true;
            int joined = 0;
            for (std::size_t k = 0; alternates && k < n; k += 2)
            {
                const EdgeUse& u = pairUse(k, offset);
                const EdgeUse& v = pairUse(k + 1, offset);
                alternates = u.forward != v.forward;
                joined += findRoot(parent, 3 * u.triangle + u.corner) ==
                                  findRoot(parent, 3 * v.triangle + (v.corner + 1) % 3)
                              ? 1
                              : 0;
                joined += findRoot(parent, 3 * u.triangle + (u.corner + 1) % 3) ==
                                  findRoot(parent, 3 * v.triangle + v.corner)
                              ? 1
                              : 0;
            }
            if (alternates && joined > bestJoined)
            {
                bestJoined = joined;
                bestOffset = static_cast<int>(offset);
            }
        }
        if (bestOffset < 0)
            continue;
        for (std::size_t k = 0; k < n; k += 2)
            joinAcross(pairUse(k, static_cast<std::size_t>(bestOffset)),
                       pairUse(k + 1, static_cast<std::size_t>(bestOffset)));
    }
    // The first fan of a vertex (in corner order) keeps it; every other fan gets a copy.
    std::vector<std::int32_t> firstFan(mesh.vertexList.size(), -1);
    std::vector<std::int32_t> fanVertex(corners, -1);
    for (std::uint32_t corner = 0; corner < corners; ++corner)
    {
        const std::int32_t root = findRoot(parent, corner);
        const std::int32_t v = mesh.triangleList[corner / 3].v[corner % 3];
        std::int32_t& at = fanVertex[static_cast<std::size_t>(root)];
        if (at < 0)
        {
            std::int32_t& first = firstFan[static_cast<std::size_t>(v)];
            if (first < 0)
            {
                first = root;
                at = v;
            }
            else
            {
                const Vector3 copy = mesh.vertexList[static_cast<std::size_t>(v)];
                at = static_cast<std::int32_t>(mesh.vertexList.size());
                mesh.vertexList.push_back(copy);
            }
        }
        mesh.triangleList[corner / 3].v[corner % 3] = at;
    }
}
