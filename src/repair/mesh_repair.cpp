#include "repair/mesh_repair.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace
{

// One use of an edge by a triangle, keyed by the edge's ends in index order.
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

std::vector<EdgeUse> sortedEdgeUses(const Mesh& mesh)
{
    std::vector<EdgeUse> uses;
    uses.reserve(mesh.triangleList.size() * 3);
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        for (std::uint8_t c = 0; c < 3; ++c)
        {
            const std::int32_t from = mesh.triangleList[i].v[c];
            const std::int32_t to = mesh.triangleList[i].v[(c + 1) % 3];
            uses.push_back(EdgeUse{std::min(from, to), std::max(from, to),
                                   static_cast<std::uint32_t>(i), c, from < to});
        }
    std::sort(uses.begin(), uses.end(),
              [](const EdgeUse& a, const EdgeUse& b)
              {
                  if (a.low != b.low)
                      return a.low < b.low;
                  if (a.high != b.high)
                      return a.high < b.high;
                  return a.triangle != b.triangle ? a.triangle < b.triangle : a.corner < b.corner;
              });
    return uses;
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

void weldCoincidentVertices(Mesh& mesh)
{
    const std::size_t count = mesh.vertexList.size();
    std::vector<std::int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    auto less = [&](std::int32_t a, std::int32_t b)
    {
        const Vector3& p = mesh.vertexList[static_cast<std::size_t>(a)];
        const Vector3& q = mesh.vertexList[static_cast<std::size_t>(b)];
        if (p.x != q.x)
            return p.x < q.x;
        if (p.y != q.y)
            return p.y < q.y;
        if (p.z != q.z)
            return p.z < q.z;
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<std::int32_t> target(count);
    std::iota(target.begin(), target.end(), 0);
    for (std::size_t i = 1; i < count; ++i)
        if (mesh.vertexList[static_cast<std::size_t>(order[i])] ==
            mesh.vertexList[static_cast<std::size_t>(order[i - 1])])
            target[static_cast<std::size_t>(order[i])] =
                target[static_cast<std::size_t>(order[i - 1])];

    std::vector<std::int32_t> renumber(count, -1);
    Mesh welded;
    welded.quadList = mesh.quadList;
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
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
    // The vertices on the ground by place: a raised vertex that stands above one of them (the
    // top of a wall down to the ground) has its foot there already.
    std::vector<std::int32_t> grounded;
    for (std::size_t v = 0; v < mesh.vertexList.size(); ++v)
        if (std::abs(mesh.vertexList[v].z - groundHeight) <= margin)
            grounded.push_back(static_cast<std::int32_t>(v));
    auto placeLess = [&](std::int32_t a, const Vector3& q)
    {
        const Vector3& p = mesh.vertexList[static_cast<std::size_t>(a)];
        return p.x != q.x ? p.x < q.x : p.y < q.y;
    };
    std::sort(grounded.begin(), grounded.end(),
              [&](std::int32_t a, std::int32_t b)
              {
                  const Vector3& q = mesh.vertexList[static_cast<std::size_t>(b)];
                  if (placeLess(a, q))
                      return true;
                  const Vector3& p = mesh.vertexList[static_cast<std::size_t>(a)];
                  return p.x == q.x && p.y == q.y && a < b;
              });
    std::vector<std::int32_t> foot(mesh.vertexList.size(), -1);
    auto footOf = [&](std::int32_t v)
    {
        const Vector3 p = mesh.vertexList[static_cast<std::size_t>(v)];
        if (std::abs(p.z - groundHeight) <= margin)
            return v;
        std::int32_t& f = foot[static_cast<std::size_t>(v)];
        if (f < 0)
        {
            const auto below = std::lower_bound(grounded.begin(), grounded.end(), p, placeLess);
            const Vector3* q = below != grounded.end()
                                   ? &mesh.vertexList[static_cast<std::size_t>(*below)]
                                   : nullptr;
            if (q != nullptr && q->x == p.x && q->y == p.y)
                f = *below;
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
