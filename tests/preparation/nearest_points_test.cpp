#include "preparation/nearest_points.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

namespace
{

double squaredDistance(const Vector3& q, const Vector3& p)
{
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double dz = q.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// The `count` entries nearest to entry `query` by comparing all, ordered by (squared distance,
// entry).
std::vector<std::uint32_t> nearestByAll(const std::vector<Vector3>& positions, std::size_t query,
                                        std::size_t count)
{
    std::vector<std::uint32_t> order(positions.size());
    std::iota(order.begin(), order.end(), 0u);
    const Vector3& q = positions[query];
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b)
              {
                  const double da = squaredDistance(q, positions[a]);
                  const double db = squaredDistance(q, positions[b]);
                  return da < db || (da == db && a < b);
              });
    order.resize(count);
    return order;
}

struct Cloud
{
    std::string name;
    std::vector<Vector3> positions;
    bool suited = true;
};

std::vector<Cloud> clouds()
{
    std::vector<Cloud> result;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    {
        // Roof-like scatter at projected coordinates, where rounding in the gaps matters most.
        Cloud cloud{"scatter", {}};
        for (int i = 0; i < 3000; ++i)
            cloud.positions.push_back({870200.0 + 30.0 * spread(random),
                                       6617000.0 + 20.0 * spread(random),
                                       180.0 + 3.0 * spread(random)});
        result.push_back(cloud);
    }
    {
        // A centimetre lattice: equal distances everywhere, decided by the lower entry.
        Cloud cloud{"lattice", {}};
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                cloud.positions.push_back({0.01 * x, 0.01 * y, 0.01 * ((x + y) % 3)});
        std::shuffle(cloud.positions.begin(), cloud.positions.end(), random);
        result.push_back(cloud);
    }
    {
        // Two dense roofs far apart, and a few lone points between: the columns a grid of the
        // whole extent can afford would hold each roof in one or two, so it is refused.
        Cloud cloud{"far apart", {}, false};
        for (int i = 0; i < 1500; ++i)
            cloud.positions.push_back({10.0 * spread(random), 10.0 * spread(random), 5.0});
        for (int i = 0; i < 1500; ++i)
            cloud.positions.push_back(
                {4000.0 + 10.0 * spread(random), 3000.0 + 10.0 * spread(random), 8.0});
        for (int i = 0; i < 5; ++i)
            cloud.positions.push_back({800.0 * i, 600.0 * i, 0.0});
        result.push_back(cloud);
    }
    {
        // Two roofs a street apart, with an empty yard between.
        Cloud cloud{"street", {}};
        for (int i = 0; i < 2000; ++i)
        {
            const double x = 12.0 * spread(random);
            cloud.positions.push_back({i % 2 == 0 ? x : x + 30.0, 15.0 * spread(random),
                                       i % 2 == 0 ? 6.0 + 0.2 * x : 9.0});
        }
        result.push_back(cloud);
    }
    {
        // A wall: every point on one line across x, z spread.
        Cloud cloud{"line", {}};
        for (int i = 0; i < 1000; ++i)
            cloud.positions.push_back({50.0 * spread(random), 2.0, 10.0 * spread(random)});
        result.push_back(cloud);
    }
    {
        // Fewer points than neighbours asked for.
        Cloud cloud{"few", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {5, 5, 5}}};
        result.push_back(cloud);
    }
    {
        // A mast: every point at one x and y, which columns cannot split.
        Cloud cloud{"mast", {}, false};
        for (int i = 0; i < 2000; ++i)
            cloud.positions.push_back({3.0, 4.0, 0.01 * i});
        result.push_back(cloud);
    }
    {
        // Coordinates whose differences or squared distances overflow: left to the tree.
        Cloud cloud{"overflowing", {{-1e308, 0, 0}, {1e308, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false};
        result.push_back(cloud);
        Cloud high{"far above", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1e200}}, false};
        result.push_back(high);
    }
    return result;
}

} // namespace

// Every query finds the entries a comparison with all of them finds, in the same order and with
// the same squared distances, ties going to the lower entry; a cloud piled up in one column is
// refused.
TEST(NearestPointsTest, FindsTheNearestByDistanceThenEntry)
{
    for (const Cloud& cloud : clouds())
    {
        SCOPED_TRACE(cloud.name);
        for (const int neighbours : {3, 12, 30})
        {
            SCOPED_TRACE(neighbours);
            NearestPointGrid grid;
            buildNearestPointGrid(cloud.positions, neighbours, grid);
            ASSERT_EQ(grid.suited, cloud.suited);
            if (!grid.suited)
                continue;
            ASSERT_EQ(grid.entries.size(), cloud.positions.size());
            const std::size_t count =
                std::min(static_cast<std::size_t>(neighbours), cloud.positions.size());
            NearestScratch scratch;
            std::vector<std::uint32_t> slots(count);
            std::vector<double> distances(count);
            for (std::size_t s = 0; s < grid.entries.size(); ++s)
            {
                const std::size_t query = grid.entries[s];
                ASSERT_EQ((Vector3{grid.xs[s], grid.ys[s], grid.zs[s]}), cloud.positions[query]);
                nearestPoints(grid, s, count, scratch, slots.data(), distances.data());
                const std::vector<std::uint32_t> expected =
                    nearestByAll(cloud.positions, query, count);
                for (std::size_t i = 0; i < count; ++i)
                {
                    ASSERT_EQ(grid.entries[slots[i]], expected[i]) << "query " << query;
                    ASSERT_EQ(distances[i], squaredDistance(cloud.positions[query],
                                                            cloud.positions[expected[i]]));
                }
            }
        }
    }
}
