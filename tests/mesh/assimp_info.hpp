#pragma once

// The counts assimp's command-line tool reports for a mesh file: a reader the project does not
// hold, to check the written files against.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

struct AssimpInfo
{
    int exitStatus = -1;
    std::string output; // standard output and error, for failure messages
    std::size_t meshes = 0;
    std::size_t vertices = 0;
    std::size_t faces = 0;
};

// Runs "assimp info FILE"; nothing when assimp is not installed.
std::optional<AssimpInfo> assimpInfo(const std::filesystem::path& file);
