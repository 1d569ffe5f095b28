#include "preparation/nearest_points.hpp"

#include "parallel/page_touch.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <limits>

namespace
{

// Columns per entry at most, so that a wide and sparse cloud costs memory by its entries.
constexpr double kColumnsPerEntry = 2.0;

// A grid is unsuited when its columns would have each query compare more than this many
// candidates per neighbour asked for, on average (the sum of the squared column counts over the
// entries, times the nine columns around one).
constexpr double kCandidatesPerNeighbour = 32.0;

// Gaps between a query and a column are taken this much shorter, and `slack` shorter still, so
// that rounding in the gaps and in the distances never prunes a candidate that competes.
constexpr double kShort = 1.0 - 1e-12;

struct Extent
{
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    double minZ = std::numeric_limits<double>::infinity();
    double maxZ = -std::numeric_limits<double>::infinity();
};

// Spans beyond this would overflow a squared distance.
constexpr double kLargestSpan = 1e150;

// Points per task of the parallel passes.
constexpr std::size_t kGrain = std::size_t{1} << 14;

// The bands of rows the entries are first grouped in, at most.
constexpr std::size_t kBands = 1024;

Extent extentOf(std::span<const Vector3> positions)
{
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, positions.size(), kGrain), Extent{},
        [&](const tbb::blocked_range<std::size_t>& range, Extent extent)
        {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
            {
                const Vector3& p = positions[i];
                extent.minX = std::min(extent.minX, p.x);
                extent.maxX = std::max(extent.maxX, p.x);
                extent.minY = std::min(extent.minY, p.y);
                extent.maxY = std::max(extent.maxY, p.y);
                extent.minZ = std::min(extent.minZ, p.z);
                extent.maxZ = std::max(extent.maxZ, p.z);
            }
            return extent;
        },
        [](const Extent& a, const Extent& b)
        {
            return Extent{std::min(a.minX, b.minX), std::min(a.minY, b.minY),
                          std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY),
                          std::min(a.minZ, b.minZ), std::max(a.maxZ, b.maxZ)};
        });
}

// Gives `values` `count` zero values in fresh storage faulted in on the threads.
template <typename Value> void sizeTouched(std::vector<Value>& values, std::size_t count)
{
    reserveTouchedPages(values, count);
    values.resize(count);
}

// The number of columns of `side` along a span of `width`: at least one.
double columnsAlong(double width, double side)
{
    return std::floor(width / side) + 1.0;
}

// `side`, grown until the columns over width by height are at most `maxColumns`.
double sideForColumns(double width, double height, double side, double maxColumns)
{
    side = std::max(side, std::sqrt(width * height / maxColumns));
    while (columnsAlong(width, side) * columnsAlong(height, side) > maxColumns)
        side *= 1.25;
    return side;
}

int columnOf(double offset, double side, int columns)
{
    const double at = std::floor(offset / side);
    return at < 0.0 ? 0 : at >= columns ? columns - 1 : static_cast<int>(at);
}

// The number of columns of `side` from `extent`'s lower corner that hold an entry.
std::size_t occupiedColumns(std::span<const Vector3> positions, const Extent& extent, double side,
                            int columnsX, int columnsY)
{
    std::vector<std::uint8_t> occupied(static_cast<std::size_t>(columnsX) *
                                       static_cast<std::size_t>(columnsY));
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, positions.size(), kGrain),
        [&](const tbb::blocked_range<std::size_t>& range)
        {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
            {
                const Vector3& p = positions[i];
                const int cx = columnOf(p.x - extent.minX, side, columnsX);
                const int cy = columnOf(p.y - extent.minY, side, columnsY);
                std::atomic_ref<std::uint8_t>(
                    occupied[static_cast<std::size_t>(cy) * static_cast<std::size_t>(columnsX) +
                             static_cast<std::size_t>(cx)])
                    .store(1, std::memory_order_relaxed);
            }
        });
    return static_cast<std::size_t>(std::count(occupied.begin(), occupied.end(), 1));
}

} // namespace

void buildNearestPointGrid(std::span<const Vector3> positions, int neighbours,
                           NearestPointGrid& grid)
{
    assert(positions.size() < (std::size_t{1} << 32));
    grid = NearestPointGrid{};
    const std::size_t n = positions.size();
    const Extent extent = n == 0 ? Extent{0.0, 0.0, 0.0, 0.0, 0.0, 0.0} : extentOf(positions);
    const double width = extent.maxX - extent.minX;
    const double height = extent.maxY - extent.minY;
    const double maxColumns =
        std::min(kColumnsPerEntry * static_cast<double>(n) + 16.0, double{1 << 30});
    // Coordinates so far apart that their squared distances overflow are left to the tree.
    if (!(width < kLargestSpan && height < kLargestSpan &&
          extent.maxZ - extent.minZ < kLargestSpan))
    {
        grid.suited = false;
        return;
    }

    // A first side of about four entries a column were they spread evenly; from the columns
    // they occupy, the density where there are entries, and from it the side that holds about
    // half the neighbours asked for per column.
    double side = 1.0;
    if (n > 0 && width + height > 0.0)
    {
        const double area = width * height;
        const double first =
            sideForColumns(width, height,
                           area > 0.0 ? 2.0 * std::sqrt(area / static_cast<double>(n))
                                      : 4.0 * std::max(width, height) / static_cast<double>(n),
                           maxColumns);
        const auto occupied = static_cast<double>(
            occupiedColumns(positions, extent, first, static_cast<int>(columnsAlong(width, first)),
                            static_cast<int>(columnsAlong(height, first))));
        const double density = static_cast<double>(n) / (occupied * first * first);
        const double perColumn = std::max(2.0, static_cast<double>(neighbours) / 2.0);
        side = sideForColumns(width, height, std::sqrt(perColumn / density), maxColumns);
    }
    if (!std::isfinite(side) || !(side > 0.0))
        side = 1.0;
    grid.side = side;
    grid.originX = extent.minX;
    grid.originY = extent.minY;
    grid.columnsX = static_cast<int>(columnsAlong(width, side));
    grid.columnsY = static_cast<int>(columnsAlong(height, side));
    grid.slack = 64.0 * std::numeric_limits<double>::epsilon() *
                 (std::abs(extent.minX) + std::abs(extent.minY) + width + height + side);
    const auto nx = static_cast<std::size_t>(grid.columnsX);
    const auto ny = static_cast<std::size_t>(grid.columnsY);

    // Rows are grouped in bands, at most kBands of them, so that the counts per run and band
    // stay small however many rows there are.
    const std::size_t bandRows = (ny + kBands - 1) / kBands;
    const std::size_t bands = (ny + bandRows - 1) / bandRows;

    // Stage 1: each entry's column, and the entries counted by band in fixed runs of the list.
    // The large lists are faulted in on the threads: first writes to fresh pages cost most here.
    std::vector<std::uint32_t> columns;
    sizeTouched(columns, n);
    const std::size_t runs = (n + kGrain - 1) / kGrain;
    std::vector<std::uint32_t> runBands(runs * bands);
    tbb::parallel_for(
        std::size_t{0}, runs,
        [&](std::size_t run)
        {
            std::uint32_t* counts = runBands.data() + run * bands;
            for (std::size_t i = run * kGrain; i < std::min(n, (run + 1) * kGrain); ++i)
            {
                const Vector3& p = positions[i];
                const auto cx =
                    static_cast<std::size_t>(columnOf(p.x - grid.originX, side, grid.columnsX));
                const auto cy =
                    static_cast<std::size_t>(columnOf(p.y - grid.originY, side, grid.columnsY));
                columns[i] = static_cast<std::uint32_t>(cy * nx + cx);
                ++counts[cy / bandRows];
            }
        });

    // Stage 2: the entries grouped by band, in list order within each: a run's entries of a band
    // follow those of the runs before.
    std::vector<std::uint32_t> bandStarts(bands + 1);
    for (std::size_t band = 0; band < bands; ++band)
    {
        std::uint32_t at = bandStarts[band];
        for (std::size_t run = 0; run < runs; ++run)
        {
            const std::uint32_t count = runBands[run * bands + band];
            runBands[run * bands + band] = at;
            at += count;
        }
        bandStarts[band + 1] = at;
    }
    std::vector<std::uint32_t> byBand;
    sizeTouched(byBand, n);
    const std::size_t bandColumns = bandRows * nx;
    tbb::parallel_for(
        std::size_t{0}, runs,
        [&](std::size_t run)
        {
            std::uint32_t* next = runBands.data() + run * bands;
            for (std::size_t i = run * kGrain; i < std::min(n, (run + 1) * kGrain); ++i)
                byBand[next[columns[i] / bandColumns]++] = static_cast<std::uint32_t>(i);
        });

    // Stage 3: each band's entries sorted by column, stably, and the work the queries would do.
    sizeTouched(grid.starts, nx * ny + 1);
    grid.starts[nx * ny] = static_cast<std::uint32_t>(n);
    sizeTouched(grid.xs, n);
    sizeTouched(grid.ys, n);
    sizeTouched(grid.zs, n);
    sizeTouched(grid.entries, n);
    tbb::enumerable_thread_specific<std::vector<std::uint32_t>> counters;
    std::vector<double> bandWork(bands);
    tbb::parallel_for(
        std::size_t{0}, bands,
        [&](std::size_t band)
        {
            std::vector<std::uint32_t>& next = counters.local();
            const std::size_t first = band * bandColumns;
            const std::size_t last = std::min(first + bandColumns, nx * ny);
            next.assign(last - first, 0);
            for (std::uint32_t at = bandStarts[band]; at != bandStarts[band + 1]; ++at)
                ++next[columns[byBand[at]] - first];
            std::uint32_t slot = bandStarts[band];
            double work = 0.0;
            for (std::size_t c = 0; c < last - first; ++c)
            {
                const std::uint32_t count = next[c];
                work += static_cast<double>(count) * static_cast<double>(count);
                grid.starts[first + c] = slot;
                next[c] = slot;
                slot += count;
            }
            bandWork[band] = work;
            for (std::uint32_t at = bandStarts[band]; at != bandStarts[band + 1]; ++at)
            {
                const std::uint32_t entry = byBand[at];
                const std::uint32_t to = next[columns[entry] - first]++;
                const Vector3& p = positions[entry];
                grid.xs[to] = p.x;
                grid.ys[to] = p.y;
                grid.zs[to] = p.z;
                grid.entries[to] = entry;
            }
        });
    double work = 0.0;
    for (const double w : bandWork)
        work += w;
    if (9.0 * work > kCandidatesPerNeighbour * static_cast<double>(std::max(neighbours, 1)) *
                         static_cast<double>(n))
    {
        grid = NearestPointGrid{};
        grid.suited = false;
    }
}

void nearestPoints(const NearestPointGrid& grid, std::size_t slot, std::size_t count,
                   NearestScratch& scratch, std::uint32_t* slots, double* distances)
{
    assert(grid.suited && count <= grid.entries.size());
    if (count == 0)
        return;
    const Vector3 q{grid.xs[slot], grid.ys[slot], grid.zs[slot]};
    const double side = grid.side;
    const int nx = grid.columnsX;
    const int ny = grid.columnsY;
    const double qx = q.x - grid.originX;
    const double qy = q.y - grid.originY;
    const int cx = columnOf(qx, side, nx);
    const int cy = columnOf(qy, side, ny);

    // The candidates gathered so far, their squared distances beside their slots.
    std::size_t gathered = 0;
    auto gatherRun = [&](std::uint32_t first, std::uint32_t last)
    {
        const std::size_t size = gathered + (last - first);
        if (scratch.distances.size() < size)
        {
            scratch.distances.resize(2 * size);
            scratch.slots.resize(2 * size);
        }
        double* d = scratch.distances.data() + gathered;
        std::uint32_t* s = scratch.slots.data() + gathered;
        const double* xs = grid.xs.data();
        const double* ys = grid.ys.data();
        const double* zs = grid.zs.data();
        for (std::uint32_t at = first; at != last; ++at)
        {
            const double dx = q.x - xs[at];
            const double dy = q.y - ys[at];
            const double dz = q.z - zs[at];
            d[at - first] = dx * dx + dy * dy + dz * dz;
            s[at - first] = at;
        }
        gathered += last - first;
    };
    auto gatherColumns = [&](int y, int fromX, int toX)
    {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(nx);
        gatherRun(grid.starts[row + static_cast<std::size_t>(fromX)],
                  grid.starts[row + static_cast<std::size_t>(toX) + 1]);
    };

    // The columns at Chebyshev distance `ring` from the query's; with `prune`, those whose gap to
    // the query is below `bound` only.
    auto gatherRing = [&](int ring, bool prune, double bound)
    {
        auto column = [&](int x, int y)
        {
            if (prune)
            {
                const double low = x * side, lowY = y * side;
                const double dx = std::max({low - qx, qx - (low + side), 0.0});
                const double dy = std::max({lowY - qy, qy - (lowY + side), 0.0});
                const double gapX = std::max(dx * kShort - grid.slack, 0.0);
                const double gapY = std::max(dy * kShort - grid.slack, 0.0);
                if (gapX * gapX + gapY * gapY > bound)
                    return;
            }
            gatherColumns(y, x, x);
        };
        for (int y = std::max(cy - ring, 0); y <= std::min(cy + ring, ny - 1); ++y)
        {
            if (!prune && (y == cy - ring || y == cy + ring))
                gatherColumns(y, std::max(cx - ring, 0), std::min(cx + ring, nx - 1));
            else if (y == cy - ring || y == cy + ring)
                for (int x = std::max(cx - ring, 0); x <= std::min(cx + ring, nx - 1); ++x)
                    column(x, y);
            else
            {
                if (cx - ring >= 0)
                    column(cx - ring, y);
                if (cx + ring < nx)
                    column(cx + ring, y);
            }
        }
    };
    // How far beyond the block of `ring` every other column lies; infinite when the block
    // covers the grid.
    auto reachOf = [&](int ring)
    {
        double reach = std::numeric_limits<double>::infinity();
        if (cx - ring > 0)
            reach = std::min(reach, qx - (cx - ring) * side);
        if (cx + ring + 1 < nx)
            reach = std::min(reach, (cx + ring + 1) * side - qx);
        if (cy - ring > 0)
            reach = std::min(reach, qy - (cy - ring) * side);
        if (cy + ring + 1 < ny)
            reach = std::min(reach, (cy + ring + 1) * side - qy);
        return reach == std::numeric_limits<double>::infinity()
                   ? reach
                   : std::max(reach * kShort - grid.slack, 0.0);
    };
    // The number of candidates within the squared distance `bound`.
    auto within = [&](double bound)
    {
        const double* d = scratch.distances.data();
        std::uint64_t inside = 0;
        for (std::size_t c = 0; c < gathered; ++c)
            inside += d[c] <= bound ? 1 : 0;
        return static_cast<std::size_t>(inside);
    };
    // The smallest of a few fractions of `bound`, which holds at least `count` candidates, that
    // still holds as many.
    auto tighten = [&](double bound)
    {
        constexpr double kFractions[] = {0.55, 0.7, 0.85};
        for (const double fraction : kFractions)
            if (within(bound * fraction) >= count)
                return bound * fraction;
        return bound;
    };

    // Stage 1: the three by three columns around the query's, and further rings until they hold
    // `count` candidates; the bound, a squared distance that holds `count` of them, starts from
    // the last query's k-th distance, which a neighbouring query nearly shares.
    int ring = 0;
    for (; ring <= 1 || gathered < count; ++ring)
    {
        gatherRing(ring, false, 0.0);
        if (gathered < count && reachOf(ring) == std::numeric_limits<double>::infinity())
            break;
    }
    --ring;
    double bound = std::numeric_limits<double>::infinity();
    if (gathered >= count)
    {
        bound = scratch.guess > 0.0 ? scratch.guess : std::numeric_limits<double>::min();
        while (within(bound) < count)
            bound *= 1.5;
        bound = tighten(bound);
        // Stage 2: rings further out, their columns nearer than the bound, until every column
        // beyond lies further than it.
        for (;; ++ring)
        {
            const double reach = reachOf(ring);
            if (reach == std::numeric_limits<double>::infinity() || reach * reach > bound)
                break;
            const std::size_t before = gathered;
            gatherRing(ring + 1, true, bound);
            if (gathered != before)
                bound = tighten(bound);
        }
    }

    // Stage 3: the candidates within the bound, moved to the front without a branch.
    double* d = scratch.distances.data();
    std::uint32_t* s = scratch.slots.data();
    std::size_t kept = 0;
    for (std::size_t c = 0; c < gathered; ++c)
    {
        const double distance = d[c];
        const std::uint32_t at = s[c];
        d[kept] = distance;
        s[kept] = at;
        kept += distance <= bound ? 1 : 0;
    }
    // Each kept candidate's rank by (squared distance, entry), counted without a branch; those
    // of rank below `count` are the answer.
    if (scratch.entries.size() < kept)
        scratch.entries.resize(2 * kept);
    std::uint32_t* e = scratch.entries.data();
    for (std::size_t c = 0; c < kept; ++c)
        e[c] = grid.entries[s[c]];
    for (std::size_t c = 0; c < kept; ++c)
    {
        const double distance = d[c];
        const std::uint32_t entry = e[c];
        std::size_t rank = 0;
        for (std::size_t o = 0; o < kept; ++o)
            rank += (d[o] < distance) | ((d[o] == distance) & (e[o] < entry)) ? 1 : 0;
        if (rank < count)
        {
            slots[rank] = s[c];
            distances[rank] = distance;
        }
    }
    scratch.guess = distances[count - 1];
}
