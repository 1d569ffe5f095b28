#include "sampling/cell_clusters.hpp"

#include "parallel/thread_limit.hpp"
#include "sampling/height_clustering.hpp"
#include "support/stage_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

// The stored roots of every cell are those of clusterComponents on the cell alone, on one thread
// and on several, and a reader that clusters the cell itself (a cell too full to store, or no
// stored roots at all) gets the same. One crowded cell of 300 points holds roots beyond a byte.
TEST(CellClustersTest, StoredRootsAreThoseOfEachCellAlone)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    std::uniform_int_distribution<int> layer(0, 3);
    PointCloud cloud;
    cloud.groundHeight = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        // Three layers and the ground over a 6 x 4 area; every fifth point crowds one cell.
        const bool crowded = i % 5 == 0 && i < 1500;
        const double x = crowded ? 2.0 + 0.9 * spread(random) : 6.0 * spread(random);
        const double y = crowded ? 1.0 + 0.9 * spread(random) : 4.0 * spread(random);
        const int z = layer(random);
        cloud.points.push_back({x, y, z == 0 ? 0.0 : 1.5 * z});
    }
    cloud.normals.assign(cloud.points.size(), Vector3{0, 0, 1});
    cloud.boundsMin = {0, 0, 0};
    cloud.boundsMax = {6, 4, 4.5};
    StageRecords records;
    layOutGrid(records, cloud, 1.0, static_cast<int>(cellCountFor(6, 1.0)),
               static_cast<int>(cellCountFor(4, 1.0)));
    records.options.clusterDistance = 0.6;
    records.options.clusterHeight = 0.6;
    const BinnedCloud input = binnedCloud(records);

    std::size_t largest = 0;
    for (const int threads : {1, 4})
    {
        setThreadLimit(threads);
        std::vector<std::uint8_t> stored;
        clusterCells(input, records.options, stored);
        ASSERT_EQ(stored.size(), records.bins.indices.size());
        CellClusterScratch scratch;
        std::vector<Vector3> points;
        std::vector<int> expected;
        std::vector<int> work;
        for (int cx = 0; cx < records.bins.cellCountX; ++cx)
            for (int cy = 0; cy < records.bins.cellCountY; ++cy)
            {
                const std::span<const std::int32_t> cell = pointsInCell(records.bins, cx, cy);
                largest = std::max(largest, cell.size());
                points.clear();
                for (const std::int32_t index : cell)
                    points.push_back(cloud.points[static_cast<std::size_t>(index)]);
                clusterComponents(points, 0.0, expected, 0.36, 0.6, work);
                std::vector<int> fromStore;
                std::vector<int> fresh;
                appendCellRoots(input, records.options, stored, cell, fromStore, scratch);
                appendCellRoots(input, records.options, {}, cell, fresh, scratch);
                EXPECT_EQ(fromStore, expected) << "cell " << cx << ", " << cy;
                EXPECT_EQ(fresh, expected) << "cell " << cx << ", " << cy;
            }
    }
    setThreadLimit(0);
    EXPECT_GT(largest, kMaxStoredCellPoints);
}
