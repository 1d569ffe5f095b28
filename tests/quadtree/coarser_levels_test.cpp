#include "quadtree/coarser_levels.hpp"

#include "app/settings.hpp"
#include "cloud/grid_index.hpp"
#include "quadtree/finest_level.hpp"
#include "quadtree/qef.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/quadtree_fixture.hpp"
#include "quadtree/small_list.hpp"
#include "sampling/surface_samples.hpp"
#include "support/border_layers.hpp"
#include "support/json.hpp"
#include "support/reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace
{

const QuadtreeCell& cellOf(const SampleGrid& grid, int level, int x, int y)
{
    return cellAt(grid.records.pyramid, {level, x, y});
}

void expectPoint(const Vector3& actual, const Vector3& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Depth-1 records whose four level-0 cells carry the given corner layers (child order) and an
// empty level 1, for mergeLayers and topologySafe.
void makeChildren(SampleGrid& grid, const std::array<std::vector<int>, 4>& childLayers)
{
    makeGrid(grid, 1);
    std::vector<QuadtreeCell>& level0 = grid.records.pyramid.levels[0];
    level0.assign(4, QuadtreeCell{});
    for (std::size_t j = 0; j < 4; ++j)
    {
        QuadtreeCell& child = level0[j];
        child.collapsible = true;
        child.gridLayers = childLayers[j];
        child.layerCount = *std::max_element(childLayers[j].begin(), childLayers[j].end()) + 1;
    }
    grid.records.pyramid.levels[1].assign(1, QuadtreeCell{});
}

// The packed factor of a generic upper-triangular C x C matrix.
std::vector<float> someFactor(int columnCount, double seed)
{
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(columnCount, columnCount);
    for (int i = 0; i < columnCount; ++i)
        for (int j = i; j < columnCount; ++j)
            r(i, j) = std::sin(seed + 1.7 * i + 0.9 * j) + (i == j ? 2.0 : 0.0);
    return packFactor(r);
}

} // namespace

// Four flat ground children merge into one ground layer with no error: collapsible.
TEST(CoarserLevelTest, FourFlatGroundChildrenCollapse)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    quadtreeWith(grid.records, 1.0, 1.0, 0.15);
    const QuadtreeCell& top = cellOf(grid, 1, 0, 0);
    EXPECT_TRUE(top.collapsible);
    EXPECT_TRUE(top.groundOnly);
    EXPECT_FALSE(top.hasBoundary);
    EXPECT_EQ(top.level, 1);
    EXPECT_EQ(top.layerCount, 1);
    EXPECT_EQ(top.gridLayers, std::vector<int>(8, 0));
    EXPECT_NEAR(top.qefError, 0.0, 1e-12);
    ASSERT_EQ(top.vertices.size(), 1u);
    expectPoint(top.massPoint[0], {1.0, 1.0, 0.0}, 1e-12);
    expectPoint(top.vertices[0], kBoundsMin + Vector3{1.0, 1.0, 0.0}, 1e-6);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(cellOf(grid, 0, x, y).layerMap, std::vector<int>{0});
}

// ErrorTolerance 0: the strict error test fails even for a zero error, so only level 0 is
// collapsible; the cells above the first coarser level are stopped by their children.
TEST(CoarserLevelTest, ZeroErrorToleranceKeepsLevelZeroEverywhere)
{
    SampleGrid grid;
    makeGrid(grid, 2);
    quadtreeWith(grid.records, 1.0, 0.0, 0.15);
    for (const QuadtreeCell& cell : grid.records.pyramid.levels[0])
        EXPECT_TRUE(cell.collapsible);
    for (const QuadtreeCell& cell : grid.records.pyramid.levels[1])
    {
        EXPECT_FALSE(cell.collapsible);
        EXPECT_EQ(cell.qefError, 0.0);
        EXPECT_EQ(cell.qef.size(), 10u); // merged and solved, then refused
    }
    const QuadtreeCell& top = cellOf(grid, 2, 0, 0);
    EXPECT_FALSE(top.collapsible);
    EXPECT_TRUE(top.gridLayers.empty());
    EXPECT_TRUE(top.qef.empty());
}

// A child that is not collapsible stops its parent before any work and so every ancestor; the
// children of a stopped parent get no layerMap.
TEST(CoarserLevelTest, NonCollapsibleChildStopsItsAncestors)
{
    SampleGrid grid;
    makeGrid(grid, 2);
    buildFinestLevel(binnedCloud(grid.records), grid.records.field, grid.records.options,
                     grid.records.pyramid);
    cellAt(grid.records.pyramid, {0, 1, 2}).collapsible = false;
    buildCoarserLevel(grid.records.frame, grid.records.options, grid.records.pyramid, 1);
    buildCoarserLevel(grid.records.frame, grid.records.options, grid.records.pyramid, 2);

    const QuadtreeCell& stopped = cellOf(grid, 1, 0, 1);
    EXPECT_FALSE(stopped.collapsible);
    EXPECT_TRUE(stopped.gridLayers.empty());
    EXPECT_TRUE(stopped.vertices.empty());
    EXPECT_TRUE(stopped.massPoint.empty());
    EXPECT_TRUE(stopped.qef.empty());
    for (const auto& [dx, dy] : kChildOrder)
        EXPECT_TRUE(cellOf(grid, 0, dx, 2 + dy).layerMap.empty());
    EXPECT_TRUE(cellOf(grid, 1, 0, 0).collapsible);
    EXPECT_EQ(cellOf(grid, 0, 0, 0).layerMap, std::vector<int>{0});

    const QuadtreeCell& top = cellOf(grid, 2, 0, 0);
    EXPECT_FALSE(top.collapsible);
    EXPECT_TRUE(top.gridLayers.empty());
    EXPECT_TRUE(cellOf(grid, 1, 0, 0).layerMap.empty());
}

// Layer joining and the topology test on hand-made children (corner layers in child order
// (0, 0), (0, 1), (1, 0), (1, 1) of children (0, 0), (0, 1), (1, 0), (1, 1)).
TEST(CoarserLevelTest, TopologyTestRefusesSaddlesSplitsAndLonelyCentres)
{
    struct Case
    {
        const char* what;
        std::array<std::vector<int>, 4> children;
        int layerCount;
        bool safe;
    };
    const Case cases[] = {
        // Raised grid point (0, 0), the other eight on the ground.
        {"raised corner", {{{0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, 2, true},
        // One layer on the diagonal (0, 0) - (2, 2) through the centre, two lone corners beside.
        {"saddle on the corners",
         {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}},
         3,
         false},
        // A raised centre that no corner shares.
        {"lonely centre", {{{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 1}}}, 2, false},
        // A raised side midpoint that neither end of its side shares.
        {"lonely side midpoint",
         {{{0, 1, 0, 0}, {0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
         2,
         false},
        // Child (0, 0)'s two layers meet again through child (0, 1).
        {"child layers joined",
         {{{0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
         1,
         false},
        // A saddle inside child (0, 0).
        {"saddle in a child", {{{0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SampleGrid grid;
        makeChildren(grid, c.children);
        EXPECT_EQ(mergeLayers(grid.records.pyramid, {1, 0, 0}), c.layerCount);
        EXPECT_EQ(topologySafe(grid.records.pyramid, {1, 0, 0}, grid.records.options.topologyTest),
                  c.safe);
        grid.records.options.topologyTest = false;
        EXPECT_TRUE(
            topologySafe(grid.records.pyramid, {1, 0, 0}, grid.records.options.topologyTest));
    }
}

// mergeLayers joins child layers through shared seam grid points only, numbers the joined layers
// by their roots and writes every child's layerMap and the parent's gridLayers.
TEST(CoarserLevelTest, MergeLayersJoinsThroughSeams)
{
    SampleGrid grid;
    makeChildren(grid, {{{0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}});
    ASSERT_EQ(mergeLayers(grid.records.pyramid, {1, 0, 0}), 2);
    EXPECT_EQ(cellOf(grid, 1, 0, 0).gridLayers, borderLayers({0, 1, 1, 1, 1, 1, 1, 1, 1}, 2));
    EXPECT_EQ(cellOf(grid, 0, 0, 0).layerMap, (std::vector<int>{0, 1}));
    for (int j = 1; j < 4; ++j)
        EXPECT_EQ(grid.records.pyramid.levels[0][j].layerMap, std::vector<int>{1});
}

// Raised grid point (0, 0) and ground elsewhere: the parent is not groundOnly, so only child
// (0, 0)'s rows enter its QEF, while the mass point takes every child.
TEST(CoarserLevelTest, GroundOnlyChildrenAreLeftOutOfTheMerge)
{
    SampleGrid grid;
    makeGrid(grid, 1);
    setHeight(grid, 0, 0, kGround + 3.0);
    quadtreeWith(grid.records, 1.0, 1.0, 0.15);

    const QuadtreeCell& parent = cellOf(grid, 1, 0, 0);
    EXPECT_TRUE(parent.collapsible);
    EXPECT_FALSE(parent.groundOnly);
    ASSERT_EQ(parent.layerCount, 2);
    const QuadtreeCell& raised = cellOf(grid, 0, 0, 0);
    ASSERT_EQ(raised.layerMap, (std::vector<int>{0, 1}));
    // Same columns in the same order, so the parent's QEF is child (0, 0)'s alone.
    const Eigen::MatrixXd childR = unpackFactor(raised.qef, 5);
    const Eigen::MatrixXd parentR = unpackFactor(parent.qef, 5);
    EXPECT_LT((parentR.transpose() * parentR - childR.transpose() * childR).cwiseAbs().maxCoeff(),
              1e-5);
    // Mass point: x and y of all four children; layer 0 from child (0, 0), layer 1 the ground.
    expectPoint(parent.massPoint[0], {1.0, 1.0, 3.0}, 1e-12);
    expectPoint(parent.massPoint[1], {1.0, 1.0, 0.0}, 1e-12);
}

// The merged factor carries the admitted children's QEFs with their layer columns moved to the
// parent's: R'R equals the sum of the children's remapped R'R.
TEST(CoarserLevelTest, MergedFactorSumsTheAdmittedChildren)
{
    struct Child
    {
        std::vector<int> layerMap;
        bool groundOnly;
    };
    const Child children[4] = {{{2}, false}, {{0, 1}, false}, {{1}, true}, {{2, 0}, false}};
    for (const bool parentGroundOnly : {false, true})
    {
        SCOPED_TRACE(parentGroundOnly);
        SampleGrid grid;
        makeGrid(grid, 1);
        grid.records.pyramid.levels[0].assign(4, QuadtreeCell{});
        grid.records.pyramid.levels[1].assign(1, QuadtreeCell{});
        QuadtreeCell& parent = grid.records.pyramid.levels[1][0];
        parent.layerCount = 3;
        parent.groundOnly = parentGroundOnly;

        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(6, 6);
        for (std::size_t j = 0; j < 4; ++j)
        {
            QuadtreeCell& child = grid.records.pyramid.levels[0][j];
            child.layerCount = static_cast<int>(children[j].layerMap.size());
            child.layerMap = children[j].layerMap;
            child.groundOnly = children[j].groundOnly;
            const int columns = child.layerCount + 3;
            child.qef = someFactor(columns, double(j));
            if (!parentGroundOnly && child.groundOnly)
                continue;
            // The child's columns placed in the parent's: x, y, layers, right-hand side.
            Eigen::MatrixXd place = Eigen::MatrixXd::Zero(columns, 6);
            place(0, 0) = place(1, 1) = place(columns - 1, 5) = 1.0;
            for (int t = 0; t < child.layerCount; ++t)
                place(2 + t, 2 + child.layerMap[t]) = 1.0;
            const Eigen::MatrixXd r = unpackFactor(child.qef, columns) * place;
            expected += r.transpose() * r;
        }
        QefWorkspace workspace;
        mergeQefs(grid.records.pyramid, {1, 0, 0}, workspace);
        ASSERT_EQ(parent.qef.size(), 21u);
        const Eigen::MatrixXd r = unpackFactor(parent.qef, 6);
        EXPECT_LT((r.transpose() * r - expected).cwiseAbs().maxCoeff(), 1e-5 * expected.norm());
    }
}

// The merged mass point: x and y from the children with boundary when the parent has any (from
// all four otherwise); the z of a parent layer is the mean over the children that reach it of
// each child's mean z of its layers there.
TEST(CoarserLevelTest, MergedMassPointAveragesChildMeans)
{
    struct Child
    {
        bool hasBoundary;
        std::vector<Vector3> massPoint;
        std::vector<int> layerMap;
    };
    const Child children[4] = {{true, {{0.2, 0.4, 1.0}, {0.2, 0.4, 3.0}}, {0, 0}},
                               {false, {{9.0, 9.0, 5.0}}, {0}},
                               {true, {{0.6, 0.8, 7.0}}, {1}},
                               {false, {{9.0, 9.0, 4.0}, {9.0, 9.0, 6.0}}, {1, 0}}};
    struct Case
    {
        bool hasBoundary;
        double x;
        double y;
    };
    for (const Case c : {Case{true, 0.4, 0.6}, Case{false, 4.7, 4.8}})
    {
        SCOPED_TRACE(c.hasBoundary);
        SampleGrid grid;
        makeGrid(grid, 1);
        grid.records.pyramid.levels[0].assign(4, QuadtreeCell{});
        grid.records.pyramid.levels[1].assign(1, QuadtreeCell{});
        for (std::size_t j = 0; j < 4; ++j)
        {
            QuadtreeCell& child = grid.records.pyramid.levels[0][j];
            child.hasBoundary = children[j].hasBoundary;
            child.massPoint = children[j].massPoint;
            child.layerMap = children[j].layerMap;
            child.layerCount = static_cast<int>(child.layerMap.size());
        }
        QuadtreeCell& parent = grid.records.pyramid.levels[1][0];
        parent.layerCount = 2;
        parent.hasBoundary = c.hasBoundary;
        QefWorkspace workspace;
        mergedMassPoint(grid.records.pyramid, {1, 0, 0}, workspace);
        ASSERT_EQ(parent.massPoint.size(), 2u);
        expectPoint(parent.massPoint[0], {c.x, c.y, (2.0 + 5.0 + 6.0) / 3.0}, 1e-12);
        expectPoint(parent.massPoint[1], {c.x, c.y, (7.0 + 4.0) / 2.0}, 1e-12);
    }
}

// A cloud of zero extent: three bins a side, depth 2, levels of 16, 4 and 1 cells. The squares
// beyond the bins use their corners only, the collapsible top cell covers all 25 grid points
// (and keeps the layers of the 16 on its border), and building again gives the same pyramid.
// Three cells along each side leave one level-0 cell that can hold data: the pyramid stores it
// with the cells its parent merges (2 x 2), their parents (2 x 2, the children of the top) and
// the top; the padding level stands for the cells not stored, one ground layer each.
TEST(QuadtreeTest, SmallestPyramidStoresTheCellsAtTheDataAndTheirSiblings)
{
    SampleGrid grid;
    makeGrid(grid, 2, {kBoundsMin}, 3);
    quadtreeWith(grid.records, 1.5, 1.0, 0.15);
    EXPECT_EQ(grid.records.options.weight, 1.5);
    const LevelPyramid& pyramid = grid.records.pyramid;
    ASSERT_EQ(pyramid.levels.size(), 3u);
    EXPECT_EQ(pyramid.levels[0].size(), 4u);
    EXPECT_EQ(pyramid.levels[1].size(), 4u);
    EXPECT_EQ(pyramid.levels[2].size(), 1u);
    const QuadtreeCell& top = cellOf(grid, 2, 0, 0);
    EXPECT_TRUE(top.collapsible);
    EXPECT_EQ(top.gridLayers.size(), 16u); // the 16 points on the border of the 25
    QuadtreeCell standIn;
    const QuadtreeCell& corner = cellOrPadding(pyramid, {0, 3, 3}, standIn);
    EXPECT_FALSE(isStored(pyramid, {0, 3, 3}));
    EXPECT_EQ(corner.layerCount, 1);
    EXPECT_TRUE(corner.groundOnly);
    EXPECT_EQ(corner.vertices[0].z, kGround);
    EXPECT_EQ(corner.vertices[0].x, kBoundsMin.x + 3.5);

    const std::vector<std::vector<QuadtreeCell>> first = grid.records.pyramid.levels;
    quadtreeWith(grid.records, 1.5, 1.0, 0.15);
    for (std::size_t k = 0; k < first.size(); ++k)
        for (std::size_t i = 0; i < first[k].size(); ++i)
        {
            EXPECT_EQ(grid.records.pyramid.levels[k][i].qef, first[k][i].qef);
            EXPECT_EQ(grid.records.pyramid.levels[k][i].gridLayers, first[k][i].gridLayers);
        }
}

namespace
{

Vector3 vectorFrom(const JsonValue& value, std::size_t first = 0)
{
    return {value[first].number, value[first + 1].number, value[first + 2].number};
}

// The grid and the Hermite samples as the reference sampled them.
void loadReferenceSamples(ReferenceScene& scene, const std::filesystem::path& steps)
{
    StageRecords& records = scene.records;
    const JsonValue grid = readJsonFile((steps / "context.json").string());
    records.options.acceptNumber = scene.settings.AcceptNumber;
    records.options.clusterDistance = scene.settings.GridLength * scene.settings.RelativeDistance;
    records.options.clusterHeight = scene.settings.GridLength * scene.settings.RelativeZ;
    records.frame.depth = static_cast<int>(grid["depth"].number);
    records.frame.gridSize = static_cast<int>(grid["gridSize"].number);
    const std::size_t points = static_cast<std::size_t>(records.frame.gridSize) *
                               static_cast<std::size_t>(records.frame.gridSize);

    const JsonValue surface = readJsonFile((steps / "surface_samples.json").string());
    records.field.columns = records.field.rows = records.frame.gridSize;
    records.field.surfaceSamples.resize(points);
    for (std::size_t i = 0; i < points; ++i)
        records.field.surfaceSamples[i] = {vectorFrom(surface["samples"][i]),
                                           vectorFrom(surface["samples"][i], 3)};

    const JsonValue walls = readJsonFile((steps / "boundary_samples.json").string());
    std::vector<std::pair<std::size_t, HermiteSample>> written;
    for (const JsonValue& wall : walls["written"].items)
        written.push_back({static_cast<std::size_t>(wall["slot"].number),
                           {vectorFrom(wall["position"]), vectorFrom(wall["normal"])}});
    std::sort(written.begin(), written.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    records.field.wallSlots.clear();
    records.field.boundarySamples.clear();
    for (const auto& [slot, sample] : written)
    {
        records.field.wallSlots.push_back(slot);
        records.field.boundarySamples.push_back(sample);
    }
}

void expectNear(const Vector3& actual, const JsonValue& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected[0].number, tolerance);
    EXPECT_NEAR(actual.y, expected[1].number, tolerance);
    EXPECT_NEAR(actual.z, expected[2].number, tolerance);
}

std::vector<int> intsFrom(const JsonValue& list)
{
    std::vector<int> values;
    for (const JsonValue& item : list.items)
        values.push_back(static_cast<int>(item.number));
    return values;
}

// Compares every cell of every level with the reference's levels.json.
// Noise-free sloped planes make a cell's rows rank-deficient, and its float residual is then
// rounding noise of order 1e-3 that differs between QR routines; errorScale (errorTolerance^2)
// keeps that slack well below the threshold the error is compared with.
void expectLevelsMatch(const StageRecords& records, const JsonValue& levels)
{
    const double errorScale = records.options.errorTolerance * records.options.errorTolerance;
    ASSERT_EQ(records.pyramid.levels.size(), levels["levels"].size());
    for (std::size_t k = 0; k < records.pyramid.levels.size(); ++k)
    {
        const JsonValue& expectedCells = levels["levels"][k]["cells"];
        const int side = levelSide(records.pyramid.depth, static_cast<int>(k));
        ASSERT_EQ(static_cast<std::size_t>(side) * static_cast<std::size_t>(side),
                  expectedCells.size());
        QuadtreeCell standIn;
        QefWorkspace workspace;
        for (std::size_t i = 0; i < expectedCells.size(); ++i)
        {
            // Stored cells and the padding cells the pyramid does not store alike.
            const CellAddress address{static_cast<int>(k), static_cast<int>(i) / side,
                                      static_cast<int>(i) % side};
            const QuadtreeCell& cell = cellOrPadding(records.pyramid, address, standIn);
            const JsonValue& expected = expectedCells[i];
            SCOPED_TRACE("level " + std::to_string(k) + " cell (" +
                         std::to_string(static_cast<int>(expected["x"].number)) + ", " +
                         std::to_string(static_cast<int>(expected["y"].number)) + ")");
            EXPECT_EQ(cell.collapsible, expected["collapsible"].boolean);
            EXPECT_EQ(cell.groundOnly, expected["groundOnly"].boolean);
            if (expected["layerCount"].isNull())
            {
                EXPECT_TRUE(cell.gridLayers.empty());
                continue; // stopped by a non-collapsible child
            }
            EXPECT_EQ(cell.layerCount, static_cast<int>(expected["layerCount"].number));
            EXPECT_EQ(cell.gridLayers,
                      borderLayers(intsFrom(expected["gridLayers"]), 1 << static_cast<int>(k)));
            EXPECT_EQ(cell.layerMap, intsFrom(expected["layerMap"]));
            ASSERT_EQ(cell.vertices.size(), expected["vertices"].size());
            for (std::size_t t = 0; t < cell.vertices.size(); ++t)
                expectNear(cell.vertices[t], expected["vertices"][t], 1e-4);
            if (expected["qefError"].isNull())
                continue; // stopped by the topology test
            EXPECT_EQ(cell.hasBoundary, expected["hasBoundary"].boolean);
            ASSERT_EQ(cell.massPoint.size(), expected["massPoint"].size());
            for (std::size_t t = 0; t < cell.massPoint.size(); ++t)
                expectNear(cell.massPoint[t], expected["massPoint"][t], 1e-9);
            const double error = expected["qefError"].number;
            EXPECT_NEAR(cell.qefError, error, 1e-4 + 1e-3 * error + 1e-2 * errorScale);
            if (expected["principalValues"].isNull())
                continue; // only cells without boundary have them
            const PrincipalAxes axes = principalAxes(cell, workspace);
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(axes.values[j], expected["principalValues"][j].number,
                            1e-4 + 1e-4 * expected["principalValues"][j].number);
        }
    }
}

} // namespace

// The quadtree built on the reference's own samples matches its levels cell by cell.
TEST(QuadtreeReferenceTest, LevelsFromReferenceSamplesMatch)
{
    for (const std::string& name : referenceScenes())
    {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = referenceRoot() / name;
        ReferenceScene scene;
        readReferenceScene(scene, name);
        loadReferenceSamples(scene, folder / "steps");
        quadtreeWith(scene.records, scene.settings.Weight, scene.settings.ErrorTolerance,
                     scene.settings.SingularTolerance);
        expectLevelsMatch(scene.records, readJsonFile((folder / "steps" / "levels.json").string()));
    }
}

// The whole way the tool goes: read, bin, sample, build the quadtree; every cell matches.
TEST(QuadtreeReferenceTest, LevelsOfTheSampledScenesMatch)
{
    for (const std::string& name : referenceScenes())
    {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = referenceRoot() / name;
        ReferenceScene scene;
        readReferenceScene(scene, name);
        sampleWith(scene.records, scene.settings.RelativeDistance, scene.settings.RelativeZ,
                   scene.settings.AcceptNumber);
        quadtreeWith(scene.records, scene.settings.Weight, scene.settings.ErrorTolerance,
                     scene.settings.SingularTolerance);
        expectLevelsMatch(scene.records, readJsonFile((folder / "steps" / "levels.json").string()));
    }
}

// The cells' short lists behave as std::vector does across the move from inline storage to the
// heap (coarser cells outgrow it): contents, copies, moves and appends of an own element.
TEST(SmallListTest, BehavesLikeAVectorInlineAndOnTheHeap)
{
    SmallList<int, 2> list;
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i)
    {
        list.push_back(i * 3);
        expected.push_back(i * 3);
        ASSERT_EQ(list, expected);
        SmallList<int, 2> copy = list;
        EXPECT_EQ(copy, expected);
        SmallList<int, 2> moved = std::move(copy);
        EXPECT_EQ(moved, expected);
        EXPECT_TRUE(copy.empty());
        copy = moved;
        EXPECT_EQ(copy, expected);
    }
    list.push_back(list[0]);
    expected.push_back(expected[0]);
    EXPECT_EQ(list, expected);

    list.resize(3);
    EXPECT_EQ(list, (std::vector<int>{0, 3, 6}));
    list.assign(5, 7);
    EXPECT_EQ(list, (std::vector<int>{7, 7, 7, 7, 7}));
    const std::vector<int> source{4, 5};
    list.assign(source.begin(), source.end());
    EXPECT_EQ(list, source);
    list.clear();
    EXPECT_TRUE(list.empty());

    SmallList<Vector3, 1> points{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1], (Vector3{4.0, 5.0, 6.0}));
    const std::vector<Vector3> asVector = points;
    EXPECT_EQ(asVector.size(), 2u);
}
