#include "mesh/terrain_base.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace
{

std::int32_t findRoot(std::vector<std::int32_t>& parent, std::int32_t v)
{
    while (parent[static_cast<std::size_t>(v)] != v)
    {
        parent[static_cast<std::size_t>(v)] =
            parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])];
        v = parent[static_cast<std::size_t>(v)];
    }
    return v;
}

} // namespace

void closeTerrainBase(Mesh& mesh, double baseHeight)
{
    const std::size_t vertexCount = mesh.vertexList.size();
    std::vector<std::uint8_t> onBase(vertexCount, 0);
    for (std::size_t v = 0; v < vertexCount; ++v)
        onBase[v] = std::abs(mesh.vertexList[v].z - baseHeight) < kBaseTolerance ? 1 : 0;

    // The edges between base vertices, each with its uses and the direction of its first use.
    struct EdgeUse
    {
        int uses = 0;
        std::int32_t from = 0;
        std::int32_t to = 0;
    };
    std::map<std::pair<std::int32_t, std::int32_t>, EdgeUse> edges;
    for (const Triangle& t : mesh.triangleList)
        for (int k = 0; k < 3; ++k)
        {
            const std::int32_t a = t.v[k];
            const std::int32_t b = t.v[(k + 1) % 3];
            if (onBase[static_cast<std::size_t>(a)] == 0 ||
                onBase[static_cast<std::size_t>(b)] == 0)
                continue;
            EdgeUse& use = edges[{std::min(a, b), std::max(a, b)}];
            if (use.uses++ == 0)
            {
                use.from = a;
                use.to = b;
            }
        }

    // The open edges, grouped into outlines by the vertices they share.
    std::vector<std::int32_t> parent(vertexCount);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> open;
    for (const auto& entry : edges)
        if (entry.second.uses == 1)
        {
            open.emplace_back(entry.second.from, entry.second.to);
            parent[static_cast<std::size_t>(findRoot(parent, entry.second.from))] =
                findRoot(parent, entry.second.to);
        }
    if (open.empty())
        return;

    // One centre per outline, at the middle of its bounds on the lattice of kBaseCentreStep: the
    // same bits whatever the order and numbering of its vertices, and whether they were read
    // back from the text of tile meshes (which rounds them to a few ulps), so tiles joined close
    // as one whole run does.
    struct Bounds
    {
        double lowX = 1e300;
        double lowY = 1e300;
        double highX = -1e300;
        double highY = -1e300;
    };
    std::map<std::int32_t, Bounds> outlines;
    for (const auto& [from, to] : open)
        for (const std::int32_t v : {from, to})
        {
            const Vector3& p = mesh.vertexList[static_cast<std::size_t>(v)];
            Bounds& bounds = outlines[findRoot(parent, v)];
            bounds.lowX = std::min(bounds.lowX, p.x);
            bounds.lowY = std::min(bounds.lowY, p.y);
            bounds.highX = std::max(bounds.highX, p.x);
            bounds.highY = std::max(bounds.highY, p.y);
        }
    std::map<std::int32_t, std::int32_t> centres;
    for (const auto& [root, bounds] : outlines)
    {
        centres[root] = static_cast<std::int32_t>(mesh.vertexList.size());
        auto onLattice = [](double v) { return std::round(v / kBaseCentreStep) * kBaseCentreStep; };
        mesh.vertexList.push_back({onLattice(0.5 * (bounds.lowX + bounds.highX)),
                                   onLattice(0.5 * (bounds.lowY + bounds.highY)), baseHeight});
    }

    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    const bool labels = mesh.faceLabelList.size() == mesh.triangleList.size();
    for (const auto& [from, to] : open)
    {
        mesh.triangleList.push_back(Triangle{{to, from, centres[findRoot(parent, from)]}});
        if (kinds)
            mesh.triangleKindList.push_back(TriangleKind::Surface);
        if (labels)
            mesh.faceLabelList.push_back(FaceLabel::Base);
    }
}
