#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Full path of the running executable, from the process itself.
std::string executablePath();

// The paths of the regular files matched by `pattern`, a path prefix followed by "*.xyzn": the
// directory is everything up to the last '/', the names start with the rest and end in ".xyzn",
// both compared case-insensitively. Each path is that directory as written in the prefix
// followed by the name (the bare name when the prefix holds no '/': the current directory).
// Directories are left out; names ascend. Throws std::filesystem::filesystem_error when the
// directory does not exist or cannot be listed.
std::vector<std::string> findInputs(const std::string& pattern);

// The same search for the names that start with the file-name part of `prefix` and end in any of
// `extensions` (".xyzn", ".las", ...).
std::vector<std::string> findInputs(const std::string& prefix,
                                    std::span<const std::string_view> extensions);

// Whether `path` ends in `extension` (".xyzn"), compared case-insensitively.
bool hasExtensionIgnoringCase(const std::string& path, const std::string& extension);

// The file name of `path`: everything after its last '/'.
std::string fileNameOf(const std::string& path);

// The number of cores the process may run on: those of its CPU affinity mask (a scheduler or
// `taskset` may grant fewer than the machine has), at least 1.
int availableCores();

// Makes SIGINT and SIGTERM remove the temporary file of the OBJ being written and end the
// process at once with status 128 + the signal number. A signal that the process was started
// with ignored (a background job, nohup) stays ignored.
void installInterruptHandlers();
