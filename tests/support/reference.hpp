#pragma once

#include "app/settings.hpp"
#include "cloud/point_cloud.hpp"
#include "support/shared_folder.hpp"
#include "support/stage_records.hpp"

#include <filesystem>
#include <string>
#include <vector>

// The folder of reference scenes beside the project (read-only), or an empty path when absent;
// tests that need it start with SKIP_WITHOUT_SHARED_FOLDER(referenceRoot(), "reference scenes").
std::filesystem::path referenceRoot();

// The names of the reference scenes, sorted; empty when the folder is absent.
std::vector<std::string> referenceScenes();

// A reference scene with the settings of its config.ini, read and binned as the tool does.
struct ReferenceScene
{
    Settings settings;
    PointCloud cloud;
    StageRecords records; // refers to `cloud`
};

// Reads scene `name` of the reference folder into `scene` (settings, points, grid and bins).
void readReferenceScene(ReferenceScene& scene, const std::string& name);
