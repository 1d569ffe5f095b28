// The terrain model: robust cell heights, the filling of cells without ground points (planes
// exactly, a wide gap in curved ground closely), and its normals.
#include "preparation/terrain_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{

// A grid of 1 m cells at the origin, `side` by `side` cells.
TerrainGrid squareGrid(int side)
{
    TerrainGrid grid;
    grid.countX = side;
    grid.countY = side;
    return grid;
}

// Four ground points per cell on `height`, but in the square [gap0, gap1)^2, which holds none.
void groundOn(const std::function<double(double, double)>& height, int side, double gap0,
              double gap1, std::vector<Vector3>& positions, std::vector<std::int32_t>& ground)
{
    for (int i = 0; i < 2 * side; ++i)
        for (int j = 0; j < 2 * side; ++j)
        {
            const double x = 0.25 + 0.5 * i;
            const double y = 0.25 + 0.5 * j;
            if (x >= gap0 && x < gap1 && y >= gap0 && y < gap1)
                continue;
            ground.push_back(static_cast<std::int32_t>(positions.size()));
            positions.push_back({x, y, height(x, y)});
        }
}

} // namespace

TEST(TerrainModelTest, PlanesFillTheirGapsExactly)
{
    struct Case
    {
        double slopeX;
        double slopeY;
        double gap; // side of the empty square in the middle, in cells
    };
    for (const Case c :
         {Case{0.0, 0.0, 4.0}, Case{0.1, 0.0, 10.0}, Case{0.3, -0.2, 30.0}, Case{-0.3, 0.3, 30.0}})
    {
        SCOPED_TRACE(c.gap);
        const int side = 50;
        auto plane = [&](double x, double y) { return 20.0 + c.slopeX * x + c.slopeY * y; };
        std::vector<Vector3> positions;
        std::vector<std::int32_t> ground;
        const double gap0 = 0.5 * (side - c.gap);
        groundOn(plane, side, gap0, gap0 + c.gap, positions, ground);
        TerrainGrid grid = squareGrid(side);
        buildTerrainModel(positions, ground, grid);
        for (int cx = 0; cx < side; ++cx)
            for (int cy = 0; cy < side; ++cy)
                ASSERT_NEAR(terrainCellHeight(grid, cx, cy), plane(cx + 0.5, cy + 0.5), 1e-6)
                    << cx << ", " << cy;
    }
}

// A gap 30 m wide in ground curved up to a 30 % slope comes out within 1 m of the surface.
TEST(TerrainModelTest, WideGapInCurvedGroundStaysWithinOneMetre)
{
    struct Case
    {
        double amplitude; // of the curve's wave, in metres
        double wavelength;
    };
    // 15 % plus the wave's slope: at most 30 %.
    for (const Case c : {Case{2.0, 100.0}, Case{3.0, 200.0}, Case{6.0, 300.0}, Case{1.0, 40.0}})
    {
        SCOPED_TRACE(c.wavelength);
        const int side = 80;
        const double k = 2.0 * 3.14159265358979 / c.wavelength;
        auto curved = [&](double x, double y)
        { return 0.15 * x + c.amplitude * std::sin(k * x) * std::cos(k * y); };
        std::vector<Vector3> positions;
        std::vector<std::int32_t> ground;
        groundOn(curved, side, 25.0, 55.0, positions, ground);
        TerrainGrid grid = squareGrid(side);
        buildTerrainModel(positions, ground, grid);
        double worst = 0.0;
        for (int cx = 25; cx < 55; ++cx)
            for (int cy = 25; cy < 55; ++cy)
                worst = std::max(
                    worst, std::abs(terrainCellHeight(grid, cx, cy) - curved(cx + 0.5, cy + 0.5)));
        EXPECT_LT(worst, 1.0);
    }
}

// A cell's height is the median of its ground points: one stray return does not move it.
TEST(TerrainModelTest, CellHeightIsTheMedianOfItsGround)
{
    // The middle cell of 3 x 3 holds four points, one of them a stray return 20 m up; the others
    // one point each at 5.15, so that the ground has no slope.
    std::vector<Vector3> positions = {
        {1.1, 1.1, 5.0}, {1.4, 1.6, 5.2}, {1.8, 1.3, 25.0}, {1.7, 1.9, 5.1}};
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 3; ++cy)
            if (cx != 1 || cy != 1)
                positions.push_back({cx + 0.5, cy + 0.5, 5.15});
    std::vector<std::int32_t> ground;
    for (std::size_t i = 0; i < positions.size(); ++i)
        ground.push_back(static_cast<std::int32_t>(i));
    TerrainGrid grid = squareGrid(3);
    buildTerrainModel(positions, ground, grid);
    EXPECT_DOUBLE_EQ(terrainCellHeight(grid, 1, 1), 5.15);
    EXPECT_DOUBLE_EQ(terrainCellHeight(grid, 0, 2), 5.15);
}

// Without ground within kFillReach the cell takes the median of the measured cells; the model at
// a cell depends on nothing beyond terrainReach cells.
TEST(TerrainModelTest, FarCellsTakeTheMedianAndTheReachIsBounded)
{
    std::vector<Vector3> positions = {{0.5, 0.5, 1.0}, {1.5, 0.5, 2.0}, {2.5, 0.5, 9.0}};
    const std::vector<std::int32_t> ground = {0, 1, 2};
    TerrainGrid grid;
    grid.countX = kFillReach + 10;
    grid.countY = 1;
    buildTerrainModel(positions, ground, grid);
    EXPECT_DOUBLE_EQ(terrainCellHeight(grid, kFillReach + 9, 0), 2.0);
    EXPECT_GE(terrainReach(), static_cast<int>(kFillReachFactor * kFillReach + kFillMargin));
}

TEST(TerrainModelTest, NormalsFollowTheGradient)
{
    std::vector<Vector3> positions;
    std::vector<std::int32_t> ground;
    groundOn([](double x, double) { return 0.5 * x; }, 6, -1.0, -1.0, positions, ground);
    TerrainGrid grid = squareGrid(6);
    buildTerrainModel(positions, ground, grid);
    for (const int cx : {0, 3, 5})
    {
        const Vector3 n = terrainNormal(grid, cx, 2);
        EXPECT_NEAR(n.x, -0.5 / std::sqrt(1.25), 1e-9);
        EXPECT_NEAR(n.y, 0.0, 1e-12);
        EXPECT_NEAR(n.z, 1.0 / std::sqrt(1.25), 1e-9);
    }
}
