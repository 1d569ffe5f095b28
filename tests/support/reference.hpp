#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The folder of reference scenes beside the project (read-only), or an empty path when absent.
std::filesystem::path referenceRoot();

// The names of the reference scenes, sorted; empty when the folder is absent.
std::vector<std::string> referenceScenes();
