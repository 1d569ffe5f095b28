/*
 * Joins mesh parts into one mesh with shared vertices and puts a mesh into an order set by its
 * coordinates. Welding compares the exact bits of coordinates: a hash of the position finds
 * candidate vertices in the merge's byPosition map, and a bitwise comparison settles the match.
 * The map stores indices into the merge's vertex list, so that list must not be reordered or
 * compacted while parts are still being appended. Each function that renumbers vertices builds an
 * old-to-new table first and then rewrites the faces through it.
 */
#include "tiles/mesh_merge.hpp"

#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string_view>
#include <utility>

// Marks the vertices that triangles or quads use, closes the gaps in place and rewrites the face
// indices. The kept vertices stay in their order: with four vertices and one triangle (0, 2, 3),
// the table becomes 0, -1, 1, 2 and the triangle (0, 1, 2). Every face index must be within the
// vertex list, as none is checked.
void dropUnusedVertices(Mesh& mesh)
{
    std::vector<std::int32_t> renumbered(mesh.vertexList.size(), -1);
    for (const Triangle& t : mesh.triangleList)
        for (const std::int32_t v : t.v)
            renumbered[static_cast<std::size_t>(v)] = 0;
    for (const Quad& q : mesh.quadList)
        for (const std::int32_t v : q.v)
            renumbered[static_cast<std::size_t>(v)] = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
        if (renumbered[i] == 0)
        {
            renumbered[i] = static_cast<std::int32_t>(kept);
            // kept never exceeds i, so this write cannot overwrite a vertex that is still to be
            // read.
            mesh.vertexList[kept++] = mesh.vertexList[i];
        }
    mesh.vertexList.resize(kept);
    for (Triangle& t : mesh.triangleList)
        for (std::int32_t& v : t.v)
            v = renumbered[static_cast<std::size_t>(v)];
    for (Quad& q : mesh.quadList)
        for (std::int32_t& v : q.v)
            v = renumbered[static_cast<std::size_t>(v)];
}

namespace
{

// Hashes the bits rather than the values, to agree with samePosition: positions equal there have
// equal hashes. The unsigned product wraps, which is well defined.
std::uint64_t positionHash(const Vector3& p)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const double v : {p.x, p.y, p.z})
        h = (h ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211ull;
    return h;
}

// Unlike ==, this tells 0.0 from -0.0 and matches a NaN with the same bits.
bool samePosition(const Vector3& a, const Vector3& b)
{
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

} // namespace

// Vertices repeated within the part are welded too, since each new one is entered in the map
// before the next is looked up. Triangles are appended even if welding gives two of their corners
// the same index.
void appendWelded(MeshMerge& merge, const Mesh& part)
{
    std::vector<std::int32_t> mapped(part.vertexList.size());
    for (std::size_t i = 0; i < part.vertexList.size(); ++i)
    {
        const Vector3& p = part.vertexList[i];
        std::vector<std::int32_t>& candidates = merge.byPosition[positionHash(p)];
        // Different positions can share a hash, so a bucket may hold several vertices and each is
        // compared exactly.
        std::int32_t found = -1;
        for (const std::int32_t c : candidates)
            if (samePosition(merge.mesh.vertexList[static_cast<std::size_t>(c)], p))
                found = c;
        if (found < 0)
        {
            found = static_cast<std::int32_t>(merge.mesh.vertexList.size());
            merge.mesh.vertexList.push_back(p);
            candidates.push_back(found);
        }
        mapped[i] = found;
    }
    for (const Triangle& t : part.triangleList)
        merge.mesh.triangleList.push_back(Triangle{{mapped[static_cast<std::size_t>(t.v[0])],
                                                    mapped[static_cast<std::size_t>(t.v[1])],
                                                    mapped[static_cast<std::size_t>(t.v[2])]}});
    for (const Quad& q : part.quadList)
        merge.mesh.quadList.push_back(Quad{
            {mapped[static_cast<std::size_t>(q.v[0])], mapped[static_cast<std::size_t>(q.v[1])],
             mapped[static_cast<std::size_t>(q.v[2])], mapped[static_cast<std::size_t>(q.v[3])]}});
    // Kinds only while every part brought them.
    const std::size_t before = merge.mesh.triangleList.size() - part.triangleList.size();
    // A list once cleared stays out of step: after 10 triangles with kinds and a part of 4
    // without, the next part finds before = 14 against 0 kinds.
    if (merge.mesh.triangleKindList.size() == before &&
        part.triangleKindList.size() == part.triangleList.size())
        merge.mesh.triangleKindList.insert(merge.mesh.triangleKindList.end(),
                                           part.triangleKindList.begin(),
                                           part.triangleKindList.end());
    else
        merge.mesh.triangleKindList.clear();
    // Labels likewise.
    if (merge.mesh.faceLabelList.size() == before &&
        part.faceLabelList.size() == part.triangleList.size())
        merge.mesh.faceLabelList.insert(merge.mesh.faceLabelList.end(), part.faceLabelList.begin(),
                                        part.faceLabelList.end());
    else
        merge.mesh.faceLabelList.clear();
}

// When no two vertices tie under positionLess, the resulting vertex and triangle lists do not
// depend on the order they came in.
void sortByPosition(Mesh& mesh)
{
    const std::size_t count = mesh.vertexList.size();
    std::vector<std::int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b)
                     {
                         return positionLess(mesh.vertexList[static_cast<std::size_t>(a)],
                                             mesh.vertexList[static_cast<std::size_t>(b)]);
                     });
    std::vector<std::int32_t> newIndex(count);
    std::vector<Vector3> vertices(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Inverts the permutation: order {2, 0, 1} gives newIndex {1, 2, 0}.
        newIndex[static_cast<std::size_t>(order[i])] = static_cast<std::int32_t>(i);
        vertices[i] = mesh.vertexList[static_cast<std::size_t>(order[i])];
    }
    // Both flags must be taken before the lists are cleared below; without them, the placeholder
    // kind and label in Face are never written back.
    const bool kinds = mesh.triangleKindList.size() == mesh.triangleList.size();
    const bool labels = mesh.faceLabelList.size() == mesh.triangleList.size();
    struct Face
    {
        Triangle triangle;
        TriangleKind kind;
        FaceLabel label;
    };
    std::vector<Face> faces;
    faces.reserve(mesh.triangleList.size());
    for (std::size_t t = 0; t < mesh.triangleList.size(); ++t)
    {
        Triangle triangle;
        for (int c = 0; c < 3; ++c)
            triangle.v[c] = newIndex[static_cast<std::size_t>(mesh.triangleList[t].v[c])];
        // Rotates the smallest index to the front, (5, 2, 7) becoming (2, 7, 5). A rotation keeps
        // the winding, where sorting the corners could flip the face.
        const int least = triangle.v[0] <= std::min(triangle.v[1], triangle.v[2])
                              ? 0
                              : (triangle.v[1] <= triangle.v[2] ? 1 : 2);
        const Triangle rotated{
            {triangle.v[least], triangle.v[(least + 1) % 3], triangle.v[(least + 2) % 3]}};
        faces.push_back({rotated, kinds ? mesh.triangleKindList[t] : TriangleKind::Surface,
                         labels ? mesh.faceLabelList[t] : FaceLabel::Terrain});
    }
    std::stable_sort(faces.begin(), faces.end(),
                     [](const Face& a, const Face& b)
                     {
                         return std::lexicographical_compare(a.triangle.v, a.triangle.v + 3,
                                                             b.triangle.v, b.triangle.v + 3);
                     });
    mesh.vertexList = std::move(vertices);
    mesh.triangleList.clear();
    mesh.triangleKindList.clear();
    mesh.faceLabelList.clear();
    for (const Face& face : faces)
    {
        mesh.triangleList.push_back(face.triangle);
        if (kinds)
            mesh.triangleKindList.push_back(face.kind);
        if (labels)
            mesh.faceLabelList.push_back(face.label);
    }
    // Quads are dropped, not renumbered: their indices refer to the old vertex order.
    mesh.quadList.clear();
}
