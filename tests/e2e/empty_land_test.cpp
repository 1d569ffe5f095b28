// Empty land costs next to nothing: a LAS scan of one small building with a few ground points
// kilometres away meshes the building alone, and the run's peak memory grows with the cells the
// data touches, not with the bounding box (no record per cell, no array over the power-of-two
// grid).
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// What the run may hold besides its grid: the process, the points and the building's cells.
constexpr double kBaseBytes = 32.0 * 1024 * 1024;
// What it may hold per grid cell of the bounding box: a few bytes a cell (the corner layers and
// the sparse samples' marks, one byte each; the blocks' tables). A surface sample for every grid
// point alone would take 48, the bins' offsets 4 and a quadtree record for every cell 176.
constexpr double kBytesPerCell = 6.0;

// The address sanitizer's shadow memory and quarantine are no part of the tool's peak.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsTheTools = false;
#else
constexpr bool kPeakIsTheTools = true;
#endif

} // namespace

TEST(EmptyLandTest, FarGroundPointsAddNeitherFacesNorMemory)
{
    struct Case
    {
        const char* what;
        double spreadX; // metres from the building to the far points
        double spreadY;
    };
    const Case cases[] = {
        {"a kilometre and a half along both axes", 1500.0, 1500.0},
        {"three kilometres along x", 3000.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        const fs::path scene = writeScene(dir.path, "box", {"--scene", "box", "--spacing", "0.5"});
        const SceneFile points = readSceneFile(scene);
        LasTestFile las;
        Vector3 low{1e300, 1e300, 1e300};
        Vector3 high{-1e300, -1e300, -1e300};
        for (const Vector3& p : points.points)
        {
            las.points.push_back(
                {p, static_cast<std::uint8_t>(p.z == points.groundHeight ? 2 : 6)});
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        const double ground = points.groundHeight;
        for (const Vector3 far :
             {Vector3{low.x + c.spreadX, low.y, ground}, Vector3{low.x, low.y + c.spreadY, ground},
              Vector3{low.x + c.spreadX, low.y + c.spreadY, ground},
              Vector3{low.x + 0.5 * c.spreadX, low.y + 0.5 * c.spreadY, ground}})
            las.points.push_back({far, 2});
        writeLasFile(dir.path / "wide.las", las);

        const ProcessResult run =
            runHalvane({"-q", "wide.las", "-o", "wide.obj", "--report", "report.json"}, dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;

        // Every vertex stands at the building: nothing is made in the empty land.
        const ObjMesh mesh = readObj(dir.path / "wide.obj");
        ASSERT_FALSE(mesh.triangles.empty() && mesh.quads.empty());
        for (const Vector3& v : mesh.vertices)
        {
            EXPECT_GE(v.x, low.x - 2.0);
            EXPECT_LE(v.x, high.x + 2.0);
            EXPECT_GE(v.y, low.y - 2.0);
            EXPECT_LE(v.y, high.y + 2.0);
        }

        std::ifstream in(dir.path / "report.json");
        const nlohmann::json report = nlohmann::json::parse(in);
        const nlohmann::json& input = report["inputs"][0];
        const double cells =
            input["grid"]["cells_x"].get<double>() * input["grid"]["cells_y"].get<double>();
        const double peak = input["peak_memory_bytes"].get<double>();
        if (kPeakIsTheTools)
        {
            EXPECT_LT(peak, kBaseBytes + kBytesPerCell * cells)
                << "grid " << input["grid"].dump() << ", peak " << peak << " bytes";
        }
    }
}
