// The mends of a mesh's connectivity, run in this order by the repair: welding vertices at one
// place, closing raised boundaries down to the ground, removing duplicate faces and separating
// the fans that meet at one vertex. They share the place table and the union-find over face
// corners, and each relies on what the one before it leaves, so they stay in one file.

#include "repair/mesh_repair.hpp"

#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "repair/edge_uses.hpp"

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

// The root of i among sets joined on several threads at once: every link runs from a larger
// index to a smaller one, so that a set's root is its least member whatever the order of the
// joins, and halving a path only moves a link further down.
std::uint32_t sharedRoot(std::vector<std::uint32_t>& parent, std::uint32_t i)
{
    while (true)
    {
        std::uint32_t up =
            std::atomic_ref<std::uint32_t>(parent[i]).load(std::memory_order_relaxed);
        if (up == i)
            return i;
        const std::uint32_t above =
            std::atomic_ref<std::uint32_t>(parent[up]).load(std::memory_order_relaxed);
        if (above != up)
            std::atomic_ref<std::uint32_t>(parent[i]).compare_exchange_weak(
                up, above, std::memory_order_relaxed);
        i = above;
    }
}

void joinShared(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b)
{
    while (true)
    {
        a = sharedRoot(parent, a);
        b = sharedRoot(parent, b);
        if (a == b)
            return;
        if (a < b)
            std::swap(a, b);
        std::uint32_t expected = a;
        if (std::atomic_ref<std::uint32_t>(parent[a]).compare_exchange_strong(
                expected, b, std::memory_order_relaxed))
            return;
    }
}

struct NoScratch
{
};

// Items per block of the work of the fans and of the duplicate faces on the threads.
constexpr std::size_t kFanBlock = 32768;

// Runs work(first, last) on every block of kFanBlock items of [0, count), on the threads when
// there are several, else in block order.
template <typename Work> void forFanBlocks(std::size_t count, const Work& work)
{
    const int blocks = static_cast<int>((count + kFanBlock - 1) / kFanBlock);
    auto block = [&](int b)
    {
        const std::size_t first = static_cast<std::size_t>(b) * kFanBlock;
        work(first, std::min(count, first + kFanBlock));
    };
    if (threadLimit() > 1 && blocks > 1)
        forRowsInParallel<NoScratch>(blocks, {}, [&](int b, NoScratch&) { block(b); });
    else
        for (int b = 0; b < blocks; ++b)
            block(b);
}

} // namespace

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
    // order (an even turn of them) or the other; the first triangle on each three corners found
    // through a table, the others listed after it.
    const std::size_t count = mesh.triangleList.size();
    auto cornersOf = [&](std::size_t i)
    {
        const Triangle& t = mesh.triangleList[i];
        int first = 0;
        for (int c = 1; c < 3; ++c)
            if (t.v[c] < t.v[first])
                first = c;
        const std::int32_t b = t.v[(first + 1) % 3];
        const std::int32_t c = t.v[(first + 2) % 3];
        return std::pair{std::array<std::int32_t, 3>{t.v[first], std::min(b, c), std::max(b, c)},
                         b < c};
    };
    // Each triangle's corners and their hash, made on the threads before one thread looks them
    // up in turn.
    std::vector<std::array<std::int32_t, 3>> cornerKeys(count);
    std::vector<std::uint64_t> hashes(count);
    auto keyBlock = [&](std::size_t first, std::size_t last)
    {
        for (std::size_t i = first; i < last; ++i)
        {
            const std::array<std::int32_t, 3> corners = cornersOf(i).first;
            std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(corners[0]))
                                  << 32 |
                              static_cast<std::uint32_t>(corners[1]);
            h = (h ^ static_cast<std::uint32_t>(corners[2])) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 29;
            h *= 0xbf58476d1ce4e5b9ull;
            h ^= h >> 32;
            cornerKeys[i] = corners;
            hashes[i] = h;
        }
    };
    if (threadLimit() > 1 && count > kFanBlock)
        forFanBlocks(count, keyBlock);
    else
        keyBlock(0, count);
    PlaceTable table = placeTable(count);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats; // (first, repeat)
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::array<std::int32_t, 3>& corners = cornerKeys[i];
        std::int32_t& slot = placeSlot(
            table, hashes[i],
            [&](std::int32_t j) { return cornerKeys[static_cast<std::size_t>(j)] == corners; });
        if (slot < 0)
            slot = static_cast<std::int32_t>(i);
        else
            repeats.push_back({static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(i)});
    }
    if (repeats.empty())
        return;
    std::sort(repeats.begin(), repeats.end());
    std::vector<bool> keep(count, true);
    for (std::size_t i = 0; i < repeats.size();)
    {
        std::size_t j = i;
        std::vector<std::uint32_t> group{repeats[i].first};
        for (; j < repeats.size() && repeats[j].first == repeats[i].first; ++j)
            group.push_back(repeats[j].second);
        std::size_t even = 0;
        for (const std::uint32_t f : group)
            even += cornersOf(f).second ? 1 : 0;
        const std::size_t odd = group.size() - even;
        // Pairs wound opposite ways cancel; of the rest the first stays.
        bool kept = even == odd;
        for (const std::uint32_t f : group)
        {
            if (!kept && cornersOf(f).second == (even > odd))
            {
                kept = true;
                continue;
            }
            keep[f] = false;
        }
        i = j;
    }
    const bool kinds = mesh.triangleKindList.size() == count;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i)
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
    // One thread joins the corners across each manifold edge in turn; the threads join them
    // with links that give the same sets (see sharedRoot).
    const bool threads = threadLimit() > 1 && uses.size() > kFanBlock;
    std::vector<std::pair<std::size_t, std::size_t>> nonManifold; // ranges of uses
    if (threads)
    {
        // The manifold edges are joined on the threads, each block of uses taking the edges that
        // start in it; the edges of more than two uses are listed in order.
        const std::size_t blocks = (uses.size() + kFanBlock - 1) / kFanBlock;
        std::vector<std::vector<std::pair<std::size_t, std::size_t>>> blockNonManifold(blocks);
        forFanBlocks(uses.size(),
                     [&](std::size_t first, std::size_t last)
                     {
                         std::size_t i = first;
                         while (i < last && i > 0 && sameEdge(uses[i], uses[i - 1]))
                             ++i;
                         while (i < last)
                         {
                             std::size_t j = i + 1;
                             while (j < uses.size() && sameEdge(uses[j], uses[i]))
                                 ++j;
                             if (j - i == 2 && uses[i].forward != uses[i + 1].forward)
                             {
                                 const EdgeUse& a = uses[i];
                                 const EdgeUse& b = uses[i + 1];
                                 joinShared(parent, 3 * a.triangle + a.corner,
                                            3 * b.triangle + (b.corner + 1) % 3);
                                 joinShared(parent, 3 * a.triangle + (a.corner + 1) % 3,
                                            3 * b.triangle + b.corner);
                             }
                             else if (j - i > 2)
                                 blockNonManifold[first / kFanBlock].push_back({i, j});
                             i = j;
                         }
                     });
        for (const auto& ranges : blockNonManifold)
            nonManifold.insert(nonManifold.end(), ranges.begin(), ranges.end());
    }
    else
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
    if (!threads)
    {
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
        return;
    }
    // The first fan of a vertex (the one of its first corner) keeps it; every other fan gets a
    // copy, in the order of the fans' first corners, which are their roots.
    std::vector<std::uint32_t> root(corners);
    std::vector<std::uint32_t> firstCorner(mesh.vertexList.size(),
                                           static_cast<std::uint32_t>(corners));
    forFanBlocks(corners,
                 [&](std::size_t first, std::size_t last)
                 {
                     for (std::size_t c = first; c < last; ++c)
                     {
                         root[c] = sharedRoot(parent, static_cast<std::uint32_t>(c));
                         const auto v = static_cast<std::size_t>(mesh.triangleList[c / 3].v[c % 3]);
                         std::atomic_ref<std::uint32_t> at(firstCorner[v]);
                         std::uint32_t seen = at.load(std::memory_order_relaxed);
                         while (c < seen &&
                                !at.compare_exchange_weak(seen, static_cast<std::uint32_t>(c),
                                                          std::memory_order_relaxed))
                         {
                         }
                     }
                 });
    auto vertexOf = [&](std::size_t c) { return mesh.triangleList[c / 3].v[c % 3]; };
    auto isCopy = [&](std::size_t c)
    { return root[c] == c && firstCorner[static_cast<std::size_t>(vertexOf(c))] != c; };
    std::vector<std::size_t> copiesBefore((corners + kFanBlock - 1) / kFanBlock + 1, 0);
    forFanBlocks(corners,
                 [&](std::size_t first, std::size_t last)
                 {
                     std::size_t copies = 0;
                     for (std::size_t c = first; c < last; ++c)
                         copies += isCopy(c) ? 1 : 0;
                     copiesBefore[first / kFanBlock + 1] = copies;
                 });
    std::partial_sum(copiesBefore.begin(), copiesBefore.end(), copiesBefore.begin());
    const std::size_t vertices = mesh.vertexList.size();
    mesh.vertexList.resize(vertices + copiesBefore.back());
    std::vector<std::int32_t> fanVertex(corners, -1);
    forFanBlocks(corners,
                 [&](std::size_t first, std::size_t last)
                 {
                     std::size_t next = vertices + copiesBefore[first / kFanBlock];
                     for (std::size_t c = first; c < last; ++c)
                         if (root[c] == c)
                         {
                             const std::int32_t v = vertexOf(c);
                             if (isCopy(c))
                             {
                                 mesh.vertexList[next] =
                                     mesh.vertexList[static_cast<std::size_t>(v)];
                                 fanVertex[c] = static_cast<std::int32_t>(next++);
                             }
                             else
                                 fanVertex[c] = v;
                         }
                 });
    forFanBlocks(corners,
                 [&](std::size_t first, std::size_t last)
                 {
                     for (std::size_t c = first; c < last; ++c)
                         mesh.triangleList[c / 3].v[c % 3] = fanVertex[root[c]];
                 });
}
