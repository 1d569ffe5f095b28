// The buildings of a repaired mesh as solids: grouping its roof and wall faces, numbering their
// integer vertices, mending what rounding and the terrain leave (slivers, fins, cracks at a wall's
// foot), closing each by its floors, ordering its surfaces and measuring its attributes. Each step
// reads the building as the one before left it and the checks run on the result of all of them,
// so the steps stay in one file, in the order a building goes through them.

#include "city/building_solids.hpp"

#include "city/floor_triangles.hpp"
#include "city/solid_checks.hpp"
#include "mesh/triangle_kinds.hpp"
#include "repair/edge_uses.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/partitioner.h>
#include <utility>

namespace
{

using IntegerPoint = std::array<std::int64_t, 3>;

// The model's vertices as the faces take them: each mesh vertex's integer point, one index per
// point, in the order of first use by `triangles` (mesh triangles, in order). The points are
// found on the threads and made one by a sort; only the numbering walks the faces in order.
std::vector<std::int32_t> catalogueVertices(CityModel& model, const Mesh& mesh,
                                            const std::vector<std::uint32_t>& triangles)
{
    const std::size_t count = mesh.vertexList.size();
    std::vector<IntegerPoint> points(count);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t v = range.begin(); v < range.end(); ++v)
                          {
                              const Vector3& p = mesh.vertexList[v];
                              points[v] = {std::llround((p.x - model.translate.x) / model.scale),
                                           std::llround((p.y - model.translate.y) / model.scale),
                                           std::llround((p.z - model.translate.z) / model.scale)};
                          }
                      });
    // Each vertex's first vertex at its point.
    std::vector<std::uint32_t> byPoint(count);
    std::iota(byPoint.begin(), byPoint.end(), 0U);
    tbb::parallel_sort(byPoint.begin(), byPoint.end(),
                       [&](std::uint32_t a, std::uint32_t b)
                       { return points[a] != points[b] ? points[a] < points[b] : a < b; });
    std::vector<std::uint32_t> firstAtPoint(count);
    for (std::size_t k = 0; k < count; ++k)
        firstAtPoint[byPoint[k]] = k > 0 && points[byPoint[k]] == points[byPoint[k - 1]]
                                       ? firstAtPoint[byPoint[k - 1]]
                                       : byPoint[k];
    std::vector<std::int32_t> indexOfVertex(count, -1);
    for (const std::uint32_t t : triangles)
        for (const std::int32_t v : mesh.triangleList[t].v)
        {
            std::int32_t& index = indexOfVertex[firstAtPoint[static_cast<std::size_t>(v)]];
            if (index >= 0)
                continue;
            index = static_cast<std::int32_t>(model.vertices.size());
            model.vertices.push_back(points[static_cast<std::size_t>(v)]);
        }
    for (std::size_t v = 0; v < count; ++v)
        indexOfVertex[v] = indexOfVertex[firstAtPoint[v]];
    return indexOfVertex;
}

std::int32_t findRoot(std::vector<std::int32_t>& parent, std::int32_t t)
{
    while (parent[static_cast<std::size_t>(t)] != t)
    {
        std::int32_t& up = parent[static_cast<std::size_t>(t)];
        up = parent[static_cast<std::size_t>(up)];
        t = up;
    }
    return t;
}

bool isBuildingFace(FaceLabel label)
{
    return label == FaceLabel::Roof || label == FaceLabel::Wall;
}

// The building triangles in groups joined through edges of exactly two building triangles, each
// group in triangle order, the groups in the order of their first triangle.
std::vector<std::vector<std::uint32_t>> buildingGroups(const Mesh& mesh,
                                                       std::span<const FaceLabel> labels)
{
    const std::size_t count = mesh.triangleList.size();
    std::vector<std::int32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    const std::vector<EdgeUse> uses = sortedEdgeUses(mesh);
    std::size_t i = 0;
    while (i < uses.size())
    {
        std::size_t end = i + 1;
        while (end < uses.size() && sameEdge(uses[end], uses[i]))
            ++end;
        const std::uint32_t a = uses[i].triangle;
        const std::uint32_t b = uses[i + 1 < end ? i + 1 : i].triangle;
        if (end - i == 2 && isBuildingFace(labels[a]) && isBuildingFace(labels[b]))
        {
            const std::int32_t ra = findRoot(parent, static_cast<std::int32_t>(a));
            const std::int32_t rb = findRoot(parent, static_cast<std::int32_t>(b));
            parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
        }
        i = end;
    }
    std::vector<std::int32_t> groupOfRoot(count, -1);
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::size_t t = 0; t < count; ++t)
    {
        if (!isBuildingFace(labels[t]))
            continue;
        const auto root = static_cast<std::size_t>(findRoot(parent, static_cast<std::int32_t>(t)));
        if (groupOfRoot[root] < 0)
        {
            groupOfRoot[root] = static_cast<std::int32_t>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<std::size_t>(groupOfRoot[root])].push_back(
            static_cast<std::uint32_t>(t));
    }
    return groups;
}

// Whether the point lies inside the ring seen from above (crossing number, exact; a point on the
// ring counts either way).
bool insideRing(const CityModel& model, const IntegerPoint& point,
                const std::vector<std::int32_t>& ring)
{
    bool inside = false;
    for (std::size_t i = 0; i < ring.size(); ++i)
    {
        const IntegerPoint& p = model.vertices[static_cast<std::size_t>(ring[i])];
        const IntegerPoint& q =
            model.vertices[static_cast<std::size_t>(ring[(i + 1) % ring.size()])];
        if ((p[1] > point[1]) == (q[1] > point[1]))
            continue;
        const std::int64_t cross =
            (q[0] - p[0]) * (point[1] - p[1]) - (q[1] - p[1]) * (point[0] - p[0]);
        if ((q[1] > p[1]) == (cross > 0))
            inside = !inside;
    }
    return inside;
}

// Whether the corners of a triangle of the model lie on one line (exactly, on the integers).
bool onOneLine(const CityModel& model, const std::vector<std::int32_t>& ring)
{
    const IntegerPoint& a = model.vertices[static_cast<std::size_t>(ring[0])];
    const IntegerPoint& b = model.vertices[static_cast<std::size_t>(ring[1])];
    const IntegerPoint& c = model.vertices[static_cast<std::size_t>(ring[2])];
    const std::int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const std::int64_t v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return u[1] * v[2] == u[2] * v[1] && u[2] * v[0] == u[0] * v[2] && u[0] * v[1] == u[1] * v[0];
}

// Removes the slivers that rounding to the integers leaves: a triangle whose corners fall on one
// line, one of them between the other two. Its long side is split at that corner in the triangle
// across it, which then takes the sliver's two short sides, so the shell stays closed. A sliver
// without exactly one triangle across its long side stays (and fails the checks).
void removeSlivers(const CityModel& model, CityBuilding& building)
{
    auto& surfaces = building.surfaces;
    std::size_t splits = 0; // bounded, in case splits only ever make new slivers
    for (std::size_t s = 0; s < surfaces.size() && splits <= surfaces.size(); ++s)
    {
        const std::vector<std::int32_t> ring = surfaces[s].rings.front();
        if (!onOneLine(model, ring))
            continue;
        // The corner between the other two: its sides to them point in opposite directions.
        std::size_t middle = 3;
        for (std::size_t i = 0; i < 3 && middle == 3; ++i)
        {
            const IntegerPoint& m = model.vertices[static_cast<std::size_t>(ring[i])];
            const IntegerPoint& p = model.vertices[static_cast<std::size_t>(ring[(i + 1) % 3])];
            const IntegerPoint& q = model.vertices[static_cast<std::size_t>(ring[(i + 2) % 3])];
            const std::int64_t dot = (p[0] - m[0]) * (q[0] - m[0]) + (p[1] - m[1]) * (q[1] - m[1]) +
                                     (p[2] - m[2]) * (q[2] - m[2]);
            if (dot < 0)
                middle = i;
        }
        if (middle == 3)
            continue;
        const std::int32_t m = ring[middle];
        const std::int32_t u = ring[(middle + 1) % 3];
        const std::int32_t v = ring[(middle + 2) % 3];
        std::size_t across = surfaces.size();
        std::size_t found = 0;
        std::size_t corner = 0;
        for (std::size_t t = 0; t < surfaces.size(); ++t)
        {
            const std::vector<std::int32_t>& other = surfaces[t].rings.front();
            if (t == s || other.size() != 3)
                continue;
            for (std::size_t i = 0; i < 3; ++i)
                if (other[i] == v && other[(i + 1) % 3] == u)
                {
                    across = t;
                    corner = i;
                    ++found;
                }
        }
        if (found != 1)
            continue;
        const std::int32_t w = surfaces[across].rings.front()[(corner + 2) % 3];
        const SurfaceKind kind = surfaces[across].kind;
        surfaces[across].rings.front() = {v, m, w};
        surfaces[s].rings.front() = {m, u, w};
        surfaces[s].kind = kind;
        ++splits;
        s = static_cast<std::size_t>(-1); // the new triangles may be slivers in turn
    }
}

// A directed edge between two model vertices.
using Edge = std::pair<std::int32_t, std::int32_t>;

// Leaves out the fins of a building on the terrain: wall triangles with two or more sides that
// no other face of the building takes (the terrain's own step beside a wall, joined to it at one
// side), until none is left; the floor then closes the step under the wall.
void dropFins(CityBuilding& building)
{
    auto& surfaces = building.surfaces;
    for (bool dropped = true; dropped;)
    {
        std::vector<Edge> edges;
        for (const CitySurface& surface : surfaces)
        {
            const std::vector<std::int32_t>& ring = surface.rings.front();
            for (std::size_t i = 0; i < ring.size(); ++i)
                edges.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
        }
        std::sort(edges.begin(), edges.end());
        auto open = [&](std::int32_t a, std::int32_t b) {
            return !std::binary_search(edges.begin(), edges.end(), Edge{b, a});
        };
        const auto fin =
            std::find_if(surfaces.begin(), surfaces.end(),
                         [&](const CitySurface& surface)
                         {
                             if (surface.kind != SurfaceKind::Wall)
                                 return false;
                             const std::vector<std::int32_t>& r = surface.rings[0];
                             return open(r[0], r[1]) + open(r[1], r[2]) + open(r[2], r[0]) >= 2;
                         });
        dropped = fin != surfaces.end();
        if (dropped)
            surfaces.erase(fin);
    }
}

// Closes the cracks of a level floor's ring, where the ring (in the floor's direction) leaves the
// ground at g0 and comes back to it at g1 through corners above it (open edges of the repaired
// mesh in a wall): the crack's polygon g0, ..., g1 is closed by a fan of wall triangles from its
// corner `apex` (modulo its corners), and the ring goes from g0 to g1 straight. A ring left with
// fewer than three corners is emptied (the new walls close it). `corners` gets the most corners
// of a crack. False when the ring has no corner on the ground.
bool closeCracks(const CityModel& model, std::int64_t floorZ, std::size_t apex,
                 std::vector<std::int32_t>& ring, CityBuilding& building, std::size_t& corners)
{
    auto grounded = [&](std::int32_t v)
    { return model.vertices[static_cast<std::size_t>(v)][2] == floorZ; };
    if (std::all_of(ring.begin(), ring.end(), grounded))
        return true;
    const auto start = std::find_if(ring.begin(), ring.end(), grounded);
    if (start == ring.end())
        return false;
    std::rotate(ring.begin(), start, ring.end());
    std::vector<std::int32_t> kept;
    for (std::size_t i = 0; i < ring.size();)
    {
        kept.push_back(ring[i]);
        std::size_t j = i + 1;
        while (j < ring.size() && !grounded(ring[j]))
            ++j;
        // The crack's polygon, its last corner g1 (g0 again when it comes back there).
        std::vector<std::int32_t> crack(ring.begin() + static_cast<std::ptrdiff_t>(i),
                                        ring.begin() + static_cast<std::ptrdiff_t>(j));
        if (ring[j % ring.size()] != ring[i])
            crack.push_back(ring[j % ring.size()]);
        i = j;
        if (crack.size() < 3)
            continue;
        corners = std::max(corners, crack.size());
        const std::size_t n = crack.size();
        const std::size_t from = apex % n;
        for (std::size_t k = 1; k + 1 < n; ++k)
            building.surfaces.push_back(
                {{{crack[from], crack[(from + k) % n], crack[(from + k + 1) % n]}},
                 SurfaceKind::Wall});
    }
    ring = kept.size() >= 3 ? kept : std::vector<std::int32_t>{};
    return true;
}

// The floor polygons that close `building`: its open edges (the uses of an edge in one direction
// beyond those in the other) reversed and chained into rings, all at the height `floorZ` for a
// level floor; on the wall feet, a floor of one height stays a polygon and one that follows the
// ground is cut into triangles. A level floor's ring that climbs a crack in a wall closes it
// (closeCracks, its fans from their corner `apex`; `crackCorners` gets the most corners of a
// crack). Returns a defect when they cannot close it, else an empty string.
std::string addFloors(const CityModel& model, std::int64_t floorZ, FloorShape shape,
                      std::size_t apex, CityBuilding& building, std::size_t& crackCorners)
{
    if (shape == FloorShape::OnFeet)
        dropFins(building);
    std::vector<Edge> edges;
    for (const CitySurface& surface : building.surfaces)
    {
        const std::vector<std::int32_t>& ring = surface.rings.front();
        for (std::size_t i = 0; i < ring.size(); ++i)
            edges.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
    }
    std::sort(edges.begin(), edges.end());
    auto usesOf = [&](const Edge& edge)
    {
        const auto range = std::equal_range(edges.begin(), edges.end(), edge);
        return static_cast<std::ptrdiff_t>(range.second - range.first);
    };
    std::vector<Edge> floorEdges;
    for (std::size_t i = 0; i < edges.size();)
    {
        std::size_t end = i;
        while (end < edges.size() && edges[end] == edges[i])
            ++end;
        const auto excess =
            static_cast<std::ptrdiff_t>(end - i) - usesOf({edges[i].second, edges[i].first});
        for (std::ptrdiff_t k = 0; k < excess; ++k)
            floorEdges.emplace_back(edges[i].second, edges[i].first);
        i = end;
    }
    if (floorEdges.empty())
        return "";
    std::sort(floorEdges.begin(), floorEdges.end());
    for (std::size_t i = 1; i < floorEdges.size(); ++i)
        if (floorEdges[i].first == floorEdges[i - 1].first)
            return "a foot that touches itself at a corner";
    std::vector<bool> taken(floorEdges.size(), false);
    std::vector<std::vector<std::int32_t>> outers;
    std::vector<std::vector<std::int32_t>> holes;
    for (std::size_t start = 0; start < floorEdges.size(); ++start)
    {
        if (taken[start])
            continue;
        std::vector<std::int32_t> ring;
        std::size_t at = start;
        while (!taken[at])
        {
            taken[at] = true;
            ring.push_back(floorEdges[at].first);
            const auto next = std::lower_bound(floorEdges.begin(), floorEdges.end(),
                                               Edge{floorEdges[at].second, INT32_MIN});
            if (next == floorEdges.end() || next->first != floorEdges[at].second)
                return "a foot that does not close";
            at = static_cast<std::size_t>(next - floorEdges.begin());
        }
        if (at != start)
            return "a foot that does not close";
        if (shape == FloorShape::Level)
        {
            if (!closeCracks(model, floorZ, apex, ring, building, crackCorners))
                return "an open edge above the ground";
            if (ring.empty())
                continue;
        }
        // Seen from below, so clockwise from above, a floor's outer ring.
        const std::int64_t area = ringDoubleArea(model, ring);
        if (area == 0)
            return "a foot of no area";
        (area < 0 ? outers : holes).push_back(std::move(ring));
    }
    std::vector<CitySurface> floors(outers.size());
    for (std::size_t k = 0; k < outers.size(); ++k)
    {
        floors[k].kind = SurfaceKind::Ground;
        floors[k].rings.push_back(outers[k]);
    }
    for (std::vector<std::int32_t>& hole : holes)
    {
        const IntegerPoint& point = model.vertices[static_cast<std::size_t>(hole.front())];
        std::size_t best = outers.size();
        std::int64_t bestArea = 0;
        for (std::size_t k = 0; k < outers.size(); ++k)
        {
            const std::int64_t area = -ringDoubleArea(model, outers[k]);
            if ((best == outers.size() || area < bestArea) && insideRing(model, point, outers[k]))
            {
                best = k;
                bestArea = area;
            }
        }
        if (best == outers.size())
            return "a courtyard outside every floor";
        floors[best].rings.push_back(std::move(hole));
    }
    for (CitySurface& floor : floors)
    {
        const std::int64_t z = model.vertices[static_cast<std::size_t>(floor.rings[0][0])][2];
        bool level = true;
        for (const std::vector<std::int32_t>& ring : floor.rings)
            for (const std::int32_t v : ring)
                level = level && model.vertices[static_cast<std::size_t>(v)][2] == z;
        if (level)
        {
            building.surfaces.push_back(std::move(floor));
            continue;
        }
        const std::vector<std::array<std::int32_t, 3>> triangles =
            floorTriangles(model, floor.rings);
        if (triangles.empty())
            return "a foot that is no polygon from above";
        for (const std::array<std::int32_t, 3>& triangle : triangles)
            building.surfaces.push_back(
                {{{triangle[0], triangle[1], triangle[2]}}, SurfaceKind::Ground});
    }
    return "";
}

// The building's surfaces in an order of their places alone, whatever the order of the mesh's
// faces (a mesh joined from tiles lists them otherwise): each ring from its least point (x, then
// y, then z) on, the holes by their first points, the surfaces by kind and then by their outer
// rings' points.
void putInOrder(const CityModel& model, CityBuilding& building)
{
    auto pointOf = [&](std::int32_t v) { return model.vertices[static_cast<std::size_t>(v)]; };
    auto ringLess = [&](const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&](std::int32_t u, std::int32_t v)
                                            { return pointOf(u) < pointOf(v); });
    };
    for (CitySurface& surface : building.surfaces)
    {
        for (std::vector<std::int32_t>& ring : surface.rings)
            std::rotate(ring.begin(),
                        std::min_element(ring.begin(), ring.end(),
                                         [&](std::int32_t u, std::int32_t v)
                                         { return pointOf(u) < pointOf(v); }),
                        ring.end());
        std::sort(surface.rings.begin() + 1, surface.rings.end(), ringLess);
    }
    std::sort(building.surfaces.begin(), building.surfaces.end(),
              [&](const CitySurface& a, const CitySurface& b)
              {
                  if (a.kind != b.kind)
                      return a.kind < b.kind;
                  return ringLess(a.rings.front(), b.rings.front());
              });
}

double heightOf(const CityModel& model, std::int32_t v)
{
    return model.translate.z +
           model.scale * static_cast<double>(model.vertices[static_cast<std::size_t>(v)][2]);
}

void fillAttributes(const CityModel& model, double groundHeight, CityBuilding& building)
{
    BuildingAttributes& attributes = building.attributes;
    attributes.groundHeight = groundHeight;
    std::vector<std::pair<double, double>> roofHeights; // (height, area) of each roof triangle
    double roofArea = 0.0;
    bool anyRoof = false;
    bool anyFloor = false;
    std::int64_t twiceFootprint = 0;
    for (const CitySurface& surface : building.surfaces)
    {
        const std::vector<std::int32_t>& ring = surface.rings.front();
        if (surface.kind == SurfaceKind::Ground)
        {
            double lowest = heightOf(model, ring.front());
            for (const std::int32_t v : ring)
                lowest = std::min(lowest, heightOf(model, v));
            attributes.groundHeight = anyFloor ? std::min(attributes.groundHeight, lowest) : lowest;
            anyFloor = true;
            for (const std::vector<std::int32_t>& each : surface.rings)
                twiceFootprint -= ringDoubleArea(model, each);
            continue;
        }
        if (surface.kind != SurfaceKind::Roof)
            continue;
        double sum = 0.0;
        for (const std::int32_t v : ring)
        {
            const double z = heightOf(model, v);
            attributes.roofHeightMax = anyRoof ? std::max(attributes.roofHeightMax, z) : z;
            attributes.roofHeightMin = anyRoof ? std::min(attributes.roofHeightMin, z) : z;
            anyRoof = true;
            sum += z;
        }
        const auto& a = model.vertices[static_cast<std::size_t>(ring[0])];
        const auto& b = model.vertices[static_cast<std::size_t>(ring[1])];
        const auto& c = model.vertices[static_cast<std::size_t>(ring[2])];
        const double ux = static_cast<double>(b[0] - a[0]);
        const double uy = static_cast<double>(b[1] - a[1]);
        const double uz = static_cast<double>(b[2] - a[2]);
        const double vx = static_cast<double>(c[0] - a[0]);
        const double vy = static_cast<double>(c[1] - a[1]);
        const double vz = static_cast<double>(c[2] - a[2]);
        const double area = 0.5 * model.scale * model.scale *
                            std::sqrt((uy * vz - uz * vy) * (uy * vz - uz * vy) +
                                      (uz * vx - ux * vz) * (uz * vx - ux * vz) +
                                      (ux * vy - uy * vx) * (ux * vy - uy * vx));
        roofHeights.emplace_back(sum / static_cast<double>(ring.size()), area);
        roofArea += area;
    }
    if (!anyRoof)
        attributes.roofHeightMax = attributes.roofHeightMin = attributes.groundHeight;
    std::sort(roofHeights.begin(), roofHeights.end());
    attributes.roofHeight70p = attributes.roofHeightMax;
    double below = 0.0;
    for (const auto& [height, area] : roofHeights)
    {
        below += area;
        if (below >= 0.7 * roofArea)
        {
            attributes.roofHeight70p = height;
            break;
        }
    }
    attributes.footprintArea =
        0.5 * static_cast<double>(twiceFootprint) * model.scale * model.scale;
    attributes.volume = enclosedVolume(model, building.surfaces);
}

void fillBounds(const CityModel& model, CityBuilding& building)
{
    bool first = true;
    for (const CitySurface& surface : building.surfaces)
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (const std::int32_t v : ring)
            {
                const IntegerPoint& p = model.vertices[static_cast<std::size_t>(v)];
                if (first)
                {
                    building.boundsMin = building.boundsMax = building.lowestCorner = p;
                    first = false;
                    continue;
                }
                building.lowestCorner = std::min(building.lowestCorner, p);
                for (std::size_t axis = 0; axis < 3; ++axis)
                {
                    building.boundsMin[axis] = std::min(building.boundsMin[axis], p[axis]);
                    building.boundsMax[axis] = std::max(building.boundsMax[axis], p[axis]);
                }
            }
}

} // namespace

std::vector<FaceLabel> flatGroundLabels(const Mesh& mesh)
{
    const std::vector<TriangleKind> kinds = triangleKinds(mesh);
    std::vector<FaceLabel> labels(kinds.size());
    for (std::size_t t = 0; t < kinds.size(); ++t)
        labels[t] = kinds[t] == TriangleKind::Wall ? FaceLabel::Wall : FaceLabel::Roof;
    return labels;
}

Vector3 cityTranslate(const Mesh& mesh, double scale)
{
    if (mesh.vertexList.empty())
        return {};
    Vector3 low = mesh.vertexList.front();
    for (const Vector3& p : mesh.vertexList)
    {
        low.x = std::min(low.x, p.x);
        low.y = std::min(low.y, p.y);
        low.z = std::min(low.z, p.z);
    }
    // k / 1000 is the double nearest the decimal k thousandths, which a file then shows as it is.
    const double steps = std::round(1.0 / scale);
    return {std::floor(low.x * steps) / steps, std::floor(low.y * steps) / steps,
            std::floor(low.z * steps) / steps};
}

namespace
{

// Drops the vertices no surface uses (those of faces that made no building) and renumbers the
// surfaces; the kept vertices keep their order.
void dropUnusedVertices(CityModel& model)
{
    std::vector<std::int32_t> renumbered(model.vertices.size(), -1);
    auto mark = [&](const CitySurface& surface)
    {
        for (const std::vector<std::int32_t>& ring : surface.rings)
            for (const std::int32_t v : ring)
                renumbered[static_cast<std::size_t>(v)] = 0;
    };
    for (const CityBuilding& building : model.buildings)
        for (const CitySurface& surface : building.surfaces)
            mark(surface);
    for (const CitySurface& surface : model.terrain)
        mark(surface);
    std::size_t kept = 0;
    for (std::size_t v = 0; v < model.vertices.size(); ++v)
        if (renumbered[v] == 0)
        {
            renumbered[v] = static_cast<std::int32_t>(kept);
            model.vertices[kept++] = model.vertices[v];
        }
    if (kept == model.vertices.size())
        return;
    model.vertices.resize(kept);
    auto renumber = [&](CitySurface& surface)
    {
        for (std::vector<std::int32_t>& ring : surface.rings)
            for (std::int32_t& v : ring)
                v = renumbered[static_cast<std::size_t>(v)];
    };
    for (CityBuilding& building : model.buildings)
        for (CitySurface& surface : building.surfaces)
            renumber(surface);
    for (CitySurface& surface : model.terrain)
        renumber(surface);
}

} // namespace

CityModel cityModelOf(const Mesh& mesh, std::span<const FaceLabel> labels, double groundHeight,
                      const Vector3& translate, double scale, FloorShape shape)
{
    CityModel model;
    model.scale = scale;
    model.translate = translate;
    const std::vector<std::vector<std::uint32_t>> groups = buildingGroups(mesh, labels);
    std::vector<std::uint32_t> terrainTriangles;
    for (std::uint32_t t = 0; t < labels.size(); ++t)
        if (labels[t] == FaceLabel::Terrain)
            terrainTriangles.push_back(t);
    std::vector<std::uint32_t> walk;
    for (const std::vector<std::uint32_t>& group : groups)
        walk.insert(walk.end(), group.begin(), group.end());
    walk.insert(walk.end(), terrainTriangles.begin(), terrainTriangles.end());
    const std::vector<std::int32_t> indexOfVertex = catalogueVertices(model, mesh, walk);
    const std::int64_t floorZ = std::llround((groundHeight - translate.z) / scale);
    auto surfaceOf = [&](std::uint32_t t, SurfaceKind kind, CitySurface& surface)
    {
        const Triangle& triangle = mesh.triangleList[t];
        const std::int32_t a = indexOfVertex[static_cast<std::size_t>(triangle.v[0])];
        const std::int32_t b = indexOfVertex[static_cast<std::size_t>(triangle.v[1])];
        const std::int32_t c = indexOfVertex[static_cast<std::size_t>(triangle.v[2])];
        // A sliver whose corners fall on fewer than three points is no face; its two remaining
        // sides are one edge run both ways, so leaving it out keeps the shell closed.
        if (a == b || b == c || c == a)
            return false;
        surface.rings = {{a, b, c}};
        surface.kind = kind;
        return true;
    };
    // Each group's surfaces on the threads; those without a roof above the ground (a fold left on
    // it, a wall standing alone with its two sides) are no building.
    std::vector<CityBuilding> candidates(groups.size());
    std::vector<char> roofed(groups.size(), 0);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, groups.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t g = range.begin(); g < range.end(); ++g)
            {
                CityBuilding& building = candidates[g];
                building.surfaces.reserve(groups[g].size() + 1);
                for (const std::uint32_t t : groups[g])
                {
                    CitySurface surface;
                    if (surfaceOf(
                            t, labels[t] == FaceLabel::Wall ? SurfaceKind::Wall : SurfaceKind::Roof,
                            surface))
                        building.surfaces.push_back(std::move(surface));
                }
                roofed[g] = std::any_of(
                    building.surfaces.begin(), building.surfaces.end(),
                    [&](const CitySurface& surface)
                    {
                        if (surface.kind != SurfaceKind::Roof)
                            return false;
                        if (shape == FloorShape::OnFeet)
                            return true;
                        for (const std::int32_t v : surface.rings.front())
                            if (model.vertices[static_cast<std::size_t>(v)][2] != floorZ)
                                return true;
                        return false;
                    });
            }
        });
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (roofed[g] != 0)
            model.buildings.push_back(std::move(candidates[g]));
    // The vertices are all known now; each building is closed and checked on its own.
    // One task a building: a few large ones take most of the time.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, model.buildings.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t b = range.begin(); b < range.end(); ++b)
            {
                CityBuilding& building = model.buildings[b];
                removeSlivers(model, building);
                // A crack in a wall is closed by a fan from each of its corners in turn, until
                // the shell passes the checks; the faces before the floors are kept for that.
                const std::size_t faces = building.surfaces.size();
                std::vector<CitySurface> walls;
                std::size_t crackCorners = 0;
                for (std::size_t apex = 0; apex == 0 || apex < crackCorners; ++apex)
                {
                    if (apex > 0)
                        building.surfaces = walls;
                    building.defect = addFloors(model, floorZ, shape, apex, building, crackCorners);
                    if (apex == 0 && crackCorners > 1)
                        walls.assign(building.surfaces.begin(),
                                     building.surfaces.begin() +
                                         static_cast<std::ptrdiff_t>(faces));
                    putInOrder(model, building);
                    if (building.defect.empty())
                        building.defect = solidDefect(model, building.surfaces);
                    if (building.defect.empty())
                        break;
                }
                building.solid = building.defect.empty();
                fillAttributes(model, groundHeight, building);
                fillBounds(model, building);
            }
        },
        tbb::simple_partitioner());
    for (const std::uint32_t t : terrainTriangles)
    {
        CitySurface surface;
        if (surfaceOf(t, SurfaceKind::Terrain, surface))
            model.terrain.push_back(std::move(surface));
    }
    dropUnusedVertices(model);
    return model;
}

Mesh groupedByBuilding(const Mesh& mesh, std::span<const FaceLabel> labels,
                       std::vector<std::size_t>& buildingStarts)
{
    std::vector<std::vector<std::uint32_t>> groups = buildingGroups(mesh, labels);
    std::vector<std::pair<Vector3, std::size_t>> lowest(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        Vector3 low =
            mesh.vertexList[static_cast<std::size_t>(mesh.triangleList[groups[g].front()].v[0])];
        for (const std::uint32_t t : groups[g])
            for (const std::int32_t v : mesh.triangleList[t].v)
                if (positionLess(mesh.vertexList[static_cast<std::size_t>(v)], low))
                    low = mesh.vertexList[static_cast<std::size_t>(v)];
        lowest[g] = {low, g};
    }
    std::stable_sort(lowest.begin(), lowest.end(),
                     [&](const auto& a, const auto& b) { return positionLess(a.first, b.first); });
    Mesh grouped;
    grouped.vertexList = mesh.vertexList;
    grouped.quadList = mesh.quadList;
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    const bool labelled = mesh.faceLabelList.size() == mesh.triangleList.size();
    std::vector<bool> placed(mesh.triangleList.size(), false);
    auto place = [&](std::uint32_t t)
    {
        grouped.triangleList.push_back(mesh.triangleList[t]);
        if (kinds)
            grouped.triangleKindList.push_back(mesh.triangleKindList[t]);
        if (labelled)
            grouped.faceLabelList.push_back(mesh.faceLabelList[t]);
        placed[t] = true;
    };
    // Walls without a roof (a terrain's fin beside a building) make no building: they come last.
    auto roofed = [&](std::size_t g)
    {
        return std::any_of(groups[g].begin(), groups[g].end(),
                           [&](std::uint32_t t) { return labels[t] == FaceLabel::Roof; });
    };
    buildingStarts.clear();
    for (const auto& [low, g] : lowest)
    {
        if (!roofed(g))
            continue;
        buildingStarts.push_back(grouped.triangleList.size());
        for (const std::uint32_t t : groups[g])
            place(t);
    }
    for (std::uint32_t t = 0; t < mesh.triangleList.size(); ++t)
        if (!placed[t] && !isBuildingFace(labels[t]))
            place(t);
    for (std::uint32_t t = 0; t < mesh.triangleList.size(); ++t)
        if (!placed[t])
            place(t);
    return grouped;
}
