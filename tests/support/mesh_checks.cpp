/*
 * Turns mesh measurements into GoogleTest EXPECT checks, which do not stop at the first miss, so
 * one call reports every count that is off.
 */
#include "support/mesh_checks.hpp"

#include <gtest/gtest.h>

void expectCleanMesh(const MeshQuality& before, const MeshQuality& after)
{
    // The bound is relative: 40 folded before allows 2 after, and 0 before allows none.
    EXPECT_LE(after.foldedArea, 0.05 * before.foldedArea);
    EXPECT_EQ(after.zeroAreaFaces, 0u);
    EXPECT_EQ(after.verticesBelowGround, 0u);
    EXPECT_EQ(after.nonManifoldEdges, 0u);
    EXPECT_EQ(after.misorientedEdges, 0u);
}

void expectNoMergedDefects(const MeshQuality& quality)
{
    for (const MergedDefects& m : {quality.merged, quality.nearby})
    {
        EXPECT_EQ(m.nonManifoldEdges, 0u);
        EXPECT_EQ(m.nonManifoldVertices, 0u);
        EXPECT_EQ(m.misorientedEdges, 0u);
        EXPECT_EQ(m.repeatedHalfEdges, 0u);
        EXPECT_EQ(m.duplicateFaces, 0u);
        EXPECT_EQ(m.crossingPairs, 0u);
        EXPECT_EQ(m.touchingPairs, 0u);
        EXPECT_EQ(m.collapsedFaces, 0u);
    }
}
