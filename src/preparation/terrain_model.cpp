#include "preparation/terrain_model.hpp"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace
{

// The cell of world (x, y), clamped into the grid.
std::size_t cellOf(const TerrainGrid& grid, double x, double y)
{
    const auto column = static_cast<std::int64_t>(std::floor((x - grid.originX) / grid.cellSide));
    const auto row = static_cast<std::int64_t>(std::floor((y - grid.originY) / grid.cellSide));
    const std::int64_t cx = std::clamp<std::int64_t>(column, 0, grid.countX - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(row, 0, grid.countY - 1);
    return static_cast<std::size_t>(cx * grid.countY + cy);
}

// The median of `values` (not empty), which it reorders: the mean of the two middle ones for an
// even count.
double medianOf(std::vector<double>& values)
{
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1)
        return upper;
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return 0.5 * (lower + upper);
}

// The Chebyshev distance from (cx, cy) to the nearest measured cell, at most kFillReach; 0 when
// there is none that near.
int nearestMeasured(const TerrainGrid& grid, const std::vector<std::uint8_t>& measured,
                    std::int32_t cx, std::int32_t cy)
{
    auto isMeasured = [&](std::int64_t x, std::int64_t y)
    {
        return x >= 0 && y >= 0 && x < grid.countX && y < grid.countY &&
               measured[static_cast<std::size_t>(x * grid.countY + y)] != 0;
    };
    for (int r = 1; r <= kFillReach; ++r)
    {
        for (int d = -r; d <= r; ++d)
            if (isMeasured(cx + d, cy - r) || isMeasured(cx + d, cy + r) ||
                isMeasured(cx - r, cy + d) || isMeasured(cx + r, cy + d))
                return r;
    }
    return 0;
}

// The height at (cx, cy) of the surface fitted by least squares to the measured cells within
// `radius` cells, each weighted by 1 / d^2: a quadratic when they surround the cell (some in each
// quadrant), so that a gap in curved ground follows its curvature, else a plane, which does not
// run off beyond the last measured cells; their weighted mean when neither is determined.
double fittedHeight(const TerrainGrid& grid, const std::vector<std::uint8_t>& measured,
                    std::int32_t cx, std::int32_t cy, double radius)
{
    Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
    Eigen::Matrix<double, 6, 1> right = Eigen::Matrix<double, 6, 1>::Zero();
    double low = 1e300;
    double high = -1e300;
    int quadrants = 0;
    const auto reach = static_cast<int>(radius);
    const std::int32_t x0 = std::max(0, cx - reach);
    const std::int32_t x1 = std::min(grid.countX - 1, cx + reach);
    const std::int32_t y0 = std::max(0, cy - reach);
    const std::int32_t y1 = std::min(grid.countY - 1, cy + reach);
    for (std::int32_t x = x0; x <= x1; ++x)
        for (std::int32_t y = y0; y <= y1; ++y)
        {
            const auto index = static_cast<std::size_t>(x) * static_cast<std::size_t>(grid.countY) +
                               static_cast<std::size_t>(y);
            if (measured[index] == 0)
                continue;
            const double dx = x - cx;
            const double dy = y - cy;
            const double d2 = dx * dx + dy * dy;
            if (d2 > radius * radius)
                continue;
            quadrants |= (dx >= 0 ? 1 : 2) * (dy >= 0 ? 1 : 4);
            // Scaled by the radius, the terms stay of one size.
            const double u = dx / radius;
            const double v = dy / radius;
            Eigen::Matrix<double, 6, 1> row;
            row << 1.0, u, v, u * u, u * v, v * v;
            const double z = grid.heights[index];
            normal.noalias() += (1.0 / d2) * row * row.transpose();
            right += (z / d2) * row;
            low = std::min(low, z);
            high = std::max(high, z);
        }
    assert(normal(0, 0) > 0.0);
    const double mean = right(0) / normal(0, 0);
    // Quadrant bits: 1 (+x, +y), 2 (-x, +y), 4 (+x, -y), 8 (-x, -y).
    const int terms = quadrants == 15 ? 6 : 3;
    const Eigen::MatrixXd system = normal.topLeftCorner(terms, terms);
    const Eigen::LDLT<Eigen::MatrixXd> solver(system);
    const Eigen::VectorXd solution = solver.solve(right.head(terms));
    const Eigen::VectorXd diagonal = solver.vectorD();
    if (solver.info() != Eigen::Success || !(diagonal.minCoeff() > 1e-9 * diagonal.maxCoeff()) ||
        !std::isfinite(solution(0)))
        return mean;
    // Within the span of the heights it was fitted to, widened by that span on either side.
    const double span = high - low;
    return std::clamp(solution(0), low - span, high + span);
}

// Every cell that `measured` does not mark gets its height from the measured ones around it, or
// `fallback` with none within kFillReach.
void fillUnmeasured(TerrainGrid& grid, const std::vector<std::uint8_t>& measured, double fallback)
{
    tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, grid.countX),
                      [&](const tbb::blocked_range<std::int32_t>& columns)
                      {
                          for (std::int32_t cx = columns.begin(); cx != columns.end(); ++cx)
                              for (std::int32_t cy = 0; cy < grid.countY; ++cy)
                              {
                                  const std::size_t c = static_cast<std::size_t>(cx) *
                                                            static_cast<std::size_t>(grid.countY) +
                                                        static_cast<std::size_t>(cy);
                                  if (measured[c] != 0)
                                      continue;
                                  const int nearest = nearestMeasured(grid, measured, cx, cy);
                                  grid.heights[c] =
                                      nearest == 0
                                          ? fallback
                                          : fittedHeight(grid, measured, cx, cy,
                                                         kFillReachFactor * nearest + kFillMargin);
                              }
                      });
}

} // namespace

void buildTerrainModel(const std::vector<Vector3>& positions,
                       const std::vector<std::int32_t>& ground, TerrainGrid& grid)
{
    assert(!ground.empty());
    const std::size_t cells =
        static_cast<std::size_t>(grid.countX) * static_cast<std::size_t>(grid.countY);

    // The ground points of each cell, gathered by a counting sort.
    std::vector<std::size_t> offsets(cells + 1, 0);
    std::vector<std::size_t> cellOfPoint(ground.size());
    for (std::size_t i = 0; i < ground.size(); ++i)
    {
        const Vector3& p = positions[static_cast<std::size_t>(ground[i])];
        cellOfPoint[i] = cellOf(grid, p.x, p.y);
        ++offsets[cellOfPoint[i] + 1];
    }
    for (std::size_t c = 0; c < cells; ++c)
        offsets[c + 1] += offsets[c];
    std::vector<Vector3> byCell(ground.size());
    {
        std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t i = 0; i < ground.size(); ++i)
            byCell[next[cellOfPoint[i]]++] = positions[static_cast<std::size_t>(ground[i])];
    }
    std::vector<std::uint8_t> measured(cells, 0);
    for (std::size_t c = 0; c < cells; ++c)
        measured[c] = offsets[c] < offsets[c + 1] ? 1 : 0;

    // Twice: the medians of the heights, then of the heights moved to the cell's centre along the
    // slope the first pass found, so that a cell the ground covers only in part is not biased
    // by the slope; each pass fills the other cells.
    grid.heights.assign(cells, 0.0);
    std::vector<Vector3> slopes(cells, Vector3{0.0, 0.0, 0.0});
    for (int pass = 0; pass < 2; ++pass)
    {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, cells, 4096),
            [&](const tbb::blocked_range<std::size_t>& range)
            {
                std::vector<double> values;
                for (std::size_t c = range.begin(); c != range.end(); ++c)
                {
                    if (measured[c] == 0)
                        continue;
                    const auto row = static_cast<std::size_t>(grid.countY);
                    const double centreX =
                        grid.originX + (static_cast<double>(c / row) + 0.5) * grid.cellSide;
                    const double centreY =
                        grid.originY + (static_cast<double>(c % row) + 0.5) * grid.cellSide;
                    values.clear();
                    for (std::size_t k = offsets[c]; k < offsets[c + 1]; ++k)
                        values.push_back(byCell[k].z - slopes[c].x * (byCell[k].x - centreX) -
                                         slopes[c].y * (byCell[k].y - centreY));
                    grid.heights[c] = medianOf(values);
                }
            });
        std::vector<double> measuredHeights;
        for (std::size_t c = 0; c < cells; ++c)
            if (measured[c] != 0)
                measuredHeights.push_back(grid.heights[c]);
        fillUnmeasured(grid, measured, medianOf(measuredHeights));
        if (pass == 1)
            break;
        for (std::int32_t cx = 0; cx < grid.countX; ++cx)
            for (std::int32_t cy = 0; cy < grid.countY; ++cy)
            {
                const Vector3 n = terrainNormal(grid, cx, cy);
                slopes[static_cast<std::size_t>(cx) * static_cast<std::size_t>(grid.countY) +
                       static_cast<std::size_t>(cy)] = {-n.x / n.z, -n.y / n.z, 0.0};
            }
    }
}

Vector3 terrainNormal(const TerrainGrid& grid, std::int32_t cx, std::int32_t cy)
{
    const std::int32_t xLow = std::max(0, cx - 1);
    const std::int32_t xHigh = std::min(grid.countX - 1, cx + 1);
    const std::int32_t yLow = std::max(0, cy - 1);
    const std::int32_t yHigh = std::min(grid.countY - 1, cy + 1);
    const double gx =
        xHigh > xLow ? (terrainCellHeight(grid, xHigh, cy) - terrainCellHeight(grid, xLow, cy)) /
                           ((xHigh - xLow) * grid.cellSide)
                     : 0.0;
    const double gy =
        yHigh > yLow ? (terrainCellHeight(grid, cx, yHigh) - terrainCellHeight(grid, cx, yLow)) /
                           ((yHigh - yLow) * grid.cellSide)
                     : 0.0;
    const double length = std::sqrt(gx * gx + gy * gy + 1.0);
    return {-gx / length, -gy / length, 1.0 / length};
}
