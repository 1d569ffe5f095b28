#include "support/roof_cover.hpp"

#include <gtest/gtest.h>

#include <vector>

// One roof triangle over (0, 0), (4, 0), (0, 4) at height 3, a wall below its long edge and a
// triangle lying on the ground at 0: only the roof covers, from above or within `reach`.
TEST(RoofCoverTest, RaisedPointsUnderOrNearARoofFaceAreCovered)
{
    ObjMesh mesh;
    mesh.vertices = {{0, 0, 3}, {4, 0, 3},   {0, 4, 3},   {4, 0, 0},
                     {0, 4, 0}, {10, 10, 0}, {14, 10, 0}, {10, 14, 0}};
    mesh.triangles = {{0, 1, 2}, {1, 3, 4}, {5, 6, 7}};
    mesh.quads = {{1, 2, 4, 3}}; // the wall again, as a quad
    struct Case
    {
        Vector3 point;
        double reach;
        bool covered;
    };
    for (const Case c : {Case{{1, 1, 3}, 0.0, true},      // under the roof
                         Case{{2, 2, 3.2}, 0.0, true},    // on its long edge
                         Case{{0, 0, 2}, 0.0, true},      // on a corner
                         Case{{2.2, 2.2, 3}, 0.0, false}, // just past the long edge
                         Case{{2.2, 2.2, 3}, 0.5, true},  // 0.28 from it
                         Case{{3, 3, 3}, 0.5, false},     // 1.41 from it
                         Case{{11, 11, 1}, 0.0, false},   // over the ground triangle
                         Case{{-1, 1, 3}, 0.9, false},    // 1 from the roof
                         Case{{-1, 1, 3}, 1.0, true}})
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << " reach " << c.reach);
        const std::vector<Vector3> points = {c.point, {5, 5, 0}}; // a ground point never counts
        EXPECT_EQ(uncoveredShare(mesh, points, 0.0, c.reach), c.covered ? 0.0 : 1.0);
    }
    EXPECT_EQ(uncoveredShare(mesh, std::vector<Vector3>{{5, 5, 0}}, 0.0), 0.0);
    EXPECT_EQ(uncoveredShare(ObjMesh{}, std::vector<Vector3>{{1, 1, 3}}, 0.0), 1.0);
}
