/*
 * Compares sample fields built from layers that neighbouring grid points and edges share with a
 * reference that samples each of them separately, and checks the link tests between layers against
 * plain point pairs. Seeded clouds pass through layeredCloud and layOut into a binned grid; the
 * reference is filled from that grid first, and the stage functions then have to reproduce it in
 * every mix of threads and stages. The thread limit outlives a call, so the first test sets it
 * before each run and sets it to 0 at its end. The second test needs no grid and builds its layers
 * by hand.
 */
#include "sampling/cell_layers.hpp"

#include "parallel/thread_limit.hpp"
#include "quadtree/finest_level.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/height_clustering.hpp"
#include "sampling/surface_samples.hpp"
#include "support/stage_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace
{

// A cloud of stepped layers over the ground on a width x depth area: `levels` heights 1.5 apart
// (level 0 the ground), every `crowdEvery`-th point (0: none) crowded into one cell.
struct LayeredScene
{
    std::string name;
    int points = 0;
    int levels = 0;
    // Also the divisor in layeredCloud, where 0 has to be tested for before the remainder is
    // taken.
    int crowdEvery = 0;
    double width = 0.0;
    double depth = 0.0;
    double clusterDistance = 0.0;
    double clusterHeight = 0.0;
    int acceptNumber = 0;
    bool lattice = false; // points on a lattice of quarter cells: equal distances everywhere
};

// Raised level z spans 1.5 z to 1.5 z + 0.2, so neighbouring raised levels are 1.3 to 1.7 apart: a
// clusterHeight of 0.6 keeps them separate, while 1.6 links some of their points and not others.
// The same seed gives the same cloud, which keeps a failure repeatable.
PointCloud layeredCloud(const LayeredScene& scene, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    std::uniform_int_distribution<int> level(0, scene.levels - 1);
    PointCloud cloud;
    cloud.groundHeight = 0.0;
    for (int i = 0; i < scene.points; ++i)
    {
        const bool crowded = scene.crowdEvery > 0 && i % scene.crowdEvery == 0;
        // A crowded point falls in 2.0 to 2.9 by 1.0 to 1.9, inside a single unit cell. With 2400
        // points and crowdEvery 6 that cell receives at least 400 of them, more than a byte can
        // number.
        double x = crowded ? 2.0 + 0.9 * spread(random) : scene.width * spread(random);
        double y = crowded ? 1.0 + 0.9 * spread(random) : scene.depth * spread(random);
        if (scene.lattice)
        {
            // Four points a cell's quarter, symmetric about every grid point.
            const int across = static_cast<int>(4.0 * scene.width);
            // The index runs along x first: with width 8, across is 32, so point 33 has column 1
            // and row 1 and lies at (0.375, 0.375).
            x = 0.25 * (i % across) + 0.125;
            y = 0.25 * (i / across) + 0.125;
        }
        const int z = level(random);
        // Raised points lean a little, so that heights within a layer differ.
        cloud.points.push_back({x, y, z == 0 ? 0.0 : 1.5 * z + 0.2 * spread(random)});
        cloud.normals.push_back({0.1 * spread(random), 0.1 * spread(random), 1.0});
    }
    cloud.boundsMin = {0, 0, 0};
    // The highest level is levels - 1, so its top of 1.5 (levels - 1) + 0.2 stays below this
    // bound.
    cloud.boundsMax = {scene.width, scene.depth, 1.5 * scene.levels};
    return cloud;
}

// Cells are 1.0 wide in every scene, so the table's distances read as cell widths: a
// clusterDistance of 1.4 can link points that have a whole cell between them, such as x = 0.9 and
// x = 2.1.
void layOut(StageRecords& records, const PointCloud& cloud, const LayeredScene& scene)
{
    layOutGrid(records, cloud, 1.0, static_cast<int>(cellCountFor(scene.width, 1.0)),
               static_cast<int>(cellCountFor(scene.depth, 1.0)));
    records.options.clusterDistance = scene.clusterDistance;
    records.options.clusterHeight = scene.clusterHeight;
    records.options.acceptNumber = scene.acceptNumber;
}

const std::vector<LayeredScene>& scenes()
{
    // Rows are filled by position, so a field added in the middle of LayeredScene shifts the
    // values after it. The lattice row needs 16 points for each of its 8 x 6 cells; another count
    // would leave the lattice short or run past the depth.
    static const std::vector<LayeredScene> kTable{
        {"three layers and the ground", 3000, 4, 0, 12.0, 9.0, 1.0, 0.6, 4},
        {"sparse, wide links", 600, 3, 0, 10.0, 10.0, 1.4, 1.6, 2},
        {"a crowded cell beyond a byte of roots", 2400, 3, 6, 6.0, 4.0, 0.6, 0.6, 4},
        {"tight links, many layers", 4000, 6, 0, 8.0, 8.0, 0.5, 0.3, 3},
        {"ground only", 1000, 1, 0, 7.0, 5.0, 1.0, 0.6, 4},
        {"a lattice: ties in every distance", 16 * 8 * 6, 3, 0, 8.0, 6.0, 0.6, 1.6, 3, true},
    };
    return kTable;
}

// Compares with no tolerance, since both ways of sampling must do the same arithmetic in the same
// order. A NaN in either sample counts as a difference.
bool sameSample(const HermiteSample& a, const HermiteSample& b)
{
    return a.position.x == b.position.x && a.position.y == b.position.y &&
           a.position.z == b.position.z && a.normal.x == b.normal.x && a.normal.y == b.normal.y &&
           a.normal.z == b.normal.z;
}

} // namespace

// The field from the shared layers (surface and walls in one sweep or in two stages, on one
// thread and on several) holds, bit for bit, the samples that sampleGridPoint and sampleGridEdge
// give each grid point and edge from its own gathered points, and the corner layers that level 0
// finds by clustering its corners with the points under them.
TEST(CellLayersTest, SharedLayersGiveTheSamplesOfEachNeighbourhoodAlone)
{
    for (const LayeredScene& scene : scenes())
    {
        const PointCloud cloud = layeredCloud(scene, 5);
        StageRecords records;
        layOut(records, cloud, scene);
        const BinnedCloud input = binnedCloud(records);

        // Every neighbourhood on its own.
        setThreadLimit(1);
        SampleField reference;
        SamplingScratch scratch;
        // This run gives the reference its dimensions and storage; the loops below then sample
        // each grid point again by itself.
        sampleSurface(input, records.options, reference, scratch);
        // With no stored roots, a reader has to cluster the cells itself, so the reference does
        // not lean on the roots kept by the stage it is compared with.
        reference.cellRoots.clear();
        for (int x = 0; x < reference.columns; ++x)
            for (int y = 0; y < reference.rows; ++y)
                sampleGridPoint(input, records.options, reference, x, y, scratch);
        // Edges wait until all grid points are done, because a wall depends on the surface samples
        // at both its ends. Direction 0 leads to (x, y + 1) and direction 1 to (x + 1, y), so the
        // last row and column skip the edge that would leave the grid.
        for (int x = 0; x < reference.columns; ++x)
            for (int y = 0; y < reference.rows; ++y)
            {
                if (y + 1 < reference.rows)
                    sampleGridEdge(input, records.options, reference, x, y, 0, scratch);
                if (x + 1 < reference.columns)
                    sampleGridEdge(input, records.options, reference, x, y, 1, scratch);
            }

        for (const int threads : {1, 4})
            for (const bool oneSweep : {true, false})
            {
                SCOPED_TRACE(scene.name + (oneSweep ? ", one sweep" : ", two stages") + ", " +
                             std::to_string(threads) + " threads");
                setThreadLimit(threads);
                // A new field and scratch for each run keep results of an earlier run from hiding
                // a sample that this one fails to write.
                SampleField field;
                SamplingScratch local;
                if (oneSweep)
                    sampleSurfaceAndBoundaries(input, records.options, field, local);
                else
                {
                    // The surface stage must come first, since the walls are placed from its
                    // samples.
                    sampleSurface(input, records.options, field, local);
                    sampleBoundaries(input, records.options, field, local);
                }
                ASSERT_EQ(field.columns, reference.columns);
                ASSERT_EQ(field.rows, reference.rows);
                const std::size_t gridPoints =
                    static_cast<std::size_t>(field.columns) * static_cast<std::size_t>(field.rows);
                for (std::size_t i = 0; i < gridPoints; ++i)
                    EXPECT_TRUE(sameSample(surfaceSample(field, i), surfaceSample(reference, i)))
                        << "grid point " << i;
                // The order of the slots counts too: boundarySamples runs parallel to wallSlots,
                // so the comparison by index below means something only when both lists agree.
                EXPECT_EQ(field.wallSlots, reference.wallSlots);
                ASSERT_EQ(field.boundarySamples.size(), reference.boundarySamples.size());
                for (std::size_t i = 0; i < field.boundarySamples.size(); ++i)
                    EXPECT_TRUE(sameSample(field.boundarySamples[i], reference.boundarySamples[i]))
                        << "wall " << i;

                // Level 0's corners against clusterComponents on corners and points.
                const int cellRows = field.rows - 1;
                ASSERT_EQ(field.cornerLayers.size(), static_cast<std::size_t>(field.columns - 1) *
                                                         static_cast<std::size_t>(cellRows));
                std::vector<Vector3> items;
                std::vector<int> parents;
                std::vector<int> work;
                for (int x = 0; x + 1 < field.columns; ++x)
                    for (int y = 0; y < cellRows; ++y)
                    {
                        // The four corners go in before the points, so that entries 0 to 3 of
                        // parents belong to them when the labels are compared.
                        items.clear();
                        for (const ChildOffset corner : kChildOrder)
                            items.push_back(
                                surfaceSample(field, x + corner.dx, y + corner.dy).position);
                        // Bins are shifted by one against grid points: the square from grid point
                        // (2, 2) to (3, 3) is bin (3, 3).
                        for (const std::int32_t index : pointsInCell(records.bins, x + 1, y + 1))
                            items.push_back(cloud.points[static_cast<std::size_t>(index)]);
                        clusterComponents(items, cloud.groundHeight, parents,
                                          scene.clusterDistance * scene.clusterDistance,
                                          scene.clusterHeight, work);
                        const int count = labelCorners(parents);
                        // There is one entry per cell, not per grid point, so the index takes the
                        // number of cell rows.
                        const std::uint8_t packed =
                            field.cornerLayers[gridPointIndex(x, y, cellRows)];
                        EXPECT_EQ(cornerLayerCount(packed), count) << "cell " << x << ", " << y;
                        for (int c = 0; c < 4; ++c)
                            EXPECT_EQ(cornerLayer(packed, c), parents[static_cast<std::size_t>(c)])
                                << "cell " << x << ", " << y << ", corner " << c;
                    }
            }
    }
    setThreadLimit(0);
}

// The bounds of two layers only rule a link out when no pair of their points links: pairs just
// inside and just outside the distance and height limits, and ground points far apart (which
// link whatever the distance), each against a brute-force test of every pair.
TEST(CellLayersTest, LayerLinksAgreeWithEveryPairOfPoints)
{
    struct Case
    {
        const char* name;
        std::vector<Vector3> a;
        std::vector<Vector3> b;
    };
    const double limit = 1.0;
    const double height = 0.6;
    // No row states its answer; pointsLinked supplies it, so the layer tests must round as it
    // does. At the height limit, 2.6 - 2.0 comes out slightly above 0.6 in doubles. The diagonals
    // give squared distances of about 1.00026 and 0.99998 around the limit of 1. In "one pair of
    // many" only x = 0.6 is near enough to 1.55, at 0.95.
    const std::vector<Case> cases{
        {"just inside the distance", {{0.0, 0.0, 2.0}}, {{0.0, 0.9999999, 2.0}}},
        {"exactly at the distance", {{0.0, 0.0, 2.0}}, {{0.0, 1.0, 2.0}}},
        {"diagonal, just outside", {{0.0, 0.0, 2.0}}, {{0.7072, 0.7072, 2.0}}},
        {"diagonal, just inside", {{0.0, 0.0, 2.0}}, {{0.7071, 0.7071, 2.0}}},
        {"height exactly at the limit", {{0.0, 0.0, 2.0}}, {{0.0, 0.1, 2.6}}},
        {"ground far apart", {{0.0, 0.0, 0.0}, {0.5, 0.5, 3.0}}, {{9.0, 9.0, 0.0}}},
        {"one pair of many",
         {{0.0, 0.0, 2.0}, {0.3, 0.0, 2.1}, {0.6, 0.0, 2.2}},
         {{1.55, 0.0, 2.3}}},
        {"boxes overlap, no pair", {{0.0, 0.0, 2.0}, {3.0, 3.0, 2.0}}, {{0.0, 3.0, 2.0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> layersA(c.a.size(), 0);
        std::vector<std::int32_t> layersB(c.b.size(), 0);
        // Each point its own layer keeps the brute force simple: layers hold single points.
        std::vector<CellLayer> singlesA(c.a.size());
        std::vector<CellLayer> singlesB(c.b.size());
        for (std::size_t i = 0; i < c.a.size(); ++i)
            layersA[i] = static_cast<std::int32_t>(i);
        for (std::size_t i = 0; i < c.b.size(); ++i)
            layersB[i] = static_cast<std::int32_t>(i);
        auto bound = [](CellLayer& layer, const Vector3& p)
        {
            layer.minX = layer.maxX = p.x;
            layer.minY = layer.maxY = p.y;
            layer.minZ = layer.maxZ = p.z;
            layer.size = 1;
            // The ground height passed to the link tests below is 0.0 as well; the two must agree
            // for ground points to link at any distance.
            layer.onGround = p.z == 0.0;
        };
        for (std::size_t i = 0; i < c.a.size(); ++i)
            bound(singlesA[i], c.a[i]);
        for (std::size_t i = 0; i < c.b.size(); ++i)
            bound(singlesB[i], c.b[i]);
        const CellView a{c.a, {}, layersA, singlesA, true};
        const CellView b{c.b, {}, layersB, singlesB, true};
        bool anyPair = false;
        for (std::size_t i = 0; i < c.a.size(); ++i)
            for (std::size_t j = 0; j < c.b.size(); ++j)
            {
                const bool expected = pointsLinked(c.a[i], c.b[j], 0.0, limit * limit, height);
                anyPair = anyPair || expected;
                EXPECT_EQ(layersLinked(a, static_cast<int>(i), b, static_cast<int>(j), 0.0,
                                       limit * limit, height),
                          expected)
                    << "pair " << i << ", " << j;
                // Layer j holds just point j, so the answer for the point pair is also the answer
                // for point against layer.
                EXPECT_EQ(
                    pointLinksLayer(c.a[i], b, static_cast<int>(j), 0.0, limit * limit, height),
                    expected)
                    << "point " << i << " to layer " << j;
            }
        // One layer over all of a's points: linked when any pair links.
        std::vector<std::int32_t> oneLayer(c.a.size(), 0);
        // Starting from the first point's bounds avoids an invented starting box, and requires at
        // least one point in a. The loop then widens the box, and a single ground point is enough
        // to mark the whole layer as on the ground.
        CellLayer all = singlesA[0];
        for (const CellLayer& s : singlesA)
        {
            all.minX = std::min(all.minX, s.minX);
            all.maxX = std::max(all.maxX, s.maxX);
            all.minY = std::min(all.minY, s.minY);
            all.maxY = std::max(all.maxY, s.maxY);
            all.minZ = std::min(all.minZ, s.minZ);
            all.maxZ = std::max(all.maxZ, s.maxZ);
            all.onGround = all.onGround || s.onGround;
        }
        const std::vector<CellLayer> allLayers{all};
        const CellView whole{c.a, {}, oneLayer, allLayers, true};
        bool anyWithB = false;
        for (std::size_t j = 0; j < c.b.size(); ++j)
            anyWithB = anyWithB ||
                       layersLinked(whole, 0, b, static_cast<int>(j), 0.0, limit * limit, height);
        // Bounds alone must not decide a link. In "boxes overlap, no pair" the merged box covers 0
        // to 3 on both axes and touches b's point (0, 3), yet both points of a are 3 away from it,
        // so the answer has to be no.
        EXPECT_EQ(anyWithB, anyPair);
    }
}
