#pragma once

#include "app/settings.hpp"
#include "io/errors.hpp"
#include "tiles/tile_manifest.hpp"

#include <filesystem>
#include <optional>
#include <string>

// What became of one tile task.
struct TileRunReport
{
    int tile = -1;
    std::string status = "failed"; // "ok", "skipped" (a finished earlier run) or "failed"
    std::string message;
    std::size_t points = 0;
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    double seconds = 0.0;
    std::size_t peakMemoryBytes = 0;
};

// The tile a task runs: `given` when set, else SLURM_ARRAY_TASK_ID (0-based, as the job array is
// submitted), else PARALLEL_SEQ (GNU parallel's {#}, 1-based). nullopt when none is there or
// the text is no whole number.
std::optional<int> tileFromEnvironment(std::optional<int> given);

// Meshes tile `index` of the manifest at `manifestPath`: its input with the run options
// (runOptionsOf) of the manifest's settings laid over `settings` as text, so that only a key the
// manifest lacks keeps its value there; only the faces it owns, its unused vertices dropped. The
// OBJ and then the report (JSON) are written through temporary files renamed into place beside
// the manifest.
// With `skipExisting`, a tile whose report says ok and whose mesh exists is left as it is. Any
// failure is recorded in the report (which is written as well) and returned, never thrown, but
// for a manifest that cannot be read or an index outside it (InputError).
TileRunReport runTile(const Settings& settings, const std::filesystem::path& manifestPath,
                      int index, bool skipExisting);

// Whether the report at `path` exists and says the tile is done.
bool tileFinished(const std::filesystem::path& path);
