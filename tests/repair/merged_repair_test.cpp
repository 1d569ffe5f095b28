// The mends that a client merging vertices by position must see as well: on the smallest meshes
// that show each defect once merged, the mesh after the mend is clean by position.
#include "mesh/triangle_kinds.hpp"
#include "repair/clash_repair.hpp"
#include "repair/mesh_quality.hpp"
#include "repair/mesh_repair.hpp"
#include "repair/sheet_separation.hpp"
#include "repair/wall_strips.hpp"
#include "support/mesh_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

Mesh meshOf(std::vector<Vector3> vertices, std::vector<Triangle> triangles)
{
    Mesh mesh;
    mesh.vertexList = std::move(vertices);
    mesh.triangleList = std::move(triangles);
    return mesh;
}

struct MendCase
{
    std::string name;
    Mesh mesh;
    std::function<void(Mesh&)> mend;
    // What merging by position finds before the mend (the defect the case shows).
    std::function<bool(const MergedDefects&)> shows;
};

std::size_t wallCount(const Mesh& mesh)
{
    std::size_t walls = 0;
    for (const TriangleKind kind : triangleKinds(mesh))
        walls += kind == TriangleKind::Wall ? 1 : 0;
    return walls;
}

} // namespace

TEST(MergedRepairTest, EachMendLeavesTheMergedMeshClean)
{
    const std::vector<MendCase> cases = {
        // Two wall sheets crossing along the upright edge (0, 0, 0) - (0, 0, 1), an X from above:
        // split into a copy of the edge per sheet, which a client merges back.
        {"two sheets on an upright edge",
         meshOf({{0, 0, 0}, {0, 0, 1}, {1, 0, 0.5}, {-1, 0, 0.5}, {0, 1, 0.5}, {0, -1, 0.5}},
                {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}, {{1, 0, 5}}}),
         [](Mesh& m)
         {
             separateNonManifoldFans(m);
             separateSheetsByPosition(m);
         },
         [](const MergedDefects& d) { return d.nonManifoldEdges == 1; }},
        // Two roof triangles meeting at one corner, each with its own copy of it.
        {"two sheets at a vertex",
         meshOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 2}, {-1, 0, 2}, {0, -1, 2}},
                {{{0, 1, 2}}, {{3, 4, 5}}}),
         separateSheetsByPosition,
         [](const MergedDefects& d) { return d.nonManifoldVertices == 1; }},
        // A face twice, wound the same way.
        {"a face twice", meshOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {{{0, 1, 2}}, {{1, 2, 0}}}),
         removeDuplicateFaces, [](const MergedDefects& d) { return d.duplicateFaces == 1; }},
        // A two-sided face: wound both ways, nothing between the sides.
        {"a two-sided face",
         meshOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}},
                {{{0, 1, 2}}, {{2, 1, 0}}, {{1, 3, 2}}}),
         removeDuplicateFaces, [](const MergedDefects& d) { return d.duplicateFaces == 1; }},
        // A wall strip between the columns over (0, 0) and (1, 0), each with corners at 1 and 2,
        // whose surfaces cross: toward -y the surface runs from 1 at x = 0 to 2 at x = 1, toward
        // +y from 2 to 1. The strip's two triangles fold over each other in their plane, and the
        // surfaces touch where their edges cross, at (0.5, 0, 1.5).
        {"a strip that crosses itself",
         meshOf({{0, 0, 1}, {0, 0, 2}, {1, 0, 1}, {1, 0, 2}, {0.5, -1, 1.5}, {0.5, 1, 1.5}},
                {{{0, 2, 1}}, {{2, 0, 3}}, {{3, 0, 4}}, {{1, 2, 5}}}),
         untwistWallStrips,
         [](const MergedDefects& d) { return d.crossingPairs > 0 && d.touchingPairs > 0; }},
    };
    for (const MendCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MergedDefects before = measureMeshQuality(c.mesh, 0.0).merged;
        EXPECT_TRUE(c.shows(before));
        Mesh mesh = c.mesh;
        const std::size_t walls = wallCount(mesh);
        c.mend(mesh);
        const MeshQuality after = measureMeshQuality(mesh, 0.0);
        expectNoMergedDefects(after);
        EXPECT_EQ(after.misorientedEdges, 0u);
        EXPECT_EQ(after.foldedFaces, 0u);
        // Walls stay upright.
        EXPECT_EQ(wallCount(mesh), walls);
        ASSERT_EQ(mesh.triangleKindList.size(), 0u);
    }
}

// The sheets' copies go apart by a few millimetres at most, toward their own sides; the rest of
// the mesh stays where it was.
TEST(MergedRepairTest, SeparatedSheetsMoveAFewMillimetres)
{
    const Mesh start = meshOf({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 2}, {-1, 0, 2}, {0, -1, 2}},
                              {{{0, 1, 2}}, {{3, 4, 5}}});
    Mesh mesh = start;
    separateSheetsByPosition(mesh);
    const Vector3 first = mesh.vertexList[0] - start.vertexList[0];
    const Vector3 second = mesh.vertexList[3] - start.vertexList[3];
    EXPECT_GT(first.x, 0.0);
    EXPECT_GT(first.y, 0.0);
    EXPECT_LT(second.x, 0.0);
    EXPECT_LT(second.y, 0.0);
    EXPECT_EQ(first.z, 0.0);
    EXPECT_GE(length(first - second), 2.0 * kLeastSheetGap);
    EXPECT_LE(length(first), kSheetGap * (1.0 + 1e-12));
    for (const std::size_t v : {1u, 2u, 4u, 5u})
        EXPECT_EQ(mesh.vertexList[v], start.vertexList[v]);
}

// Faces that pass through each other, or a surface that faces down: the clash mend flips a
// diagonal or moves a corner (its column) across by at most its reach (up or down by eight times
// it), until they no longer clash; faces that only touch at a corner or side they share stay as
// they were.
TEST(MergedRepairTest, ClashingFacesAreMovedApart)
{
    struct Case
    {
        std::string name;
        Mesh mesh;
        bool changes = true;
    };
    const double reach = 1.0;
    const std::vector<Case> cases = {
        // A quad around its reflex corner (0.5, 0.5) split along the other diagonal: one half
        // faces down over the other.
        {"a folded quad",
         meshOf({{0, 0, 1}, {2, 0, 1}, {0.5, 0.5, 1}, {0, 2, 1}}, {{{0, 1, 3}}, {{1, 2, 3}}})},
        // A sloping face through a flat one, sharing no corner.
        {"two crossing faces",
         meshOf(
             {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0.2, 0.2, 0.5}, {1.5, 0.2, 2.0}, {0.2, 1.5, 2.0}},
             {{{0, 1, 2}}, {{3, 4, 5}}})},
        // A wall standing on a roof's side, and a roof beside it sharing a corner: no defect.
        {"faces that only touch",
         meshOf({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}},
                {{{0, 1, 2}}, {{1, 0, 3}}, {{1, 4, 2}}}),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MeshQuality before = measureMeshQuality(c.mesh, 0.0);
        EXPECT_EQ(before.merged.crossingPairs + before.merged.touchingPairs + before.foldedFaces >
                      0,
                  c.changes);
        Mesh mesh = c.mesh;
        resolveClashes(mesh, reach);
        const MeshQuality after = measureMeshQuality(mesh, 0.0);
        EXPECT_EQ(after.merged.crossingPairs, 0u);
        EXPECT_EQ(after.merged.touchingPairs, 0u);
        EXPECT_EQ(after.foldedFaces, 0u);
        EXPECT_EQ(after.zeroAreaFaces, 0u);
        ASSERT_EQ(mesh.vertexList.size(), c.mesh.vertexList.size());
        ASSERT_EQ(mesh.triangleList.size(), c.mesh.triangleList.size());
        for (std::size_t v = 0; v < mesh.vertexList.size(); ++v)
        {
            const Vector3 moved = mesh.vertexList[v] - c.mesh.vertexList[v];
            // Across by the reach, up or down by eight times it at most (and onto the places of
            // eight decimals).
            EXPECT_LE(std::hypot(moved.x, moved.y), reach + 1e-8);
            EXPECT_LE(std::abs(moved.z), 8.0 * reach + 1e-8);
            if (!c.changes)
            {
                EXPECT_EQ(mesh.vertexList[v], c.mesh.vertexList[v]);
            }
        }
    }
}
