#include "polygons/polygon_generator.hpp"

#include "app/pipeline.hpp"
#include "app/settings.hpp"
#include "cloud/point_cloud.hpp"
#include "parallel/thread_limit.hpp"
#include "polygons/test_pyramid.hpp"
#include "polygons/triangles.hpp"
#include "quadtree/qef.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/surface_samples.hpp"
#include "support/json.hpp"
#include "support/reference.hpp"
#include "support/stage_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The example of a level-0 leaf: each corner gets the one slot whose square is the leaf.
TEST(CornerLayersTest, LevelZeroLeafWritesOneSlotAtEachCorner)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 1, 0.0);
    setFlatLevel0(pyramid, 3.0);
    setLeaf(pyramid, {0, 1, 1}, {1.0, 2.0, 3.0, 4.0}, {0, 1, 2, 3});
    prepareLeaves(pyramid);

    EXPECT_EQ(cornerOf(pyramid, 1, 1).slot[3], 0);
    EXPECT_EQ(cornerOf(pyramid, 1, 2).slot[2], 1);
    EXPECT_EQ(cornerOf(pyramid, 2, 1).slot[1], 2);
    EXPECT_EQ(cornerOf(pyramid, 2, 2).slot[0], 3);
    // The outer corners of the grid have no other leaf around them.
    for (int q : {1, 2, 3})
        EXPECT_EQ(cornerOf(pyramid, 2, 2).slot[q], -1) << q;
}

// Every slot whose square lies in a leaf and whose point is on that leaf's border holds the
// leaf's layer at the point; every other slot stays -1. Checked against a direct lookup.
TEST(CornerLayersTest, SlotsBesideALeafBorderHoldThatLeafsLayer)
{
    TestPyramid pyramid;
    buildMixedPyramid(pyramid, 2.0);
    // Give every leaf three layers and a distinct pattern of layers over its grid points.
    for (auto& level : pyramid.records.pyramid.levels)
        for (std::size_t index = 0; index < level.size(); ++index)
        {
            QuadtreeCell& cell = level[index];
            if (!cell.collapsible)
                continue;
            cell.layerCount = 3;
            cell.vertices = {{0, 0, 1.0}, {0, 0, 2.0}, {0, 0, 3.0}};
            for (std::size_t i = 0; i < cell.gridLayers.size(); ++i)
                cell.gridLayers[i] = static_cast<int>((i * 5 + index * 2 + cell.level) % 3);
        }
    prepareLeaves(pyramid);

    const int n = pyramid.records.frame.gridSize;
    const int cells = n - 1;
    const int squareX[4] = {-1, -1, 0, 0};
    const int squareY[4] = {-1, 0, -1, 0};
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int q = 0; q < 4; ++q)
            {
                SCOPED_TRACE(testing::Message() << "point " << x << "," << y << " slot " << q);
                const int ux = x + squareX[q];
                const int uy = y + squareY[q];
                int expected = -1;
                if (ux >= 0 && uy >= 0 && ux < cells && uy < cells)
                {
                    const CellAddress leaf = leafCovering(pyramid, ux, uy);
                    const int s = 1 << leaf.level;
                    const int r = x - leaf.x * s;
                    const int c = y - leaf.y * s;
                    const bool onBorder = r == 0 || c == 0 || r == s || c == s;
                    if (onBorder)
                        expected = cellAt(pyramid.records.pyramid, leaf)
                                       .gridLayers[cellGridPointIndex(r, c, s)];
                }
                EXPECT_EQ(cornerOf(pyramid, x, y).slot[q], expected);
            }
}

// A collapsible top cell is the only leaf: the border of the whole grid is written, its
// inside is not, and its vertices are the whole mesh, without a triangle.
TEST(CornerLayersTest, CollapsibleTopCellWritesOnlyTheGridBorder)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 2, 0.0);
    std::vector<int> layers(25, 0);
    for (int c = 0; c <= 4; ++c)
        layers[static_cast<std::size_t>(4 * 5 + c)] = 1; // the row x = 4 lies on layer 1
    setLeaf(pyramid, {2, 0, 0}, {0.0, 6.0}, layers);
    meshPyramid(pyramid);

    for (int x = 0; x <= 4; ++x)
        for (int y = 0; y <= 4; ++y)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const CornerLayers& corner = cornerOf(pyramid, x, y);
            const int layer = x == 4 ? 1 : 0;
            // A slot is written when its square is inside the grid and the point on its border.
            const bool border = x == 0 || y == 0 || x == 4 || y == 4;
            EXPECT_EQ(corner.slot[0], border && x > 0 && y > 0 ? layer : -1);
            EXPECT_EQ(corner.slot[1], border && x > 0 && y < 4 ? layer : -1);
            EXPECT_EQ(corner.slot[2], border && x < 4 && y > 0 ? layer : -1);
            EXPECT_EQ(corner.slot[3], border && x < 4 && y < 4 ? layer : -1);
        }
    EXPECT_EQ(pyramid.generator.mesh.vertexList.size(), 2u);
    EXPECT_TRUE(pyramid.generator.mesh.triangleList.empty());
}

// layersByHeight lists every layer once, by ascending vertex height; equal heights stay next to
// each other.
TEST(LayersByHeightTest, ListsLayersByAscendingVertexHeight)
{
    struct Case
    {
        std::vector<double> heights;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{4.0}, {0}},
        {{0.0, 6.0}, {0, 1}},
        {{6.0, 0.0}, {1, 0}},
        {{5.0, -1.0, 12.0, 3.0}, {1, 3, 0, 2}},
        {{3.0, 1.0, 3.0}, {1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.heights.size() << " layers, first " << c.heights[0]);
        TestPyramid pyramid;
        initPyramid(pyramid, 1, 0.0);
        setFlatLevel0(pyramid, 1.0);
        QuadtreeCell& leaf = setLeaf(pyramid, {0, 0, 1}, {});
        leaf.layerCount = static_cast<std::int32_t>(c.heights.size());
        for (const double z : c.heights)
            leaf.vertices.push_back({0.5, 1.5, z});
        prepareLeaves(pyramid);

        const auto& order = leafOf(pyramid, {0, 0, 1}).layersByHeight;
        ASSERT_EQ(order.size(), c.order.size());
        for (std::size_t p = 0; p < c.order.size(); ++p)
        {
            EXPECT_EQ(order[p].layer, c.order[p]) << p;
            EXPECT_EQ(order[p].z, c.heights[static_cast<std::size_t>(c.order[p])]);
        }
    }
}

// A one-layer leaf adds its vertex only when it lies 1e-5 or more from the ground height.
TEST(MeshVerticesTest, OneLayerLeafWithinToleranceOfTheGroundAddsNoVertex)
{
    struct Case
    {
        double ground;
        double z;
        bool added;
    };
    const Case cases[] = {
        {0.0, 0.0, false},      {0.0, 0.9e-5, false},     {0.0, -0.9e-5, false},
        {0.0, 1e-5, true},      {0.0, -1e-5, true},       {0.0, 3.0, true},
        {12.5, 12.5, false},    {12.5, 12.500005, false}, {12.5, 12.49998, true},
        {12.5, 12.50002, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ground " << c.ground << " z " << c.z);
        TestPyramid pyramid;
        initPyramid(pyramid, 1, c.ground);
        setLeaf(pyramid, {1, 0, 0}, {c.z});
        meshPyramid(pyramid);

        EXPECT_EQ(leafOf(pyramid, {1, 0, 0}).meshVertexBase, c.added ? 0 : -1);
        EXPECT_EQ(pyramid.generator.mesh.vertexList.size(), c.added ? 1u : 0u);
    }
}

// The ground test applies to one-layer leaves only: the ground layer under a roof is kept, in
// layer order.
TEST(MeshVerticesTest, TwoLayerLeafWithAGroundLayerAddsBothVertices)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 1, 2.0);
    setFlatLevel0(pyramid, 2.0);
    setLeaf(pyramid, {0, 1, 0}, {7.0, 2.0}, {0, 0, 1, 1});
    meshPyramid(pyramid);

    const std::vector<Vector3>& vertices = pyramid.generator.mesh.vertexList;
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(leafOf(pyramid, {0, 1, 0}).meshVertexBase, 0);
    EXPECT_EQ(vertices[0].z, 7.0);
    EXPECT_EQ(vertices[1].z, 2.0);
    for (const CellAddress other : {CellAddress{0, 0, 0}, {0, 0, 1}, {0, 1, 1}})
        EXPECT_EQ(leafOf(pyramid, other).meshVertexBase, -1);
}

// Flat ground only: no leaf has a vertex, so there is nothing to connect.
TEST(MeshVerticesTest, FlatGroundGivesAnEmptyMesh)
{
    TestPyramid pyramid;
    initPyramid(pyramid, 2, 12.5);
    setFlatLevel0(pyramid, 12.5);
    setLeaf(pyramid, {1, 1, 0}, {12.5});
    meshPyramid(pyramid);

    EXPECT_TRUE(pyramid.generator.mesh.vertexList.empty());
    EXPECT_TRUE(pyramid.generator.mesh.triangleList.empty());
    for (const LeafLayers& leaf : pyramid.generator.leaves.leaves)
        EXPECT_EQ(leaf.meshVertexBase, -1);
    EXPECT_EQ(pyramid.generator.leaves.leaves.size(), 13u); // 12 level-0 leaves and (1, 1, 0)
}

// The vertex list holds the leaves depth first in child order, each leaf's layers in layer order.
TEST(MeshVerticesTest, VerticesFollowTheLeavesDepthFirstInChildOrder)
{
    TestPyramid pyramid;
    buildMixedPyramid(pyramid, 4.0);
    setLeaf(pyramid, {0, 3, 2}, {4.0, 1.0});
    meshPyramid(pyramid);

    // Leaf centres in the expected order: (1,0,0), the children of (1,0,1), (1,1,0), the
    // children of (1,1,1) (the leaf (0,3,2) with two vertices).
    const double expected[][3] = {
        {1.0, 1.0, 4.0}, {0.5, 2.5, 4.0}, {0.5, 3.5, 4.0}, {1.5, 2.5, 4.0},
        {1.5, 3.5, 4.0}, {3.0, 1.0, 4.0}, {2.5, 2.5, 4.0}, {2.5, 3.5, 4.0},
        {3.5, 2.5, 4.0}, {3.5, 2.5, 1.0}, {3.5, 3.5, 4.0},
    };
    const std::vector<Vector3>& vertices = pyramid.generator.mesh.vertexList;
    ASSERT_EQ(vertices.size(), std::size(expected));
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertices[i].x, expected[i][0]);
        EXPECT_EQ(vertices[i].y, expected[i][1]);
        EXPECT_EQ(vertices[i].z, expected[i][2]);
    }
    EXPECT_EQ(leafOf(pyramid, {0, 3, 2}).meshVertexBase, 8);
    EXPECT_EQ(leafOf(pyramid, {0, 3, 3}).meshVertexBase, 10);
}

namespace
{

// A gable roof and a flat block on a strip of ground three times as long as it is wide, so the
// grid has padding beside the data.
PointCloud gableScene()
{
    PointCloud cloud;
    cloud.groundHeight = 0.0;
    for (int i = 0; i < 150; ++i)
        for (int j = 0; j < 50; ++j)
        {
            const double x = 0.3 * i;
            const double y = 0.3 * j;
            Vector3 point{x, y, 0.0};
            Vector3 normal{0.0, 0.0, 1.0};
            if (x > 5 && x < 17 && y > 3 && y < 12)
            {
                // Ridge along x at y = 7.5: a crease inside the roof.
                const double side = y < 7.5 ? 1.0 : -1.0;
                point.z = 6.0 + 0.5 * (y < 7.5 ? y - 3 : 12 - y);
                normal = {0.0, -0.447214 * side, 0.894427};
            }
            else if (x > 25 && x < 35 && y > 4 && y < 10)
                point.z = 4.0;
            cloud.points.push_back(point);
            cloud.normals.push_back(normal);
        }
    cloud.boundsMin = {0.0, 0.0, 0.0};
    cloud.boundsMax = {0.3 * 149, 0.3 * 49, 8.25};
    return cloud;
}

struct AxesCount
{
    int stored = 0;
    int padding = 0;
    int boundary = 0;
    int crease = 0; // crease leaves with a middle principal value above 0
};

// Checks the crease of every leaf under `address` against principalAxes of its cell (stored or
// padding) with a fresh workspace.
void expectLeafAxes(const PolygonGenerator& generator, CellAddress address, AxesCount& count)
{
    const LevelPyramid& pyramid = *generator.pyramid;
    if (!isCollapsible(pyramid, address))
    {
        for (const ChildOffset& offset : kChildOrder)
            expectLeafAxes(generator, childAddress(address, offset), count);
        return;
    }
    SCOPED_TRACE(testing::Message()
                 << "leaf " << address.level << " (" << address.x << ", " << address.y << ")");
    QuadtreeCell standIn;
    const QuadtreeCell& cell = cellOrPadding(pyramid, address, standIn);
    ++(isStored(pyramid, address) ? count.stored : count.padding);
    const LeafLayers& leaf = leafAt(generator, address);
    if (cell.hasBoundary)
    {
        ++count.boundary;
        EXPECT_EQ(leaf.creaseValue, -1.0);
        return;
    }
    QefWorkspace workspace;
    const PrincipalAxes axes = principalAxes(cell, workspace);
    if (!(axes.values[2] < 0.01))
    {
        EXPECT_EQ(leaf.creaseValue, -1.0);
        return;
    }
    if (axes.values[1] > 0.0)
        ++count.crease;
    EXPECT_EQ(std::memcmp(&leaf.creaseValue, &axes.values[1], sizeof(double)), 0);
    // The floats give back the direction's doubles, bit for bit.
    const Vector3 direction{leaf.creaseDirection[0], leaf.creaseDirection[1],
                            leaf.creaseDirection[2]};
    EXPECT_EQ(std::memcmp(&direction, &axes.directions[2], sizeof direction), 0);
}

} // namespace

// Polygon generation gives every leaf without boundary samples the crease of its stored QEF
// factor's principal axes (padding leaves that of their level's padding cell), bit for bit, at
// every thread count of the quadtree; leaves with boundary samples are no crease leaves. Padding
// merges on flat ground, so only an error tolerance of 0, which merges nothing, leaves padding
// leaves.
TEST(LeafAxesTest, EveryLeafHasTheAxesOfItsFactor)
{
    const PointCloud cloud = gableScene();
    for (const double errorTolerance : {0.5, 0.0})
        for (const int threads : {1, 4})
        {
            SCOPED_TRACE(testing::Message()
                         << "tolerance " << errorTolerance << ", threads " << threads);
            setThreadLimit(threads);
            StageRecords records;
            records.cloud = &cloud;
            records.frame = setUpGrid(cloud, 0.6);
            binPoints(cloud, records.frame, records.bins);
            sampleWith(records, 1.0, 0.6, 4);
            quadtreeWith(records, 1.0, errorTolerance, 0.15);
            PolygonGenerator generator;
            generator.frame = &records.frame;
            generator.pyramid = &records.pyramid;
            generatePolygons(generator);

            AxesCount count;
            expectLeafAxes(generator, {records.frame.depth, 0, 0}, count);
            EXPECT_GT(count.stored, 0);
            EXPECT_EQ(count.padding > 0, errorTolerance == 0.0);
            EXPECT_GT(count.boundary, 0);
            EXPECT_GT(count.crease, 0);
        }
    setThreadLimit(0);
}

namespace
{

struct ObjMesh
{
    std::vector<Vector3> vertices;
    std::vector<Triangle> faces; // 0-based
};

ObjMesh readObj(const std::filesystem::path& path)
{
    ObjMesh obj;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "v")
        {
            Vector3 v;
            fields >> v.x >> v.y >> v.z;
            obj.vertices.push_back(v);
        }
        else if (tag == "f")
        {
            Triangle t;
            fields >> t.v[0] >> t.v[1] >> t.v[2];
            for (auto& index : t.v)
                --index;
            obj.faces.push_back(t);
        }
    }
    return obj;
}

Vector3 vectorFrom(const JsonValue& value)
{
    return {value[0].number, value[1].number, value[2].number};
}

// Fills the levels of `pyramid` from a recorded levels.json, which has no QEF factors: the leaf
// axes come from the recorded principal values, without the directions, which are not recorded.
// Returns false when a leaf would need them for a diagonal score.
bool loadLevels(TestPyramid& pyramid, const JsonValue& json, double groundHeight)
{
    const JsonValue& levels = json["levels"];
    initPyramid(pyramid, static_cast<int>(levels.size()) - 1, groundHeight);
    for (std::size_t k = 0; k < levels.size(); ++k)
    {
        const JsonValue& cells = levels[k]["cells"];
        std::vector<QuadtreeCell>& level = pyramid.records.pyramid.levels[k];
        EXPECT_EQ(cells.size(), level.size());
        for (std::size_t i = 0; i < cells.size() && i < level.size(); ++i)
        {
            const JsonValue& from = cells[i];
            QuadtreeCell& cell = level[i];
            cell.collapsible = from["collapsible"].boolean;
            cell.hasBoundary = from["hasBoundary"].boolean;
            cell.layerCount = from["layerCount"].isNull()
                                  ? 0
                                  : static_cast<std::int32_t>(from["layerCount"].number);
            cell.vertices.clear();
            for (const JsonValue& v : from["vertices"].items)
                cell.vertices.push_back(vectorFrom(v));
            std::vector<int> square;
            for (const JsonValue& g : from["gridLayers"].items)
                square.push_back(static_cast<int>(g.number));
            cell.gridLayers.clear();
            if (!square.empty())
                cell.gridLayers = borderLayers(square, 1 << static_cast<int>(k));
        }
    }
    auto principalValue = [&](const CellAddress& address, std::size_t j)
    {
        const int side = levelSide(pyramid.records.frame.depth, address.level);
        const JsonValue& values =
            levels[static_cast<std::size_t>(address.level)]["cells"]
                  [static_cast<std::size_t>(address.x * side + address.y)]["principalValues"];
        return values.isNull() ? 0.0 : values[j].number;
    };
    // A leaf's score term is |D . e| times its middle principal value: without e it is known
    // only when that value is 0 or the leaf is no crease cell.
    bool directionsUnneeded = true;
    const int n = pyramid.records.frame.gridSize - 1;
    for (int ux = 0; ux < n; ++ux)
        for (int uy = 0; uy < n; ++uy)
        {
            const CellAddress address = leafCovering(pyramid, ux, uy);
            const QuadtreeCell& leaf = cellAt(pyramid.records.pyramid, address);
            if (!leaf.hasBoundary && principalValue(address, 2) < 0.01 &&
                principalValue(address, 1) != 0.0)
                directionsUnneeded = false;
        }
    // Once per leaf, which covers the square at its lower corner.
    for (int k = 0; k <= pyramid.records.frame.depth; ++k)
    {
        const int side = levelSide(pyramid.records.frame.depth, k);
        for (int x = 0; x < side; ++x)
            for (int y = 0; y < side; ++y)
            {
                const CellAddress address{k, x, y};
                if (leafCovering(pyramid, x << k, y << k).level == k)
                    setLeafAxes(pyramid, address, principalValue(address, 1),
                                principalValue(address, 2), {});
            }
    }
    return directionsUnneeded;
}

} // namespace

// Runs the polygon stage on the recorded quadtrees of the reference scenes and compares the
// vertex numbering and mesh with the recorded results. The recorded levels lack the principal
// directions, so the faces are compared only where no diagonal score depends on them.
TEST(PolygonReferenceLevelsTest, RecordedQuadtreesGiveTheExpectedMeshes)
{
    for (const std::string& scene : referenceScenes())
    {
        SCOPED_TRACE(scene);
        const std::filesystem::path dir = referenceRoot() / scene;
        const JsonValue recordedGrid = readJsonFile((dir / "steps" / "context.json").string());
        const JsonValue levels = readJsonFile((dir / "steps" / "levels.json").string());
        TestPyramid pyramid;
        const bool facesComparable =
            loadLevels(pyramid, levels, recordedGrid["groundHeight"].number);
        meshPyramid(pyramid);

        for (std::size_t k = 0; k < pyramid.records.pyramid.levels.size(); ++k)
        {
            const JsonValue& cells = levels["levels"][k]["cells"];
            for (std::size_t i = 0; i < cells.size(); ++i)
            {
                const JsonValue& base = cells[i]["meshVertexBase"];
                if (!base.isNull())
                {
                    // A cell the walk did not reach as a leaf adds no vertex.
                    const LeafMeshData& leaves = pyramid.generator.leaves;
                    const std::int32_t leaf = leaves.leafIndex[k][i];
                    EXPECT_EQ(leaf < 0
                                  ? -1
                                  : leaves.leaves[static_cast<std::size_t>(leaf)].meshVertexBase,
                              static_cast<int>(base.number))
                        << "level " << k << " cell " << i;
                }
            }
        }

        const ObjMesh expected = readObj(dir / "expected.obj");
        const Mesh& mesh = pyramid.generator.mesh;
        ASSERT_EQ(mesh.vertexList.size(), expected.vertices.size());
        for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
        {
            EXPECT_NEAR(mesh.vertexList[i].x, expected.vertices[i].x, 1e-6) << i;
            EXPECT_NEAR(mesh.vertexList[i].y, expected.vertices[i].y, 1e-6) << i;
            EXPECT_NEAR(mesh.vertexList[i].z, expected.vertices[i].z, 1e-6) << i;
        }
        if (!facesComparable)
            continue;
        ASSERT_EQ(mesh.triangleList.size(), expected.faces.size());
        for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(mesh.triangleList[i].v[j], expected.faces[i].v[j]) << "face " << i;
    }
}

namespace
{

bool sameFaces(const Mesh& mesh, const ObjMesh& expected)
{
    if (mesh.triangleList.size() != expected.faces.size())
        return false;
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        for (int j = 0; j < 3; ++j)
            if (mesh.triangleList[i].v[j] != expected.faces[i].v[j])
                return false;
    return true;
}

// Runs the polygon walks again on a finished pyramid, with the layers of a leaf whose heights
// differ by less than `tolerance` kept in layer order: the order the reference gives layers of
// equal height, which single-precision solutions may have moved apart by a few 1e-6.
Mesh meshWithNearEqualHeightsInLayerOrder(StageRecords& records, double tolerance)
{
    PolygonGenerator generator;
    generator.frame = &records.frame;
    generator.pyramid = &records.pyramid;
    const CellAddress top{records.frame.depth, 0, 0};
    prepareLeafData(generator);
    collectLeafLayers(generator, top);
    for (std::size_t k = 0; k < records.pyramid.levels.size(); ++k)
        for (std::size_t i = 0; i < records.pyramid.levels[k].size(); ++i)
        {
            const std::int32_t leaf = generator.leaves.leafIndex[k][i];
            if (leaf < 0)
                continue;
            const QuadtreeCell& cell = records.pyramid.levels[k][i];
            auto& order = generator.leaves.leaves[static_cast<std::size_t>(leaf)].layersByHeight;
            for (std::size_t t = 0; t < order.size(); ++t)
                order[t] = {static_cast<int>(t), cell.vertices[t].z};
            for (std::size_t t = 1; t < order.size(); ++t)
                for (std::size_t j = t; j > 0 && order[j].z < order[j - 1].z - tolerance; --j)
                    std::swap(order[j], order[j - 1]);
        }
    emitVertices(generator, top);
    cellProc(generator, top);
    return generator.mesh;
}

} // namespace

// Runs reading, binning, sampling, the quadtree and polygon generation on every reference scene
// with its settings and compares the mesh with the expected OBJ: vertices in order (within
// 1e-4) and faces exactly. Where two layers of a leaf lie at the same height the order of the
// two is open; a scene whose faces differ must match exactly once such layers keep their layer
// order.
TEST(PolygonReferenceTest, PipelineMeshesMatchTheExpectedObj)
{
    for (const std::string& scene : referenceScenes())
    {
        SCOPED_TRACE(scene);
        const std::filesystem::path dir = referenceRoot() / scene;
        ReferenceScene reference;
        readReferenceScene(reference, scene);
        const Settings& settings = reference.settings;
        StageRecords& records = reference.records;
        sampleWith(records, settings.RelativeDistance, settings.RelativeZ, settings.AcceptNumber);
        quadtreeWith(records, settings.Weight, settings.ErrorTolerance, settings.SingularTolerance);
        PolygonGenerator generator;
        generator.frame = &records.frame;
        generator.pyramid = &records.pyramid;
        generatePolygons(generator);

        const ObjMesh expected = readObj(dir / "expected.obj");
        const Mesh& mesh = generator.mesh;
        ASSERT_EQ(mesh.vertexList.size(), expected.vertices.size());
        for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
        {
            EXPECT_NEAR(mesh.vertexList[i].x, expected.vertices[i].x, 1e-4) << i;
            EXPECT_NEAR(mesh.vertexList[i].y, expected.vertices[i].y, 1e-4) << i;
            EXPECT_NEAR(mesh.vertexList[i].z, expected.vertices[i].z, 1e-4) << i;
        }
        if (sameFaces(mesh, expected))
            continue;
        const Mesh tied = meshWithNearEqualHeightsInLayerOrder(records, 1e-4);
        ASSERT_EQ(tied.triangleList.size(), expected.faces.size());
        for (std::size_t i = 0; i < tied.triangleList.size(); ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(tied.triangleList[i].v[j], expected.faces[i].v[j]) << "face " << i;
    }
}
