// The exact checks a solid passes before it is written as one, on shells made by hand: a closed
// cube, and each kind of fault a city-model validator reports, one change of the cube each.
#include "city/solid_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// The unit cube on 1000 x 1000 x 1000 integer steps, its 12 triangles wound outward.
CityModel cubeModel()
{
    CityModel model;
    for (std::int64_t z : {0, 1000})
        for (std::int64_t y : {0, 1000})
            for (std::int64_t x : {0, 1000})
                model.vertices.push_back({x, y, z});
    return model;
}

// Vertex i of the cube is at (i & 1, (i >> 1) & 1, (i >> 2) & 1) steps of 1000.
std::vector<CitySurface> cubeSurfaces(std::int32_t offset = 0)
{
    const std::int32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                       {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                       {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    std::vector<CitySurface> surfaces;
    for (const auto& face : faces)
        surfaces.push_back(
            {{{face[0] + offset, face[1] + offset, face[2] + offset}}, SurfaceKind::Wall});
    return surfaces;
}

// A second cube of the model, its vertices from index 8 on, moved by (dx, dy, dz) steps.
void addCube(CityModel& model, std::int64_t dx, std::int64_t dy, std::int64_t dz)
{
    for (std::size_t i = 0; i < 8; ++i)
    {
        const std::array<std::int64_t, 3> p = model.vertices[i];
        model.vertices.push_back({p[0] + dx, p[1] + dy, p[2] + dz});
    }
}

// A prism over the four corners of `footprint` (counter-clockwise from above) from z0 to z1, its
// vertices appended to the model and its 12 triangles, wound outward, to `surfaces`.
void addPrism(CityModel& model, std::vector<CitySurface>& surfaces,
              const std::int64_t (&footprint)[4][2], std::int64_t z0, std::int64_t z1)
{
    const auto first = static_cast<std::int32_t>(model.vertices.size());
    for (std::int64_t z : {z0, z1})
        for (const auto& corner : footprint)
            model.vertices.push_back({corner[0], corner[1], z});
    auto b = [&](int i) { return first + i % 4; };
    auto t = [&](int i) { return first + 4 + i % 4; };
    surfaces.push_back({{{b(0), b(2), b(1)}}, SurfaceKind::Ground});
    surfaces.push_back({{{b(0), b(3), b(2)}}, SurfaceKind::Ground});
    surfaces.push_back({{{t(0), t(1), t(2)}}, SurfaceKind::Roof});
    surfaces.push_back({{{t(0), t(2), t(3)}}, SurfaceKind::Roof});
    for (int i = 0; i < 4; ++i)
    {
        surfaces.push_back({{{b(i), b(i + 1), t(i + 1)}}, SurfaceKind::Wall});
        surfaces.push_back({{{b(i), t(i + 1), t(i)}}, SurfaceKind::Wall});
    }
}

struct FaultCase
{
    const char* name;
    std::function<void(CityModel&, std::vector<CitySurface>&)> change;
    std::string defect; // empty: a valid solid
};

} // namespace

TEST(SolidChecksTest, EachFaultOfTheCubeIsNamed)
{
    const std::vector<FaultCase> cases = {
        {"the closed cube", [](CityModel&, std::vector<CitySurface>&) {}, ""},
        {"its floor as one square",
         [](CityModel&, std::vector<CitySurface>& s)
         {
             s.erase(s.begin(), s.begin() + 2);
             s.push_back({{{0, 2, 3, 1}}, SurfaceKind::Ground});
         },
         ""},
        {"a face missing", [](CityModel&, std::vector<CitySurface>& s) { s.pop_back(); },
         "an open edge"},
        {"a face wound inward",
         [](CityModel&, std::vector<CitySurface>& s)
         { std::swap(s[3].rings[0][0], s[3].rings[0][1]); },
         "an edge used twice in one direction (a surface faces the wrong way)"},
        {"every face wound inward",
         [](CityModel&, std::vector<CitySurface>& s)
         {
             for (CitySurface& surface : s)
                 std::swap(surface.rings[0][0], surface.rings[0][1]);
         },
         "no positive volume (the shell faces inward)"},
        {"a face doubled", [](CityModel&, std::vector<CitySurface>& s) { s.push_back(s[0]); },
         "an edge of more than two surfaces"},
        {"a corner twice in a face",
         [](CityModel&, std::vector<CitySurface>& s) { s[0].rings[0][2] = 0; },
         "a vertex twice in one surface"},
        {"corners on one line",
         [](CityModel& m, std::vector<CitySurface>& s)
         {
             m.vertices.push_back({500, 0, 0});
             m.vertices.push_back({2000, 0, 0});
             s.push_back({{{0, 8, 9}}, SurfaceKind::Wall});
         },
         "a degenerate triangle"},
        {"a side as one polygon",
         [](CityModel&, std::vector<CitySurface>& s)
         {
             s.erase(s.begin() + 4, s.begin() + 6);
             s.push_back({{{0, 1, 5, 4}}, SurfaceKind::Wall});
         },
         "a polygon that is not horizontal"},
        {"a second cube meeting it at a corner",
         [](CityModel& m, std::vector<CitySurface>& s)
         {
             addCube(m, 1000, 1000, 1000);
             std::vector<CitySurface> second = cubeSurfaces(8);
             for (CitySurface& surface : second)
                 for (std::int32_t& v : surface.rings[0])
                     if (v == 8)
                         v = 7; // the corners that coincide are one vertex
             s.insert(s.end(), second.begin(), second.end());
         },
         "a vertex where the shell touches itself"},
        {"a second cube through it",
         [](CityModel& m, std::vector<CitySurface>& s)
         {
             addCube(m, 500, 500, 500);
             const std::vector<CitySurface> second = cubeSurfaces(8);
             s.insert(s.end(), second.begin(), second.end());
         },
         "two faces that cross"},
        {"a prism whose upright edge touches a side",
         [](CityModel& m, std::vector<CitySurface>& s)
         {
             const std::int64_t diamond[4][2] = {{1500, 0}, {2000, 500}, {1500, 1000}, {1000, 500}};
             addPrism(m, s, diamond, 300, 700);
         },
         "two faces that touch away from their corners"},
    };
    for (const FaultCase& fault : cases)
    {
        SCOPED_TRACE(fault.name);
        CityModel model = cubeModel();
        std::vector<CitySurface> surfaces = cubeSurfaces();
        fault.change(model, surfaces);
        EXPECT_EQ(solidDefect(model, surfaces), fault.defect);
    }
}

TEST(SolidChecksTest, VolumeIsThatOfTheCubeInTheModelsUnits)
{
    const CityModel model = cubeModel(); // scale 0.001: a cube of 1 x 1 x 1
    EXPECT_NEAR(enclosedVolume(model, cubeSurfaces()), 1.0, 1e-12);
}
