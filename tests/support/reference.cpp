#include "support/reference.hpp"

#include "app/pipeline.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

std::filesystem::path referenceRoot()
{
    std::filesystem::path root =
        std::filesystem::path(HALVANE_SOURCE_DIR) / ".." / "shared" / "reference";
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        return {};
    return std::filesystem::weakly_canonical(root, error);
}

std::vector<std::string> referenceScenes()
{
    std::vector<std::string> names;
    std::filesystem::path root = referenceRoot();
    if (root.empty())
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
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
    setUpGrid(scene.context, scene.cloud, scene.settings.GridLength);
    scene.context.topologyTest = true;
}
