#pragma once

#include "io/errors.hpp"

#include <filesystem>
#include <string>

// The whole content of the file at `path`. Throws InputError (line 0) when it cannot be opened
// or read.
std::string readInputBytes(const std::filesystem::path& path);
