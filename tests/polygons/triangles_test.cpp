#include "polygons/triangles.hpp"

#include "polygons/test_pyramid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace
{

using Face = std::array<int, 3>;

std::vector<Face> facesOf(const Mesh& mesh)
{
    std::vector<Face> faces;
    for (const Triangle& t : mesh.triangleList)
        faces.push_back({t.v[0], t.v[1], t.v[2]});
    return faces;
}

// Twice the area vector of a mesh triangle (right-hand rule over its vertex order).
Vector3 areaVector(const Mesh& mesh, const Triangle& t)
{
    const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
    const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
    const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
    return cross(b - a, c - a);
}

// depth 1: four one-layer level-0 leaves around grid point (1, 1), raised to the given heights,
// so mesh vertex q is the leaf at position q.
void buildQuad(TestPyramid& pyramid, const std::array<double, 4>& heights)
{
    initPyramid(pyramid, 1, 0.0);
    setLeaf(pyramid, {0, 0, 0}, {heights[0]});
    setLeaf(pyramid, {0, 0, 1}, {heights[1]});
    setLeaf(pyramid, {0, 1, 0}, {heights[2]});
    setLeaf(pyramid, {0, 1, 1}, {heights[3]});
}

void makeCrease(LeafLayers& leaf, double middleValue, double smallestValue, Vector3 direction,
                bool hasBoundary = false)
{
    setLeafCrease(leaf, hasBoundary, middleValue, smallestValue, direction);
}

const Face kAlong03[2] = {{0, 2, 3}, {0, 3, 1}};
const Face kAlong12[2] = {{0, 2, 1}, {1, 2, 3}};

} // namespace

// A one-layer leaf has no inner side: the walk over a collapsible top cell makes nothing.
TEST(TriangleWalkTest, CollapsibleTopCellMakesNoTriangle)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 2, 0.0);
    std::vector<int> layers(25, 1);
    layers[12] = 0;
    setLeaf(pyramid, {2, 0, 0}, {3.0, 8.0}, layers);
    prepareLeaves(pyramid);
    cellProc(pyramid.generator, {2, 0, 0});
    EXPECT_TRUE(pyramid.generator.mesh.triangleList.empty());
}

TEST(RejectsTriangleTest, RejectsMissingRepeatedAndGroundVertices)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 1, 2.0);
    pyramid.generator.mesh.vertexList = {{0, 0, 5.0},     {1, 0, 6.0},      {0, 1, 2.0},
                                         {1, 1, 2.00001}, {2, 1, 1.999995}, {2, 2, 1.99998}};
    struct Case
    {
        int i, j, k;
        bool rejected;
    };
    const Case cases[] = {
        {0, 1, 3, false}, {3, 5, 0, false}, {-1, 0, 1, true}, {0, -1, 1, true},
        {0, 1, -1, true}, {0, 0, 1, true},  {0, 1, 0, true},  {1, 0, 0, true},
        {0, 1, 2, true},  {2, 0, 1, true},  {0, 4, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.i << " " << c.j << " " << c.k);
        EXPECT_EQ(rejectsTriangle(pyramid.generator, c.i, c.j, c.k), c.rejected);
    }
}

// The score of a diagonal adds |D . e| times the middle principal value of each crease cell on
// it, with D the unit diagonal; a diagonal shorter than 1e-10 keeps its length.
TEST(DiagonalScoreTest, AddsCreaseAlignmentTimesMiddleValue)
{
    std::array<LeafLayers, 4> leaves{};
    makeCrease(leaves[0], 0.5, 0.0, {1.0, 0.0, 0.0});
    makeCrease(leaves[3], 0.25, 0.005, {0.0, 1.0, 0.0});
    makeCrease(leaves[1], 1.0, 0.0, {1.0, 0.0, 0.0});
    makeCrease(leaves[2], 0.4, 0.0, {0.0, 1.0, 0.0});
    const std::array<const LeafLayers*, 4> leafPointers{&leaves[0], &leaves[1], &leaves[2],
                                                        &leaves[3]};
    // D0 = Q0 - Q3 = (-3, -4, 0) / 5; D1 = Q1 - Q2 = (-1e-11, 0, 0), left as it is.
    const std::array<Vector3, 4> points{Vector3{0, 0, 0}, Vector3{0, 1, 0}, Vector3{1e-11, 1, 0},
                                        Vector3{3, 4, 0}};
    const DiagonalScores scores = diagonalScore(leafPointers, points);
    EXPECT_NEAR(scores.score0, 0.6 * 0.5 + 0.8 * 0.25, 1e-15);
    EXPECT_NEAR(scores.score1, 1e-11 * 1.0 + 0.0 * 0.4, 1e-25);
}

TEST(DiagonalScoreTest, OnlyCellsWithoutBoundaryBelowTheCreaseValueCount)
{
    struct Case
    {
        double smallest;
        bool boundary;
        bool counts;
    };
    for (const Case c : {Case{0.0, false, true}, Case{0.0099, false, true},
                         Case{0.01, false, false}, Case{0.5, false, false}, Case{0.0, true, false}})
    {
        SCOPED_TRACE(testing::Message() << c.smallest << " boundary " << c.boundary);
        std::array<LeafLayers, 4> leaves{};
        makeCrease(leaves[0], 0.3, c.smallest, {0.0, 0.0, 1.0}, c.boundary);
        const std::array<Vector3, 4> points{Vector3{0, 0, 2}, Vector3{}, Vector3{1, 0, 0},
                                            Vector3{0, 0, 0}};
        const DiagonalScores scores =
            diagonalScore({&leaves[0], &leaves[1], &leaves[2], &leaves[3]}, points);
        EXPECT_EQ(scores.score0, c.counts ? 0.3 : 0.0);
        EXPECT_EQ(scores.score1, 0.0);
    }
}

// The quad is split along I0-I3 only when that diagonal scores strictly higher; equal scores
// (none, or all cells with boundary) split along I1-I2.
TEST(SurfaceTriangleTest, SplitFollowsTheHigherScoringDiagonal)
{
    const Vector3 along03{1.0, 1.0, 0.0};  // crease along the diagonal from position 0 to 3
    const Vector3 along12{1.0, -1.0, 0.0}; // crease along the diagonal from position 1 to 2
    struct Crease
    {
        int position;
        double middle;
        double smallest;
        Vector3 direction;
        bool boundary = false;
    };
    struct Case
    {
        const char* name;
        std::array<double, 4> heights;
        std::vector<Crease> creases;
        const Face* expected;
    };
    const std::array<double, 4> sloped{5.0, 6.0, 7.0, 8.0};
    const std::array<double, 4> flat{5.0, 5.0, 5.0, 5.0};
    const Case cases[] = {
        {"no crease cells", sloped, {}, kAlong12},
        {"crease on 0-3", sloped, {{0, 0.2, 0.0, along03}, {3, 0.2, 0.0, along03}}, kAlong03},
        {"stronger crease on 1-2",
         sloped,
         {{0, 0.05, 0.0, along03}, {1, 0.2, 0.0, along12}, {2, 0.2, 0.0, along12}},
         kAlong12},
        {"crease cells with boundary",
         sloped,
         {{0, 0.2, 0.0, along03, true}, {3, 0.2, 0.0, along03, true}},
         kAlong12},
        {"smallest value exactly 0.01",
         sloped,
         {{0, 0.2, 0.01, along03}, {3, 0.2, 0.01, along03}},
         kAlong12},
        {"smallest value just below 0.01",
         sloped,
         {{0, 0.2, 0.0099, along03}, {3, 0.2, 0.0099, along03}},
         kAlong03},
        {"crease across the diagonal", sloped, {{0, 0.2, 0.0, {1.0, -1.0, 0.0}}}, kAlong12},
        {"equal positive scores",
         flat,
         {{0, 0.2, 0.0, {1, 0, 0}},
          {1, 0.2, 0.0, {1, 0, 0}},
          {2, 0.2, 0.0, {1, 0, 0}},
          {3, 0.2, 0.0, {1, 0, 0}}},
         kAlong12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPyramid pyramid;
        buildQuad(pyramid, c.heights);
        const CellAddress leaves[4] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}};
        for (const Crease& crease : c.creases)
        {
            const double n = length(crease.direction);
            setLeafAxes(pyramid, leaves[crease.position], crease.middle, crease.smallest,
                        crease.direction * (1.0 / n));
            cellOf(pyramid, leaves[crease.position]).hasBoundary = crease.boundary;
        }
        meshPyramid(pyramid);

        const Mesh& mesh = pyramid.generator.mesh;
        EXPECT_EQ(facesOf(mesh), (std::vector<Face>{c.expected[0], c.expected[1]}));
        for (const Triangle& t : mesh.triangleList)
            EXPECT_GT(areaVector(mesh, t).z, 0.0) << "counter-clockwise from above";
    }
}

// A vertex pulled across the preferred diagonal folds one of its triangles down. The repair takes
// the other diagonal when that one keeps both triangles up, and keeps the preferred split when
// neither or both fold; without it the split is the scored one, folded or not.
TEST(SurfaceTriangleTest, RepairTakesTheDiagonalThatKeepsBothTrianglesUp)
{
    struct Case
    {
        const char* name;
        Vector3 vertex3; // leaf 3's vertex, normally above (1.5, 1.5)
        bool repair;
        const Face* expected;
    };
    const Case cases[] = {
        {"unfolded, repaired", {1.5, 1.5, 8.0}, true, kAlong12},
        {"folded on 1-2, not repaired", {0.8, 0.8, 8.0}, false, kAlong12},
        {"folded on 1-2, repaired", {0.8, 0.8, 8.0}, true, kAlong03},
        // beyond vertex 0: the 0-3 split folds as well, so the scored split stays
        {"both splits fold, repaired", {0.3, 0.3, 8.0}, true, kAlong12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPyramid pyramid;
        buildQuad(pyramid, {5.0, 6.0, 7.0, 8.0});
        cellOf(pyramid, {0, 1, 1}).vertices[0] = c.vertex3;
        pyramid.generator.repair = c.repair;
        meshPyramid(pyramid);

        const Mesh& mesh = pyramid.generator.mesh;
        EXPECT_EQ(facesOf(mesh), (std::vector<Face>{c.expected[0], c.expected[1]}));
        if (c.repair && c.expected == kAlong03)
        {
            for (const Triangle& t : mesh.triangleList)
                EXPECT_GT(areaVector(mesh, t).z, 0.0) << "both triangles face up";
        }
    }
}

// At a grid point on the middle of a larger leaf's side the leaf stands at two positions; the
// triangle using it twice is dropped, whichever way the quad is split.
TEST(SurfaceTriangleTest, TJunctionGivesOneTriangle)
{
    for (const bool crease : {false, true})
    {
        SCOPED_TRACE(crease ? "split along I0-I3" : "split along I1-I2");
        TestPyramid pyramid;
        buildMixedPyramid(pyramid, 5.0);
        // The big leaf (1, 0, 0) and the level-0 leaves (0, 0, 2) and (0, 1, 2) above its upper
        // side meet at grid point (1, 2), which lies on the upper layer 1 of each.
        std::vector<int> bigLayers(9, 0);
        bigLayers[1 * 3 + 2] = 1;
        setLeaf(pyramid, {1, 0, 0}, {5.0, 9.0}, bigLayers);    // vertices 0, 1
        setLeaf(pyramid, {0, 0, 2}, {5.0, 9.0}, {0, 0, 1, 0}); // vertices 2, 3
        setLeaf(pyramid, {0, 1, 2}, {5.0, 9.0}, {1, 0, 0, 0}); // vertices 5, 6
        if (crease)
            setLeafAxes(pyramid, {0, 1, 2}, 0.2, 0.0, {1.0, 0.0, 0.0});
        prepareLeaves(pyramid);
        vertexProc(pyramid.generator, {1, 0, 0}, {0, 0, 2}, {1, 0, 0}, {0, 1, 2});

        const Mesh& mesh = pyramid.generator.mesh;
        ASSERT_EQ(mesh.triangleList.size(), 1u);
        EXPECT_EQ(facesOf(mesh)[0], crease ? (Face{1, 6, 3}) : (Face{3, 1, 6}));
        EXPECT_GT(areaVector(mesh, mesh.triangleList[0]).z, 0.0);
    }
}

// The flat roof over the mixed pyramid: six quads (two of them at T-junctions) cover the area
// between the leaf centres once, all counter-clockwise from above.
TEST(SurfaceTriangleTest, FlatRoofOverMixedLeavesIsCoveredOnceCounterClockwise)
{
    TestPyramid pyramid;
    buildMixedPyramid(pyramid, 5.0);
    meshPyramid(pyramid);

    const Mesh& mesh = pyramid.generator.mesh;
    EXPECT_EQ(mesh.triangleList.size(), 10u);
    double area = 0.0;
    std::map<std::pair<int, int>, int> directedEdges;
    for (const Triangle& t : mesh.triangleList)
    {
        const double z = areaVector(mesh, t).z;
        EXPECT_GT(z, 0.0);
        area += 0.5 * z;
        for (int e = 0; e < 3; ++e)
            ++directedEdges[{t.v[e], t.v[(e + 1) % 3]}];
    }
    // Centres (1, 1) and (3, 1) below, (0.5 .. 3.5, 2.5 .. 3.5) above: two triangles of 0.75,
    // a trapezoid of 2.25 and three unit squares.
    EXPECT_DOUBLE_EQ(area, 6.75);
    for (const auto& [edge, uses] : directedEdges)
        EXPECT_EQ(uses, 1) << edge.first << "->" << edge.second;
}

// A quad on the ground is dropped; a raised quad with one ground vertex keeps only the triangle
// without it.
TEST(SurfaceTriangleTest, TrianglesTouchingTheGroundAreDropped)
{
    struct Case
    {
        bool raised[4];
        std::vector<Face> expected;
    };
    const Case cases[] = {
        {{true, true, true, true}, {kAlong12[0], kAlong12[1]}},
        {{true, true, true, false}, {kAlong12[0]}},
        {{false, true, true, true}, {kAlong12[1]}},
        {{false, false, false, false}, {}},
    };
    for (const Case& c : cases)
    {
        TestPyramid pyramid;
        initPyramid(pyramid, 1, 1.5);
        // Every leaf has a ground and a raised layer; the point (1, 1) lies on either.
        for (int q = 0; q < 4; ++q)
        {
            const CellAddress leaf{0, q / 2, q % 2};
            std::vector<int> layers{0, 0, 0, 0};
            layers[static_cast<std::size_t>(3 - q)] = c.raised[q] ? 0 : 1; // the corner at (1, 1)
            setLeaf(pyramid, leaf, {6.0, 1.5}, layers);
        }
        prepareLeaves(pyramid);
        // Vertex q of the quad is layer 0 or 1 of leaf q: renumber to compare with the
        // single-layer numbering of kAlong12.
        vertexProc(pyramid.generator, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1});
        std::vector<Face> faces;
        for (Face f : facesOf(pyramid.generator.mesh))
        {
            for (int& v : f)
                v /= 2;
            faces.push_back(f);
        }
        EXPECT_EQ(faces, c.expected);
    }
}

// Two leaves along x (d = 0), each with a raised layer R and a ground layer G, the common side
// raised at P0 and on the ground at P1: the wall is the quad (A_R, A_G, B_G), (B_G, B_R, A_R),
// facing higher x, the ground side.
TEST(WallTriangleTest, StepFromRaisedToGroundGivesOneQuadFacingTheGroundSide)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 1, 0.0);
    // A = (0, 0, 0) with layers R = 0, G = 1; B = (0, 0, 1) with layers G = 0, R = 1; both
    // raised on the grid column x = 0 and on the ground at x = 1.
    setLeaf(pyramid, {0, 0, 0}, {5.0, 0.0}, {0, 0, 1, 1});
    setLeaf(pyramid, {0, 0, 1}, {0.0, 5.0}, {1, 1, 0, 0});
    setLeaf(pyramid, {0, 1, 0}, {0.0});
    setLeaf(pyramid, {0, 1, 1}, {0.0});
    const int aR = 0, aG = 1, bG = 2, bR = 3;

    meshPyramid(pyramid);
    const Mesh& mesh = pyramid.generator.mesh;
    ASSERT_EQ(mesh.vertexList.size(), 4u);
    EXPECT_EQ(facesOf(mesh), (std::vector<Face>{{aR, aG, bG}, {bG, bR, aR}}));
    for (const Triangle& t : mesh.triangleList)
    {
        const Vector3 n = areaVector(mesh, t);
        EXPECT_GT(n.x, 0.0);
        EXPECT_EQ(n.y, 0.0);
        EXPECT_EQ(n.z, 0.0);
    }
}

// The strip between the two columns is tiled once: |posA0 - posA1| triangles from A's column and
// |posB1 - posB0| from B's, none where a leaf keeps one layer along the side or has no vertex.
TEST(WallTriangleTest, StripBetweenEndLayersIsTiledOnce)
{
    struct Case
    {
        const char* name;
        std::vector<double> heightsA, heightsB; // layer heights of A and B
        std::vector<int> layersA, layersB;      // gridLayers of A and B
        double ground;
        std::size_t triangles;
        double area; // of the strip, in the plane x = 0.5
    };
    const Case cases[] = {
        {"three layers each", {0, 3, 6}, {6, 0, 3}, {2, 2, 0, 0}, {0, 0, 1, 1}, 0.0, 4, 6.0},
        {"A steps two layers, B one",
         {0, 3, 6},
         {3, 0},
         {2, 2, 0, 0},
         {0, 0, 1, 1},
         0.0,
         3,
         0.5 * 6 + 0.5 * 3},
        {"same layer at both ends", {0, 5}, {5, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0.0, 0, 0.0},
        {"B without vertex", {5, 0}, {0}, {0, 0, 1, 1}, {0, 0, 0, 0}, 0.0, 0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPyramid pyramid;
        initPyramid(pyramid, 1, c.ground);
        QuadtreeCell& a = setLeaf(pyramid, {0, 0, 0}, {}, c.layersA);
        QuadtreeCell& b = setLeaf(pyramid, {0, 0, 1}, {}, c.layersB);
        for (const double z : c.heightsA)
            a.vertices.push_back({0.5, 0.5, z});
        for (const double z : c.heightsB)
            b.vertices.push_back({0.5, 1.5, z});
        a.layerCount = static_cast<std::int32_t>(c.heightsA.size());
        b.layerCount = static_cast<std::int32_t>(c.heightsB.size());
        setLeaf(pyramid, {0, 1, 0}, {0.0});
        setLeaf(pyramid, {0, 1, 1}, {0.0});
        prepareLeaves(pyramid);
        edgeProc(pyramid.generator, {0, 0, 0}, {0, 0, 1}, 0);

        const Mesh& mesh = pyramid.generator.mesh;
        EXPECT_EQ(mesh.triangleList.size(), c.triangles);
        double area = 0.0;
        for (const Triangle& t : mesh.triangleList)
        {
            const Vector3 n = areaVector(mesh, t);
            EXPECT_GT(n.x, 0.0) << "every triangle of the strip faces the same way";
            area += 0.5 * length(n);
        }
        EXPECT_DOUBLE_EQ(area, c.area);
    }
}

// A raised block on the ground, with leaves of two sizes: roof and walls close up into one
// consistently oriented surface, open only along the ground; the roof faces up, the walls face
// away from the block.
TEST(TriangleWalkTest, RaisedBlockIsClosedAboveTheGround)
{
    const double ground = 1.0;
    const double roof = 6.0;
    // Grid points with 2 <= x, y <= 6 are raised.
    auto heightAt = [&](int x, int y)
    { return x >= 2 && x <= 6 && y >= 2 && y <= 6 ? roof : ground; };
    for (const bool mixed : {false, true})
    {
        SCOPED_TRACE(mixed ? "level-1 leaves and a level-0 quadrant" : "level-0 leaves");
        TestPyramid pyramid;
        initPyramid(pyramid, 3, ground);
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y)
                setLeafFromHeights(pyramid, {0, x, y}, heightAt);
        if (mixed)
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y)
                    if (x < 2 || y < 2)
                        setLeafFromHeights(pyramid, {1, x, y}, heightAt);
        meshPyramid(pyramid);

        const Mesh& mesh = pyramid.generator.mesh;
        ASSERT_FALSE(mesh.triangleList.empty());
        std::map<std::pair<int, int>, int> directedEdges;
        for (const Triangle& t : mesh.triangleList)
        {
            const Vector3 n = areaVector(mesh, t);
            const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
            const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
            const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
            if (a.z == roof && b.z == roof && c.z == roof)
                EXPECT_GT(n.z, 0.0);
            else
            {
                EXPECT_EQ(n.z, 0.0) << "walls are vertical";
                const Vector3 centroid = (a + b + c) * (1.0 / 3.0);
                EXPECT_GT(dot(horizontal(n), horizontal(centroid - Vector3{4, 4, 0})), 0.0);
            }
            for (int e = 0; e < 3; ++e)
                ++directedEdges[{t.v[e], t.v[(e + 1) % 3]}];
        }
        for (const auto& [edge, uses] : directedEdges)
        {
            SCOPED_TRACE(testing::Message() << edge.first << "->" << edge.second);
            EXPECT_EQ(uses, 1);
            const bool onGround =
                mesh.vertexList[static_cast<std::size_t>(edge.first)].z == ground &&
                mesh.vertexList[static_cast<std::size_t>(edge.second)].z == ground;
            // Above the ground every edge is shared with a triangle running the other way.
            EXPECT_EQ(directedEdges.count({edge.second, edge.first}), onGround ? 0u : 1u);
        }
    }
}
