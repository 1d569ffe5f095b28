#pragma once

#include <gtest/gtest.h>

#include "cloud/grid_index.hpp"
#include "quadtree/finest_level.hpp"
#include "quadtree/qef.hpp"
#include "support/stage_records.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cstddef>
#include <vector>

// Hand-made sample grids for the quadtree tests.

// boundsMin of every test grid, away from the origin so that the local frame shows.
inline constexpr Vector3 kBoundsMin{100.0, 200.0, 10.0};
inline constexpr double kGround = 10.0;
inline constexpr Vector3 kUp{0.0, 0.0, 1.0};

// A grid of GridLength 1 over kBoundsMin with every grid point on the ground and no wall sample;
// tests raise points and add walls. Keep it in place: the records refer to the cloud.
struct SampleGrid
{
    PointCloud cloud;
    StageRecords records;
};

// depth d: gridSize 2^d + 1 and cellCount (default 2^d + 2) bins along each side, so the bins
// under the level-0 squares exist; `points` are binned. Cluster limits: distance 1, height 0.6.
inline void makeGrid(SampleGrid& grid, int depth, const std::vector<Vector3>& points = {},
                     int cellCount = -1)
{
    grid.cloud.points = points;
    grid.cloud.normals.assign(points.size(), kUp);
    grid.cloud.boundsMin = kBoundsMin;
    grid.cloud.boundsMax = kBoundsMin + Vector3{double(1 << depth), double(1 << depth), 5.0};
    grid.cloud.groundHeight = kGround;

    StageRecords& records = grid.records;
    records.cloud = &grid.cloud;
    records.frame.origin = kBoundsMin;
    records.frame.groundHeight = kGround;
    records.frame.gridLength = 1.0;
    records.frame.cellCountX = records.frame.cellCountY =
        cellCount > 0 ? cellCount : (1 << depth) + 2;
    binPoints(grid.cloud, records.frame, records.bins);
    records.options.topologyTest = true;
    records.options.acceptNumber = 4;
    records.options.clusterDistance = 1.0;
    records.options.clusterHeight = 0.6;
    records.frame.depth = depth;
    records.frame.gridSize = (1 << depth) + 1;
    const auto gridPoints = static_cast<std::size_t>(records.frame.gridSize) *
                            static_cast<std::size_t>(records.frame.gridSize);
    records.field.columns = records.field.rows = records.frame.gridSize;
    records.field.surfaceSamples.resize(gridPoints);
    for (int x = 0; x < records.frame.gridSize; ++x)
        for (int y = 0; y < records.frame.gridSize; ++y)
            records.field.surfaceSamples[gridPointIndex(x, y, records.frame.gridSize)] = {
                kBoundsMin + Vector3{double(x), double(y), 0.0}, kUp};
    records.field.wallSlots.clear();
    records.field.boundarySamples.clear();
    layOutPyramid(records.frame, records.pyramid);
}

// Moves the surface sample of grid point (x, y) to world height z with the given normal.
inline void setHeight(SampleGrid& grid, int x, int y, double z, Vector3 normal = kUp)
{
    HermiteSample& sample =
        grid.records.field.surfaceSamples[gridPointIndex(x, y, grid.records.frame.gridSize)];
    sample.position.z = z;
    sample.normal = normal;
}

// Writes the wall sample of the edge from grid point (x, y) in `direction` (world frame).
inline void setWall(SampleGrid& grid, int x, int y, int direction, Vector3 position, Vector3 normal)
{
    const std::size_t slot = boundarySlot(x, y, direction, grid.records.frame.gridSize);
    SampleField& field = grid.records.field;
    const auto at = std::lower_bound(field.wallSlots.begin(), field.wallSlots.end(), slot);
    const auto index = at - field.wallSlots.begin();
    if (at != field.wallSlots.end() && *at == slot)
    {
        field.boundarySamples[static_cast<std::size_t>(index)] = {position, normal};
        return;
    }
    field.wallSlots.insert(at, slot);
    field.boundarySamples.insert(field.boundarySamples.begin() + index, {position, normal});
}

// The C x C upper-triangular factor of a packed qef, in double.
inline Eigen::MatrixXd unpackFactor(const std::vector<float>& qef, int columnCount)
{
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(columnCount, columnCount);
    std::size_t at = 0;
    for (int i = 0; i < columnCount; ++i)
        for (int j = i; j < columnCount; ++j)
            r(i, j) = qef.at(at++);
    return r;
}

// Packs the upper triangle of a C x C matrix row by row from the diagonal.
inline std::vector<float> packFactor(const Eigen::MatrixXd& r)
{
    std::vector<float> qef;
    for (Eigen::Index i = 0; i < r.rows(); ++i)
        for (Eigen::Index j = i; j < r.cols(); ++j)
            qef.push_back(static_cast<float>(r(i, j)));
    return qef;
}

// Each coordinate of `actual` within `tolerance` of `expected`.
inline void expectVector(const Vector3& actual, const Vector3& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
