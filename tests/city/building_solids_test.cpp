// Buildings of a mesh as the repair leaves it (roofs and walls, open at the foot) made into
// solids: one per set of faces joined through edges, each closed by its floor with its
// courtyards, and the figures of each.
#include "city/building_solids.hpp"
#include "city/footprint_points.hpp"
#include "city/solid_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Cell = std::pair<int, int>;

// Flat-ground buildings on a grid of square cells `side` long: every cell of `cells` a roof square
// (two triangles, counter-clockwise from above) at the height `roof` gives its corners, and a
// wall down to `ground` under every side whose neighbour is not in `cells`, wound outward; open at
// the foot. Cells that share a side share its roof vertices; a corner's ground vertex is shared
// by every wall that stands on it.
Mesh cellBuildings(const std::set<Cell>& cells, double ground, double side,
                   const std::function<double(int, int)>& roof)
{
    Mesh mesh;
    std::map<Cell, std::int32_t> roofVertex;
    std::map<Cell, std::int32_t> groundVertex;
    auto vertex = [&](std::map<Cell, std::int32_t>& known, int x, int y, double z)
    {
        const auto [found, added] =
            known.emplace(Cell{x, y}, static_cast<std::int32_t>(mesh.vertexList.size()));
        if (added)
            mesh.vertexList.push_back({x * side, y * side, z});
        return found->second;
    };
    auto top = [&](int x, int y) { return vertex(roofVertex, x, y, roof(x, y)); };
    auto foot = [&](int x, int y) { return vertex(groundVertex, x, y, ground); };
    for (const auto& [x, y] : cells)
    {
        const std::int32_t p00 = top(x, y);
        const std::int32_t p10 = top(x + 1, y);
        const std::int32_t p11 = top(x + 1, y + 1);
        const std::int32_t p01 = top(x, y + 1);
        mesh.triangleList.push_back({{p00, p10, p11}});
        mesh.triangleList.push_back({{p00, p11, p01}});
        mesh.triangleKindList.push_back(TriangleKind::Surface);
        mesh.triangleKindList.push_back(TriangleKind::Surface);
        // The sides counter-clockwise, each with the cell on its left and its neighbour's cell.
        const int sides[4][6] = {{x, y, x + 1, y, x, y - 1},
                                 {x + 1, y, x + 1, y + 1, x + 1, y},
                                 {x + 1, y + 1, x, y + 1, x, y + 1},
                                 {x, y + 1, x, y, x - 1, y}};
        for (const auto& s : sides)
        {
            if (cells.count({s[4], s[5]}) > 0)
                continue;
            const std::int32_t a = top(s[0], s[1]);
            const std::int32_t b = top(s[2], s[3]);
            const std::int32_t aFoot = foot(s[0], s[1]);
            const std::int32_t bFoot = foot(s[2], s[3]);
            mesh.triangleList.push_back({{b, a, aFoot}});
            mesh.triangleList.push_back({{b, aFoot, bFoot}});
            mesh.triangleKindList.push_back(TriangleKind::Wall);
            mesh.triangleKindList.push_back(TriangleKind::Wall);
        }
    }
    return mesh;
}

std::set<Cell> block(int x0, int y0, int x1, int y1)
{
    std::set<Cell> cells;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            cells.insert({x, y});
    return cells;
}

std::size_t holesOf(const CityBuilding& building)
{
    std::size_t holes = 0;
    for (const CitySurface& surface : building.surfaces)
        if (surface.kind == SurfaceKind::Ground)
            holes += surface.rings.size() - 1;
    return holes;
}

struct FootprintCase
{
    const char* name;
    std::set<Cell> cells;
    std::size_t buildings;
    std::size_t solids;
    std::size_t holes;    // in all floors together
    double footprintArea; // of all buildings, cells of 2 x 2
    std::string firstDefect;
};

CityModel modelOf(const Mesh& mesh, double ground)
{
    return cityModelOf(mesh, flatGroundLabels(mesh), ground, cityTranslate(mesh));
}

} // namespace

TEST(BuildingSolidsTest, FootprintsBecomeSolidsWithTheirCourtyards)
{
    std::set<Cell> ring = block(0, 0, 3, 3);
    ring.erase({1, 1});
    std::set<Cell> pinched = ring;
    pinched.erase({2, 2}); // the courtyard then meets the outside at the corner (2, 2)
    const std::vector<FootprintCase> cases = {
        {"one cell", {{0, 0}}, 1, 1, 0, 4.0, ""},
        {"a block of 3 x 2", block(0, 0, 3, 2), 1, 1, 0, 24.0, ""},
        {"an L", {{0, 0}, {1, 0}, {0, 1}}, 1, 1, 0, 12.0, ""},
        {"a ring around a courtyard", ring, 1, 1, 1, 32.0, ""},
        {"two cells meeting at a corner", {{0, 0}, {1, 1}}, 2, 2, 0, 8.0, ""},
        {"two cells apart", {{0, 0}, {5, 0}}, 2, 2, 0, 8.0, ""},
        {"a courtyard open at a corner", pinched, 1, 0, 0, 0.0,
         "a foot that touches itself at a corner"},
    };
    for (const FootprintCase& footprint : cases)
    {
        SCOPED_TRACE(footprint.name);
        const Mesh mesh = cellBuildings(footprint.cells, 1.5, 2.0, [](int, int) { return 6.5; });
        const CityModel model = modelOf(mesh, 1.5);
        ASSERT_EQ(model.buildings.size(), footprint.buildings);
        std::size_t solids = 0;
        std::size_t holes = 0;
        double area = 0.0;
        for (const CityBuilding& building : model.buildings)
        {
            solids += building.solid ? 1 : 0;
            holes += holesOf(building);
            area += building.attributes.footprintArea;
            if (building.solid)
            {
                EXPECT_EQ(solidDefect(model, building.surfaces), "");
                EXPECT_NEAR(building.attributes.volume, 5.0 * building.attributes.footprintArea,
                            1e-9);
                EXPECT_DOUBLE_EQ(building.attributes.groundHeight, 1.5);
            }
        }
        EXPECT_EQ(solids, footprint.solids);
        EXPECT_EQ(holes, footprint.holes);
        EXPECT_NEAR(area, footprint.footprintArea, 1e-9);
        EXPECT_EQ(model.buildings.front().defect, footprint.firstDefect);
    }
}

TEST(BuildingSolidsTest, VerticesAreWholeStepsNearTheMeshAndNeverRepeated)
{
    // Corners off the millimetre grid, and two buildings meeting at a corner share its vertex.
    Mesh mesh = cellBuildings({{0, 0}, {1, 1}}, 0.25, 1.0003, [](int, int) { return 3.00049; });
    const CityModel model = modelOf(mesh, 0.25);
    std::set<std::array<std::int64_t, 3>> seen(model.vertices.begin(), model.vertices.end());
    EXPECT_EQ(seen.size(), model.vertices.size());
    EXPECT_EQ(model.vertices.size(), 14u); // 2 x 8 corners, the shared top and foot once
    for (const Vector3& p : mesh.vertexList)
    {
        const std::array<std::int64_t, 3> step = {std::llround((p.x - model.translate.x) * 1000),
                                                  std::llround((p.y - model.translate.y) * 1000),
                                                  std::llround((p.z - model.translate.z) * 1000)};
        ASSERT_EQ(seen.count(step), 1u);
        EXPECT_NEAR(model.translate.x + 0.001 * static_cast<double>(step[0]), p.x, 0.0005);
        EXPECT_NEAR(model.translate.z + 0.001 * static_cast<double>(step[2]), p.z, 0.0005);
    }
}

TEST(BuildingSolidsTest, RoofHeightsAreOfTheRoofsArea)
{
    // A row of ten unit cells under a roof rising from 10 to 20: its triangles' mean heights are
    // 10 1/3, 10 2/3, 11 1/3, ..., all of one area, so 70 % of the roof lies at or below the 14th.
    const Mesh mesh =
        cellBuildings(block(0, 0, 10, 1), 0.0, 1.0, [](int x, int) { return 10.0 + x; });
    const CityModel model = modelOf(mesh, 0.0);
    ASSERT_EQ(model.buildings.size(), 1u);
    const CityBuilding& building = model.buildings.front();
    EXPECT_TRUE(building.solid) << building.defect;
    EXPECT_DOUBLE_EQ(building.attributes.roofHeightMax, 20.0);
    EXPECT_DOUBLE_EQ(building.attributes.roofHeightMin, 10.0);
    EXPECT_NEAR(building.attributes.roofHeight70p, 16.0 + 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(building.attributes.volume, 150.0, 1e-6);
    EXPECT_NEAR(building.attributes.footprintArea, 10.0, 1e-9);
}

TEST(BuildingSolidsTest, PointsCountOverTheFootprintOutsideItsCourtyard)
{
    std::set<Cell> ring = block(0, 0, 3, 3);
    ring.erase({1, 1});
    CityModel model = modelOf(cellBuildings(ring, 0.0, 1.0, [](int, int) { return 4.0; }), 0.0);
    const std::vector<Vector3> points = {
        {0.5, 0.5, 4.0}, // over the floor
        {2.5, 2.5, 3.9}, // over the floor
        {1.5, 1.5, 4.0}, // in the courtyard
        {4.5, 0.5, 4.0}, // outside
        {0.5, 2.5, 0.0}, // on the ground
    };
    countFootprintPoints(model, points, 0.0);
    ASSERT_EQ(model.buildings.size(), 1u);
    EXPECT_EQ(model.buildings.front().attributes.pointCount, 2u);
}

TEST(BuildingSolidsTest, ASliverOfTheRoundingIsSplitAwayAndAWallAloneIsNoBuilding)
{
    // A unit box whose roof has a corner 0.2 mm off its front edge: rounded to millimetres, the
    // roof triangle between that corner and the edge has its corners on one line.
    Mesh mesh;
    mesh.vertexList = {{0, 0, 3},
                       {1, 0, 3},
                       {1, 1, 3},
                       {0, 1, 3},
                       {0.5, 0.0002, 3},
                       {0, 0, 0},
                       {1, 0, 0},
                       {1, 1, 0},
                       {0, 1, 0},
                       // a wall standing alone, both its sides
                       {5, 0, 0},
                       {6, 0, 0},
                       {6, 0, 2},
                       {5, 0, 2}};
    auto add = [&](std::int32_t a, std::int32_t b, std::int32_t c, TriangleKind kind)
    {
        mesh.triangleList.push_back({{a, b, c}});
        mesh.triangleKindList.push_back(kind);
    };
    add(0, 1, 4, TriangleKind::Surface); // the sliver
    add(0, 4, 2, TriangleKind::Surface);
    add(4, 1, 2, TriangleKind::Surface);
    add(2, 3, 0, TriangleKind::Surface);
    const std::int32_t sides[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (const auto& side : sides)
    {
        add(side[1], side[0], side[0] + 5, TriangleKind::Wall);
        add(side[1], side[0] + 5, side[1] + 5, TriangleKind::Wall);
    }
    add(9, 10, 11, TriangleKind::Wall);
    add(9, 11, 12, TriangleKind::Wall);
    add(9, 11, 10, TriangleKind::Wall);
    add(9, 12, 11, TriangleKind::Wall);
    const CityModel model = cityModelOf(mesh, flatGroundLabels(mesh), 0.0, {0, 0, 0});
    ASSERT_EQ(model.buildings.size(), 1u);
    const CityBuilding& building = model.buildings.front();
    EXPECT_TRUE(building.solid) << building.defect;
    EXPECT_EQ(building.surfaces.size(), 3u + 9u + 1u); // roofs, walls (one split), the floor
    EXPECT_NEAR(building.attributes.volume, 3.0, 1e-9);
}

// A box of 2 x 2 x 3 whose front wall leaves a notch open at its foot, between two panels that
// meet above it (as a repaired mesh's open edges in a wall): the notch is closed by a wall
// triangle in the wall's plane, and the box is a solid of the box's volume.
TEST(BuildingSolidsTest, ACrackAtAWallsFootIsClosedInTheWall)
{
    Mesh mesh;
    mesh.vertexList = {{0, 0, 3},    {1, 0, 3},    {2, 0, 3},  {2, 2, 3}, {0, 2, 3}, // roof
                       {0, 0, 0},    {2, 0, 0},    {2, 2, 0},  {0, 2, 0},            // feet
                       {0.95, 0, 0}, {1.05, 0, 0}, {1, 0, 1.5}};                     // the notch
    enum : std::int32_t
    {
        ATop,
        MTop,
        BTop,
        R2,
        R3,
        AFoot,
        BFoot,
        R2Foot,
        R3Foot,
        M1,
        M2,
        C
    };
    auto add = [&](std::int32_t a, std::int32_t b, std::int32_t c, TriangleKind kind)
    {
        mesh.triangleList.push_back({{a, b, c}});
        mesh.triangleKindList.push_back(kind);
    };
    add(ATop, MTop, R2, TriangleKind::Surface);
    add(MTop, BTop, R2, TriangleKind::Surface);
    add(ATop, R2, R3, TriangleKind::Surface);
    // The front wall's two panels, wound outward (towards -y).
    add(AFoot, M1, C, TriangleKind::Wall);
    add(AFoot, C, MTop, TriangleKind::Wall);
    add(AFoot, MTop, ATop, TriangleKind::Wall);
    add(M2, BFoot, BTop, TriangleKind::Wall);
    add(M2, BTop, MTop, TriangleKind::Wall);
    add(M2, MTop, C, TriangleKind::Wall);
    const std::int32_t sides[3][4] = {
        {BTop, R2, BFoot, R2Foot}, {R2, R3, R2Foot, R3Foot}, {R3, ATop, R3Foot, AFoot}};
    for (const auto& side : sides)
    {
        add(side[1], side[0], side[2], TriangleKind::Wall);
        add(side[1], side[2], side[3], TriangleKind::Wall);
    }
    const CityModel model = cityModelOf(mesh, flatGroundLabels(mesh), 0.0, {0, 0, 0});
    ASSERT_EQ(model.buildings.size(), 1u);
    const CityBuilding& building = model.buildings.front();
    EXPECT_TRUE(building.solid) << building.defect;
    EXPECT_EQ(building.surfaces.size(), 3u + 13u + 1u); // roofs, walls (the notch's too), floor
    EXPECT_NEAR(building.attributes.volume, 12.0, 1e-9);
    EXPECT_NEAR(building.attributes.footprintArea, 4.0, 1e-9);
}
