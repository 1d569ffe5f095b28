#include "sampling/surface_samples.hpp"

#include "cloud/grid_index.hpp"
#include "cloud/point_cloud.hpp"
#include "parallel/thread_limit.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/sampling_fixtures.hpp"
#include "support/json.hpp"
#include "support/reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

HermiteSample sampleAt(const StageRecords& records, int x, int y)
{
    return surfaceSampleAt(records, x, y);
}

void expectOnGround(const StageRecords& records, int x, int y)
{
    SCOPED_TRACE(testing::Message() << "grid point " << x << ", " << y);
    const HermiteSample s = sampleAt(records, x, y);
    EXPECT_EQ(s.position.z, records.frame.groundHeight);
    EXPECT_EQ(s.normal, (Vector3{0.0, 0.0, 1.0}));
}

Vector3 normalised(Vector3 v)
{
    return v * (1.0 / length(v));
}

void expectNear(const Vector3& actual, const Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

} // namespace

// The bit length of m, as the double-precision logarithm gives it for every m that occurs.
TEST(SurfaceSamplesTest, DepthIsTheBitLength)
{
    struct Case
    {
        int m;
        int depth;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{7, 3}, Case{8, 4}, Case{11, 4},
                         Case{16, 5}, Case{1023, 10}, Case{1024, 11}})
    {
        SCOPED_TRACE(c.m);
        EXPECT_EQ(depthFor(c.m), c.depth);
    }
    for (int m = 1; m <= 1 << 17; ++m)
        ASSERT_EQ(depthFor(m), static_cast<int>(std::log(m) / std::log(2.0)) + 1) << m;
}

// The stage stores its parameters and sizes both sample lists from the larger cell count; with
// no points every grid point lies on the ground at its place on the grid.
TEST(SurfaceSamplesTest, EmptySceneGivesAGroundGrid)
{
    struct Case
    {
        double extentX;
        double extentY;
        int m;
        int gridSize;
    };
    // Cell counts trunc(extent / 0.5) + 3; m = the larger count - 1.
    for (const Case c : {Case{4.5, 1.0, 11, 17}, Case{2.0, 3.0, 8, 17}, Case{1.5, 2.5, 7, 9}})
    {
        SCOPED_TRACE(c.m);
        const Vector3 boundsMin{10.25, -3.0, 1.0};
        const PointCloud cloud =
            emptyCloud(1.5, boundsMin, boundsMin + Vector3{c.extentX, c.extentY, 0.0});
        StageRecords records = gridContext(cloud, 0.5);
        ASSERT_EQ(std::max(records.frame.cellCountX, records.frame.cellCountY) - 1, c.m);
        sampleWith(records, 1.5, 0.75, 5);

        EXPECT_EQ(records.frame.gridSize, c.gridSize);
        EXPECT_EQ(records.frame.gridSize, (1 << records.frame.depth) + 1);
        // The corners of the level-0 cells that touch the data, and their padding columns.
        EXPECT_LE(records.field.columns, c.gridSize);
        EXPECT_LE(records.field.rows, c.gridSize);
        EXPECT_GE(records.field.columns, records.frame.cellCountX - 1);
        EXPECT_GE(records.field.rows, records.frame.cellCountY - 1);
        const auto gridPoints =
            static_cast<std::size_t>(records.field.columns * records.field.rows);
        if (records.field.sampleBlocks.empty())
            ASSERT_EQ(records.field.surfaceSamples.size(), gridPoints);
        else
            ASSERT_EQ(records.field.sampleBlocks.size(),
                      (gridPoints + kSampleBlock - 1) / kSampleBlock);
        EXPECT_TRUE(records.field.wallSlots.empty());
        EXPECT_TRUE(records.field.boundarySamples.empty());
        for (int x = 0; x < records.frame.gridSize; ++x)
            for (int y = 0; y < records.frame.gridSize; ++y)
            {
                expectOnGround(records, x, y);
                EXPECT_EQ(sampleAt(records, x, y).position.x, 10.25 + x * 0.5);
                EXPECT_EQ(sampleAt(records, x, y).position.y, -3.0 + y * 0.5);
            }
    }
}

// A roof over the whole extent still leaves the outer ring of grid points on the ground: the
// first and last cells along each axis never hold points.
TEST(SurfaceSamplesTest, RimOfTheGridLiesOnTheGround)
{
    PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 3.0}, {6.0, 5.0, 3.0});
    addPatch(cloud, 0.0, 0.0, 6.0, 5.0, 3.0, 0.25);
    StageRecords records = gridContext(cloud, 1.0);
    ASSERT_EQ(records.frame.cellCountX, 9);
    ASSERT_EQ(records.frame.cellCountY, 8);
    sampleWith(records, 1.0, 0.6, 4);
    ASSERT_EQ(records.frame.gridSize, 17);

    for (int x = 0; x < records.frame.gridSize; ++x)
        for (int y = 0; y < records.frame.gridSize; ++y)
        {
            const bool rim = x == 0 || y == 0 || x >= records.frame.cellCountX - 2 ||
                             y >= records.frame.cellCountY - 2;
            if (rim)
            {
                expectOnGround(records, x, y);
                continue;
            }
            SCOPED_TRACE(testing::Message() << "grid point " << x << ", " << y);
            EXPECT_EQ(sampleAt(records, x, y).position.z, 3.0);
            EXPECT_EQ(sampleAt(records, x, y).normal, (Vector3{0.0, 0.0, 1.0}));
        }
}

// Grid point (2, 2) of a unit grid sits between cells (2, 2), (2, 3), (3, 2) and (3, 3). A roof at
// height 8 covers cell (3, 3) and reaches into (3, 2); a lower layer near height 5 covers the
// other three. The grid point follows the lowest of the cells' top layers, at the mean height of
// that layer's three members nearest to it (taken from three different cells), not at the
// layer's mean.
TEST(SurfaceSamplesTest, LowestTopLayerAveragesItsNearestMembers)
{
    PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {4.0, 4.0, 8.0});
    // The lower layer; its nearest members to (2, 2) are a (0.354), e (0.515) and c (0.559).
    const Vector3 a{1.75, 1.75, 5.0};
    const Vector3 c{1.75, 2.5, 5.5};
    const Vector3 e{2.125, 1.5, 5.125};
    const Vector3 na{0.1, 0.0, 1.0};
    const Vector3 nc{0.0, 0.0, 1.0};
    const Vector3 ne{0.0, 0.2, 1.0};
    addPoint(cloud, a, na);
    addPoint(cloud, {1.25, 1.25, 5.25}, {1.0, 0.0, 0.0});
    addPoint(cloud, c, nc);
    addPoint(cloud, {1.25, 2.75, 5.25}, {1.0, 0.0, 0.0});
    addPoint(cloud, e, ne);
    // The roof, one member of it inside cell (3, 2), which therefore tops out at 8.
    addPoint(cloud, {2.6, 1.9, 8.0});
    addPatch(cloud, 2.25, 2.25, 2.5, 2.5, 8.0, 0.25);
    StageRecords records = gridContext(cloud, 1.0);
    sampleWith(records, 1.0, 0.6, 3);

    const HermiteSample s = sampleAt(records, 2, 2);
    EXPECT_EQ(s.position.x, 2.0);
    EXPECT_EQ(s.position.y, 2.0);
    EXPECT_DOUBLE_EQ(s.position.z, (5.0 + 5.125 + 5.5) / 3.0);
    EXPECT_NE(s.position.z, (5.0 + 5.25 + 5.5 + 5.25 + 5.125) / 5.0);
    expectNear(s.normal, normalised(na + nc + ne));
}

// Two separate layers at the same height, either topping the first two cells or both in the first
// cell: the layer met first is taken, as its normals show. A roof at 7 tops the other cells.
TEST(SurfaceSamplesTest, EqualTopsTakeTheFirstLayer)
{
    struct Patch
    {
        double x0, y0, x1, y1;
    };
    struct Case
    {
        const char* what;
        std::vector<Vector3> firstLayer;
        std::vector<Vector3> secondLayer; // more than 1 away from the first
        std::vector<Patch> roof;
    };
    const Vector3 first{0.1, 0.0, 1.0};
    const Vector3 second{0.0, -0.1, 1.0};
    for (const Case& c :
         {Case{"in two cells",
               {{1.1, 1.1, 5.0}, {1.3, 1.1, 5.0}, {1.1, 1.3, 5.0}}, // cell (2, 2)
               {{1.1, 2.9, 5.0}, {1.3, 2.9, 5.0}, {1.1, 2.7, 5.0}}, // cell (2, 3)
               {{2.25, 1.25, 2.75, 2.75}}},                         // cells (3, 2), (3, 3)
          Case{"in one cell",
               {{1.0, 1.0, 5.0}, {1.1, 1.0, 5.0}, {1.0, 1.1, 5.0}},    // cell (2, 2)
               {{1.9, 1.9, 5.0}, {1.8, 1.9, 5.0}, {1.9, 1.8, 5.0}},    // cell (2, 2)
               {{1.25, 2.25, 1.75, 2.75}, {2.25, 1.25, 2.75, 2.75}}}}) // the other three
    {
        SCOPED_TRACE(c.what);
        PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {4.0, 4.0, 7.0});
        for (const Vector3& p : c.firstLayer)
            addPoint(cloud, p, first);
        for (const Vector3& p : c.secondLayer)
            addPoint(cloud, p, second);
        for (const Patch& r : c.roof)
            addPatch(cloud, r.x0, r.y0, r.x1, r.y1, 7.0, 0.5);
        StageRecords records = gridContext(cloud, 1.0);
        sampleWith(records, 1.0, 0.6, 3);

        const HermiteSample s = sampleAt(records, 2, 2);
        EXPECT_EQ(s.position.z, 5.0);
        expectNear(s.normal, normalised(first));
    }
}

// A cell whose points form no layer of acceptNumber members sends the grid point to the ground,
// and cluster sizes count the members in all four cells.
TEST(SurfaceSamplesTest, FourthCellDecidesBetweenGroundAndRoof)
{
    struct Case
    {
        const char* what;
        std::vector<Vector3> fourthCell; // points of cell (3, 3)
        double height;                   // of grid point (2, 2)
    };
    const double ground = -1.0;
    for (const Case& c :
         {Case{"empty", {}, ground},
          Case{"scattered points of no layer", {{2.5, 2.5, 20.0}, {2.75, 2.25, 30.0}}, ground},
          Case{"a layer too small on its own", {{2.5, 2.5, 20.0}, {2.75, 2.5, 20.0}}, ground},
          Case{"one member of the neighbours' layer", {{2.25, 2.25, 5.0}}, 5.0},
          Case{"the roof", {{2.25, 2.25, 5.0}, {2.5, 2.5, 5.0}, {2.75, 2.25, 5.0}}, 5.0}})
    {
        SCOPED_TRACE(c.what);
        PointCloud cloud = emptyCloud(ground, {0.0, 0.0, ground}, {4.0, 4.0, 30.0});
        addPatch(cloud, 1.25, 1.25, 1.75, 2.75, 5.0, 0.25); // cells (2, 2) and (2, 3)
        addPatch(cloud, 2.25, 1.25, 2.75, 1.75, 5.0, 0.25); // cell (3, 2)
        for (const Vector3& p : c.fourthCell)
            addPoint(cloud, p);
        StageRecords records = gridContext(cloud, 1.0);
        sampleWith(records, 1.0, 0.6, 4);

        EXPECT_EQ(sampleAt(records, 2, 2).position.z, c.height);
        EXPECT_EQ(sampleAt(records, 2, 2).normal, (Vector3{0.0, 0.0, 1.0}));
    }
}

// Points exactly at the ground height form one layer like any other: when it is the lowest top,
// the sample averages its nearest members, normals included, instead of taking (0, 0, 1).
TEST(SurfaceSamplesTest, GroundLayerGivesTheMembersNormal)
{
    const double ground = 2.0;
    PointCloud cloud = emptyCloud(ground, {0.0, 0.0, ground}, {4.0, 4.0, ground});
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            addPoint(cloud, {1.25 + 0.5 * i, 1.25 + 0.5 * j, ground}, {0.3, 0.0, 0.4});
    StageRecords records = gridContext(cloud, 1.0);
    sampleWith(records, 1.0, 0.6, 4);

    const HermiteSample s = sampleAt(records, 2, 2);
    EXPECT_EQ(s.position.z, ground);
    expectNear(s.normal, {0.6, 0.0, 0.8});
}

// With acceptNumber 1 a single point is a layer: four lone points at different heights give the
// grid point the lowest of them, with that point's normal.
TEST(SurfaceSamplesTest, AcceptNumberOneTakesSinglePoints)
{
    PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {4.0, 4.0, 8.0});
    addPoint(cloud, {1.5, 1.5, 7.0}, {0.0, 0.0, 1.0});
    addPoint(cloud, {1.5, 2.5, 6.0}, {0.0, 0.0, 1.0});
    addPoint(cloud, {2.5, 1.5, 5.0}, {0.0, 3.0, 4.0});
    addPoint(cloud, {2.5, 2.5, 8.0}, {0.0, 0.0, 1.0});
    StageRecords records = gridContext(cloud, 1.0);
    sampleWith(records, 1.0, 0.6, 1);

    EXPECT_EQ(sampleAt(records, 2, 2).position.z, 5.0);
    expectNear(sampleAt(records, 2, 2).normal, {0.0, 0.6, 0.8});
    expectOnGround(records, 1, 1); // three of its cells are empty
}

// Four members of the layer lie exactly 1 cm from the grid point (at the origin, so the distances
// are equal to the bit), spread over three cells, and a fifth farther off: acceptNumber 3 keeps the
// three tied members that come first in the file, whatever cells they were gathered from.
TEST(SurfaceSamplesTest, EqualDistancesKeepTheMembersFirstInTheFile)
{
    struct Member
    {
        Vector3 position;
        Vector3 normal;
    };
    // Cells (3, 3), (2, 3), (3, 3), (3, 2) around grid point (2, 2).
    const Member tied[] = {{{0.01, 0.0, 3.0}, {0.1, 0.0, 1.0}},
                           {{-0.01, 0.0, 3.1}, {0.0, 0.1, 1.0}},
                           {{0.0, 0.01, 3.2}, {-0.1, 0.0, 1.0}},
                           {{0.0, -0.01, 3.3}, {0.0, -0.1, 1.0}}};
    const Member farther{{-0.01, -0.01, 3.4}, {0.0, 0.0, 1.0}}; // cell (2, 2)
    // The file order of the tied members, each a different choice of three.
    const std::array<int, 4> orders[] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}};
    for (const std::array<int, 4>& order : orders)
    {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
        PointCloud cloud = emptyCloud(0.0, {-2.0, -2.0, 0.0}, {2.0, 2.0, 3.4});
        addPoint(cloud, farther.position, farther.normal);
        for (const int t : order)
            addPoint(cloud, tied[t].position, tied[t].normal);
        StageRecords records = gridContext(cloud, 1.0);
        sampleWith(records, 1.0, 1.0, 3);

        double z = 0.0;
        Vector3 normal{};
        for (int k = 0; k < 3; ++k)
        {
            z += tied[order[static_cast<std::size_t>(k)]].position.z;
            normal += tied[order[static_cast<std::size_t>(k)]].normal;
        }
        const HermiteSample s = sampleAt(records, 2, 2);
        EXPECT_EQ(s.position.x, 0.0);
        EXPECT_EQ(s.position.y, 0.0);
        EXPECT_DOUBLE_EQ(s.position.z, z / 3.0);
        expectNear(s.normal, normalised(normal));
    }
}

namespace
{

// Whether a sample matches the reference's position[positionAt ..] and normal[normalAt ..]
// within `tolerance`.
bool matches(const HermiteSample& s, const JsonValue& position, std::size_t positionAt,
             const JsonValue& normal, std::size_t normalAt, double tolerance)
{
    const double values[6] = {s.position.x, s.position.y, s.position.z,
                              s.normal.x,   s.normal.y,   s.normal.z};
    for (std::size_t k = 0; k < 6; ++k)
    {
        const JsonValue& source = k < 3 ? position : normal;
        const std::size_t at = k < 3 ? positionAt + k : normalAt + k - 3;
        if (!(std::abs(values[k] - source[at].number) <= tolerance))
            return false;
    }
    return true;
}

} // namespace

// The census of the surface samples on a unit grid over [0, 6] x [0, 5] (cells 1 to 7 along x and
// 1 to 6 along y hold the points; grid point (x, y) touches cells x, x + 1 and y, y + 1). A grid
// point with a raised point in one of its cells is counted; it lacks a cluster when one of its
// cells is empty or holds no member of a cluster of four, but not when the ground points of its
// cells win (the foot of a wall). The samples are those of the same scene without the census
// read, and the count is the same on one thread and on many.
TEST(SurfaceSamplesTest, CensusCountsTheRaisedGridPointsWithoutACluster)
{
    struct Case
    {
        const char* what;
        double roofStart; // the roof over [roofStart, roofEnd] x [roofStart, 5] at height 3
        double roofEnd;
        double roofStep;   // its lattice
        double groundFrom; // ground points over [groundFrom, 6] x [0, 5], none when above 6
        std::size_t raised;
        std::size_t unclustered;
    };
    for (const Case c : {
             // Grid points x 0..7, y 0..6 see the roof; all four cells full for x 1..6, y 1..5.
             Case{"a dense roof", 0.0, 6.0, 0.25, 7.0, 8 * 7, 8 * 7 - 6 * 5},
             // One point in each of cells 1..6 and 1..5, 1 apart: no two are linked, no cluster
             // anywhere; grid points x 0..6, y 0..5 see the roof.
             Case{"one point a cell", 0.5, 6.0, 1.0, 7.0, 7 * 6, 7 * 6},
             // Roof cells 1..3, ground cells 4..7: x 0..3 see the roof; x 1..3, y 1..5 take a
             // cluster, the roof's or at x = 3 the ground's.
             Case{"a roof beside the ground", 0.0, 2.9, 0.25, 3.1, 4 * 7, 4 * 7 - 3 * 5},
         })
    {
        SCOPED_TRACE(c.what);
        PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {6.0, 5.0, 3.0});
        addPatch(cloud, c.roofStart, c.roofStart, c.roofEnd, 5.0, 3.0, c.roofStep);
        if (c.groundFrom <= 6.0)
            addPatch(cloud, c.groundFrom, 0.0, 6.0, 5.0, 0.0, 0.25);
        for (const int threads : {1, 0})
        {
            SCOPED_TRACE(threads);
            setThreadLimit(threads);
            StageRecords records = gridContext(cloud, 1.0);
            ASSERT_EQ(records.frame.cellCountX, 9);
            ASSERT_EQ(records.frame.cellCountY, 8);
            sampleWith(records, 1.0, 0.6, 4);
            EXPECT_EQ(records.field.census.raisedGridPoints, c.raised);
            EXPECT_EQ(records.field.census.unclusteredGridPoints, c.unclustered);
            // Every unclustered grid point lies on the ground; of the others, those whose cells
            // hold no ground point lie on the roof.
            std::size_t onGround = 0;
            for (int x = 0; x < records.field.columns; ++x)
                for (int y = 0; y < records.field.rows; ++y)
                    onGround += sampleAt(records, x, y).position.z == 0.0 ? 1 : 0;
            EXPECT_GE(onGround, c.unclustered);
        }
        setThreadLimit(0);
    }
}

// The census runs through the early ends of a grid point (an empty cell, too few points), which
// still leave it on the ground: a roof beside the ground keeps its grid points, the foot of its
// wall and the rim lie on the ground.
TEST(SurfaceSamplesTest, RoofBesideTheGroundKeepsItsSamples)
{
    PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {6.0, 5.0, 3.0});
    addPatch(cloud, 0.0, 0.0, 2.9, 5.0, 3.0, 0.25);
    addPatch(cloud, 3.1, 0.0, 6.0, 5.0, 0.0, 0.25);
    StageRecords records = gridContext(cloud, 1.0);
    sampleWith(records, 1.0, 0.6, 4);
    for (int x = 0; x < records.field.columns; ++x)
        for (int y = 0; y < records.field.rows; ++y)
        {
            SCOPED_TRACE(testing::Message() << "grid point " << x << ", " << y);
            const HermiteSample s = sampleAt(records, x, y);
            // Roof cells are 1..3 along x: the roof's grid points are x 1..2, y 1..5.
            const bool roof = x >= 1 && x <= 2 && y >= 1 && y <= 5;
            EXPECT_EQ(s.position.z, roof ? 3.0 : 0.0);
            EXPECT_EQ(s.normal, (Vector3{0.0, 0.0, 1.0}));
        }
}

// A roof and a ground patch in a corner of a wide grid: only the blocks of grid points that read
// their cells are stored, and every grid point, stored or not, carries the sample that the grid
// point by itself (sampleGridPoint over a flat field) gives it, to the bit.
TEST(SurfaceSamplesTest, AWideGridStoresTheSamplesAtTheDataOnly)
{
    struct Case
    {
        const char* what;
        double x0; // the patches' lower x
        double y0;
    };
    const Case cases[] = {
        {"near the origin", 0.0, 0.0},
        {"in the middle", 700.0, 900.0},
        {"at the far corner", 1490.0, 1790.0},
    };
    for (const int threads : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << ", thread limit " << threads);
            setThreadLimit(threads);
            PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {1500.0, 1800.0, 3.0});
            addPatch(cloud, c.x0, c.y0, c.x0 + 2.9, c.y0 + 5.0, 3.0, 0.25);
            addPatch(cloud, c.x0 + 3.1, c.y0, c.x0 + 6.0, c.y0 + 5.0, 0.0, 0.25);
            addPoint(cloud, {0.0, 0.0, 0.0});
            addPoint(cloud, {1500.0, 1800.0, 0.0});
            StageRecords records = gridContext(cloud, 1.0);
            sampleWith(records, 1.0, 0.6, 4);
            const SampleField& field = records.field;
            const std::size_t gridPoints =
                static_cast<std::size_t>(field.columns) * static_cast<std::size_t>(field.rows);
            ASSERT_FALSE(field.sampleBlocks.empty());
            EXPECT_LT(field.surfaceSamples.size(), gridPoints / 100);

            SampleField flat;
            flat.columns = field.columns;
            flat.rows = field.rows;
            flat.surfaceSamples.assign(gridPoints, HermiteSample{});
            SamplingScratch scratch;
            for (int x = 0; x < flat.columns; ++x)
                for (int y = 0; y < flat.rows; ++y)
                    sampleGridPoint(binnedCloud(records), records.options, flat, x, y, scratch);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < gridPoints; ++i)
            {
                const HermiteSample a = surfaceSample(field, i);
                const HermiteSample b = flat.surfaceSamples[i];
                differing += std::memcmp(&a, &b, sizeof a) != 0 ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u);
            EXPECT_EQ(surfaceSample(field, 2, 3).position.z, 3.0 * (c.x0 == 0.0 ? 1 : 0));

            // The walls too: the stage's, found beside the samples, are those of every edge by
            // itself over the flat field, and the roof's side has some.
            for (int x = 0; x < flat.columns; ++x)
                for (int y = 0; y < flat.rows; ++y)
                {
                    if (y + 1 < flat.rows)
                        sampleGridEdge(binnedCloud(records), records.options, flat, x, y, 0,
                                       scratch);
                    if (x + 1 < flat.columns)
                        sampleGridEdge(binnedCloud(records), records.options, flat, x, y, 1,
                                       scratch);
                }
            ASSERT_FALSE(field.wallSlots.empty());
            EXPECT_EQ(field.wallSlots, flat.wallSlots);
            ASSERT_EQ(field.boundarySamples.size(), flat.boundarySamples.size());
            EXPECT_EQ(std::memcmp(field.boundarySamples.data(), flat.boundarySamples.data(),
                                  field.boundarySamples.size() * sizeof(HermiteSample)),
                      0);
        }
    setThreadLimit(0);
}

// Every reference scene read, binned and sampled as the tool does: each surface sample and each
// written wall slot agrees with the reference within 1e-9, and no other slot is written.
TEST(SamplingReferenceTest, SamplesMatchTheReferenceScenes)
{
    const std::filesystem::path root = referenceRoot();
    for (const std::string& name : referenceScenes())
    {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = root / name;
        ReferenceScene scene;
        readReferenceScene(scene, name);
        const Settings& settings = scene.settings;
        StageRecords& records = scene.records;
        sampleWith(records, settings.RelativeDistance, settings.RelativeZ, settings.AcceptNumber);

        const JsonValue expectedContext = readJsonFile((folder / "steps/context.json").string());
        ASSERT_EQ(records.frame.depth, expectedContext["depth"].number);
        ASSERT_EQ(records.frame.gridSize, expectedContext["gridSize"].number);
        EXPECT_EQ(records.options.clusterDistance, expectedContext["clusterDistance"].number);
        EXPECT_EQ(records.options.clusterHeight, expectedContext["clusterHeight"].number);

        const JsonValue surface = readJsonFile((folder / "steps/surface_samples.json").string());
        const JsonValue& samples = surface["samples"];
        const auto gridSize = static_cast<std::size_t>(records.frame.gridSize);
        ASSERT_EQ(samples.size(), gridSize * gridSize);
        int surfaceDifferences = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const HermiteSample s = surfaceSampleAt(records, static_cast<int>(i / gridSize),
                                                    static_cast<int>(i % gridSize));
            if (!matches(s, samples[i], 0, samples[i], 3, 1e-9) && ++surfaceDifferences <= 10)
            {
                ADD_FAILURE() << "surface sample " << i / records.frame.gridSize << ", "
                              << i % records.frame.gridSize << ": got " << s.position.x << " "
                              << s.position.y << " " << s.position.z << " / " << s.normal.x << " "
                              << s.normal.y << " " << s.normal.z << ", expected "
                              << samples[i][2].number << " / " << samples[i][3].number << " "
                              << samples[i][4].number << " " << samples[i][5].number;
            }
        }
        EXPECT_EQ(surfaceDifferences, 0);

        const JsonValue boundary = readJsonFile((folder / "steps/boundary_samples.json").string());
        const JsonValue& written = boundary["written"];
        std::vector<std::uint8_t> expectedWritten(2 * gridSize * gridSize, 0);
        int boundaryDifferences = 0;
        for (std::size_t w = 0; w < written.size(); ++w)
        {
            const JsonValue& entry = written[w];
            const auto slot = static_cast<std::size_t>(entry["slot"].number);
            ASSERT_EQ(slot,
                      boundarySlot(static_cast<int>(entry["x"].number),
                                   static_cast<int>(entry["y"].number),
                                   static_cast<int>(entry["dir"].number), records.frame.gridSize));
            expectedWritten.at(slot) = 1;
            const std::ptrdiff_t wall = wallIndex(records.field, slot);
            const HermiteSample s =
                wall < 0 ? HermiteSample{}
                         : records.field.boundarySamples[static_cast<std::size_t>(wall)];
            if ((wall < 0 || !matches(s, entry["position"], 0, entry["normal"], 0, 1e-9)) &&
                ++boundaryDifferences <= 10)
                ADD_FAILURE() << "boundary slot " << slot << " (" << entry["x"].number << ", "
                              << entry["y"].number << ", " << entry["dir"].number << "): written "
                              << (wall >= 0) << ", got " << s.position.x << " " << s.position.y
                              << " " << s.position.z << " / " << s.normal.x << " " << s.normal.y
                              << ", expected " << entry["position"][0].number << " "
                              << entry["position"][1].number << " " << entry["position"][2].number
                              << " / " << entry["normal"][0].number << " "
                              << entry["normal"][1].number;
        }
        for (const std::size_t slot : records.field.wallSlots)
            if (expectedWritten.at(slot) == 0)
            {
                ++boundaryDifferences;
                ADD_FAILURE() << "boundary slot " << slot << " written, not in the reference";
            }
        EXPECT_EQ(boundaryDifferences, 0);
    }
}
