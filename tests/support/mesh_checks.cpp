#include "support/mesh_checks.hpp"

#include <gtest/gtest.h>

void expectCleanMesh(const MeshQuality& before, const MeshQuality& after)
{
    EXPECT_LE(after.foldedArea, 0.05 * before.foldedArea);
    EXPECT_EQ(after.zeroAreaFaces, 0u);
    EXPECT_EQ(after.verticesBelowGround, 0u);
    EXPECT_EQ(after.nonManifoldEdges, 0u);
    EXPECT_EQ(after.misorientedEdges, 0u);
}
