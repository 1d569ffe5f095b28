/*
 * Runs the assimp tool on a mesh file and picks the counts out of its printed report by searching
 * for their labels.
 */
#include "mesh/assimp_info.hpp"

#include "support/scene_files.hpp"

#include <cstdlib>

namespace
{

// The number after "label" (and blanks) in `text`; 0 when absent.
std::size_t countAfter(const std::string& text, const std::string& label)
{
    // The leading newline ties the label to the start of a line, so one on the very first line is
    // not found.
    const std::size_t at = text.find("\n" + label);
    if (at == std::string::npos)
        return 0;
    // The 1 skips that newline; strtoull passes over the blanks itself.
    return std::strtoull(text.c_str() + at + 1 + label.size(), nullptr, 10);
}

} // namespace

std::optional<AssimpInfo> assimpInfo(const std::filesystem::path& file)
{
    const std::filesystem::path assimp = "/usr/bin/assimp";
    if (!std::filesystem::exists(assimp))
        return std::nullopt;
    const ProcessResult result =
        runProgram(assimp, {"info", file.filename().string()}, file.parent_path());
    AssimpInfo info;
    info.exitStatus = result.exitStatus;
    info.output = result.standardOutput + result.standardError;
    info.meshes = countAfter(result.standardOutput, "Meshes:");
    info.vertices = countAfter(result.standardOutput, "Vertices:");
    info.faces = countAfter(result.standardOutput, "Faces:");
    return info;
}
