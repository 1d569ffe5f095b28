/*
 * Checks the solids of a city JSON object and reports what is wrong with them as text.
 * checkCityFile reads the integer vertices once, then walks the buildings and passes the shell of
 * each Solid to shellFault, which indexes into that same vertex list. An empty string from
 * shellFault counts the solid as good; otherwise its text is recorded under the building's id. The
 * geometric tests run on the stored integer coordinates, and the transform serves only the world
 * positions handed back to the caller.
 */
#include "support/city_file_checks.hpp"

#include "repair/triangle_crossing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace
{

using Point = std::array<std::int64_t, 3>;
using Ring = std::vector<std::size_t>;
using Surface = std::vector<Ring>;

// The first fault of one shell, or an empty string.
std::string shellFault(const std::vector<Surface>& shell, const std::vector<Point>& vertices)
{
    // How often each edge is walked, keyed by (from, to), so the two directions of one edge are
    // separate entries.
    std::map<std::pair<std::size_t, std::size_t>, int> directed;
    double sixVolume = 0.0;
    std::vector<std::array<Vector3, 3>> triangles;
    auto at = [&](std::size_t v)
    {
        return Vector3{static_cast<double>(vertices[v][0]), static_cast<double>(vertices[v][1]),
                       static_cast<double>(vertices[v][2])};
    };
    // Volumes are taken relative to a vertex of the shell, which keeps the products small when the
    // coordinates are large.
    const Vector3 origin = at(shell.front().front().front());
    for (const Surface& surface : shell)
    {
        std::set<std::size_t> corners;
        std::size_t count = 0;
        for (const Ring& ring : surface)
        {
            if (ring.size() < 3)
                return "a ring of fewer than three vertices";
            for (std::size_t i = 0; i < ring.size(); ++i)
            {
                if (ring[i] >= vertices.size())
                    return "a vertex number out of range";
                // The set and the count span all rings of the face, so a hole sharing a vertex
                // with the outer ring is a fault too.
                corners.insert(ring[i]);
                ++count;
                // The modulo closes the ring: 0, 1, 2 gives edges (0, 1), (1, 2) and (2, 0).
                ++directed[{ring[i], ring[(i + 1) % ring.size()]}];
            }
        }
        if (corners.size() != count)
            return "a face that repeats a vertex";
        const Vector3 p0 = at(surface.front().front()) - origin;
        for (const Ring& ring : surface)
            for (std::size_t i = 0; i < ring.size(); ++i)
            {
                const Vector3 a = at(ring[i]) - origin;
                const Vector3 b = at(ring[(i + 1) % ring.size()]) - origin;
                // Adds p0 · (a × b), six times the signed volume of a tetrahedron at the origin.
                // On a flat face, holes wound the other way subtract. A corner tetrahedron with
                // unit legs sums to 1, for a volume of 1/6.
                sixVolume += p0.x * (a.y * b.z - a.z * b.y) + p0.y * (a.z * b.x - a.x * b.z) +
                             p0.z * (a.x * b.y - a.y * b.x);
            }
        if (surface.size() == 1 && surface.front().size() == 3)
        {
            const Ring& t = surface.front();
            // Three different vertices can still lie on one line, such as x = 0, 1, 2 on an axis.
            if (isCollinear(at(t[0]), at(t[1]), at(t[2])))
                return "a triangle with its corners on one line";
            triangles.push_back({at(t[0]), at(t[1]), at(t[2])});
        }
    }
    for (const auto& [edge, uses] : directed)
    {
        // In a closed shell wound consistently, neighbouring faces walk their shared edge in
        // opposite directions.
        const auto back = directed.find({edge.second, edge.first});
        if (uses != 1 || back == directed.end() || back->second != 1)
            return "an edge not in exactly two faces once each way";
    }
    // Faces wound inwards give a negative sum, so this also rejects a closed shell turned inside
    // out.
    if (sixVolume <= 0.0)
        return "no positive volume";
    for (std::size_t i = 0; i < triangles.size(); ++i)
        for (std::size_t j = i + 1; j < triangles.size(); ++j)
        {
            const auto& s = triangles[i];
            const auto& t = triangles[j];
            auto apart = [&](auto coordinate)
            {
                const double sLow =
                    std::min({coordinate(s[0]), coordinate(s[1]), coordinate(s[2])});
                const double sHigh =
                    std::max({coordinate(s[0]), coordinate(s[1]), coordinate(s[2])});
                const double tLow =
                    std::min({coordinate(t[0]), coordinate(t[1]), coordinate(t[2])});
                const double tHigh =
                    std::max({coordinate(t[0]), coordinate(t[1]), coordinate(t[2])});
                // Strict comparisons: boxes that merely touch still go on to the crossing test.
                return sHigh < tLow || tHigh < sLow;
            };
            if (apart([](const Vector3& p) { return p.x; }) ||
                apart([](const Vector3& p) { return p.y; }) ||
                apart([](const Vector3& p) { return p.z; }))
                continue;
            if (trianglesCross(s[0], s[1], s[2], t[0], t[1], t[2]))
                return "two triangles that cross";
        }
    return "";
}

} // namespace

CityFileCheck checkCityFile(const nlohmann::json& city, const nlohmann::json& transform)
{
    CityFileCheck check;
    std::vector<Point> vertices;
    for (const nlohmann::json& v : city.at("vertices"))
        vertices.push_back({v.at(0).get<std::int64_t>(), v.at(1).get<std::int64_t>(),
                            v.at(2).get<std::int64_t>()});
    // Compared as integers, so no tolerance is involved.
    check.repeatedVertex =
        std::set<Point>(vertices.begin(), vertices.end()).size() != vertices.size();
    const nlohmann::json& scale = transform.at("scale");
    const nlohmann::json& translate = transform.at("translate");
    // World = translate + scale * stored: 2500 with scale 0.001 and translate 100 gives 102.5.
    for (const Point& p : vertices)
        check.worldVertices.push_back(
            {translate[0].get<double>() + scale[0].get<double>() * static_cast<double>(p[0]),
             translate[1].get<double>() + scale[1].get<double>() * static_cast<double>(p[1]),
             translate[2].get<double>() + scale[2].get<double>() * static_cast<double>(p[2])});
    for (const auto& [id, object] : city.at("CityObjects").items())
    {
        if (object.at("type") != "Building")
            continue;
        ++check.buildings;
        for (const nlohmann::json& geometry : object.at("geometry"))
        {
            if (geometry.at("type") == "MultiSurface")
            {
                ++check.multiSurfaces;
                continue;
            }
            if (geometry.at("type") != "Solid")
            {
                check.faults.push_back(id + ": a geometry neither Solid nor MultiSurface");
                continue;
            }
            // Nested as shells, surfaces, rings, vertex numbers.
            const auto boundaries =
                geometry.at("boundaries").get<std::vector<std::vector<Surface>>>();
            if (boundaries.size() != 1)
            {
                check.faults.push_back(id + ": not one shell");
                continue;
            }
            const std::string fault = shellFault(boundaries.front(), vertices);
            if (fault.empty())
                ++check.solids;
            else
                check.faults.push_back(id + ": " + fault);
        }
    }
    return check;
}
