/*
 * Locates the folder of shared test data and tells tests whether they may do without it. A
 * configured HALVANE_SHARED_DIR takes precedence and is returned unchecked; otherwise the folders
 * above the source directory are searched, nearest first.
 */
#include "support/shared_folder.hpp"

#include <cstdlib>
#include <string_view>

std::filesystem::path sharedRoot()
{
    if (!std::string_view(HALVANE_SHARED_DIR).empty())
        return HALVANE_SHARED_DIR;
    std::error_code error;
    for (std::filesystem::path dir = std::filesystem::absolute(HALVANE_SOURCE_DIR).parent_path();;
         dir = dir.parent_path())
    {
        if (std::filesystem::is_directory(dir / "shared", error))
            return dir / "shared";
        // The file system root is its own parent, which ends the climb.
        if (dir == dir.parent_path())
            return {};
    }
}

std::filesystem::path sharedFolder(const std::filesystem::path& relative)
{
    const std::filesystem::path root = sharedRoot();
    if (root.empty())
        return {};
    std::filesystem::path folder = root / relative;
    std::error_code error;
    // The error code makes an unreadable folder count as absent instead of throwing.
    if (!std::filesystem::is_directory(folder, error))
        return {};
    return std::filesystem::weakly_canonical(folder, error);
}

std::string sharedFolderSearched()
{
    if (!std::string_view(HALVANE_SHARED_DIR).empty())
        return HALVANE_SHARED_DIR;
    return "a shared/ folder above " + std::string(HALVANE_SOURCE_DIR);
}

bool sharedFolderRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}
