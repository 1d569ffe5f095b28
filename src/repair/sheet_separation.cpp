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
    const double l = std::sqrt(v.x * v.x + v.y * v.y);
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
    // The columns (x and y) of the vertices that share their place with another.
    std::vector<Vector3> sharedColumns;
    for (std::size_t v = 0; v < count; ++v)
        if (places[v] != static_cast<std::int32_t>(v))
            sharedColumns.push_back(horizontal(mesh.vertexList[v]));
    if (sharedColumns.empty())
        return;

    // Only the vertices on those columns and the faces around them take part: local numbers for
    // them, in list order.
    std::vector<Vector3> flat(count);
    for (std::size_t v = 0; v < count; ++v)
        flat[v] = horizontal(mesh.vertexList[v]);
    const std::vector<bool> onColumn = onPlaces(flat, sharedColumns);
    std::vector<std::int32_t> local(count, -1);
    std::vector<std::uint32_t> vertexOf; // local -> mesh
    for (std::size_t v = 0; v < count; ++v)
        if (onColumn[v])
        {
            local[v] = static_cast<std::int32_t>(vertexOf.size());
            vertexOf.push_back(static_cast<std::uint32_t>(v));
        }
    const std::size_t n = vertexOf.size();
    std::vector<bool> shared(n, false);
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::size_t v = vertexOf[k];
        if (places[v] != static_cast<std::int32_t>(v))
        {
            shared[k] = true;
            shared[static_cast<std::size_t>(local[static_cast<std::size_t>(places[v])])] = true;
        }
    }
    std::vector<std::uint32_t> faces;
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        if (onColumn[static_cast<std::size_t>(t.v[0])] ||
            onColumn[static_cast<std::size_t>(t.v[1])] ||
            onColumn[static_cast<std::size_t>(t.v[2])])
            faces.push_back(static_cast<std::uint32_t>(i));
    }
    auto localOf = [&](std::int32_t v) { return local[static_cast<std::size_t>(v)]; };

    // Columns: vertices joined by upright edges.
    std::vector<std::uint32_t> column(n);
    std::iota(column.begin(), column.end(), 0u);
    for (const std::uint32_t f : faces)
    {
        const Triangle& t = mesh.triangleList[f];
        for (int e = 0; e < 3; ++e)
        {
            const std::int32_t a = localOf(t.v[e]);
            const std::int32_t b = localOf(t.v[(e + 1) % 3]);
            if (a < 0 || b < 0 ||
                !(flat[vertexOf[static_cast<std::size_t>(a)]] ==
                  flat[vertexOf[static_cast<std::size_t>(b)]]))
                continue;
            const std::uint32_t ra = rootOf(column, static_cast<std::uint32_t>(a));
            const std::uint32_t rb = rootOf(column, static_cast<std::uint32_t>(b));
            if (ra != rb)
                column[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    std::vector<std::uint32_t> rootOfVertex(n);
    for (std::size_t k = 0; k < n; ++k)
        rootOfVertex[k] = rootOf(column, static_cast<std::uint32_t>(k));

    // Each shared vertex's side: the directions to the other corners of its faces; each column's
    // shortest horizontal edge.
    std::vector<Vector3> side(n);
    std::vector<double> shortest(n, std::numeric_limits<double>::infinity());
    for (const std::uint32_t f : faces)
    {
        const Triangle& t = mesh.triangleList[f];
        for (int c = 0; c < 3; ++c)
        {
            const std::int32_t k = localOf(t.v[c]);
            if (k < 0)
                continue;
            const Vector3& p = mesh.vertexList[static_cast<std::size_t>(t.v[c])];
            const std::uint32_t root = rootOfVertex[static_cast<std::size_t>(k)];
            for (int o = 1; o < 3; ++o)
            {
                const Vector3 d = mesh.vertexList[static_cast<std::size_t>(t.v[(c + o) % 3])] - p;
                const double l = std::sqrt(d.x * d.x + d.y * d.y);
                if (l == 0.0)
                    continue;
                shortest[root] = std::min(shortest[root], l);
                if (shared[static_cast<std::size_t>(k)])
                    side[static_cast<std::size_t>(k)] += d * (1.0 / l);
            }
        }
    }

    // A column moves by the sum of its shared vertices' sides, each of unit weight, unless two of
    // its vertices share a place: its sheets are joined at a vertex of the column that neither
    // place holds (two sheets along one upright edge, joined below it), and each shared vertex
    // moves alone, which tilts its upright edges.
    std::vector<std::pair<std::int32_t, std::uint32_t>> placeColumns; // (place, column root)
    for (std::size_t k = 0; k < n; ++k)
        if (shared[k])
            placeColumns.push_back({places[vertexOf[k]], rootOfVertex[k]});
    std::sort(placeColumns.begin(), placeColumns.end());
    std::vector<bool> pinched(n, false);
    for (std::size_t i = 1; i < placeColumns.size(); ++i)
        if (placeColumns[i] == placeColumns[i - 1])
            pinched[placeColumns[i].second] = true;
    std::vector<Vector3> shift(n);
    std::vector<bool> moves(n, false);
    auto gapOf = [&](std::size_t root)
    { return std::max(kLeastSheetGap, std::min(kSheetGap, 0.25 * shortest[root])); };
    for (std::size_t k = 0; k < n; ++k)
        if (shared[k] && !pinched[rootOfVertex[k]])
        {
            shift[rootOfVertex[k]] += horizontalDirection(side[k]);
            moves[rootOfVertex[k]] = true;
        }
    for (std::size_t root = 0; root < n; ++root)
        if (moves[root])
            shift[root] = horizontalDirection(shift[root]) * gapOf(root);

    // The faces around each shared vertex of a pinched column, for the moves that tilt them.
    auto alone = [&](std::int32_t k)
    {
        return k >= 0 && shared[static_cast<std::size_t>(k)] &&
               pinched[rootOfVertex[static_cast<std::size_t>(k)]];
    };
    std::vector<std::uint32_t> start(n + 1, 0);
    for (const std::uint32_t f : faces)
        for (const std::int32_t v : mesh.triangleList[f].v)
            if (alone(localOf(v)))
                ++start[static_cast<std::size_t>(localOf(v)) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> around(start[n]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (const std::uint32_t f : faces)
            for (const std::int32_t v : mesh.triangleList[f].v)
                if (alone(localOf(v)))
                    around[fill[static_cast<std::size_t>(localOf(v))]++] = f;
    }
    std::vector<Vector3> lone(n);
    for (std::size_t k = 0; k < n; ++k)
        if (alone(static_cast<std::int32_t>(k)))
            lone[k] = loneShift(mesh, static_cast<std::int32_t>(vertexOf[k]),
                                {around.data() + start[k], around.data() + start[k + 1]},
                                horizontalDirection(side[k]), gapOf(rootOfVertex[k]));

    for (std::size_t k = 0; k < n; ++k)
    {
        const std::uint32_t root = rootOfVertex[k];
        mesh.vertexList[vertexOf[k]] += moves[root] ? shift[root] : lone[k];
    }
}
