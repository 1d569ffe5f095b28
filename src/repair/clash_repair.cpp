// The mend of faces that clash: the state it keeps (the faces around each vertex, the triangle
// bins, the faces that face down), the count of defects near a change, and the three moves it
// tries on a clash (moving a column of vertices, flipping an edge, lifting a corner). Each move is
// kept only when that count falls, so the moves and the count are read together in one file.

#include "repair/clash_repair.hpp"

#include "mesh/triangle_kinds.hpp"
#include "parallel/thread_limit.hpp"
#include "repair/crossing_pairs.hpp"
#include "repair/triangle_crossing.hpp"

#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

bool sameColumn(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y;
}

// Twice the area of the face seen from above, positive when it runs counter-clockwise (faces up).
double upwardness(const Mesh& mesh, const Triangle& t)
{
    const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
    const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
    const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// A face standing upright: two of its corners over one another.
bool isWall(const Mesh& mesh, const Triangle& t)
{
    const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
    const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
    const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
    return sameColumn(a, b) || sameColumn(b, c) || sameColumn(a, c);
}

struct Box
{
    double minX = INFINITY;
    double minY = INFINITY;
    double minZ = INFINITY;
    double maxX = -INFINITY;
    double maxY = -INFINITY;
    double maxZ = -INFINITY;
};

// The working state: the mesh, its faces around each vertex (kept up to date through the flips),
// the bins of the faces' bounds as they began, and where each vertex began.
struct ClashState
{
    Mesh& mesh;
    double reach = 0.0;
    TriangleBins bins;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> faces;
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> changedFaces;
    std::vector<Vector3> origin;
    // Faces a flip made, which may reach beyond the bins they are listed in: always looked at.
    std::vector<std::uint32_t> flipped;
    std::vector<bool> seen;
    std::vector<std::uint32_t> near;
    // The changes the mend of one defect may still try (see kTriesPerDefect).
    int tries = 0;
    // The bounds of the faces as one count of defects found them (those whose stamp is the
    // count's): a face near several changed faces is bounded once.
    std::vector<Box> bounds;
    std::vector<std::uint32_t> boundsStamp;
    std::uint32_t stamp = 0;
    // The farthest any vertex has been moved across from where it began (tried or kept).
    double farthest = 0.0;
};

// The changes tried for one defect at most: a defect that none of the first ones mends is left.
constexpr int kTriesPerDefect = 200;

std::vector<std::uint32_t> facesAround(const ClashState& state, std::int32_t v)
{
    const auto found = state.changedFaces.find(v);
    if (found != state.changedFaces.end())
        return found->second;
    const auto u = static_cast<std::size_t>(v);
    return {state.faces.begin() + state.start[u], state.faces.begin() + state.start[u + 1]};
}

Box boxOf(const Mesh& mesh, const Triangle& t)
{
    Box box;
    for (const std::int32_t v : t.v)
    {
        const Vector3& p = mesh.vertexList[static_cast<std::size_t>(v)];
        box = {std::min(box.minX, p.x), std::min(box.minY, p.y), std::min(box.minZ, p.z),
               std::max(box.maxX, p.x), std::max(box.maxY, p.y), std::max(box.maxZ, p.z)};
    }
    return box;
}

// The defects that the faces `changed` take part in: clashes with any face (each pair once) and
// surfaces that face down (or have no area); counting stops at `limit`.
int defectsOf(ClashState& state, const std::vector<std::uint32_t>& changed, int limit = 1 << 30)
{
    const Mesh& mesh = state.mesh;
    auto at = [&](std::int32_t v) -> const Vector3&
    { return mesh.vertexList[static_cast<std::size_t>(v)]; };
    int defects = 0;
    // The vertices do not move while counting.
    ++state.stamp;
    auto boundsOf = [&](std::uint32_t f) -> const Box&
    {
        if (state.boundsStamp[f] != state.stamp)
        {
            state.boundsStamp[f] = state.stamp;
            state.bounds[f] = boxOf(mesh, mesh.triangleList[f]);
        }
        return state.bounds[f];
    };
    // The faces near any of the changed ones, listed once: the bins hold the faces' bounds as
    // they began, and no vertex has moved farther across than `farthest` since.
    Box around;
    for (const std::uint32_t c : changed)
    {
        const Box& box = boundsOf(c);
        around = {std::min(around.minX, box.minX), std::min(around.minY, box.minY),
                  std::min(around.minZ, box.minZ), std::max(around.maxX, box.maxX),
                  std::max(around.maxY, box.maxY), std::max(around.maxZ, box.maxZ)};
    }
    const double margin = state.farthest + 2.0 * kNearFaces;
    state.near.clear();
    trianglesNear(state.bins, around.minX - margin, around.minY - margin, around.maxX + margin,
                  around.maxY + margin, state.seen, state.near);
    for (const std::uint32_t h : state.flipped)
        if (!state.seen[h])
        {
            state.seen[h] = true;
            state.near.push_back(h);
        }
    for (const std::uint32_t h : state.flipped)
        state.seen[h] = false;
    for (const std::uint32_t c : changed)
    {
        const Triangle& t = mesh.triangleList[c];
        if (isCollinear(at(t.v[0]), at(t.v[1]), at(t.v[2])) ||
            (!isWall(mesh, t) && upwardness(mesh, t) <= 0.0))
            ++defects;
        const Box box = boundsOf(c);
        for (const std::uint32_t h : state.near)
        {
            if (defects >= limit)
                return defects;
            if (h == c)
                continue;
            const Box& other = boundsOf(h);
            if (other.minX - kNearFaces > box.maxX || box.minX > other.maxX + kNearFaces ||
                other.minY - kNearFaces > box.maxY || box.minY > other.maxY + kNearFaces ||
                other.minZ - kNearFaces > box.maxZ || box.minZ > other.maxZ + kNearFaces)
                continue;
            // A pair of changed faces counts once, from the lower.
            if (h < c && std::find(changed.begin(), changed.end(), h) != changed.end())
                continue;
            const Triangle& u = mesh.triangleList[h];
            if (facesClash(at(t.v[0]), at(t.v[1]), at(t.v[2]), at(u.v[0]), at(u.v[1]), at(u.v[2]),
                           commonCorners(t, u)))
                ++defects;
        }
    }
    return defects;
}

// The vertices over one another with `v` (joined by upright edges), `v` among them.
std::vector<std::int32_t> columnOf(const ClashState& state, std::int32_t v)
{
    std::vector<std::int32_t> column{v};
    for (std::size_t k = 0; k < column.size(); ++k)
        for (const std::uint32_t f : facesAround(state, column[k]))
            for (const std::int32_t w : state.mesh.triangleList[f].v)
                if (sameColumn(state.mesh.vertexList[static_cast<std::size_t>(w)],
                               state.mesh.vertexList[static_cast<std::size_t>(v)]) &&
                    std::find(column.begin(), column.end(), w) == column.end())
                    column.push_back(w);
    return column;
}

std::vector<std::uint32_t> facesOfColumn(const ClashState& state,
                                         const std::vector<std::int32_t>& column)
{
    std::vector<std::uint32_t> around;
    for (const std::int32_t v : column)
    {
        const std::vector<std::uint32_t> f = facesAround(state, v);
        around.insert(around.end(), f.begin(), f.end());
    }
    std::sort(around.begin(), around.end());
    around.erase(std::unique(around.begin(), around.end()), around.end());
    return around;
}

// Tries moving `column` by each of `shifts` in turn; keeps the first that lowers the defects.
bool tryMoves(ClashState& state, const std::vector<std::int32_t>& column,
              const std::vector<Vector3>& shifts)
{
    Mesh& mesh = state.mesh;
    const std::vector<std::uint32_t> around = facesOfColumn(state, column);
    const int before = defectsOf(state, around);
    if (before == 0)
        return false;
    const Vector3 start = mesh.vertexList[static_cast<std::size_t>(column[0])];
    const Vector3 home = state.origin[static_cast<std::size_t>(column[0])];
    for (const Vector3& shift : shifts)
    {
        if (--state.tries < 0)
            return false;
        Vector3 target = start + shift;
        const Vector3 away = target - home;
        const double far = std::hypot(away.x, away.y);
        if (far > state.reach)
            target = home + away * (state.reach / far);
        // On the places the file can hold, so that what is checked is what is written.
        const Vector3 move{std::round(target.x * 1e8) / 1e8 - start.x,
                           std::round(target.y * 1e8) / 1e8 - start.y, 0.0};
        if (move.x == 0.0 && move.y == 0.0)
            continue;
        for (const std::int32_t v : column)
        {
            Vector3& p = mesh.vertexList[static_cast<std::size_t>(v)];
            p += move;
            const Vector3& from = state.origin[static_cast<std::size_t>(v)];
            state.farthest = std::max(state.farthest, std::hypot(p.x - from.x, p.y - from.y));
        }
        if (defectsOf(state, around, before) < before)
            return true;
        // Put exactly back: the corners of the column keep one x and y.
        for (const std::int32_t v : column)
        {
            mesh.vertexList[static_cast<std::size_t>(v)].x = start.x;
            mesh.vertexList[static_cast<std::size_t>(v)].y = start.y;
        }
    }
    return false;
}

void replaceAround(ClashState& state, std::int32_t v, std::uint32_t from, std::uint32_t to,
                   bool present)
{
    std::vector<std::uint32_t> list = facesAround(state, v);
    list.erase(std::remove(list.begin(), list.end(), from), list.end());
    if (present && std::find(list.begin(), list.end(), to) == list.end())
        list.push_back(to);
    state.changedFaces[v] = std::move(list);
}

// Tries flipping the diagonal that face f shares with a surface across its side from corner e.
bool tryFlip(ClashState& state, std::uint32_t f, int e)
{
    Mesh& mesh = state.mesh;
    const Triangle tf = mesh.triangleList[f];
    const std::int32_t a = tf.v[e];
    const std::int32_t b = tf.v[(e + 1) % 3];
    const std::int32_t c = tf.v[(e + 2) % 3];
    // The one other face on the side, running it b -> a.
    std::int64_t g = -1;
    int count = 0;
    for (const std::uint32_t h : facesAround(state, a))
    {
        const Triangle& th = mesh.triangleList[h];
        bool hasB = false;
        for (const std::int32_t w : th.v)
            hasB = hasB || w == b;
        if (h == f || !hasB)
            continue;
        ++count;
        g = h;
    }
    if (count != 1 || isWall(mesh, tf) || isWall(mesh, mesh.triangleList[g]))
        return false;
    const Triangle tg = mesh.triangleList[static_cast<std::size_t>(g)];
    int ge = 0;
    while (!(tg.v[ge] == b && tg.v[(ge + 1) % 3] == a))
        if (++ge == 3)
            return false;
    const std::int32_t d = tg.v[(ge + 2) % 3];
    if (d == c)
        return false;
    // The new diagonal must not be a side already.
    for (const std::uint32_t h : facesAround(state, c))
        for (const std::int32_t w : mesh.triangleList[h].v)
            if (w == d)
                return false;
    if (--state.tries < 0)
        return false;
    const auto gi = static_cast<std::uint32_t>(g);
    const std::vector<std::uint32_t> pair{std::min(f, gi), std::max(f, gi)};
    const int before = defectsOf(state, pair);
    if (before == 0)
        return false;
    mesh.triangleList[f] = Triangle{{c, a, d}};
    mesh.triangleList[gi] = Triangle{{d, b, c}};
    state.flipped.push_back(f);
    state.flipped.push_back(gi);
    if (defectsOf(state, pair, before) < before)
    {
        replaceAround(state, a, gi, gi, false);
        replaceAround(state, b, f, f, false);
        replaceAround(state, c, gi, gi, true);
        replaceAround(state, d, f, f, true);
        return true;
    }
    mesh.triangleList[f] = tf;
    mesh.triangleList[gi] = tg;
    state.flipped.resize(state.flipped.size() - 2);
    return false;
}

// The moves tried for a column: toward the middle of the corners around it (half way, all the
// way, a quarter), then across in eight directions by a half, an eighth and a thirty-second of
// the reach.
std::vector<Vector3> movesFor(const ClashState& state, const std::vector<std::int32_t>& column)
{
    const Mesh& mesh = state.mesh;
    const Vector3 p = mesh.vertexList[static_cast<std::size_t>(column[0])];
    Vector3 sum;
    int count = 0;
    for (const std::uint32_t f : facesOfColumn(state, column))
        for (const std::int32_t w : mesh.triangleList[f].v)
        {
            const Vector3& q = mesh.vertexList[static_cast<std::size_t>(w)];
            if (!sameColumn(q, p))
            {
                sum += Vector3{q.x - p.x, q.y - p.y, 0.0};
                ++count;
            }
        }
    std::vector<Vector3> shifts;
    if (count > 0)
    {
        const Vector3 middle = sum * (1.0 / count);
        for (const double share : {0.5, 1.0, 0.25})
            shifts.push_back(middle * share);
    }
    for (const double share : {0.5, 0.125, 0.03125})
    {
        const double step = share * state.reach;
        for (int k = 0; k < 8; ++k)
        {
            const double angle = std::acos(-1.0) * k / 4.0;
            shifts.push_back(Vector3{std::cos(angle) * step, std::sin(angle) * step, 0.0});
        }
    }
    return shifts;
}

// Tries moving vertex v up or down (x and y kept, so that its walls stay upright) toward the
// height of the surfaces around it (the corners of its faces that are not walls), as far as eight
// times `reach`, or by small steps within `reach`, from where it began, and not below its
// column's next vertex below it or above the next above; keeps the first that lowers the
// defects.
bool tryLift(ClashState& state, std::int32_t v)
{
    Mesh& mesh = state.mesh;
    Vector3& p = mesh.vertexList[static_cast<std::size_t>(v)];
    const std::vector<std::uint32_t> around = facesAround(state, v);
    double sum = 0.0;
    int count = 0;
    double below = -INFINITY, above = INFINITY;
    for (const std::uint32_t f : around)
    {
        const bool surface = !isWall(mesh, mesh.triangleList[f]);
        for (const std::int32_t w : mesh.triangleList[f].v)
        {
            const Vector3& q = mesh.vertexList[static_cast<std::size_t>(w)];
            if (w == v)
                continue;
            if (sameColumn(q, p))
            {
                if (q.z < p.z)
                    below = std::max(below, q.z);
                else
                    above = std::min(above, q.z);
                continue;
            }
            // The heights of the surfaces around it (walls reach down to other layers).
            if (surface)
            {
                sum += q.z;
                ++count;
            }
        }
    }
    if (count == 0)
        return false;
    const int before = defectsOf(state, around);
    if (before == 0)
        return false;
    const double start = p.z;
    const double home = state.origin[static_cast<std::size_t>(v)].z;
    const double middle = sum / count;
    // Toward the middle (half way, all the way), then a thirty-second and an eighth of the reach
    // up and down.
    const std::array<double, 6> targets{start + 0.5 * (middle - start), middle,
                                        start + state.reach / 32.0,     start - state.reach / 32.0,
                                        start + state.reach / 8.0,      start - state.reach / 8.0};
    for (const double target : targets)
    {
        if (--state.tries < 0)
            return false;
        double z = target;
        // Toward the middle up to eight times the reach (a corner solved on another layer than its
        // surfaces'), the steps within it.
        const double far = &target - targets.data() < 2 ? 8.0 * state.reach : state.reach;
        z = std::clamp(z, home - far, home + far);
        // Keep the column's order, a millimetre apart.
        z = std::clamp(z, below + 1e-3, above - 1e-3);
        z = std::round(z * 1e8) / 1e8;
        if (z == start || !(below + 1e-3 <= above - 1e-3))
            continue;
        p.z = z;
        if (defectsOf(state, around, before) < before)
            return true;
        p.z = start;
    }
    return false;
}

// Tries to mend the defect of faces `which` (a clashing pair, or one face that faces down).
bool mend(ClashState& state, const std::vector<std::uint32_t>& which)
{
    if (defectsOf(state, which) == 0)
        return true;
    for (const std::uint32_t f : which)
        for (int e = 0; e < 3; ++e)
            if (tryFlip(state, f, e))
                return defectsOf(state, which) == 0 || mend(state, which);
    std::vector<std::int32_t> corners;
    for (const std::uint32_t f : which)
        for (const std::int32_t v : state.mesh.triangleList[f].v)
            corners.push_back(v);
    for (const std::int32_t v : corners)
    {
        const std::vector<std::int32_t> column = columnOf(state, v);
        if (tryMoves(state, column, movesFor(state, column)))
            return defectsOf(state, which) == 0 || mend(state, which);
    }
    for (const std::int32_t v : corners)
        if (tryLift(state, v))
            return defectsOf(state, which) == 0 || mend(state, which);
    return false;
}

} // namespace

void snapToWrittenPlaces(Mesh& mesh)
{
    // k / 1e8 is the double nearest to the decimal k e-8, which prints back as k e-8: the value a
    // reader of the file gets. Beyond 1e7 the product leaves the integers a double holds.
    for (Vector3& p : mesh.vertexList)
        for (double* c : {&p.x, &p.y, &p.z})
            if (std::abs(*c) < 1e7)
                *c = std::round(*c * 1e8) / 1e8 + 0.0;
}

void resolveClashes(Mesh& mesh, double reach)
{
    snapToWrittenPlaces(mesh);
    // The faces that face down, the bins and each vertex's faces are made beside the search on
    // the threads (all of them read the mesh alone).
    std::vector<std::uint32_t> down;
    TriangleBins bins;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> faces;
    auto setUp = [&]
    {
        for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
            if (!isWall(mesh, mesh.triangleList[i]) && upwardness(mesh, mesh.triangleList[i]) < 0.0)
                down.push_back(static_cast<std::uint32_t>(i));
        bins = binTriangles(mesh);
        const std::size_t count = mesh.vertexList.size();
        start.assign(count + 1, 0);
        for (const Triangle& t : mesh.triangleList)
            for (const std::int32_t v : t.v)
                ++start[static_cast<std::size_t>(v) + 1];
        for (std::size_t v = 0; v < count; ++v)
            start[v + 1] += start[v];
        faces.resize(start[count]);
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
            for (const std::int32_t v : mesh.triangleList[i].v)
                faces[fill[static_cast<std::size_t>(v)]++] = static_cast<std::uint32_t>(i);
    };
    std::vector<TrianglePair> pairs;
    if (threadLimit() > 1)
    {
        tbb::task_group group;
        group.run(setUp);
        pairs = findClashingPairs(mesh);
        group.wait();
    }
    else
    {
        pairs = findClashingPairs(mesh);
        setUp();
    }
    if (pairs.empty() && down.empty())
        return;

    ClashState state{mesh,
                     reach,
                     std::move(bins),
                     std::move(start),
                     std::move(faces),
                     {},
                     mesh.vertexList,
                     {},
                     {},
                     {},
                     0,
                     {},
                     {}};
    state.seen.assign(mesh.triangleList.size(), false);
    state.bounds.resize(mesh.triangleList.size());
    state.boundsStamp.assign(mesh.triangleList.size(), 0);

    // The largest faces that face down first, then the pairs in order.
    std::sort(down.begin(), down.end(),
              [&](std::uint32_t a, std::uint32_t b)
              {
                  const double ua = upwardness(mesh, mesh.triangleList[a]);
                  const double ub = upwardness(mesh, mesh.triangleList[b]);
                  return ua != ub ? ua < ub : a < b;
              });
    for (const std::uint32_t f : down)
    {
        state.tries = kTriesPerDefect;
        mend(state, {f});
    }
    for (const TrianglePair& pair : pairs)
    {
        state.tries = kTriesPerDefect;
        mend(state, {pair.first, pair.second});
    }
}
