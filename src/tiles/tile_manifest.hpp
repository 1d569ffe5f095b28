#pragma once

#include "io/errors.hpp"
#include "tiles/tile_layout.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// One tile of a split scene. Bounds are world x and y; files are relative to the manifest's
// folder.
struct TileEntry
{
    int index = 0; // 0-based, the position in the manifest
    TileKey key;
    std::string file; // the tile's input (xyzn)
    // Instead of `file` (then empty): the pieces of a split in parts, read one after another.
    std::vector<std::string> pieces;
    std::string mesh;   // where its mesh goes
    std::string report; // where its report goes; written last, so it marks a finished tile
    std::size_t points = 0;
    std::size_t corePoints = 0; // of them in the core
    double coreMin[2] = {0.0, 0.0};
    double coreMax[2] = {0.0, 0.0};
    double ringMin[2] = {0.0, 0.0};
    double ringMax[2] = {0.0, 0.0};
    GridRegion owned; // the global grid points whose faces the tile writes
};

// What `halvane tile split` writes and every tile task reads: the layout, the ground height of the
// whole scene and every setting, which all tiles share.
struct TileManifest
{
    TileLayout layout;
    int part = 0;              // a split in parts: this part (from 0) of partCount; else 0 of 1
    int partCount = 1;         // a part's tiles are pieces that `tile join` puts together
    bool hasGround = false;    // false for inputs without points
    double groundHeight = 0.0; // in terrain mode the base of the solid
    // In terrain mode the terrain file (terrain_file.hpp) beside the manifest, else empty.
    std::string terrain;
    std::vector<std::pair<std::string, std::string>> settings; // key, value; GridOrigin and
                                                               // MaxLevel included
    std::size_t inputPoints = 0;                               // points read from the inputs
    std::size_t skippedLines = 0; // lines of the inputs that were no point
    std::vector<std::string> inputs;
    std::vector<TileEntry> tiles;
};

// The name of the manifest inside the output folder.
inline constexpr const char* kManifestName = "tiles.json";

// The manifest name of part `part`.
std::string partManifestName(int part);

// The manifest as JSON text (doubles written so that they read back to the same bits).
std::string formatTileManifest(const TileManifest& manifest);

// Reads a manifest. Throws InputError naming the file for one that cannot be read or parsed.
TileManifest readTileManifest(const std::filesystem::path& path);
