#include "cli/output_plan.hpp"
#include "app/platform.hpp"

#include "formats/input_format.hpp"
#include "mesh/output_offset.hpp"

#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// Creates `dir` (with its parents) when it is given and missing. Returns an error message or an
// empty string.
std::string makeDirectory(const std::string& dir, const char* what)
{
    if (dir.empty())
        return "";
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !fs::is_directory(dir))
        return dir + ": cannot create the " + what +
               " directory: " + (error ? error.message() : "a file of that name exists");
    return "";
}

} // namespace

// Whether the output of `job` exists and is not older than its input and the settings file.
bool outputIsUpToDate(const FileJob& job, const std::string& configPath)
{
    std::error_code error;
    const fs::file_time_type output = fs::last_write_time(job.outputPath, error);
    if (error)
        return false;
    const fs::file_time_type input = fs::last_write_time(job.inputPath, error);
    if (error || output < input)
        return false;
    const fs::file_time_type config = fs::last_write_time(configPath, error);
    return error || output >= config; // no settings file: nothing to be older than
}

// Gives every job its output path and refuses the plans that cannot work. Returns an error
// message or an empty string.
std::string planOutputs(const CommandLine& commandLine, std::vector<FileJob>& jobs)
{
    // The format: given, or told by the extension of -o, else OBJ.
    std::string format = commandLine.format;
    if (format.empty() && !commandLine.outputPath.empty())
    {
        if (hasExtensionIgnoringCase(commandLine.outputPath, ".ply"))
            format = "ply";
        else if (hasExtensionIgnoringCase(commandLine.outputPath, ".glb"))
            format = "glb";
    }
    const OutputFormat outputFormat = format == "ply"   ? OutputFormat::Ply
                                      : format == "glb" ? OutputFormat::Glb
                                                        : OutputFormat::Obj;
    // A float format at map coordinates needs the shift; the text formats keep today's bytes.
    const OffsetChoice offset =
        commandLine.offset.empty()
            ? OffsetChoice{outputFormat == OutputFormat::Glb ? OffsetMode::Auto : OffsetMode::None,
                           {}}
            : *parseOffset(commandLine.offset);
    for (FileJob& job : jobs)
    {
        job.format = outputFormat;
        job.offset = offset;
    }
    // An option that names one file for the single input.
    auto single = [&](const std::string& value, const char* option, const char* what,
                      std::string FileJob::*field) -> std::string
    {
        if (value.empty())
            return "";
        if (jobs.size() != 1)
            return std::string(option) + " names the " + what + " of a single input, but " +
                   std::to_string(jobs.size()) + " inputs were found";
        jobs.front().*field = value;
        return "";
    };
    if (std::string error =
            single(commandLine.previewPath, "--preview", "picture", &FileJob::previewPath);
        !error.empty())
        return error;
    if (std::string error =
            single(commandLine.savePointsPath, "--save-points", "points", &FileJob::savePointsPath);
        !error.empty())
        return error;
    if (std::string error =
            single(commandLine.outputPath, "--output", "output", &FileJob::outputPath);
        !error.empty())
        return error;
    if (std::string error = makeDirectory(commandLine.previewDir, "preview"); !error.empty())
        return error;
    if (!commandLine.previewDir.empty())
    {
        for (FileJob& job : jobs)
            job.previewPath = (fs::path(commandLine.previewDir) /
                               fs::path(fileNameOf(job.inputPath)).replace_extension(".png"))
                                  .string();
    }
    if (!commandLine.outputPath.empty())
        return "";
    if (std::string error = makeDirectory(commandLine.outputDir, "output"); !error.empty())
        return error;
    for (FileJob& job : jobs)
    {
        std::string output = outputPathFor(job.inputPath, outputFormat);
        job.outputPath = commandLine.outputDir.empty()
                             ? output
                             : (fs::path(commandLine.outputDir) / fileNameOf(output)).string();
    }
    return "";
}

std::vector<char> repeatedOutputs(const std::vector<FileJob>& jobs)
{
    std::set<fs::path> outputs;
    std::vector<char> repeated(jobs.size(), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        repeated[i] = !outputs.insert(fs::absolute(jobs[i].outputPath).lexically_normal()).second;
    return repeated;
}
