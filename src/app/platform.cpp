#include "app/platform.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace
{

constexpr std::string_view kExtension = ".xyzn";

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           startsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

std::string executablePath()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::vector<std::string> findInputs(const std::string& pattern)
{
    std::vector<std::string> names;
    std::string_view rest = pattern;
    if (rest.size() >= 1 + kExtension.size() && rest.substr(rest.size() - 6) == "*.xyzn")
        rest.remove_suffix(6);
    std::size_t slash = rest.rfind('/');
    std::string directory =
        slash == std::string_view::npos ? "." : std::string(rest.substr(0, slash + 1));
    std::string_view namePrefix = slash == std::string_view::npos ? rest : rest.substr(slash + 1);

    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
        return names; // a directory that does not exist or cannot be read: nothing to do
    for (const std::filesystem::directory_entry& entry : entries)
    {
        std::string name = entry.path().filename().string();
        if (name.size() < namePrefix.size() + kExtension.size() ||
            !startsWithIgnoringCase(name, namePrefix) || !endsWithIgnoringCase(name, kExtension))
            continue;
        std::error_code statError;
        if (entry.is_directory(statError))
            continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}
