#include "cli/output_plan.hpp"
#include "app/platform.hpp"

#include "formats/input_format.hpp"
#include "formats/las_crs.hpp"
#include "formats/wkt_crs.hpp"
#include "io/errors.hpp"
#include "io/input_bytes.hpp"
#include "mesh/output_offset.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

struct MeshExtension
{
    std::string_view format; // as --format names it
    std::string_view extension;
    OutputFormat outputFormat;
};

constexpr std::array<MeshExtension, 5> kMeshExtensions = {
    {{"obj", ".obj", OutputFormat::Obj},
     {"ply", ".ply", OutputFormat::Ply},
     {"glb", ".glb", OutputFormat::Glb},
     {"cityjson", ".city.json", OutputFormat::CityJson},
     {"cityjsonl", ".city.jsonl", OutputFormat::CityJsonSeq}}};

// The extension of the file name of `path` as written, from its last '.' (".PLY"); empty when
// the name has no '.'.
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < nameStart ? std::string() : path.substr(dot);
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The mesh format whose extension `path` has (meshExtensionOf) or whose --format name is `format`
// (meshFormatNamed); null for none.
const MeshExtension* meshExtensionOf(const std::string& path)
{
    // The name ends in the extension (".city.json" is two), with a name before it.
    const std::string name = lowerCase(fileNameOf(path));
    const auto found = std::find_if(kMeshExtensions.begin(), kMeshExtensions.end(),
                                    [&](const MeshExtension& known) {
                                        return name.size() > known.extension.size() &&
                                               name.ends_with(known.extension);
                                    });
    return found == kMeshExtensions.end() ? nullptr : &*found;
}

const MeshExtension* meshFormatNamed(std::string_view format)
{
    const auto found =
        std::find_if(kMeshExtensions.begin(), kMeshExtensions.end(),
                     [&](const MeshExtension& known) { return known.format == format; });
    return found == kMeshExtensions.end() ? nullptr : &*found;
}

// "--preview z.jpg: the extension .jpg does not fit the format png (expected .png)" when `path`
// has an extension other than `expected`, else an empty string.
std::string extensionMismatch(std::string_view option, const std::string& path,
                              std::string_view format, std::string_view expected)
{
    const std::string extension = extensionOf(path);
    if (extension.empty() || lowerCase(path).ends_with(expected))
        return "";
    return std::string(option) + " " + path + ": the extension " + extension +
           " does not fit the format " + std::string(format) + " (expected " +
           std::string(expected) + ")";
}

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

// The system --crs names into `crs`: "EPSG:N" (already checked by the command line), or the WKT
// in the file of that name. Returns an error message or an empty string.
std::string crsOfOption(const std::string& text, CoordinateSystem& crs)
{
    if (const std::optional<int> code = parseEpsgText(text))
    {
        crs = CoordinateSystem{};
        crs.epsg = *code;
        return "";
    }
    std::string wkt;
    try
    {
        wkt = readInputBytes(text);
    }
    catch (const InputError& error)
    {
        return "--crs " + text + ": " + error.reason;
    }
    crs = wktCoordinateSystem(wkt);
    if (!crsIsKnown(crs))
        return "--crs " + text + ": the file holds no coordinate system in WKT (PROJCS, GEOGCS, " +
               "COMPD_CS, PROJCRS, ...) and is not EPSG:N";
    return "";
}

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

OutputFormat chosenOutputFormat(const CommandLine& commandLine)
{
    const MeshExtension* given = meshFormatNamed(commandLine.format);
    if (given == nullptr)
        given = meshExtensionOf(commandLine.outputPath);
    return given == nullptr ? OutputFormat::Obj : given->outputFormat;
}

std::string outputNameError(const CommandLine& commandLine)
{
    const std::string& output = commandLine.outputPath;
    if (const MeshExtension* given = meshFormatNamed(commandLine.format))
    {
        if (std::string error =
                extensionMismatch("--output", output, given->format, given->extension);
            !error.empty())
            return error;
    }
    else if (!extensionOf(output).empty() && meshExtensionOf(output) == nullptr)
        return "--output " + output + ": unknown extension " + extensionOf(output) +
               "; the known ones are .obj, .ply, .glb, .city.json and .city.jsonl";
    if (std::string error = extensionMismatch("--preview", commandLine.previewPath, "png", ".png");
        !error.empty())
        return error;
    if (std::string error =
            extensionMismatch("--save-points", commandLine.savePointsPath, "xyzn", ".xyzn");
        !error.empty())
        return error;
    if (commandLine.tiles.cityStream)
        return extensionMismatch("merge --output", commandLine.tiles.output, "cityjsonl",
                                 ".city.jsonl");
    return extensionMismatch("merge --output", commandLine.tiles.output, "obj", ".obj");
}

// Gives every job its output path and refuses the plans that cannot work. Returns an error
// message or an empty string.
std::string planOutputs(const CommandLine& commandLine, std::vector<FileJob>& jobs)
{
    const OutputFormat outputFormat = chosenOutputFormat(commandLine);
    // A float format at map coordinates needs the shift; the text formats keep today's bytes.
    const OffsetChoice offset =
        commandLine.offset.empty()
            ? OffsetChoice{outputFormat == OutputFormat::Glb ? OffsetMode::Auto : OffsetMode::None,
                           {}}
            : *parseOffset(commandLine.offset);
    std::optional<CoordinateSystem> crs;
    if (!commandLine.crs.empty())
    {
        if (std::string error = crsOfOption(commandLine.crs, crs.emplace()); !error.empty())
            return error;
    }
    for (FileJob& job : jobs)
    {
        job.format = outputFormat;
        job.offset = offset;
        job.crs = crs;
        job.glbTranslation = commandLine.glbTranslation;
        job.nameBuildings = commandLine.nameBuildings;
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
