#include "repair/sheet_separation.hpp"

#include "repair/position_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace
{

std::uint32_t rootOf(std::vector<std::uint32_t>& parent, std::uint32_t i)
{
    while (parent[i] != i)
    {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The horizontal unit vector along v, zero when v is upright.
Vector3 horizontalDirection(const Vector3& v)
{
    const double l = std::hypot(v.x, v.y);
    return l > 0.0 ? Vector3{v.x / l, v.y / l, 0.0} : Vector3{};
}

// z of the normal of `t` (twice its area seen from above) with `v` moved by `shift`.
double upwardness(const Mesh& mesh, const Triangle& t, std::int32_t v, const Vector3& shift)
{
    auto at = [&](int c)
    {
        const Vector3& p = mesh.vertexList[static_cast<std::size_t>(t.v[c])];
        return t.v[c] == v ? p + shift : p;
    };
    const Vector3 a = at(0), b = at(1), c = at(2);
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// The move of shared vertex `v` alone, which tilts its upright edges: of the directions toward
// its `side` and around it, the nearest to the side (and within a quarter turn of it) after which
// no face around `v` that faces up or stands upright faces down; none when there is none.
Vector3 loneShift(const Mesh& mesh, std::int32_t v, std::span<const std::uint32_t> faces,
                  const Vector3& side, double gap)
{
    constexpr int kDirections = 24;
    Vector3 best;
    double bestScore = 0.0;
    for (int k = -1; k < kDirections; ++k)
    {
        const double angle = 2.0 * std::acos(-1.0) * k / kDirections;
        const Vector3 direction = k < 0 ? side : Vector3{std::cos(angle), std::sin(angle), 0.0};
        const double score = dot(direction, side);
        if (score <= bestScore)
            continue;
        const Vector3 shift = direction * gap;
        bool upright = true;
        for (const std::uint32_t f : faces)
        {
            const Triangle& t = mesh.triangleList[f];
            if (upwardness(mesh, t, v, Vector3{}) >= 0.0 && upwardness(mesh, t, v, shift) < 0.0)
            {
                upright = false;
                break;
            }
        }
        if (upright)
        {
            best = shift;
            bestScore = score;
        }
    }
    return best;
}

} // namespace

void separateSheetsByPosition(Mesh& mesh)
{
    const std::size_t count = mesh.vertexList.size();
    const std::vector<std::int32_t> places = positionClasses(mesh.vertexList, 0.0);
    // Vertices that share their place with another: the first of a place and its copies.
    std::vector<bool> shared(count, false);
    bool any = false;
    for (std::size_t v = 0; v < count; ++v)
        if (places[v] != static_cast<std::int32_t>(v))
        {
            shared[v] = true;
            shared[static_cast<std::size_t>(places[v])] = true;
            any = true;
        }
    if (!any)
        return;

    // Columns: vertices joined by upright edges.
    std::vector<std::uint32_t> column(count);
    std::iota(column.begin(), column.end(), 0u);
    for (const Triangle& t : mesh.triangleList)
        for (int e = 0; e < 3; ++e)
        {
            const auto a = static_cast<std::uint32_t>(t.v[e]);
            const auto b = static_cast<std::uint32_t>(t.v[(e + 1) % 3]);
            if (mesh.vertexList[a].x != mesh.vertexList[b].x ||
                mesh.vertexList[a].y != mesh.vertexList[b].y)
                continue;
            const std::uint32_t ra = rootOf(column, a);
            const std::uint32_t rb = rootOf(column, b);
            if (ra != rb)
                column[std::max(ra, rb)] = std::min(ra, rb);
        }

    // Each shared vertex's side: the directions to the other corners of its faces.
    std::vector<Vector3> side(count);
    std::vector<double> shortest(count, std::numeric_limits<double>::infinity());
    for (const Triangle& t : mesh.triangleList)
        for (int c = 0; c < 3; ++c)
        {
            const auto v = static_cast<std::size_t>(t.v[c]);
            const Vector3& p = mesh.vertexList[v];
            for (int o = 1; o < 3; ++o)
            {
                const Vector3 d = mesh.vertexList[static_cast<std::size_t>(t.v[(c + o) % 3])] - p;
                const double l = std::hypot(d.x, d.y);
                if (l == 0.0)
                    continue;
                const std::size_t root = rootOf(column, static_cast<std::uint32_t>(v));
                shortest[root] = std::min(shortest[root], l);
                if (shared[v])
                    side[v] += horizontalDirection(d);
            }
        }
    // A column moves by the sum of its shared vertices' sides, each of unit weight, unless two of
    // its vertices share a place: its sheets are joined at a vertex of the column that neither
    // place holds (two sheets along one upright edge, joined below it), and each shared vertex
    // moves alone, which tilts its upright edges.
    std::vector<std::pair<std::int32_t, std::uint32_t>> placeColumns; // (place, column root)
    for (std::size_t v = 0; v < count; ++v)
        if (shared[v])
            placeColumns.push_back({places[v], rootOf(column, static_cast<std::uint32_t>(v))});
    std::sort(placeColumns.begin(), placeColumns.end());
    std::vector<bool> pinched(count, false);
    for (std::size_t i = 1; i < placeColumns.size(); ++i)
        if (placeColumns[i] == placeColumns[i - 1])
            pinched[placeColumns[i].second] = true;
    std::vector<Vector3> shift(count);
    std::vector<bool> moves(count, false);
    auto gapOf = [&](std::size_t root)
    { return std::max(kLeastSheetGap, std::min(kSheetGap, 0.25 * shortest[root])); };
    for (std::size_t v = 0; v < count; ++v)
        if (shared[v])
        {
            const std::size_t root = rootOf(column, static_cast<std::uint32_t>(v));
            if (pinched[root])
                continue;
            shift[root] += horizontalDirection(side[v]);
            moves[root] = true;
        }
    for (std::size_t root = 0; root < count; ++root)
        if (moves[root])
            shift[root] = horizontalDirection(shift[root]) * gapOf(root);

    // The faces around each shared vertex of a pinched column, for the moves that tilt them.
    std::vector<std::uint32_t> start(count + 1, 0);
    auto alone = [&](std::size_t v)
    { return shared[v] && pinched[rootOf(column, static_cast<std::uint32_t>(v))]; };
    for (const Triangle& t : mesh.triangleList)
        for (const std::int32_t v : t.v)
            if (alone(static_cast<std::size_t>(v)))
                ++start[static_cast<std::size_t>(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> around(start[count]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
            for (const std::int32_t v : mesh.triangleList[i].v)
                if (alone(static_cast<std::size_t>(v)))
                    around[fill[static_cast<std::size_t>(v)]++] = static_cast<std::uint32_t>(i);
    }
    std::vector<Vector3> lone(count);
    for (std::size_t v = 0; v < count; ++v)
        if (alone(v))
            lone[v] = loneShift(mesh, static_cast<std::int32_t>(v),
                                {around.data() + start[v], around.data() + start[v + 1]},
                                horizontalDirection(side[v]),
                                gapOf(rootOf(column, static_cast<std::uint32_t>(v))));

    for (std::size_t v = 0; v < count; ++v)
    {
        const std::size_t root = rootOf(column, static_cast<std::uint32_t>(v));
        if (moves[root])
            mesh.vertexList[v] += shift[root];
        else
            mesh.vertexList[v] += lone[v];
    }
}
