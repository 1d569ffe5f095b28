#pragma once

#include "app/run_options.hpp"
#include "cloud/grid_anchor.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/grid_region.hpp"
#include "cloud/meshing_options.hpp"
#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include "app/run_report.hpp"
#include "app/terminal_progress.hpp"
#include "mesh/output_offset.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MemoryClaim;    // app/memory_budget.hpp
struct BackgroundWork; // app/pipeline.cpp

// Exit statuses of a run.
inline constexpr int kExitSuccess = 0;     // every input found produced its OBJ
inline constexpr int kExitOutOfMemory = 1; // the run ended because memory ran out
inline constexpr int kExitFailure = 2;     // a refused configuration or input, or no input found
// A run ended by SIGINT or SIGTERM exits with 128 + the signal number (installInterruptHandlers).

// The grid of `cloud`: its origin and ground height, the cell counts from its bounds, depth and
// gridSize. Throws InputError (with an empty file name) when the grid would be too large to
// hold: a cell count beyond 32 bits, a quadtree deeper than kMaxDepth, or an estimate of the
// meshing memory above what the process may still take (see memory_guard.hpp), counting the
// cloud's points and normals as freed during meshing when `releasesCloud`. `anchor` places the
// grid (placeGrid). With `memory`, the input's claim in a run that meshes several side by side,
// the estimate is settled against the run's budget instead (see memory_budget.hpp).
GridFrame setUpGrid(const PointCloud& cloud, double gridLength, bool releasesCloud = false,
                    const GridAnchor& anchor = {}, MemoryClaim* memory = nullptr);

// The stage parameters of `runOptions` on a grid of `gridLength`.
MeshingOptions meshingOptionsFor(const RunOptions& runOptions, double gridLength);

// Where a file's processing reports as it goes: the seconds of each stage, the grid it used, and
// the live progress line when there is one. Every field is optional.
struct StageRecorder
{
    std::vector<StageTime>* times = nullptr;
    TerminalProgress* live = nullptr;
    InputReport* report = nullptr; // receives the grid size and depth
    std::chrono::steady_clock::time_point started{};
    // Receives the name of each record as the driver frees it ("normals", "points", "bins",
    // "samples", "pyramid"), prefixed by the stage running then ("quadtree: points").
    std::vector<std::string>* released = nullptr;
    MemoryClaim* memory = nullptr; // the input's share of the memory of a run beside others
    // Where a record no later stage reads may be freed beside the stages that follow (the
    // pyramid beside the writing); without it, and with one thread, it is freed in turn.
    BackgroundWork* background = nullptr;
};

// Closes the stage running in `recorder` (if any) and opens `stage`.
void beginStage(StageRecorder& recorder, const char* stage);

// Closes the stage running in `recorder`.
void endStage(StageRecorder& recorder);

// The Progress of the stage running in `recorder`; silent without a live line.
Progress stageProgress(StageRecorder& recorder);

// Runs every stage after reading on `cloud` and fills `mesh`: grid sizing and binning, sampling,
// the quadtree and polygon generation. An empty cloud gives an empty mesh. Throws InputError
// (with an empty file name) when the grid would be too large to hold. Each stage's record is
// freed as soon as no later stage reads it.
void meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh);
void meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                    StageRecorder& recorder);
// The same, with only the faces `owned` holds (PolygonGenerator::owned): the share of one tile,
// its mesh keeping every leaf vertex.
void meshPointCloud(const PointCloud& cloud, const RunOptions& runOptions, Mesh& mesh,
                    StageRecorder& recorder, const GridRegion& owned);
// The same, and the cloud's normals and points are freed too once no stage reads them (after
// the surface samples and after level 0); its bounds and ground height stay.
void meshPointCloud(PointCloud&& cloud, const RunOptions& runOptions, Mesh& mesh,
                    StageRecorder& recorder);

// The file format of a mesh output.
enum class OutputFormat
{
    Obj,
    Ply, // binary little-endian
    Glb, // glTF 2.0 binary
};

// One input to process.
struct FileJob
{
    std::string inputPath;      // as the file is opened
    std::string outputPath;     // where its OBJ goes
    std::string displayName;    // as its progress line names it
    std::string savePointsPath; // where its prepared points go as xyzn; empty for nowhere
    OutputFormat format = OutputFormat::Obj;
    OffsetChoice offset;     // the shift subtracted from the output's vertices
    std::string previewPath; // where the picture of its mesh goes; empty for none
};

// The output path of an input: for a name ending in ".xyzn" (any case) the path without its last
// four characters, then "obj"; for any other the path with its extension replaced by ".obj".
// Other formats replace the extension by theirs.
std::string outputPathFor(const std::string& inputPath, OutputFormat format = OutputFormat::Obj);

// Runs `work`, the processing of one input, and records in `report` whatever it throws: status
// and a message naming the file (and the line, for an InputError that gives one). An InputError
// is a refusal; an OutputError or any other std::exception a failure; memory exhaustion a
// failure that ends the run (`outOfMemory`). Returns whether `work` completed.
bool guardFile(InputReport& report, bool& outOfMemory, const std::function<void()>& work);

// Reads, meshes and writes one input, filling `report` (its counts, stage times, status and
// message) and `warnings` (lines to print after its progress line). Prints nothing itself but
// the live line of `live`, when given. Sets `outOfMemory` when memory ran out. `memory` is the
// input's claim when it runs beside others.
void processFile(const RunOptions& runOptions, const FileJob& job, InputReport& report,
                 std::vector<std::string>& warnings, bool& outOfMemory,
                 TerminalProgress* live = nullptr, MemoryClaim* memory = nullptr);
