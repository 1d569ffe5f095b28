#pragma once

#include "mesh/obj_writer.hpp" // OutputError

#include <filesystem>
#include <initializer_list>
#include <string_view>

// Writes `parts`, one after another, as the whole content of the file `path`: into a hidden
// temporary file beside it (so both stay on one file system), flushed to the disk, then renamed
// over the target. A failure removes the temporary file and leaves an earlier file at `path`
// untouched; the file is never seen half-written. The new file gets the permissions a plain
// create would give. Throws OutputError naming `path`.
void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::string_view> parts);
