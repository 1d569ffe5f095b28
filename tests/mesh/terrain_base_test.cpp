// The base of a terrain solid: the fan's centre stands at the middle of the outline's bounds,
// whatever the numbering of its vertices (the merge of tiles numbers them otherwise than the
// whole run), and the fan's faces are labelled base when the others are labelled.
#include "mesh/terrain_base.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

namespace
{

// A roof strip over [0, 3] x [0, 1] at height 1 with walls down to the base at 0 on every side;
// the south side holds four base vertices, the others two: their mean lies south of the middle.
Mesh openSolid()
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {3, 1, 1}, {0, 1, 1}};
    // The top, facing up.
    mesh.triangleList = {{{6, 7, 11}}, {{7, 8, 11}}, {{8, 10, 11}}, {{8, 9, 10}}};
    // The walls, facing out: south in three pieces, then east, north and west.
    for (int i = 0; i < 3; ++i)
    {
        mesh.triangleList.push_back({{i, i + 1, i + 7}});
        mesh.triangleList.push_back({{i, i + 7, i + 6}});
    }
    mesh.triangleList.push_back({{3, 4, 10}});
    mesh.triangleList.push_back({{3, 10, 9}});
    mesh.triangleList.push_back({{4, 5, 11}});
    mesh.triangleList.push_back({{4, 11, 10}});
    mesh.triangleList.push_back({{5, 0, 6}});
    mesh.triangleList.push_back({{5, 6, 11}});
    return mesh;
}

// The same mesh with its vertices numbered in reverse.
Mesh renumbered(const Mesh& mesh)
{
    Mesh other = mesh;
    const auto last = static_cast<std::int32_t>(mesh.vertexList.size()) - 1;
    std::reverse(other.vertexList.begin(), other.vertexList.end());
    for (Triangle& t : other.triangleList)
        for (std::int32_t& v : t.v)
            v = last - v;
    return other;
}

} // namespace

TEST(TerrainBaseTest, TheFanCentreIsTheMiddleOfTheOutlineForAnyNumbering)
{
    for (const Mesh& start : {openSolid(), renumbered(openSolid())})
    {
        Mesh mesh = start;
        mesh.faceLabelList.assign(mesh.triangleList.size(), FaceLabel::Side);
        const std::size_t faces = mesh.triangleList.size();
        closeTerrainBase(mesh, 0.0);
        // One fan over the six open base edges, to one new vertex.
        ASSERT_EQ(mesh.triangleList.size(), faces + 6);
        ASSERT_EQ(mesh.vertexList.size(), start.vertexList.size() + 1);
        const Vector3 centre = mesh.vertexList.back();
        EXPECT_EQ(centre.x, 1.5);
        EXPECT_EQ(centre.y, 0.5);
        EXPECT_EQ(centre.z, 0.0);
        ASSERT_EQ(mesh.faceLabelList.size(), mesh.triangleList.size());
        for (std::size_t f = faces; f < mesh.triangleList.size(); ++f)
        {
            EXPECT_EQ(mesh.faceLabelList[f], FaceLabel::Base);
            // Facing down.
            const Triangle& t = mesh.triangleList[f];
            const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
            const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
            const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
            EXPECT_LT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0);
        }
    }
}

// Without labels on the other faces the fan adds none.
TEST(TerrainBaseTest, AnUnlabelledMeshStaysUnlabelled)
{
    Mesh mesh = openSolid();
    closeTerrainBase(mesh, 0.0);
    EXPECT_TRUE(mesh.faceLabelList.empty());
}

// The tiles' meshes reach the merge as OBJ text, their vertices rounded to eight decimals: the
// fan's centre comes out the same as from the whole run's unrounded vertices.
TEST(TerrainBaseTest, TheFanCentreSurvivesTheRoundingOfTheText)
{
    for (const Vector3 shift : {Vector3{84808.31033993123, 447412.86666870456, -2.98409254},
                                Vector3{870200.33584363, 6617083.57830897, 178.05279381},
                                Vector3{0.123456789012, 0.987654321098, 0.0}})
    {
        Mesh whole = openSolid();
        for (Vector3& v : whole.vertexList)
            v = Vector3{v.x * 31.000000123 + shift.x, v.y * 47.000000456 + shift.y, v.z};
        Mesh read = whole;
        for (Vector3& v : read.vertexList)
        {
            char text[128];
            std::snprintf(text, sizeof text, "%.8f %.8f", v.x, v.y);
            std::sscanf(text, "%lf %lf", &v.x, &v.y);
        }
        closeTerrainBase(whole, 0.0);
        closeTerrainBase(read, 0.0);
        const Vector3 a = whole.vertexList.back();
        const Vector3 b = read.vertexList.back();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(b.x))
            << a.x << " " << b.x;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.y), std::bit_cast<std::uint64_t>(b.y))
            << a.y << " " << b.y;
    }
}
