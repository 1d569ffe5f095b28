#pragma once

// A file mapped read-only into memory: the LAZ reader decodes its chunks in place, each thread
// reading the pages of its own chunks, so the file's bytes are never copied.

#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>

struct MappedFile
{
    const std::uint8_t* data = nullptr; // null for an empty file
    std::size_t size = 0;

    MappedFile() = default;
    ~MappedFile(); // unmaps
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
};

// Maps the whole file at `path` into `mapped`. Throws InputError naming the file (line 0) when
// it cannot be opened, measured or mapped.
void mapFile(MappedFile& mapped, const std::filesystem::path& path);

// Unmaps what `mapped` holds, leaving it empty.
void unmapFile(MappedFile& mapped);
