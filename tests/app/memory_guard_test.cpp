#include "app/memory_guard.hpp"

#include "app/pipeline.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/surface_samples.hpp"
#include "support/stage_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// A 60 m square of ground points 0.3 m apart with three raised blocks, flat and sloped, so that
// cells with several layers and walls occur.
void makeBlocks(PointCloud& cloud)
{
    cloud.groundHeight = 0.0;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j)
        {
            const double x = 0.3 * i + 0.05 * std::sin(1.7 * j);
            const double y = 0.3 * j + 0.05 * std::cos(1.3 * i);
            Vector3 normal{0.0, 0.0, 1.0};
            double z = 0.0;
            if (x > 5 && x < 17 && y > 5 && y < 25)
                z = 8.0;
            else if (x > 30 && x < 42 && y > 10 && y < 20)
                z = 12.0 + 0.5 * (x - 30); // a single pitch
            else if (x > 20 && x < 50 && y > 35 && y < 41)
                z = 4.0;
            if (x > 30 && x < 42 && y > 10 && y < 20)
                normal = {-0.447214, 0.0, 0.894427};
            cloud.points.push_back({x, y, z});
            cloud.normals.push_back(normal);
        }
    cloud.boundsMin = cloud.boundsMax = cloud.points.front();
    for (const Vector3& p : cloud.points)
    {
        cloud.boundsMin = {std::min(cloud.boundsMin.x, p.x), std::min(cloud.boundsMin.y, p.y),
                           std::min(cloud.boundsMin.z, p.z)};
        cloud.boundsMax = {std::max(cloud.boundsMax.x, p.x), std::max(cloud.boundsMax.y, p.y),
                           std::max(cloud.boundsMax.z, p.z)};
    }
}

// Bytes a list of the cells holds on the heap, as its heap block.
template <typename List> double heapBytes(const List& list)
{
    return list.capacity() > List::kInlineCount
               ? static_cast<double>(List::heapBlockBytes(list.capacity()))
               : 0.0;
}

template <typename T> double vectorBytes(const std::vector<T>& values)
{
    return static_cast<double>(values.capacity() * sizeof(T));
}

// Bytes the stages allocated and still hold in `records` and `generator`, counted from the capacity
// of every list (without the allocator's overhead).
double heldBytes(const StageRecords& records, const PolygonGenerator& generator)
{
    double bytes =
        vectorBytes(records.bins.offsets) + vectorBytes(records.bins.cellBlocks) +
        vectorBytes(records.bins.blockFirst) + vectorBytes(records.bins.indices) +
        vectorBytes(records.field.surfaceSamples) + vectorBytes(records.field.sampleBlocks) +
        vectorBytes(records.field.boundarySamples) + vectorBytes(records.field.wallSlots) +
        vectorBytes(records.field.cellRoots) + vectorBytes(records.field.cornerLayers) +
        vectorBytes(generator.leaves.leaves) + vectorBytes(generator.mesh.vertexList) +
        vectorBytes(generator.mesh.triangleList) + vectorBytes(generator.mesh.quadList);
    for (const std::vector<std::int32_t>& index : generator.leaves.leafIndex)
        bytes += vectorBytes(index);
    for (const LeafLayers& leaf : generator.leaves.leaves)
        bytes += heapBytes(leaf.layersByHeight);
    for (const std::vector<QuadtreeCell>& level : records.pyramid.levels)
    {
        bytes += vectorBytes(level);
        for (const QuadtreeCell& cell : level)
            bytes += heapBytes(cell.massPoint) + heapBytes(cell.vertices) + heapBytes(cell.qef) +
                     heapBytes(cell.gridLayers) + heapBytes(cell.layerMap);
    }
    return bytes;
}

} // namespace

TEST(MemoryGuardTest, ShortfallNamesTheTightestLimit)
{
    MemoryRoom room;
    EXPECT_EQ(memoryShortfall(1e15, room), std::nullopt);
    room.available = 8e9;
    room.cgroup = 3e9;
    EXPECT_EQ(memoryShortfall(2.9e9, room), std::nullopt);
    EXPECT_EQ(memoryShortfall(3.2e9, room),
              "meshing it needs about 3.2 GB, and 3.0 GB are left under the cgroup's memory limit");
    room.addressSpace = 2e8;
    EXPECT_EQ(memoryShortfall(3.2e9, room),
              "meshing it needs about 3.2 GB, and 200 MB are left under the address-space limit "
              "(ulimit -v)");
}

// The estimate grows with the cells and raised points, never shrinks with more points (their bins
// count until level 0, which may not be the peak), and grows little with padding: the stages
// store the cells that touch the data, not the power-of-two square around them.
TEST(MemoryGuardTest, EstimateGrowsWithTheGridAndThePoints)
{
    const GridLayout base{500, 300, 9, 100000, 20000};
    const double bytes = meshingBytes(base);
    GridLayout deeper = base;
    deeper.depth = 10;
    GridLayout moreCells = base;
    moreCells.cellCountY = 500;
    GridLayout morePoints = base;
    morePoints.pointCount = 200000;
    GridLayout moreRaised = base;
    moreRaised.raisedPointCount = 40000;
    for (const GridLayout& larger : {deeper, moreCells, moreRaised})
        EXPECT_GT(meshingBytes(larger), bytes);
    EXPECT_GE(meshingBytes(morePoints), bytes);
    // One more level of padding quadruples the square but not what is stored.
    EXPECT_LT(meshingBytes(deeper), 1.5 * bytes);
    // At depth 30 the estimate stays finite (about 2^60 grid points).
    EXPECT_TRUE(std::isfinite(meshingBytes({1 << 30, 1 << 30, 30, 1000, 10})));
}

// Against what the stages really allocate on a small scene: never less, and not far above.
TEST(MemoryGuardTest, EstimateCoversWhatTheStagesHold)
{
    PointCloud cloud;
    makeBlocks(cloud);
    for (const double gridLength : {1.0, 0.5, 0.3})
    {
        SCOPED_TRACE(gridLength);
        StageRecords records;
        records.cloud = &cloud;
        records.frame = setUpGrid(cloud, gridLength);
        binPoints(cloud, records.frame, records.bins);
        sampleWith(records, 1.0, 0.6, 4);
        records.options.weight = 1.0;
        records.options.errorTolerance = 1.0;
        records.options.singularTolerance = 0.15;
        // The two moments the driver's memory peaks at: the end of level 0, before it frees the
        // bins and samples, and the end of polygon generation.
        startQuadtree(binnedCloud(records), records.field, records.options, records.pyramid);
        PolygonGenerator none;
        const double atFinest = heldBytes(records, none);
        records.bins = GridBins{};
        records.field = SampleField{};
        finishQuadtree(records.frame, records.options, records.pyramid);
        PolygonGenerator generator;
        generator.frame = &records.frame;
        generator.pyramid = &records.pyramid;
        generatePolygons(generator);

        std::size_t raised = 0;
        for (const Vector3& p : cloud.points)
            raised += p.z != cloud.groundHeight ? 1 : 0;
        const double estimate = meshingBytes({records.frame.cellCountX, records.frame.cellCountY,
                                              records.frame.depth, cloud.points.size(), raised});
        const double held = std::max(atFinest, heldBytes(records, generator));
        EXPECT_GE(estimate, held);
        // The allowances (walls, cells with several layers, 1 MB of working lists) are bounds,
        // not measurements: on real scans the estimate is 2.2 to 3 times the measured growth.
        // The working lists' megabyte does not follow the layout, and on a scene this small it
        // is as large as what the stages hold, so the bound leaves it aside.
        constexpr double kWorkingLists = 1024.0 * 1024.0;
        EXPECT_LE(estimate - kWorkingLists, 2.5 * held);
    }
}
