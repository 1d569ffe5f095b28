/*
 * Meshes one tile of a split and records how it went. The manifest gives the tile's files, the
 * shared settings and the values the input is checked against; the points then pass through
 * meshing, removal of unused vertices and the mesh file. The report is written after the mesh, and
 * a later run with skipExisting relies on that order, taking an "ok" report beside an existing
 * mesh as finished work. Helpers pick the tile index from the environment of a job scheduler.
 */
#include "tiles/tile_run.hpp"

#include "app/file_failure.hpp"
#include "app/memory_room.hpp"
#include "app/pipeline.hpp"
#include "app/run_options.hpp"
#include "app/stage_recorder.hpp"
#include "formats/any_input.hpp"
#include "formats/write_mesh.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/atomic_file.hpp"
#include "io/errors.hpp"
#include "io/input_bytes.hpp"
#include "tiles/mesh_merge.hpp"
#include "tiles/terrain_file.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;

namespace
{

// Takes 0 to 2^30. The test of *end refuses "3x" and text without digits, and the upper bound also
// catches the limit strtol returns on overflow, so the cast to int is exact.
std::optional<int> wholeNumber(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 1 << 30)
        return std::nullopt;
    return static_cast<int>(value);
}

std::string formatReport(const TileRunReport& report, const TileEntry& tile)
{
    nlohmann::ordered_json json;
    json["tile"] = report.tile;
    json["key"] = {tile.key.x, tile.key.y};
    json["status"] = report.status;
    json["message"] = report.message;
    // Empty for a tile that is read from pieces.
    json["input"] = tile.file;
    json["mesh"] = tile.mesh;
    json["points"] = report.points;
    json["vertices"] = report.vertices;
    json["triangles"] = report.triangles;
    json["seconds"] = report.seconds;
    json["peak_memory_bytes"] = report.peakMemoryBytes;
    return json.dump(1) + "\n";
}

} // namespace

// The given index wins, then Slurm's, taken as it is, then GNU parallel's, which counts from 1:
// "1" means tile 0. A Slurm value that is no whole number falls through to the next source.
std::optional<int> tileFromEnvironment(std::optional<int> given)
{
    if (given)
        return given;
    if (const std::optional<int> slurm = wholeNumber(std::getenv("SLURM_ARRAY_TASK_ID")))
        return slurm;
    if (const std::optional<int> sequence = wholeNumber(std::getenv("PARALLEL_SEQ")))
        if (*sequence >= 1)
            return *sequence - 1;
    return std::nullopt;
}

// A missing, cut-off or unreadable report counts as not finished, as does any status but "ok"; the
// tile is then run again instead of stopping the caller.
bool tileFinished(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    try
    {
        const auto json = nlohmann::json::parse(readInputBytes(path));
        return json.at("status").get<std::string>() == "ok";
    }
    catch (...)
    {
        return false;
    }
}

TileRunReport runTile(const Settings& settings, const fs::path& manifestPath, int index,
                      bool skipExisting)
{
    // Read outside guardWork: a bad manifest or index throws to the caller, and no report is
    // written, as no tile is known yet.
    const TileManifest manifest = readTileManifest(manifestPath);
    if (index < 0 || index >= static_cast<int>(manifest.tiles.size()))
        throw InputError{manifestPath.string(), 0,
                         "has no tile " + std::to_string(index) + " (it holds " +
                             std::to_string(manifest.tiles.size()) + ", from 0)"};
    const TileEntry& tile = manifest.tiles[static_cast<std::size_t>(index)];
    const fs::path folder = manifestPath.parent_path();
    // With pieces, the first one stands for the input in the messages of the checks below; the
    // reading goes over all of them.
    const fs::path input = folder / (tile.pieces.empty() ? tile.file : tile.pieces.front());
    const fs::path meshPath = folder / tile.mesh;
    const fs::path reportPath = folder / tile.report;

    TileRunReport report;
    report.tile = index;
    std::error_code error;
    if (skipExisting && tileFinished(reportPath) && fs::is_regular_file(meshPath, error))
    {
        // Returned without being written: a "skipped" report on disk would replace the "ok" that
        // tileFinished looks for, and the next run would mesh the tile again.
        report.status = "skipped";
        return report;
    }

    const auto started = std::chrono::steady_clock::now();
    const FileFailure outcome = guardWork(
        input.string(),
        [&]
        {
            // The tile runs with the settings of the split, whatever the local ones say.
            Settings shared = settings;
            shared.configPath = manifestPath.string(); // names the manifest in a refusal
            for (const auto& [key, value] : manifest.settings)
                applySetting(shared, key, value);
            const RunOptions runOptions = runOptionsOf(shared);

            PointCloud cloud;
            bool hasGround = false;
            if (tile.pieces.empty())
                hasGround = readAnyInput(cloud, input, runOptions.preparation).read.hasGround;
            else
            {
                // The pieces in part order hold the points in input order; the ground is the
                // split's.
                for (const std::string& name : tile.pieces)
                {
                    PointCloud piece;
                    readPointCloud(piece, folder / name);
                    // Points and normals are copied by the same index, so both lists have to be
                    // equally long. The bounds grow with each point because the points are
                    // appended by hand.
                    for (std::size_t i = 0; i < piece.points.size(); ++i)
                    {
                        cloud.points.push_back(piece.points[i]);
                        cloud.normals.push_back(piece.normals[i]);
                        extendBounds(cloud, piece.points[i]);
                    }
                }
                // Joining with keepPieces writes no ground line, so the manifest supplies the
                // height; the ground check below then compares it with itself.
                cloud.groundHeight = manifest.groundHeight;
                hasGround = true;
            }
            report.points = cloud.points.size();
            // Stops before meshing when the input is short or long, such as 990 points where the
            // manifest says 1000.
            if (cloud.points.size() != tile.points)
                throw InputError{input.string(), 0,
                                 "holds " + std::to_string(cloud.points.size()) +
                                     " points, but the manifest says " +
                                     std::to_string(tile.points) +
                                     "; the file is incomplete or not this split's"};
            // The comparison is exact, so the height read has to be the very double of the
            // manifest. A tile without points has nothing to compare.
            if (!cloud.points.empty() &&
                (!hasGround || cloud.groundHeight != manifest.groundHeight))
                throw InputError{input.string(), 0, "its ground height is not the manifest's"};
            // In terrain mode the faces are labelled by the split's model.
            if (!manifest.terrain.empty())
                cloud.terrain = readTerrainFile(folder / manifest.terrain);
            Mesh mesh;
            StageRecorder recorder;
            meshPointCloud(cloud, runOptions, mesh, recorder, tile.owned);
            // Has to come before the counts and the writing, so that the report gives the vertices
            // the mesh file holds.
            dropUnusedVertices(mesh);
            report.vertices = mesh.vertexList.size();
            // A quad counts as two triangles: 100 triangles and 20 quads are reported as 140.
            report.triangles = mesh.triangleList.size() + 2 * mesh.quadList.size();
            writeMesh(meshPath, OutputFormat::Obj, mesh);
            // Last step of the work, so an exception anywhere above leaves the status unset by
            // this run.
            report.status = "ok";
        });
    report.message = outcome.message;
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.peakMemoryBytes = peakResidentBytes();
    try
    {
        writeFileAtomically(reportPath, {formatReport(report, tile)});
    }
    catch (const OutputError& failure)
    {
        // The report file could not be written, so only the returned report carries this. An
        // earlier message is kept, with "; " between the two.
        report.status = "failed";
        report.message +=
            (report.message.empty() ? "" : "; ") + located(failure.file, 0, failure.reason);
    }
    return report;
}
