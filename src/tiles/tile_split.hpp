#pragma once

#include "app/run_options.hpp"
#include "io/errors.hpp"
#include "tiles/tile_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// What `halvane tile split` is asked to do.
struct SplitRequest
{
    std::vector<std::string> inputs; // xyzn files are streamed; LAS, PLY and xyz files are
                                     // prepared one at a time, then streamed
    std::filesystem::path outputDir; // the tile inputs and the manifest go here
    std::int64_t tileBlocks = 0;     // blocks along a tile's side; 0: from tileSize
    double tileSize = 1000.0;        // a tile's side in input units (tileBlocksFor)
    std::size_t bufferBytes = std::size_t{256} << 20; // tile text held before it is written out
    // Part `part` of `partCount`: the inputs from part n / partCount up to (part + 1) n /
    // partCount, into pieces of tiles and tiles.part-P.json for `tile join`. Needs GridOrigin.
    int part = 0;
    int partCount = 1;
    // Every setting as text, in the order of settingValues: the manifest records them for the
    // tiles, but for WorkingDir, and with GridOrigin, MaxLevel and GroundHeight as split.
    std::vector<std::pair<std::string, std::string>> settings;
};

// Cuts the inputs into the tile inputs of `request.outputDir` (xyzn, each with the points of its
// core, ring and margin in input order, and the shared ground line) and writes the manifest there,
// both through temporary files renamed into place. The grid is that of `runOptions`: GridLength,
// GridOrigin (default: the first point, moved down to a whole block of the grid), MaxLevel
// (default 5). Every tile shares one ground height: that of the xyzn inputs (which must agree),
// else GroundHeight, else the one the first prepared input finds, which then holds for the rest.
// With Ground=terrain the one input (LAS, LAZ, PLY or xyz; InputError for more, for an xyzn one
// or a split in parts) is prepared over the terrain, the model's lattice and the grid from
// GridOrigin (else 0, 0); its model goes beside the manifest (manifest.terrain) and its base is
// the ground.
// Memory holds the buffered text (bufferBytes), one read block and one prepared input that is not
// xyzn, whatever the size of the inputs. Throws InputError for an input that cannot be read or
// disagrees on the ground, OutputError for a failed write, and InputError (with an empty file
// name) for GridLength=auto, which would give each tile a grid of its own. `warnings` receives
// lines to print.
TileManifest splitIntoTiles(const RunOptions& runOptions, const SplitRequest& request,
                            std::vector<std::string>& warnings);
