#pragma once

#include <string>
#include <vector>

// Full path of the running executable, from the process itself.
std::string executablePath();

// The names of the regular files matched by `pattern`, a path prefix followed by "*.xyzn": the
// directory is everything up to the last '/', the names start with the rest and end in ".xyzn",
// both compared case-insensitively. Directories are left out; names ascend.
std::vector<std::string> findInputs(const std::string& pattern);
