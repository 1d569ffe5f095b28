#include "mesh/triangle_kinds.hpp"

#include "mesh/generated_mesh.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Polygon generation marks its walls; the geometric rule read back from a file must agree with
// it on every scene kind, or the two primitives of a GLB would change with the mesh's origin.
TEST(TriangleKindsTest, GeometricRuleAgreesWithPolygonGeneration)
{
    for (const char* scene : {"box", "gable", "hip", "lshape", "courtyard", "stepped", "mixed"})
    {
        SCOPED_TRACE(scene);
        const Mesh generated =
            meshOfGeneratedScene({"--scene", scene, "--seed", "3", "--height-noise", "0.02"});
        ASSERT_EQ(generated.triangleKindList.size(), generated.triangleList.size());
        Mesh readBack = generated;
        readBack.triangleKindList.clear();
        const std::vector<TriangleKind> kinds = triangleKinds(readBack);
        std::size_t walls = 0;
        for (std::size_t i = 0; i < kinds.size(); ++i)
        {
            EXPECT_EQ(kinds[i], generated.triangleKindList[i]) << "triangle " << i;
            walls += kinds[i] == TriangleKind::Wall;
        }
        EXPECT_GT(walls, 0u);
        EXPECT_LT(walls, kinds.size());
    }
}

// A list that covers only some triangles is not trusted.
TEST(TriangleKindsTest, PartialListFallsBackToTheGeometry)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 1, 1}};
    mesh.triangleList = {Triangle{{0, 1, 2}}, Triangle{{0, 1, 3}}};
    mesh.triangleKindList = {TriangleKind::Surface};
    EXPECT_EQ(triangleKinds(mesh),
              (std::vector<TriangleKind>{TriangleKind::Wall, TriangleKind::Surface}));
}
