#include "sampling/sparse_samples.hpp"

#include "cloud/grid_index.hpp"
#include "sampling/sampling_fixtures.hpp"
#include "sampling/surface_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kGrid = 0.5;

// Ground at z 0 (lattice 0.2) over [0, 10] x [0, 10] but where `roof` holds a point, and a flat
// roof at z 3 (lattice 0.2) over [2.1, 5.9] x [2.1, 7.9] whose edge reaches past the grid line x
// 6 by a sparse row of points at x 6.1, one every 0.6 m, so that some grid points on that line
// find no roof point in one of their outer cells. With `street` a second roof at the same height
// stands 0.7 m beyond the first, over [6.6, 9] x [2.1, 7.9], with nothing between them.
PointCloud roofEdgeScene(bool street)
{
    PointCloud cloud = emptyCloud(0.0, {0.0, 0.0, 0.0}, {10.0, 10.0, 3.0});
    auto onRoof = [&](double x, double y)
    {
        const bool first = x > 2.0 && x < (street ? 6.0 : 6.2) && y > 2.0 && y < 8.0;
        const bool second = street && x > 6.5 && y > 2.0 && y < 8.0;
        return first || second || (street && x >= 5.9 && x <= 6.6 && y > 2.0 && y < 8.0);
    };
    for (int i = 0; i <= 50; ++i)
        for (int j = 0; j <= 50; ++j)
            if (!onRoof(0.2 * i, 0.2 * j))
                addPoint(cloud, {0.2 * i, 0.2 * j, 0.0});
    addPatch(cloud, 2.1, 2.1, 5.9, 7.9, 3.0, 0.2);
    if (street)
        addPatch(cloud, 6.6, 2.1, 9.0, 7.9, 3.0, 0.2);
    else
        for (double y = 2.3; y < 7.9; y += 0.6)
            addPoint(cloud, {6.1, y, 3.0});
    return cloud;
}

// The grid points on the line x 6 under the roofs (y 2.5 to 7.5) that lie above the ground.
int raisedOnEdgeLine(const StageRecords& records)
{
    int raised = 0;
    for (int y = 5; y <= 15; ++y)
        raised += surfaceSampleAt(records, 12, y).position.z != 0.0 ? 1 : 0;
    return raised;
}

} // namespace

// The edges of roofs take the coarser test only on a grid fine for its points: more than 12 % of
// the grid points under raised points without a cluster.
TEST(SparseSamplesTest, FineForItsPointsPastTwelvePercent)
{
    struct Case
    {
        SurfaceCensus census;
        bool fine;
    };
    for (const Case& c : {Case{{0, 0}, false}, Case{{100, 12}, false}, Case{{100, 13}, true},
                          Case{{1000, 310}, true}})
    {
        SCOPED_TRACE(c.census.unclusteredGridPoints);
        EXPECT_EQ(fineForItsPoints(c.census), c.fine);
        EXPECT_EQ(wallMarginFor(c.census, 0.5), c.fine ? 0.45 * 0.5 : 0.0);
    }
}

// A grid point a little inside a roof's edge that falls to the ground for want of a roof point
// in one of its outer cells is raised to the roof on a fine grid (and only there), when the roof
// reaches every quarter around it; a street between two roofs stays on the ground.
TEST(SparseSamplesTest, RoofEdgesRaisedOnFineGridsOnly)
{
    struct Case
    {
        const char* what;
        bool street;
        SurfaceCensus census;
        bool raisedMore;
    };
    for (const Case& c : {
             Case{"edge, fine grid", false, {100, 50}, true},
             Case{"edge, coarse grid", false, {100, 5}, false},
             Case{"street, fine grid", true, {100, 50}, false},
         })
    {
        SCOPED_TRACE(c.what);
        const PointCloud cloud = roofEdgeScene(c.street);
        StageRecords records = gridContext(cloud, kGrid);
        records.options.acceptNumber = 4;
        records.options.clusterDistance = kGrid;
        records.options.clusterHeight = 0.6 * kGrid;
        SamplingScratch scratch;
        sampleSurface(binnedCloud(records), records.options, records.field, scratch, {});
        const int before = raisedOnEdgeLine(records);
        // The scene shows the fault: part of the edge line on the ground.
        if (!c.street)
        {
            ASSERT_LT(before, 11);
        }
        records.field.census = c.census;
        raiseSparseSamples(binnedCloud(records), records.options, records.field, scratch);
        const int after = raisedOnEdgeLine(records);
        if (c.raisedMore)
            EXPECT_GT(after, before);
        else
            EXPECT_EQ(after, before);
        for (int y = 5; y <= 15; ++y)
        {
            const double z = surfaceSampleAt(records, 12, y).position.z;
            EXPECT_TRUE(z == 0.0 || std::abs(z - 3.0) < 1e-9) << y << ": " << z;
        }
    }
}
