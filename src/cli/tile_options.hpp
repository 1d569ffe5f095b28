#pragma once

#include "cloud/coordinate_system.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which of the commands for large areas the command line asks for.
enum class TileCommand
{
    None,   // the plain run over inputs
    Split,  // halvane tile split: cut inputs into tile inputs and a manifest
    Mesh,   // halvane tile mesh: mesh one tile of a manifest
    Join,   // halvane tile join: put the parts of a split in parts together
    Status, // halvane tile status: print the tiles not finished yet
    Merge,  // halvane merge: join tile meshes into one
};

// The options of those commands.
struct TileOptions
{
    TileCommand command = TileCommand::None;
    std::vector<std::string> inputs; // split: the scene's files; merge: a manifest or meshes
    std::string outputDir;           // split, join: where the tiles go
    double tileSize = 1000.0;        // split: a tile's side in input units
    std::int64_t tileBlocks = 0;     // split: a tile's side in blocks; 0 for tileSize
    double bufferMegabytes = 256.0;  // split: tile text held in memory before it is written
    int part = 0;                    // split: this part of partCount (--part P/N)
    bool keepPieces = false;         // join: name the pieces instead of copying them
    int partCount = 1;
    std::string manifest;      // mesh, status: the manifest
    std::optional<int> tile;   // mesh: the tile; else from the environment
    bool skipExisting = false; // mesh: leave a finished tile as it is
    std::string output;        // merge: the joined mesh
    bool cityStream = false;   // merge: the buildings of the mended joined mesh as CityJSONSeq
    CoordinateSystem crs;      // merge: --crs, the stream's referenceSystem; unknown without it
};
