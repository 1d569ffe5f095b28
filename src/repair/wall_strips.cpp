#include "repair/wall_strips.hpp"

#include "repair/exact_predicates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace
{

bool sameColumn(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y;
}

// A strip P -> Q -> R -> S around its boundary (the winding of its triangles): P -> Q and
// R -> S on the columns, Q -> R and S -> P across, crossing at x.
struct Strip
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::int32_t p = 0;
    std::int32_t q = 0;
    std::int32_t r = 0;
    std::int32_t s = 0;
    Vector3 x;
};

// Whether the edges q - r and s - p of a strip on the upright plane through its columns cross
// each other away from their ends, seen along the horizontal axis nearer to that plane's normal
// (exact: the four points lie on that plane).
bool crossesItself(const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& s)
{
    const bool alongX = std::abs(r.x - q.x) >= std::abs(r.y - q.y);
    auto h = [&](const Vector3& v) { return alongX ? v.x : v.y; };
    auto orient = [&](const Vector3& a, const Vector3& b, const Vector3& c)
    { return orient2d(h(a), a.z, h(b), b.z, h(c), c.z); };
    return orient(q, r, s) * orient(q, r, p) < 0 && orient(s, p, q) * orient(s, p, r) < 0;
}

Vector3 crossingPoint(const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& s)
{
    const bool alongX = std::abs(r.x - q.x) >= std::abs(r.y - q.y);
    auto h = [&](const Vector3& v) { return alongX ? v.x : v.y; };
    // q + t (r - q) on the line through s and p.
    const double dh = h(r) - h(q), dz = r.z - q.z;
    const double eh = h(p) - h(s), ez = p.z - s.z;
    const double t = ((h(s) - h(q)) * ez - (s.z - q.z) * eh) / (dh * ez - dz * eh);
    return q + (r - q) * std::clamp(t, 0.0, 1.0);
}

// The triangles of face (a, b, c) with points split[e] on its sides (from corner e to e + 1; -1
// where none), in its winding: corners are cut off where a side next to them is split, until a
// triangle is left.
void splitFace(const Triangle& face, const std::array<std::int32_t, 3>& split,
               std::vector<Triangle>& out)
{
    std::array<std::int32_t, 6> polygon{};
    std::array<bool, 6> corner{};
    int size = 0;
    for (int c = 0; c < 3; ++c)
    {
        polygon[static_cast<std::size_t>(size)] = face.v[c];
        corner[static_cast<std::size_t>(size++)] = true;
        if (split[static_cast<std::size_t>(c)] >= 0)
        {
            polygon[static_cast<std::size_t>(size)] = split[static_cast<std::size_t>(c)];
            corner[static_cast<std::size_t>(size++)] = false;
        }
    }
    while (size > 3)
    {
        for (int k = 0; k < size; ++k)
        {
            const int before = (k + size - 1) % size;
            const int after = (k + 1) % size;
            if (!corner[static_cast<std::size_t>(k)] || (corner[static_cast<std::size_t>(before)] &&
                                                         corner[static_cast<std::size_t>(after)]))
                continue;
            out.push_back(Triangle{{polygon[static_cast<std::size_t>(before)],
                                    polygon[static_cast<std::size_t>(k)],
                                    polygon[static_cast<std::size_t>(after)]}});
            for (int m = k; m + 1 < size; ++m)
            {
                polygon[static_cast<std::size_t>(m)] = polygon[static_cast<std::size_t>(m + 1)];
                corner[static_cast<std::size_t>(m)] = corner[static_cast<std::size_t>(m + 1)];
            }
            --size;
            break;
        }
    }
    out.push_back(Triangle{{polygon[0], polygon[1], polygon[2]}});
}

} // namespace

void untwistWallStrips(Mesh& mesh)
{
    const std::vector<Vector3>& v = mesh.vertexList;
    auto at = [&](std::int32_t i) -> const Vector3& { return v[static_cast<std::size_t>(i)]; };
    // The strips' triangles have two corners on one column and one on the other. Each such
    // triangle's two sides across goes into a table; a side found there again is the diagonal
    // of a strip.
    const std::size_t triangles = mesh.triangleList.size();
    auto loneCorner = [&](const Triangle& t)
    {
        for (int c = 0; c < 3; ++c)
            if (sameColumn(at(t.v[(c + 1) % 3]), at(t.v[(c + 2) % 3])) &&
                !sameColumn(at(t.v[c]), at(t.v[(c + 1) % 3])))
                return c;
        return -1;
    };
    std::vector<std::uint32_t> walls;
    for (std::size_t i = 0; i < triangles; ++i)
        if (loneCorner(mesh.triangleList[i]) >= 0)
            walls.push_back(static_cast<std::uint32_t>(i));
    std::size_t size = 16;
    while (size < 4 * walls.size())
        size *= 2;
    // Slots hold a use (3 triangle + corner, the side from that corner on) plus one, 0 when empty.
    std::vector<std::uint32_t> table(size, 0);
    auto sideOf = [&](std::uint32_t use)
    {
        const Triangle& t = mesh.triangleList[use / 3];
        const std::int32_t a = t.v[use % 3];
        const std::int32_t b = t.v[(use % 3 + 1) % 3];
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::min(a, b))) << 32 |
               static_cast<std::uint32_t>(std::max(a, b));
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> diagonals; // uses running them
    for (const std::uint32_t i : walls)
    {
        const int lone = loneCorner(mesh.triangleList[i]);
        // The sides from the lone corner and into it: corners lone and lone + 2 start them.
        for (const int c : {lone, (lone + 2) % 3})
        {
            const std::uint32_t use = 3 * i + static_cast<std::uint32_t>(c);
            const std::uint64_t edge = sideOf(use);
            std::uint64_t h = edge ^ (edge >> 30);
            h *= 0xbf58476d1ce4e5b9ull;
            h ^= h >> 27;
            h *= 0x94d049bb133111ebull;
            h ^= h >> 31;
            std::size_t slot = h & (size - 1);
            while (table[slot] != 0 && sideOf(table[slot] - 1) != edge)
                slot = (slot + 1) & (size - 1);
            if (table[slot] == 0)
                table[slot] = use + 1;
            else
                diagonals.push_back({table[slot] - 1, use});
        }
    }
    std::vector<Strip> strips;
    for (const auto& [firstUse, secondUse] : diagonals)
    {
        const std::uint32_t i1 = firstUse / 3;
        const std::uint32_t i2 = secondUse / 3;
        const Triangle& t1 = mesh.triangleList[i1];
        const Triangle& t2 = mesh.triangleList[i2];
        const auto c1 = static_cast<int>(firstUse % 3);
        const auto c2 = static_cast<int>(secondUse % 3);
        // The first runs the diagonal d0 -> d1 and then to w1; the second must run it back.
        const std::int32_t d0 = t1.v[c1];
        const std::int32_t d1 = t1.v[(c1 + 1) % 3];
        const std::int32_t w1 = t1.v[(c1 + 2) % 3];
        if (t2.v[c2] != d1 || t2.v[(c2 + 1) % 3] != d0)
            continue;
        const std::int32_t w2 = t2.v[(c2 + 2) % 3];
        Strip strip;
        if (sameColumn(at(w2), at(d0)) && sameColumn(at(w1), at(d1)))
            strip = {i1, i2, d0, w2, d1, w1, {}};
        else if (sameColumn(at(w2), at(d1)) && sameColumn(at(w1), at(d0)))
            strip = {i1, i2, w2, d1, w1, d0, {}};
        else
            continue;
        if (crossesItself(at(strip.p), at(strip.q), at(strip.r), at(strip.s)))
        {
            strip.x = crossingPoint(at(strip.p), at(strip.q), at(strip.r), at(strip.s));
            strips.push_back(strip);
        }
    }
    if (strips.empty())
        return;

    // The faces on the strips' crossing sides (other than the strips' own), found in one pass
    // over the faces of the vertices involved.
    std::vector<bool> inStrip(triangles, false);
    std::vector<bool> involved(v.size(), false);
    for (const Strip& s : strips)
    {
        inStrip[s.first] = inStrip[s.second] = true;
        involved[static_cast<std::size_t>(s.q)] = involved[static_cast<std::size_t>(s.r)] = true;
        involved[static_cast<std::size_t>(s.s)] = involved[static_cast<std::size_t>(s.p)] = true;
    }
    struct SideUse
    {
        std::int32_t low = 0;
        std::int32_t high = 0;
        std::uint32_t triangle = 0;
        std::uint8_t corner = 0;
    };
    std::vector<SideUse> sideUses;
    for (std::size_t i = 0; i < triangles; ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        if (inStrip[i])
            continue;
        for (int c = 0; c < 3; ++c)
        {
            const std::int32_t a = t.v[c];
            const std::int32_t b = t.v[(c + 1) % 3];
            if (involved[static_cast<std::size_t>(a)] && involved[static_cast<std::size_t>(b)])
                sideUses.push_back({std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(i),
                                    static_cast<std::uint8_t>(c)});
        }
    }
    std::sort(sideUses.begin(), sideUses.end(),
              [](const SideUse& x, const SideUse& y)
              {
                  if (x.low != y.low)
                      return x.low < y.low;
                  return x.high != y.high ? x.high < y.high : x.triangle < y.triangle;
              });
    auto usesOf = [&](std::int32_t a, std::int32_t b)
    {
        const SideUse key{std::min(a, b), std::max(a, b), 0, 0};
        auto first = std::lower_bound(sideUses.begin(), sideUses.end(), key,
                                      [](const SideUse& u, const SideUse& k)
                                      { return u.low != k.low ? u.low < k.low : u.high < k.high; });
        auto last = first;
        while (last != sideUses.end() && last->low == key.low && last->high == key.high)
            ++last;
        return std::pair{first, last};
    };
    // A strip is mended unless its faces or the faces across its crossing sides take part in
    // another strip mended before it.
    std::map<std::uint32_t, std::array<std::int32_t, 3>> splits; // by face, in order
    std::vector<bool> removed(triangles, false);
    const bool kinds = mesh.triangleKindList.size() == triangles;
    std::vector<Triangle> added;
    std::vector<TriangleKind> addedKinds;
    for (const Strip& s : strips)
    {
        bool free = !removed[s.first] && !removed[s.second];
        for (const auto& [from, to] : {std::pair{s.q, s.r}, std::pair{s.s, s.p}})
        {
            const auto [first, last] = usesOf(from, to);
            for (auto u = first; free && u != last; ++u)
            {
                const auto found = splits.find(u->triangle);
                free = found == splits.end() || found->second[u->corner] < 0;
            }
        }
        if (!free)
            continue;
        const auto x = static_cast<std::int32_t>(mesh.vertexList.size());
        mesh.vertexList.push_back(s.x);
        removed[s.first] = removed[s.second] = true;
        added.push_back(Triangle{{s.p, s.q, x}});
        added.push_back(Triangle{{x, s.r, s.s}});
        addedKinds.insert(addedKinds.end(), 2, TriangleKind::Wall);
        for (const auto& [from, to] : {std::pair{s.q, s.r}, std::pair{s.s, s.p}})
        {
            const auto [first, last] = usesOf(from, to);
            for (auto u = first; u != last; ++u)
            {
                auto [entry, inserted] =
                    splits.try_emplace(u->triangle, std::array<std::int32_t, 3>{-1, -1, -1});
                entry->second[u->corner] = x;
            }
        }
    }
    for (const auto& [face, points] : splits)
    {
        removed[face] = true;
        const std::size_t before = added.size();
        splitFace(mesh.triangleList[face], points, added);
        addedKinds.insert(addedKinds.end(), added.size() - before,
                          kinds ? mesh.triangleKindList[face] : TriangleKind::Surface);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        if (removed[i])
            continue;
        mesh.triangleList[kept] = mesh.triangleList[i];
        if (kinds)
            mesh.triangleKindList[kept] = mesh.triangleKindList[i];
        ++kept;
    }
    mesh.triangleList.resize(kept);
    mesh.triangleList.insert(mesh.triangleList.end(), added.begin(), added.end());
    if (kinds)
    {
        mesh.triangleKindList.resize(kept);
        mesh.triangleKindList.insert(mesh.triangleKindList.end(), addedKinds.begin(),
                                     addedKinds.end());
    }
}
