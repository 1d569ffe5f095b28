#include "cli/tile_command.hpp"

#include "app/exit_status.hpp"
#include "app/file_failure.hpp"
#include "formats/obj_reader.hpp"
#include "formats/write_mesh.hpp"
#include "io/errors.hpp"
#include "tiles/mesh_merge.hpp"
#include "tiles/tile_join.hpp"
#include "tiles/tile_run.hpp"
#include "tiles/tile_split.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

void printError(const std::string& message)
{
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

std::string located(const std::string& file, long line, const std::string& reason)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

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
    request.bufferBytes = static_cast<std::size_t>(options.bufferMegabytes * 1048576.0);
    request.part = options.part;
    request.partCount = options.partCount;
    request.settings = settingValues(settings);
    std::vector<std::string> warnings;
    const auto started = std::chrono::steady_clock::now();
    const TileManifest manifest = splitIntoTiles(runOptions, request, warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "warning: %s\n", warning.c_str());
    if (!quiet)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
    const std::optional<int> tile = tileFromEnvironment(options.tile);
    if (!tile)
    {
        printError("tile mesh: no --tile, SLURM_ARRAY_TASK_ID or PARALLEL_SEQ names the tile");
        return kExitFailure;
    }
    const TileRunReport report = runTile(settings, options.manifest, *tile, options.skipExisting);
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
    const TileManifest manifest = readTileManifest(options.manifest);
    const fs::path folder = fs::path(options.manifest).parent_path();
    std::string list;
    for (const TileEntry& tile : manifest.tiles)
        if (!tileFinished(folder / tile.report))
            list += (list.empty() ? "" : ",") + std::to_string(tile.index);
    std::printf("%s\n", list.c_str());
    return kExitSuccess;
}

int merge(const TileOptions& options, bool quiet)
{
    std::vector<fs::path> meshes;
    bool missing = false;
    for (const std::string& input : options.inputs)
    {
        if (fs::path(input).extension() != ".json")
        {
            meshes.emplace_back(input);
            continue;
        }
        const TileManifest manifest = readTileManifest(input);
        const fs::path folder = fs::path(input).parent_path();
        for (const TileEntry& tile : manifest.tiles)
        {
            if (!tileFinished(folder / tile.report))
            {
                printError(located((folder / tile.report).string(), 0,
                                   "tile " + std::to_string(tile.index) + " is not finished"));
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
    writeMesh(options.output, OutputFormat::Obj, joined.mesh);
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
        return merge(options, quiet);
    case TileCommand::None:
        break;
    }
    return kExitFailure;
}

} // namespace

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
