#include "support/reference.hpp"

#include <algorithm>

std::filesystem::path referenceRoot()
{
    std::filesystem::path root =
        std::filesystem::path(HALVANE_SOURCE_DIR) / ".." / "shared" / "reference";
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        return {};
    return std::filesystem::weakly_canonical(root, error);
}

std::vector<std::string> referenceScenes()
{
    std::vector<std::string> names;
    std::filesystem::path root = referenceRoot();
    if (root.empty())
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
