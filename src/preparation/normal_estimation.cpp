#include "preparation/normal_estimation.hpp"

#include "preparation/nearest_points.hpp"

#include <Eigen/Eigenvalues>
#include <nanoflann.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

// The positions as nanoflann's data set.
struct PositionSet
{
    std::span<const Vector3> positions;

    std::size_t kdtree_get_point_count() const { return positions.size(); }
    double kdtree_get_pt(std::size_t index, std::size_t axis) const
    {
        const Vector3& p = positions[index];
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    }
    template <typename Box> bool kdtree_get_bbox(Box&) const { return false; }
};

using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, PositionSet>,
                                        PositionSet, 3, std::uint32_t>;

// The k nearest entries ordered by (squared distance, index), so that of entries at equal
// distance the lower indices are kept whatever order the tree visits them in.
struct NearestByIndex
{
    std::uint32_t* indices;
    double* distances;
    std::size_t capacity;
    std::size_t count = 0;
    // The tree visits an entry only when its distance is below this, so once the set is full it
    // is the next double above the k-th distance: an entry at exactly that distance must still
    // pass to compete on its index.
    double bound = std::numeric_limits<double>::max();

    std::size_t size() const { return count; }
    bool full() const { return count == capacity; }
    double worstDist() const { return bound; }

    bool addPoint(double distance, std::uint32_t index)
    {
        auto before = [&](std::size_t slot) {
            return distances[slot] > distance ||
                   (distances[slot] == distance && indices[slot] > index);
        };
        std::size_t slot = count;
        if (full())
        {
            if (!before(capacity - 1))
                return true;
            slot = capacity - 1;
        }
        else
            ++count;
        for (; slot > 0 && before(slot - 1); --slot)
        {
            distances[slot] = distances[slot - 1];
            indices[slot] = indices[slot - 1];
        }
        distances[slot] = distance;
        indices[slot] = index;
        if (full())
            bound =
                std::nextafter(distances[capacity - 1], std::numeric_limits<double>::infinity());
        return true;
    }
};

// The normal of the plane of least spread through the entries `neighbourhood` of `positions`,
// upward; (0, 0, 1) when they coincide. Sums are taken relative to `origin` so that large
// projected coordinates lose no precision.
template <typename PositionOf>
Vector3 principalNormal(const PositionOf& positionOf, const std::uint32_t* neighbourhood,
                        std::size_t count, const Vector3& origin)
{
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < count; ++i)
    {
        const Vector3 d = positionOf(neighbourhood[i]) - origin;
        mean += Eigen::Vector3d(d.x, d.y, d.z);
    }
    mean /= static_cast<double>(count);
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < count; ++i)
    {
        const Vector3 d = positionOf(neighbourhood[i]) - origin;
        const Eigen::Vector3d r = Eigen::Vector3d(d.x, d.y, d.z) - mean;
        covariance.noalias() += r * r.transpose();
    }
    if (covariance.isZero(0.0))
        return {0.0, 0.0, 1.0};
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    // Eigenvalues ascend: the first vector is the direction of least spread.
    Eigen::Vector3d n = solver.eigenvectors().col(0).normalized();
    if (n.z() < 0.0)
        n = -n;
    return {n.x(), n.y(), n.z()};
}

// The normals from nanoflann's tree over every position, each from its own query.
void normalsFromTree(std::span<const Vector3> positions, std::size_t k, std::span<Vector3> normals)
{
    const PositionSet set{positions};
    KdTree tree(3, set, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, positions.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          std::vector<std::uint32_t> indices(k);
                          std::vector<double> distances(k);
                          for (std::size_t i = range.begin(); i != range.end(); ++i)
                          {
                              const Vector3& p = positions[i];
                              const double query[3] = {p.x, p.y, p.z};
                              NearestByIndex result{indices.data(), distances.data(), k};
                              tree.findNeighbors(result, query, nanoflann::SearchParams());
                              normals[i] =
                                  principalNormal([&](std::uint32_t at) { return positions[at]; },
                                                  indices.data(), result.size(), p);
                          }
                      });
}

} // namespace

void estimateNormals(const std::vector<Vector3>& positions, int neighbours,
                     std::vector<Vector3>& normals)
{
    normals.resize(positions.size());
    estimateNormalsInto(positions, neighbours, normals);
}

void estimateNormalsInto(std::span<const Vector3> positions, int neighbours,
                         std::span<Vector3> normals)
{
    assert(normals.size() == positions.size());
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(neighbours, 0)), positions.size());
    if (k < 3)
    {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, normals.size(), 1 << 14),
                          [&](const tbb::blocked_range<std::size_t>& range)
                          {
                              for (std::size_t i = range.begin(); i != range.end(); ++i)
                                  normals[i] = {0.0, 0.0, 1.0};
                          });
        return;
    }

    // Stage 1: the columns over x and y, or for a cloud piled up in a few columns the tree.
    NearestPointGrid grid;
    buildNearestPointGrid(positions, static_cast<int>(k), grid);
    if (!grid.suited)
    {
        normalsFromTree(positions, k, normals);
        return;
    }

    auto positionInGrid = [&grid](std::size_t slot) {
        return Vector3{grid.xs[slot], grid.ys[slot], grid.zs[slot]};
    };

    // Stage 2: each normal from its own query, written in place, so the split over threads
    // cannot change any result. Queries go column by column, so that neighbouring queries read
    // the same candidates.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, positions.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          std::vector<std::uint32_t> slots(k);
                          std::vector<double> distances(k);
                          NearestScratch scratch;
                          for (std::size_t s = range.begin(); s != range.end(); ++s)
                          {
                              nearestPoints(grid, s, k, scratch, slots.data(), distances.data());
                              normals[grid.entries[s]] = principalNormal(
                                  positionInGrid, slots.data(), k, positionInGrid(s));
                          }
                      });
}
