#include "support/shared_folder.hpp"

#include <cstdlib>
#include <string_view>

std::filesystem::path sharedFolder(const std::filesystem::path& relative)
{
    std::filesystem::path folder = std::filesystem::path(HALVANE_SHARED_DIR) / relative;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return {};
    return std::filesystem::weakly_canonical(folder, error);
}

bool sharedFolderRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}
