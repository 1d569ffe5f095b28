#include "sampling/boundary_samples.hpp"

#include "cloud/grid_index.hpp"
#include "sampling/sampling_fixtures.hpp"
#include "sampling/surface_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

void expectNear(const Vector3& actual, const Vector3& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A unit grid over (0, 0) .. (6, 6) with 17 x 17 grid points, every surface sample on the ground
// until a test raises it; thresholds 1 and 0.6.
StageRecords edgeContext(const PointCloud& cloud)
{
    StageRecords records = gridContext(cloud, 1.0);
    records.options.acceptNumber = 4;
    records.options.clusterDistance = 1.0;
    records.options.clusterHeight = 0.6;
    records.frame.depth = 4;
    records.frame.gridSize = 17;
    const std::size_t side = 17;
    records.field.columns = records.field.rows = 17;
    records.field.surfaceSamples.assign(side * side, HermiteSample{});
    for (int x = 0; x < 17; ++x)
        for (int y = 0; y < 17; ++y)
            records.field.surfaceSamples[gridPointIndex(x, y, 17)] = {
                {x * 1.0, y * 1.0, cloud.groundHeight}, {0.0, 0.0, 1.0}};
    return records;
}

void setHeight(StageRecords& records, int x, int y, double z)
{
    records.field.surfaceSamples[gridPointIndex(x, y, records.frame.gridSize)].position.z = z;
}

} // namespace

// The line through the high layer's members next to the low endpoint: perpendicular through the
// nearest member unless a member lies towards the low endpoint, else the farthest supporting line
// (measure not divided by the pair's length), else the nearest two members.
TEST(BoundaryLineTest, FitFollowsTheMembersAroundTheLowEnd)
{
    struct Case
    {
        const char* what;
        std::vector<Vector3> members; // nearest to the low end first
        Vector3 low;
        Vector3 point;
        Vector3 direction;
    };
    const Vector3 origin{0.0, 0.0, 0.0};
    for (const Case& c : {
             Case{"a single member", {{1.0, 2.0, 5.0}}, origin, {1.0, 2.0, 5.0}, {-2.0, 1.0, 0.0}},
             Case{"members away from the low end",
                  {{1.0, 0.0, 5.0}, {2.0, 0.5, 5.0}},
                  origin,
                  {1.0, 0.0, 5.0},
                  {0.0, 1.0, 0.0}},
             Case{"a member square to the way to the low end",
                  {{1.0, 0.0, 5.0}, {1.0, 2.0, 5.0}},
                  origin,
                  {1.0, 0.0, 5.0},
                  {0.0, 1.0, 0.0}},
             Case{"the supporting line of a straight wall",
                  {{1.0, 0.25, 5.0}, {1.0, 1.25, 5.25}, {1.5, 0.5, 5.0}},
                  {0.0, 0.5, 0.0},
                  {1.0, 0.25, 5.0},
                  {0.0, 1.0, 0.25}},
             Case{"members on the line keep it supporting",
                  {{0.5, -1.5, 5.0}, {1.75, -0.25, 5.0}, {2.0, 0.0, 5.0}, {2.25, -1.25, 5.0}},
                  origin,
                  {0.5, -1.5, 5.0},
                  {1.5, 1.5, 0.0}},
             Case{"equal measures keep the first pair",
                  {{1.0, -1.25, 5.0}, {1.75, 0.0, 5.0}, {3.0, 1.25, 5.0}},
                  origin,
                  {1.0, -1.25, 5.0},
                  {0.75, 1.25, 0.0}},
             Case{"the larger unnormalised measure",
                  {{1.0, -1.5, 5.0}, {2.25, 0.0, 5.0}, {3.5, -0.25, 5.0}, {4.0, 2.0, 5.5}},
                  origin,
                  {2.25, 0.0, 5.0},
                  {1.75, 2.0, 0.5}},
             Case{"the low end inside the members",
                  {{1.0, 0.0, 5.0}, {-1.0, 1.25, 5.5}, {-1.0, -1.5, 5.0}},
                  origin,
                  {1.0, 0.0, 5.0},
                  {-2.0, 1.25, 0.5}},
             Case{"the low end on the members' line",
                  {{1.0, 0.0, 5.0}, {-2.0, 0.0, 5.0}},
                  origin,
                  {1.0, 0.0, 5.0},
                  {-3.0, 0.0, 0.0}},
         })
    {
        SCOPED_TRACE(c.what);
        const BoundaryLine line = fitBoundaryLine(c.members, c.low);
        EXPECT_EQ(line.point, c.point);
        EXPECT_EQ(line.direction, c.direction);
    }
}

// The repair's wall margin moves a wall's trace square to itself towards the low end, by the
// margin or halfway to the low end, whichever is less, whichever side of the trace it lies on.
TEST(BoundaryLineTest, MovedTowardsTheLowEnd)
{
    struct Case
    {
        const char* what;
        BoundaryLine line;
        Vector3 low;
        double distance;
        Vector3 point;
    };
    for (const Case& c : {
             Case{"low end to the right", {{0, 0, 5}, {0, 1, 0}}, {1, 3, 0}, 0.25, {0.25, 0, 5}},
             Case{"low end to the left", {{0, 0, 5}, {0, -2, 0}}, {-1, 3, 0}, 0.25, {-0.25, 0, 5}},
             Case{"at most halfway to the low end",
                  {{0, 0, 5}, {0, 1, 0}},
                  {0.1, 0, 0},
                  0.25,
                  {0.05, 0, 5}},
             Case{"a slanted trace",
                  {{0, 0, 5}, {1, 1, 7}},
                  {2, 0, 0},
                  std::sqrt(0.5),
                  {0.5, -0.5, 5}},
             Case{"no horizontal extent", {{0, 0, 5}, {0, 0, 1}}, {1, 0, 0}, 0.25, {0, 0, 5}},
         })
    {
        SCOPED_TRACE(c.what);
        const BoundaryLine moved = movedTowards(c.line, c.low, c.distance);
        EXPECT_NEAR(moved.point.x, c.point.x, 1e-12);
        EXPECT_NEAR(moved.point.y, c.point.y, 1e-12);
        EXPECT_EQ(moved.point.z, c.point.z);
        EXPECT_EQ(moved.direction, c.line.direction);
    }
}

// Where the line crosses the edge, clamped to it, at the mean height, with a horizontal unit
// normal that has no part towards the higher endpoint; a line parallel to the edge gives the
// midpoint.
TEST(BoundarySampleTest, PlacementCrossesClampsAndOrients)
{
    struct Case
    {
        const char* what;
        Vector3 e0;
        Vector3 e1;
        BoundaryLine line;
        Vector3 position;
        Vector3 normal;
    };
    const Vector3 high{0.0, 0.0, 5.0};
    const Vector3 low{1.0, 0.0, 1.0};
    const double r = std::sqrt(0.5);
    for (const Case& c : {
             Case{"square crossing",
                  high,
                  low,
                  {{0.25, 0.5, 9.0}, {0.0, 1.0, 0.0}},
                  {0.25, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"reversed line direction",
                  high,
                  low,
                  {{0.25, 0.5, 9.0}, {0.0, -1.0, 0.0}},
                  {0.25, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"slanted line",
                  high,
                  low,
                  {{0.5, 0.25, 9.0}, {1.0, 1.0, 0.0}},
                  {0.25, 0.0, 3.0},
                  {r, -r, 0.0}},
             Case{"beyond e0",
                  high,
                  low,
                  {{-0.5, 2.0, 9.0}, {0.0, 1.0, 0.0}},
                  {0.0, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"beyond e1",
                  high,
                  low,
                  {{1.75, 2.0, 9.0}, {0.0, 1.0, 0.0}},
                  {1.0, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"parallel to the edge",
                  high,
                  low,
                  {{0.5, 0.25, 9.0}, {2.0, 0.0, 0.0}},
                  {0.5, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"no horizontal extent",
                  high,
                  low,
                  {{0.5, 0.25, 9.0}, {0.0, 0.0, 1.0}},
                  {0.5, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"nearly parallel, under the limit",
                  high,
                  low,
                  {{0.5, 0.25, 9.0}, {1.0, 1e-7, 0.0}},
                  {0.5, 0.0, 3.0},
                  {1.0, 0.0, 0.0}},
             Case{"nearly parallel, over the limit",
                  high,
                  low,
                  {{0.5, 0.25, 9.0}, {1.0, 1e-5, 0.0}},
                  {0.0, 0.0, 3.0},
                  {1e-5, -1.0, 0.0}},
             Case{"equal heights keep the line's normal",
                  {0.0, 0.0, 2.0},
                  {1.0, 0.0, 2.0},
                  {{0.25, 0.5, 9.0}, {0.0, -1.0, 0.0}},
                  {0.25, 0.0, 2.0},
                  {-1.0, 0.0, 0.0}},
             Case{"edge along y, higher e1",
                  {3.0, 2.0, 1.0},
                  {3.0, 3.0, 6.0},
                  {{2.5, 2.25, 9.0}, {1.0, 0.0, 0.0}},
                  {3.0, 2.25, 3.5},
                  {0.0, -1.0, 0.0}},
         })
    {
        SCOPED_TRACE(c.what);
        HermiteSample slot;
        placeBoundarySample(slot, c.e0, c.e1, c.line);
        expectNear(slot.position, c.position, 1e-9);
        expectNear(slot.normal, c.normal, 1e-9);
        // Independently of the case: horizontal, unit length, not towards the higher end.
        EXPECT_EQ(slot.normal.z, 0.0);
        EXPECT_NEAR(length(slot.normal), 1.0, 1e-12);
        EXPECT_LE(dot(slot.normal, c.e0 - c.e1) * (c.e0.z - c.e1.z), 0.0);
    }
}

// The midpoint at the mean height, the normal along the edge towards the lower end (towards e0 on
// equal heights).
TEST(BoundarySampleTest, MidpointNormalRunsTowardsTheLowerEnd)
{
    struct Case
    {
        const char* what;
        Vector3 e0;
        Vector3 e1;
        Vector3 normal;
    };
    for (const Case& c :
         {Case{"e0 higher", {2.0, 4.0, 6.0}, {2.0, 5.0, 2.0}, {0.0, 1.0, 0.0}},
          Case{"e1 higher", {2.0, 4.0, 2.0}, {2.0, 5.0, 6.0}, {0.0, -1.0, 0.0}},
          Case{"equal heights", {2.0, 4.0, 4.0}, {3.0, 4.0, 4.0}, {-1.0, 0.0, 0.0}}})
    {
        SCOPED_TRACE(c.what);
        HermiteSample slot;
        placeMidpointSample(slot, c.e0, c.e1);
        EXPECT_EQ(slot.position, (c.e0 + c.e1) * 0.5);
        EXPECT_EQ(slot.position.z, 4.0);
        EXPECT_EQ(slot.normal, c.normal);
    }
}

// One grid edge with hand-set end samples: (2, 2) to (3, 2), between cells (3, 2) and (3, 3) (or
// (2, 2) to (2, 3) where stated). Whether a wall sample is written, where, and the written mark.
TEST(GridEdgeTest, WallSampleOnlyBetweenDifferentLayers)
{
    struct Case
    {
        const char* what;
        double ground;
        int direction;
        double z0;   // height of (2, 2)
        double z1;   // height of the other end
        double roof; // height of a roof over x >= 2.5 in cells (3, 2) and (3, 3); 0 for none
        bool written;
        Vector3 position;
        Vector3 normal;
    };
    for (const Case& c : {
             Case{"two ground ends beside a roof", 0.0, 1, 0.0, 0.0, 5.0, false, {}, {}},
             Case{"both ends on one roof", 0.0, 1, 5.0, 5.0, 5.0, false, {}, {}},
             Case{"a lone raised end",
                  0.0,
                  1,
                  5.0,
                  0.0,
                  0.0,
                  true,
                  {2.0, 2.0, 2.5},
                  {1.0, 0.0, 0.0}},
             Case{"a lone raised end along y",
                  0.0,
                  0,
                  0.0,
                  5.0,
                  0.0,
                  true,
                  {2.0, 3.0, 2.5},
                  {0.0, -1.0, 0.0}},
             Case{"equal lone heights: e1 is the high end",
                  0.0,
                  1,
                  5.0,
                  5.0,
                  0.0,
                  true,
                  {3.0, 2.0, 5.0},
                  {1.0, 0.0, 0.0}},
             Case{"the wall of a roof",
                  0.0,
                  1,
                  0.0,
                  5.0,
                  5.0,
                  true,
                  {2.5, 2.0, 2.5},
                  {-1.0, 0.0, 0.0}},
             Case{"a roof above a lower raised end",
                  0.0,
                  1,
                  5.0,
                  8.0,
                  8.0,
                  true,
                  {2.5, 2.0, 6.5},
                  {-1.0, 0.0, 0.0}},
             Case{"a higher lone end beside a lower roof",
                  0.0,
                  1,
                  8.0,
                  5.0,
                  5.0,
                  true,
                  {2.0, 2.0, 6.5},
                  {1.0, 0.0, 0.0}},
             Case{"a wall at mean height 0",
                  -5.0,
                  1,
                  -5.0,
                  5.0,
                  5.0,
                  true,
                  {2.5, 2.0, 0.0},
                  {-1.0, 0.0, 0.0}},
         })
    {
        SCOPED_TRACE(c.what);
        PointCloud cloud = emptyCloud(c.ground, {0.0, 0.0, c.ground}, {6.0, 6.0, 8.0});
        if (c.roof != 0.0)
            addPatch(cloud, 2.5, 1.25, 2.75, 2.75, c.roof, 0.25);
        StageRecords records = edgeContext(cloud);
        setHeight(records, 2, 2, c.z0);
        setHeight(records, c.direction == 0 ? 2 : 3, c.direction == 0 ? 3 : 2, c.z1);
        SamplingScratch scratch;
        sampleGridEdge(binnedCloud(records), records.options, records.field, 2, 2, c.direction,
                       scratch);

        const std::size_t slot = boundarySlot(2, 2, c.direction, records.frame.gridSize);
        // The edge's own wall and no other.
        ASSERT_EQ(records.field.wallSlots.size(), c.written ? 1u : 0u);
        if (!c.written)
            continue;
        EXPECT_EQ(records.field.wallSlots[0], slot);
        const HermiteSample& s = records.field.boundarySamples[0];
        EXPECT_EQ(s.position, c.position);
        expectNear(s.normal, c.normal);
    }
}

// A flat box roof on the ground, sampled as a whole: wall samples exactly on the edges between
// the roof and the ground, each on its edge at the mean height with a horizontal unit normal
// that does not point towards the roof; every other slot, the last row and column included, stays
// empty and unmarked. With the ground at -5 and the roof at 5 every wall lies at height 0 and
// only its mark tells it from an empty slot.
TEST(BoundarySamplesTest, BoxRoofGetsWallsOnEveryStepEdge)
{
    struct Case
    {
        double ground;
        double roof;
    };
    for (const Case c : {Case{0.0, 3.0}, Case{-5.0, 5.0}})
    {
        SCOPED_TRACE(c.ground);
        PointCloud cloud = emptyCloud(c.ground, {0.0, 0.0, c.ground}, {8.0, 8.0, c.roof});
        for (int i = 0; i <= 32; ++i)
            for (int j = 0; j <= 32; ++j)
            {
                const double x = i * 0.25;
                const double y = j * 0.25;
                const bool underRoof = x >= 2.5 && x <= 5.5 && y >= 2.5 && y <= 5.5;
                addPoint(cloud, {x, y, underRoof ? c.roof : c.ground});
            }
        StageRecords records = gridContext(cloud, 1.0);
        sampleWith(records, 1.0, 0.6, 4);
        const int n = records.frame.gridSize;

        int walls = 0;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                for (int d = 0; d < 2; ++d)
                {
                    SCOPED_TRACE(testing::Message() << x << ", " << y << " direction " << d);
                    const std::size_t slot = boundarySlot(x, y, d, n);
                    const HermiteSample* wall = wallAt(records.field, slot);
                    const int x1 = d == 0 ? x : x + 1;
                    const int y1 = d == 0 ? y + 1 : y;
                    if (x1 >= n || y1 >= n)
                    {
                        EXPECT_EQ(wall, nullptr);
                        continue;
                    }
                    const Vector3 e0 = surfaceSampleAt(records, x, y).position;
                    const Vector3 e1 = surfaceSampleAt(records, x1, y1).position;
                    const bool step = (e0.z == c.ground) != (e1.z == c.ground);
                    ASSERT_EQ(wall != nullptr, step);
                    if (!step)
                        continue;
                    const HermiteSample& s = *wall;
                    ++walls;
                    EXPECT_EQ(s.position.z, (c.ground + c.roof) * 0.5);
                    EXPECT_GE(s.position.x, std::min(e0.x, e1.x));
                    EXPECT_LE(s.position.x, std::max(e0.x, e1.x));
                    EXPECT_GE(s.position.y, std::min(e0.y, e1.y));
                    EXPECT_LE(s.position.y, std::max(e0.y, e1.y));
                    EXPECT_EQ(s.normal.z, 0.0);
                    EXPECT_NEAR(length(s.normal), 1.0, 1e-12);
                    EXPECT_LE(dot(s.normal, e0 - e1) * (e0.z - e1.z), 0.0);
                }
        // The roof raises grid points 3 .. 5 along both axes: three step edges on each side.
        EXPECT_EQ(walls, 12);
    }
}
