#include "cli/input_search.hpp"
#include "app/platform.hpp"

#include "formats/input_format.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// What follows "no input matches <pattern>": where a prefix without a '/' searched, or that the
// prefix names a directory but lacks the final '/' that would search it.
std::string searchHint(const std::string& prefix)
{
    std::error_code error;
    if (prefix.empty())
        return " in the current directory";
    if (prefix.back() != '/' && fs::is_directory(prefix, error))
        return " (" + prefix + " is a directory: end it with '/' to search it)";
    if (prefix.find('/') == std::string::npos)
        return " in the current directory";
    return "";
}

// "{.xyzn,.las,...}": the extensions a directory or prefix search finds.
std::string extensionList()
{
    std::string list = "{";
    for (std::string_view extension : inputExtensions())
    {
        if (list.size() > 1)
            list += ",";
        list += extension;
    }
    return list + "}";
}

} // namespace

// The inputs that `input` stands for, appended to `jobs` (output paths still empty): the file
// itself, the input files directly inside a directory, or those a name prefix matches. A name
// whose extension is an input format's (.las, .txt, ...) stands only for that file. With
// `asPrefix` the text is always a prefix (WorkingDir). Returns an error message when it stands
// for nothing, or an empty string.
std::string collectInputs(const std::string& input, bool asPrefix, std::vector<FileJob>& jobs)
{
    std::error_code error;
    const fs::file_status status = fs::status(input, error);
    if (!asPrefix && fs::is_regular_file(status))
    {
        FileJob& job = jobs.emplace_back();
        job.inputPath = input;
        job.displayName = input;
        return "";
    }
    const bool directory = !asPrefix && fs::is_directory(status);
    // A name with an input extension is a file, never a prefix: a search for scan.las*.xyzn is
    // not what anyone typing scan.las means.
    if (!asPrefix && !directory && inputFormatOf(input) != InputFormat::Unknown)
    {
        if (status.type() == fs::file_type::not_found)
            return input + ": no such file";
        if (status.type() == fs::file_type::none)
            return input + ": cannot read it: " + error.message();
        return input + ": not a regular file";
    }
    const std::string prefix = directory && input.back() != '/' ? input + "/" : input;
    const std::string pattern = prefix + "*" + extensionList();
    std::vector<std::string> paths;
    try
    {
        paths = findInputs(prefix, inputExtensions());
    }
    catch (const fs::filesystem_error& listError)
    {
        return "cannot list " + listError.path1().string() + " to find " + pattern + ": " +
               listError.code().message();
    }
    // Nothing to do is most often a mistyped name: under a script it must not pass.
    if (paths.empty())
        return "no input matches " + pattern + (directory ? "" : searchHint(prefix));
    for (std::string& path : paths)
    {
        FileJob& job = jobs.emplace_back();
        job.displayName = fileNameOf(path);
        job.inputPath = std::move(path);
    }
    return "";
}
