/*
 * Labels each triangle from its kind, its corners on the base plane and the height of its centroid
 * above the terrain, then reorders the triangles so that those with equal labels lie together. The
 * labels, and the stored kinds if present, follow the same order.
 */
#include "mesh/face_labels.hpp"

#include "mesh/terrain_base.hpp"
#include "mesh/triangle_kinds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

void labelTerrainFaces(Mesh& mesh, const TerrainGrid& grid)
{
    const std::vector<TriangleKind> kinds = triangleKinds(mesh);
    auto onBase = [&](std::int32_t v)
    {
        return std::abs(mesh.vertexList[static_cast<std::size_t>(v)].z - grid.baseHeight) <
               kBaseTolerance;
    };
    const std::size_t count = mesh.triangleList.size();
    std::vector<FaceLabel> labels(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::int32_t* v = mesh.triangleList[i].v;
        const int baseCorners =
            (onBase(v[0]) ? 1 : 0) + (onBase(v[1]) ? 1 : 0) + (onBase(v[2]) ? 1 : 0);
        // The kind is tested first, so a wall triangle touching the base becomes Side even with
        // all three corners on it.
        if (kinds[i] == TriangleKind::Wall)
            labels[i] = baseCorners > 0 ? FaceLabel::Side : FaceLabel::Wall;
        else if (baseCorners == 3)
            labels[i] = FaceLabel::Base;
        else
        {
            const Vector3 centroid = (mesh.vertexList[static_cast<std::size_t>(v[0])] +
                                      mesh.vertexList[static_cast<std::size_t>(v[1])] +
                                      mesh.vertexList[static_cast<std::size_t>(v[2])]) *
                                     (1.0 / 3.0);
            // With a roofLift of 0.5, a centroid at 3.0 over terrain at 2.0 is Roof; one exactly
            // 0.5 above stays Terrain.
            labels[i] = centroid.z - terrainHeightAt(grid, centroid.x, centroid.y) > grid.roofLift
                            ? FaceLabel::Roof
                            : FaceLabel::Terrain;
        }
    }

    // Indices are sorted instead of triangles, so that one permutation serves every parallel list:
    // order[i] is the old position of the triangle that moves to i. The stable sort keeps the
    // earlier order within a label.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return labels[a] < labels[b]; });
    std::vector<Triangle> triangles(count);
    mesh.faceLabelList.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        triangles[i] = mesh.triangleList[order[i]];
        mesh.faceLabelList[i] = labels[order[i]];
    }
    mesh.triangleList = std::move(triangles);
    // A kind list that does not match the triangles one to one is left as it is.
    if (mesh.triangleKindList.size() == count)
    {
        std::vector<TriangleKind> sortedKinds(count);
        for (std::size_t i = 0; i < count; ++i)
            sortedKinds[i] = mesh.triangleKindList[order[i]];
        mesh.triangleKindList = std::move(sortedKinds);
    }
}
