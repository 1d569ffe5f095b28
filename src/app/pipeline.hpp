#pragma once

#include "app/settings.hpp"
#include "cloud/point_cloud.hpp"
#include "mesh/mesh.hpp"

#include <cstdint>
#include <string>

// Exit statuses of a run.
inline constexpr int kExitSuccess = 0;     // every input found produced its OBJ
inline constexpr int kExitOutOfMemory = 1; // the run ended because memory ran out
inline constexpr int kExitFailure = 2;     // the configuration or at least one input was refused

struct MeshingContext;

// Points `context` at `cloud`, sizes its cell grid from the cloud's bounds and bins the points.
// Throws InputError (with an empty file name) when the grid would be too large to hold: a cell
// count beyond 32 bits, a quadtree deeper than kMaxDepth, or an estimate of the meshing memory
// above what the process may still take (see memory_guard.hpp); nothing is allocated then.
void setUpGrid(MeshingContext& context, const PointCloud& cloud, double gridLength);

// Runs every stage after reading on `cloud` and fills `mesh`: grid sizing and binning, sampling,
// the quadtree and polygon generation. An empty cloud gives an empty mesh. Throws InputError
// (with an empty file name) when the grid would be too large to hold.
void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh);

// The output path of an input: the input path without its last four characters, then "obj".
std::string outputPathFor(const std::string& inputPath);

// Reads, meshes and writes one input. Prints the progress line and any message to standard
// error; returns false when the file was refused or its OBJ could not be written.
bool processFile(const Settings& settings, const std::string& name);

// The whole run: banner, settings, command-line override, every input in turn. Returns the exit
// status.
int runBatch(int argc, char** argv);
