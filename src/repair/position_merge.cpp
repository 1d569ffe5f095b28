/*
 * Groups vertices by place and rebuilds a mesh on those groups. Exact matching hashes the
 * coordinate bits into a flat probing table, which serves both positionClasses and onPlaces;
 * matching within a distance instead sorts vertices into a grid of cells and joins close pairs in
 * a union-find forest. Either way a class is named by its lowest vertex index, and
 * mergedByPosition relies on that index to find the position it keeps and to number the new
 * vertices.
 */
#include "repair/position_merge.hpp"

#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace
{

// Coordinates that compare equal must give equal bits, or two vertices at one place would start
// probing at different slots and could miss each other.
std::uint64_t bitsOf(double value)
{
    const double zeroed = value + 0.0; // -0 and 0 are one place
    std::uint64_t bits = 0;
    std::memcpy(&bits, &zeroed, sizeof bits);
    return bits;
}

// Holds coordinate bits for the flat tables, which only hash it, and cell numbers for the grid
// map, which also compares it.
struct PlaceKey
{
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
    bool operator==(const PlaceKey&) const = default;
};

struct PlaceKeyHash
{
    std::size_t operator()(const PlaceKey& k) const
    {
        std::uint64_t h = k.x * 0x9e3779b97f4a7c15ull;
        h = (h ^ k.y) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ k.z) * 0x94d049bb133111ebull;
        // Multiplying carries differences only towards the high bits, while the flat tables mask
        // off all but the low ones, so the high half is folded down.
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Finds the representative of i's tree, halving the path on the way by pointing visited entries at
// their grandparents.
std::int32_t rootOf(std::vector<std::int32_t>& parent, std::int32_t i)
{
    while (parent[static_cast<std::size_t>(i)] != i)
    {
        parent[static_cast<std::size_t>(i)] =
            parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        i = parent[static_cast<std::size_t>(i)];
    }
    return i;
}

} // namespace

std::vector<std::int32_t> positionClasses(std::span<const Vector3> vertices, double distance)
{
    const std::size_t count = vertices.size();
    std::vector<std::int32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    if (distance <= 0.0)
    {
        // An open-addressing table of the first vertex at each place.
        std::size_t size = 16;
        // A power of two lets a mask stand in for the modulo, and at least half the slots stay
        // free, so each probe ends: 9 vertices take 32 slots.
        while (size < 2 * count)
            size *= 2;
        std::vector<std::int32_t> slots(size, -1);
        const PlaceKeyHash hash;
        for (std::size_t i = 0; i < count; ++i)
        {
            const Vector3& p = vertices[i];
            std::size_t slot = hash(PlaceKey{bitsOf(p.x), bitsOf(p.y), bitsOf(p.z)}) & (size - 1);
            while (slots[slot] >= 0 && !(vertices[static_cast<std::size_t>(slots[slot])] == p))
                slot = (slot + 1) & (size - 1);
            if (slots[slot] < 0)
                slots[slot] = static_cast<std::int32_t>(i);
            parent[i] = slots[slot];
        }
        return parent;
    }
    // Cells of side `distance`: vertices within it of each other lie in neighbouring cells.
    std::unordered_map<PlaceKey, std::vector<std::int32_t>, PlaceKeyHash> cells;
    cells.reserve(count);
    // Rounds down rather than towards zero, so that cell 0 is no wider than the others: with
    // distance 0.5, -0.2 falls in cell -1 and 0.2 in cell 0.
    auto cellOf = [&](double value)
    { return static_cast<std::int64_t>(std::floor(value / distance)); };
    for (std::size_t i = 0; i < count; ++i)
    {
        const Vector3& p = vertices[i];
        cells[PlaceKey{static_cast<std::uint64_t>(cellOf(p.x)),
                       static_cast<std::uint64_t>(cellOf(p.y)),
                       static_cast<std::uint64_t>(cellOf(p.z))}]
            .push_back(static_cast<std::int32_t>(i));
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        const Vector3& p = vertices[i];
        const std::int64_t cx = cellOf(p.x), cy = cellOf(p.y), cz = cellOf(p.z);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz)
                {
                    const auto found = cells.find(PlaceKey{static_cast<std::uint64_t>(cx + dx),
                                                           static_cast<std::uint64_t>(cy + dy),
                                                           static_cast<std::uint64_t>(cz + dz)});
                    if (found == cells.end())
                        continue;
                    for (const std::int32_t j : found->second)
                    {
                        // Looking only at later vertices takes each pair once and skips the vertex
                        // itself.
                        if (static_cast<std::size_t>(j) <= i ||
                            length(vertices[static_cast<std::size_t>(j)] - p) > distance)
                            continue;
                        const std::int32_t ri = rootOf(parent, static_cast<std::int32_t>(i));
                        const std::int32_t rj = rootOf(parent, j);
                        // The lower root wins, so a root is the first vertex of its class. With
                        // distance 1, points at x = 0, 0.8 and 1.6 all end in class 0, although
                        // the outer two are 1.6 apart.
                        if (ri != rj)
                            parent[static_cast<std::size_t>(std::max(ri, rj))] = std::min(ri, rj);
                    }
                }
    }
    // Entries may still point at a vertex that has since been joined to a lower one, so each is
    // resolved to its final root.
    for (std::size_t i = 0; i < count; ++i)
        parent[i] = rootOf(parent, static_cast<std::int32_t>(i));
    return parent;
}

std::vector<bool> onPlaces(std::span<const Vector3> vertices, std::span<const Vector3> places)
{
    std::size_t size = 16;
    while (size < 2 * places.size())
        size *= 2;
    std::vector<std::int32_t> slots(size, -1);
    const PlaceKeyHash hash;
    // Gives the slot holding a place equal to p, or the free slot where the probe ended; filling
    // and lookup share it, so both follow the same path.
    auto slotOf = [&](const Vector3& p)
    {
        std::size_t slot = hash(PlaceKey{bitsOf(p.x), bitsOf(p.y), bitsOf(p.z)}) & (size - 1);
        while (slots[slot] >= 0 && !(places[static_cast<std::size_t>(slots[slot])] == p))
            slot = (slot + 1) & (size - 1);
        return slot;
    };
    for (std::size_t k = 0; k < places.size(); ++k)
    {
        const std::size_t slot = slotOf(places[k]);
        if (slots[slot] < 0)
            slots[slot] = static_cast<std::int32_t>(k);
    }
    std::vector<bool> on(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        on[i] = slots[slotOf(vertices[i])] >= 0;
    return on;
}

Mesh mergedByPosition(const Mesh& mesh, double distance, std::size_t* collapsed)
{
    const std::vector<std::int32_t> classes = positionClasses(mesh.vertexList, distance);
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    std::vector<std::int32_t> renumber(mesh.vertexList.size(), -1);
    Mesh merged;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        Triangle t = mesh.triangleList[i];
        for (std::int32_t& v : t.v)
            v = classes[static_cast<std::size_t>(v)];
        // Tested before any renumbering, so a vertex used only by collapsed triangles never enters
        // the merged list.
        if (t.v[0] == t.v[1] || t.v[1] == t.v[2] || t.v[0] == t.v[2])
        {
            ++dropped;
            continue;
        }
        for (std::int32_t& v : t.v)
        {
            std::int32_t& to = renumber[static_cast<std::size_t>(v)];
            // New numbers are handed out at first use, so merged vertices follow the order of the
            // surviving triangles, not that of the old list.
            if (to < 0)
            {
                to = static_cast<std::int32_t>(merged.vertexList.size());
                merged.vertexList.push_back(mesh.vertexList[static_cast<std::size_t>(v)]);
            }
            v = to;
        }
        merged.triangleList.push_back(t);
        if (kinds)
            merged.triangleKindList.push_back(mesh.triangleKindList[i]);
    }
    if (collapsed)
        *collapsed = dropped;
    return merged;
}
