/*
 * Carries out the commands for areas too large to mesh in one run: inputs are cut into tiles,
 * single tiles are meshed, and their meshes are joined. The steps meet only through files, chiefly
 * the manifest that the split writes and the later steps read, so each can run in a process of its
 * own. A split made in parts has to be joined before its common manifest exists, and merging a
 * manifest needs every tile in it finished. Each command returns an exit status, and one entry
 * function turns failures thrown out of them into a message and a status.
 */
#include "cli/tile_command.hpp"

#include "app/city_output.hpp"
#include "app/exit_status.hpp"
#include "app/file_failure.hpp"
#include "app/pipeline.hpp"
#include "formats/obj_reader.hpp"
#include "formats/write_mesh.hpp"
#include "io/errors.hpp"
#include "mesh/terrain_base.hpp"
#include "tiles/mesh_merge.hpp"
#include "tiles/tile_join.hpp"
#include "tiles/tile_run.hpp"
#include "tiles/tile_split.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace
{

void printError(const std::string& message)
{
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

// A `line` of 0 or less means that no line is known and leaves the number out: "a.obj:12: reason"
// for 12, "a.obj: reason" for 0.
std::string located(const std::string& file, long line, const std::string& reason)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

// Fills a request from the options and hands it to splitIntoTiles. Repair is refused before
// anything is read or written, because walls put up along a tile's edge would stand inside the
// joined mesh.
int split(const Settings& settings, const RunOptions& runOptions, const TileOptions& options,
          bool quiet)
{
    // The repair closes every open border of a mesh with walls, a tile's borders included.
    if (runOptions.Repair)
    {
        printError("tile split: Repair mends a whole mesh (it closes open borders with walls), "
                   "so tiles are meshed without it; set Repair=0");
        return kExitFailure;
    }
    SplitRequest request;
    request.inputs = options.inputs;
    request.outputDir = options.outputDir;
    request.tileBlocks = options.tileBlocks;
    request.tileSize = options.tileSize;
    // Megabytes of 1048576 bytes; the option may be a fraction, so 0.5 gives 524288, and the cast
    // drops what is left below a whole byte.
    request.bufferBytes = static_cast<std::size_t>(options.bufferMegabytes * 1048576.0);
    request.part = options.part;
    request.partCount = options.partCount;
    // The settings travel as text in the manifest, where the mesh step and the merge find them
    // again.
    request.settings = settingValues(settings);
    std::vector<std::string> warnings;
    const auto started = std::chrono::steady_clock::now();
    const TileManifest manifest = splitIntoTiles(runOptions, request, warnings);
    // Warnings are printed even when `quiet` is set, which silences only the summary below.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "warning: %s\n", warning.c_str());
    if (!quiet)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The path named last is the manifest just written: the part's own when the split runs in
        // parts, which the join step still has to combine, else the final one.
        std::fprintf(stderr,
                     "%zu points into %zu tiles of %lld x %lld blocks of %lld cells: %s (%.1f s)\n",
                     manifest.inputPoints, manifest.tiles.size(),
                     static_cast<long long>(manifest.layout.tileBlocks),
                     static_cast<long long>(manifest.layout.tileBlocks),
                     static_cast<long long>(blockCells(manifest.layout)),
                     (fs::path(options.outputDir) /
                      (options.partCount > 1 ? partManifestName(options.part) : kManifestName))
                         .c_str(),
                     seconds);
    }
    return kExitSuccess;
}

int meshOne(const Settings& settings, const TileOptions& options, bool quiet)
{
    // An array job can start the same command line for every tile and let the environment supply
    // the number; with neither source there is no default tile, since a guess could mesh the wrong
    // one.
    const std::optional<int> tile = tileFromEnvironment(options.tile);
    if (!tile)
    {
        printError("tile mesh: no --tile, SLURM_ARRAY_TASK_ID or PARALLEL_SEQ names the tile");
        return kExitFailure;
    }
    const TileRunReport report = runTile(settings, options.manifest, *tile, options.skipExisting);
    // A tile that fails is told by the text of its status, not by an exception, so it must be
    // checked here for the process to exit with a failure.
    if (report.status == "failed")
    {
        printError(report.message);
        return kExitFailure;
    }
    if (!quiet)
        std::fprintf(stderr, "tile %d: %s, %zu points, %zu triangles (%.2f s)\n", *tile,
                     report.status.c_str(), report.points, report.triangles, report.seconds);
    return kExitSuccess;
}

int join(const TileOptions& options, bool quiet)
{
    const TileManifest manifest = joinTileParts(options.outputDir, options.keepPieces);
    if (!quiet)
        std::fprintf(stderr, "%zu points into %zu tiles: %s\n", manifest.inputPoints,
                     manifest.tiles.size(), (fs::path(options.outputDir) / kManifestName).c_str());
    return kExitSuccess;
}

// The unfinished tiles on standard output, for a driver script (sbatch --array takes the list).
int status(const TileOptions& options)
{
    // Report paths in the manifest are relative to its folder. Tiles 3, 7 and 12 unfinished print
    // "3,7,12"; with none left the output is an empty line, and the exit status is success either
    // way.
    const TileManifest manifest = readTileManifest(options.manifest);
    const fs::path folder = fs::path(options.manifest).parent_path();
    std::string list;
    for (const TileEntry& tile : manifest.tiles)
        if (!tileFinished(folder / tile.report))
            list += (list.empty() ? "" : ",") + std::to_string(tile.index);
    std::printf("%s\n", list.c_str());
    return kExitSuccess;
}

// The buildings of the joined mesh as a CityJSONSeq stream: the tiles are meshed without the
// repair, so the joined mesh is mended first, as a whole run's with Repair=1 after its polygons.
// The ground and the settings are the first manifest's; without one, the setting GroundHeight
// (else the lowest vertex) is the ground and the run's settings stand.
void writeMergedCity(const TileOptions& options, const RunOptions& runOptions,
                     const TileManifest* manifest, Mesh& mesh, bool quiet)
{
    // The first vertex replaces the starting 0, so ground lying wholly above 0 is still found; a
    // mesh without vertices keeps 0.
    double groundHeight = 0.0;
    for (std::size_t v = 0; v < mesh.vertexList.size(); ++v)
        groundHeight = v == 0 ? mesh.vertexList[v].z : std::min(groundHeight, mesh.vertexList[v].z);
    groundHeight = runOptions.preparation.GroundHeight.value_or(groundHeight);
    double gridLength = runOptions.GridLength;
    std::vector<std::pair<std::string, std::string>> settings = citySettings(runOptions);
    // A manifest overrides the ground and settings chosen above, so the mends use the grid length
    // the tiles were meshed with, not that of the present run.
    if (manifest != nullptr)
    {
        groundHeight = manifest->groundHeight;
        settings = manifest->settings;
        for (const auto& [key, value] : manifest->settings)
            if (key == "GridLength")
                gridLength = std::atof(value.c_str());
    }
    // The mends depend on the order of the faces; in an order of their places they come out the
    // same for the tiles joined as for one whole run.
    sortByPosition(mesh);
    mendMesh(mesh, groundHeight, gridLength);
    CityOutputRequest request;
    request.groundHeight = groundHeight;
    request.settings = std::move(settings);
    request.title = fs::path(options.output).filename().string();
    request.stream = true;
    request.crs = options.crs;
    const CityOutputReport city = writeCityOutput(options.output, mesh, request);
    if (const std::string warning = cityOutputWarning(options.output, city); !warning.empty())
        std::fprintf(stderr, "warning: %s\n", warning.c_str());
    if (!quiet)
        std::fprintf(stderr, "%zu buildings into %s\n", city.buildings, options.output.c_str());
}

// Gathers the mesh paths first and reads them only once all are known to be finished. Inputs
// ending in ".json" (in lower case) are manifests and expand to their tiles' meshes; others are
// taken as meshes, and both kinds may be mixed.
int merge(const TileOptions& options, const RunOptions& runOptions, bool quiet)
{
    std::vector<fs::path> meshes;
    std::optional<TileManifest> firstManifest;
    bool missing = false;
    for (const std::string& input : options.inputs)
    {
        if (fs::path(input).extension() != ".json")
        {
            meshes.emplace_back(input);
            continue;
        }
        const TileManifest manifest = readTileManifest(input);
        // Only the first manifest supplies ground height, settings and terrain; later ones add
        // just their meshes.
        if (!firstManifest)
            firstManifest = manifest;
        const fs::path folder = fs::path(input).parent_path();
        for (const TileEntry& tile : manifest.tiles)
        {
            if (!tileFinished(folder / tile.report))
            {
                printError(located((folder / tile.report).string(), 0,
                                   "tile " + std::to_string(tile.index) + " is not finished"));
                // The loop goes on, so one run names every unfinished tile; the merge then stops
                // before reading a mesh or writing output.
                missing = true;
            }
            meshes.push_back(folder / tile.mesh);
        }
    }
    if (missing)
        return kExitFailure;
    MeshMerge joined;
    for (const fs::path& path : meshes)
        appendWelded(joined, readObjMesh(path));
    if (options.cityStream)
    {
        // The mends that come first do not carry the labels.
        joined.mesh.faceLabelList.clear();
        writeMergedCity(options, runOptions, firstManifest ? &*firstManifest : nullptr, joined.mesh,
                        quiet);
        return kExitSuccess;
    }
    // The tiles of a terrain split leave the base open; it is closed once, over them all.
    if (firstManifest && !firstManifest->terrain.empty())
        closeTerrainBase(joined.mesh, firstManifest->groundHeight);
    writeMesh(options.output, OutputFormat::Obj, joined.mesh);
    // A quad counts as two triangles: 10 triangles and 5 quads are reported as 20.
    if (!quiet)
        std::fprintf(stderr, "%zu meshes into %s: %zu vertices, %zu triangles\n", meshes.size(),
                     options.output.c_str(), joined.mesh.vertexList.size(),
                     joined.mesh.triangleList.size() + 2 * joined.mesh.quadList.size());
    return kExitSuccess;
}

// The command `options` names.
int runCommand(const Settings& settings, const RunOptions& runOptions, const TileOptions& options,
               bool quiet)
{
    switch (options.command)
    {
    case TileCommand::Split:
        return split(settings, runOptions, options, quiet);
    case TileCommand::Mesh:
        return meshOne(settings, options, quiet);
    case TileCommand::Join:
        return join(options, quiet);
    case TileCommand::Status:
        return status(options);
    case TileCommand::Merge:
        return merge(options, runOptions, quiet);
    case TileCommand::None:
        break;
    }
    return kExitFailure;
}

} // namespace

// A command that reports its own error returns normally, and its status passes through unchanged.
// When the guarded work fails instead, `status` is ignored and the failure decides, with running
// out of memory kept apart from other failures.
int runTileCommand(const Settings& settings, const RunOptions& runOptions,
                   const TileOptions& options, bool quiet)
{
    int status = kExitFailure;
    const FileFailure failure =
        guardWork("", [&] { status = runCommand(settings, runOptions, options, quiet); });
    if (failure.status == InputStatus::Ok)
        return status;
    printError(failure.message);
    return failure.outOfMemory ? kExitOutOfMemory : kExitFailure;
}
