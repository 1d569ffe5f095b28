#pragma once

#include <filesystem>

// The file or folder `relative` of the project's test data (tests/data of the sources: the real
// scans and the reference scenes), read-only. Throws std::runtime_error naming the path when it
// is absent, so that a test without its data fails instead of passing over it.
std::filesystem::path testData(const std::filesystem::path& relative);
