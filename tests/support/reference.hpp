#pragma once

#include "app/settings.hpp"
#include "cloud/point_cloud.hpp"
#include "support/stage_records.hpp"

#include <filesystem>
#include <string>
#include <vector>

// The folder of reference scenes of the test data (read-only).
std::filesystem::path referenceRoot();

// The names of the reference scenes, sorted; throws when there is none.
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
