#include "preparation/terrain_model.hpp"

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

// The height at (cx, cy) of the plane fitted to the measured cells within `radius` cells, each
// weighted by 1 / d^2; their weighted mean when they lie on a line.
double fittedHeight(const TerrainGrid& grid, const std::vector<std::uint8_t>& measured,
                    std::int32_t cx, std::int32_t cy, double radius)
{
    // Sums of w, w dx, w dy, w dx^2, w dx dy, w dy^2 and the same times z.
    double s[6] = {0, 0, 0, 0, 0, 0};
    double t[3] = {0, 0, 0};
    double low = 1e300;
    double high = -1e300;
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
            const double w = 1.0 / d2;
            const double z = grid.heights[index];
            s[0] += w;
            s[1] += w * dx;
            s[2] += w * dy;
            s[3] += w * dx * dx;
            s[4] += w * dx * dy;
            s[5] += w * dy * dy;
            t[0] += w * z;
            t[1] += w * z * dx;
            t[2] += w * z * dy;
            low = std::min(low, z);
            high = std::max(high, z);
        }
    assert(s[0] > 0.0);
    const double mean = t[0] / s[0];
    // The normal equations [s0 s1 s2; s1 s3 s4; s2 s4 s5] (a, b, c) = t; a is the height at the
    // cell. Cramer's rule, refused when the cells lie (nearly) on a line.
    const double det = s[0] * (s[3] * s[5] - s[4] * s[4]) - s[1] * (s[1] * s[5] - s[4] * s[2]) +
                       s[2] * (s[1] * s[4] - s[3] * s[2]);
    const double scale = s[0] * s[3] * s[5];
    if (!(std::abs(det) > 1e-9 * scale))
        return mean;
    const double a = (t[0] * (s[3] * s[5] - s[4] * s[4]) - s[1] * (t[1] * s[5] - s[4] * t[2]) +
                      s[2] * (t[1] * s[4] - s[3] * t[2])) /
                     det;
    // A plane tilted by few cells on one side must not run off: within the span of the heights
    // it was fitted to, widened by that span on either side.
    const double span = high - low;
    return std::clamp(a, low - span, high + span);
}

} // namespace

void buildTerrainModel(const std::vector<Vector3>& positions,
                       const std::vector<std::int32_t>& ground, TerrainGrid& grid)
{
    assert(!ground.empty());
    const std::size_t cells =
        static_cast<std::size_t>(grid.countX) * static_cast<std::size_t>(grid.countY);

    // The ground heights of each cell, gathered by a counting sort.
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
    std::vector<double> heights(ground.size());
    {
        std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t i = 0; i < ground.size(); ++i)
            heights[next[cellOfPoint[i]]++] = positions[static_cast<std::size_t>(ground[i])].z;
    }

    // Measured cells: the median of their heights.
    grid.heights.assign(cells, 0.0);
    std::vector<std::uint8_t> measured(cells, 0);
    std::vector<double> measuredHeights;
    for (std::size_t c = 0; c < cells; ++c)
    {
        if (offsets[c] == offsets[c + 1])
            continue;
        std::vector<double> values(heights.begin() + static_cast<std::ptrdiff_t>(offsets[c]),
                                   heights.begin() + static_cast<std::ptrdiff_t>(offsets[c + 1]));
        grid.heights[c] = medianOf(values);
        measured[c] = 1;
        measuredHeights.push_back(grid.heights[c]);
    }
    const double fallback = medianOf(measuredHeights);

    // The other cells, from the measured ones around them.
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
