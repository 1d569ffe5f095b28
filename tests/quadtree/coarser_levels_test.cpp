#include "quadtree/coarser_levels.hpp"

#include "app/settings.hpp"
#include "cloud/grid_index.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/surface_samples.hpp"
#include "support/json.hpp"
#include "support/reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Vector3 vectorFrom(const JsonValue& value, std::size_t first = 0)
{
    return {value[first].number, value[first + 1].number, value[first + 2].number};
}

// A reference scene read and binned as the tool does, with the settings of its config.ini.
struct ReferenceScene
{
    PointCloud cloud;
    MeshingContext context;
    Settings settings;
};

void readAndBin(ReferenceScene& scene, const std::filesystem::path& folder, const std::string& name)
{
    readConfigText(scene.settings, readText(folder / "config.ini"));
    readPointCloud(scene.cloud, folder / (name + ".xyzn"));
    MeshingContext& context = scene.context;
    context.pointCloud = &scene.cloud;
    context.gridLength = scene.settings.GridLength;
    context.cellCountX = static_cast<std::int32_t>(
        cellCountFor(scene.cloud.boundsMax.x - scene.cloud.boundsMin.x, scene.settings.GridLength));
    context.cellCountY = static_cast<std::int32_t>(
        cellCountFor(scene.cloud.boundsMax.y - scene.cloud.boundsMin.y, scene.settings.GridLength));
    binPoints(context);
    context.topologyTest = true;
}

// The grid and the Hermite samples as the reference sampled them.
void loadReferenceSamples(ReferenceScene& scene, const std::filesystem::path& steps)
{
    MeshingContext& context = scene.context;
    const JsonValue grid = readJsonFile((steps / "context.json").string());
    context.acceptNumber = scene.settings.AcceptNumber;
    context.clusterDistance = scene.settings.GridLength * scene.settings.RelativeDistance;
    context.clusterHeight = scene.settings.GridLength * scene.settings.RelativeZ;
    context.depth = static_cast<int>(grid["depth"].number);
    context.gridSize = static_cast<int>(grid["gridSize"].number);
    const std::size_t points =
        static_cast<std::size_t>(context.gridSize) * static_cast<std::size_t>(context.gridSize);

    const JsonValue surface = readJsonFile((steps / "surface_samples.json").string());
    context.surfaceSamples.resize(points);
    for (std::size_t i = 0; i < points; ++i)
        context.surfaceSamples[i] = {vectorFrom(surface["samples"][i]),
                                     vectorFrom(surface["samples"][i], 3)};

    const JsonValue walls = readJsonFile((steps / "boundary_samples.json").string());
    context.boundarySamples.assign(2 * points, HermiteSample{});
    context.boundaryWritten.assign(2 * points, 0);
    for (const JsonValue& written : walls["written"].items)
    {
        const auto slot = static_cast<std::size_t>(written["slot"].number);
        context.boundarySamples[slot] = {vectorFrom(written["position"]),
                                         vectorFrom(written["normal"])};
        context.boundaryWritten[slot] = 1;
    }
}

void expectNear(const Vector3& actual, const JsonValue& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected[0].number, tolerance);
    EXPECT_NEAR(actual.y, expected[1].number, tolerance);
    EXPECT_NEAR(actual.z, expected[2].number, tolerance);
}

std::vector<int> intsFrom(const JsonValue& list)
{
    std::vector<int> values;
    for (const JsonValue& item : list.items)
        values.push_back(static_cast<int>(item.number));
    return values;
}

// Compares every cell of every level with the reference's levels.json.
// Noise-free sloped planes make a cell's rows rank-deficient, and its float residual is then
// rounding noise of order 1e-3 that differs between QR routines; errorScale (errorTolerance^2)
// keeps that slack well below the threshold the error is compared with.
void expectLevelsMatch(const MeshingContext& context, const JsonValue& levels)
{
    const double errorScale = context.errorTolerance * context.errorTolerance;
    ASSERT_EQ(context.levels.size(), levels["levels"].size());
    for (std::size_t k = 0; k < context.levels.size(); ++k)
    {
        const JsonValue& expectedCells = levels["levels"][k]["cells"];
        ASSERT_EQ(context.levels[k].size(), expectedCells.size());
        for (std::size_t i = 0; i < context.levels[k].size(); ++i)
        {
            const QuadtreeCell& cell = context.levels[k][i];
            const JsonValue& expected = expectedCells[i];
            SCOPED_TRACE("level " + std::to_string(k) + " cell (" +
                         std::to_string(static_cast<int>(expected["x"].number)) + ", " +
                         std::to_string(static_cast<int>(expected["y"].number)) + ")");
            EXPECT_EQ(cell.collapsible, expected["collapsible"].boolean);
            EXPECT_EQ(cell.groundOnly, expected["groundOnly"].boolean);
            if (expected["layerCount"].isNull())
            {
                EXPECT_TRUE(cell.gridLayers.empty());
                continue; // stopped by a non-collapsible child
            }
            EXPECT_EQ(cell.layerCount, static_cast<int>(expected["layerCount"].number));
            EXPECT_EQ(cell.gridLayers, intsFrom(expected["gridLayers"]));
            EXPECT_EQ(cell.layerMap, intsFrom(expected["layerMap"]));
            ASSERT_EQ(cell.vertices.size(), expected["vertices"].size());
            for (std::size_t t = 0; t < cell.vertices.size(); ++t)
                expectNear(cell.vertices[t], expected["vertices"][t], 1e-4);
            if (expected["qefError"].isNull())
                continue; // stopped by the topology test
            EXPECT_EQ(cell.hasBoundary, expected["hasBoundary"].boolean);
            ASSERT_EQ(cell.massPoint.size(), expected["massPoint"].size());
            for (std::size_t t = 0; t < cell.massPoint.size(); ++t)
                expectNear(cell.massPoint[t], expected["massPoint"][t], 1e-9);
            const double error = expected["qefError"].number;
            EXPECT_NEAR(cell.qefError, error, 1e-4 + 1e-3 * error + 1e-2 * errorScale);
            if (expected["principalValues"].isNull())
                continue; // only cells without boundary have them
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(cell.principalValues[j], expected["principalValues"][j].number,
                            1e-4 + 1e-4 * expected["principalValues"][j].number);
        }
    }
}

} // namespace

// The quadtree built on the reference's own samples matches its levels cell by cell.
TEST(QuadtreeReferenceTest, LevelsFromReferenceSamplesMatch)
{
    if (referenceRoot().empty())
        GTEST_SKIP() << "no reference scenes";
    for (const std::string& name : referenceScenes())
    {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = referenceRoot() / name;
        ReferenceScene scene;
        readAndBin(scene, folder, name);
        loadReferenceSamples(scene, folder / "steps");
        buildQuadtree(scene.context, scene.settings.Weight, scene.settings.ErrorTolerance,
                      scene.settings.SingularTolerance);
        expectLevelsMatch(scene.context, readJsonFile((folder / "steps" / "levels.json").string()));
    }
}

// The whole way the tool goes: read, bin, sample, build the quadtree; every cell matches.
TEST(QuadtreeReferenceTest, LevelsOfTheSampledScenesMatch)
{
    if (referenceRoot().empty())
        GTEST_SKIP() << "no reference scenes";
    for (const std::string& name : referenceScenes())
    {
        SCOPED_TRACE(name);
        const std::filesystem::path folder = referenceRoot() / name;
        ReferenceScene scene;
        readAndBin(scene, folder, name);
        sampleHeightField(scene.context, scene.settings.RelativeDistance, scene.settings.RelativeZ,
                          scene.settings.AcceptNumber);
        buildQuadtree(scene.context, scene.settings.Weight, scene.settings.ErrorTolerance,
                      scene.settings.SingularTolerance);
        expectLevelsMatch(scene.context, readJsonFile((folder / "steps" / "levels.json").string()));
    }
}
