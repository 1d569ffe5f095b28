/*
 * Finds the reference scenes in the test data folder and loads one through the tool's own reading,
 * gridding and binning calls. Settings come first, since the grid length and meshing options
 * derive from them; then the cloud, which the frame is set up on; the bins come last, as they need
 * both the cloud and the frame.
 */
#include "support/reference.hpp"

#include "app/pipeline.hpp"
#include "formats/xyzn_reader.hpp"
#include "support/test_data.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::filesystem::path referenceRoot()
{
    return testData("reference");
}

std::vector<std::string> referenceScenes()
{
    std::vector<std::string> names;
    const std::filesystem::path root = referenceRoot();
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    if (names.empty())
        throw std::runtime_error("no reference scene in " + root.string());
    // Directory iteration has no set order; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

void readReferenceScene(ReferenceScene& scene, const std::string& name)
{
    const std::filesystem::path folder = referenceRoot() / name;
    std::ifstream config(folder / "config.ini", std::ios::binary);
    std::ostringstream text;
    text << config.rdbuf();
    readConfigText(scene.settings, text.str());
    readPointCloud(scene.cloud, folder / (name + ".xyzn"));
    // The records point into `scene` itself, so a copy of it would still refer to the original's
    // cloud.
    scene.records.cloud = &scene.cloud;
    scene.records.frame = setUpGrid(scene.cloud, scene.settings.GridLength);
    scene.records.options =
        meshingOptionsFor(runOptionsOf(scene.settings), scene.records.frame.gridLength);
    binPoints(scene.cloud, scene.records.frame, scene.records.bins);
}
