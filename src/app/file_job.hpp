#pragma once

#include "app/run_options.hpp"
#include "app/run_report.hpp"
#include "app/terminal_progress.hpp"
#include "cloud/coordinate_system.hpp"
#include "formats/write_mesh.hpp"
#include "mesh/output_offset.hpp"

#include <optional>
#include <string>
#include <vector>

struct MemoryClaim; // app/memory_budget.hpp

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
    // --crs: its coordinate system, over what the file states; none: the file's own
    std::optional<CoordinateSystem> crs;
    bool glbTranslation = false; // a GLB's mesh node also carries the offset
    bool nameBuildings = false;  // an OBJ, PLY or GLB names its buildings (groupedByBuilding)
};

// The output path of an input: for a name ending in ".xyzn" (any case) the path without its last
// four characters, then "obj"; for any other the path with its extension replaced by ".obj".
// Other formats replace the extension by theirs.
std::string outputPathFor(const std::string& inputPath, OutputFormat format = OutputFormat::Obj);

// Reads, meshes and writes one input, filling `report` (its counts, stage times, status and
// message, and its output once that is written) and `warnings` (lines to print after its progress
// line). Prints nothing itself but the live line of `live`, when given. Sets `outOfMemory` when
// memory ran out. `memory` is the input's claim when it runs beside others.
void processFile(const RunOptions& runOptions, const FileJob& job, InputReport& report,
                 std::vector<std::string>& warnings, bool& outOfMemory,
                 TerminalProgress* live = nullptr, MemoryClaim* memory = nullptr);
