#pragma once

#include "app/settings.hpp"
#include "cloud/point_cloud.hpp"
#include "mesh/mesh.hpp"

#include <cstdint>
#include <functional>
#include <string>

// Exit statuses of a run.
inline constexpr int kExitSuccess = 0;     // every input found produced its OBJ
inline constexpr int kExitOutOfMemory = 1; // the run ended because memory ran out
inline constexpr int kExitFailure = 2;     // a refused configuration or input, or no input found
// A run ended by SIGINT or SIGTERM exits with 128 + the signal number (installInterruptHandlers).

struct MeshingContext;

// Points `context` at `cloud`, sizes its cell grid from the cloud's bounds and bins the points.
// Throws InputError (with an empty file name) when the grid would be too large to hold.
void setUpGrid(MeshingContext& context, const PointCloud& cloud, double gridLength);

// Runs every stage after reading on `cloud` and fills `mesh`: grid sizing and binning, sampling,
// the quadtree and polygon generation. An empty cloud gives an empty mesh. Throws InputError
// (with an empty file name) when the grid would be too large to hold.
void meshPointCloud(const PointCloud& cloud, const Settings& settings, Mesh& mesh);

// The output path of an input: the input path without its last four characters, then "obj".
std::string outputPathFor(const std::string& inputPath);

// Runs `work`, the processing of the input at `inputPath` once its progress line is printed,
// and reports whatever it throws: "failed." ends the progress line and a message naming the
// file (and the line, for an InputError that gives one) follows. Returns false when `work`
// threw InputError, OutputError or any other std::exception. Memory exhaustion is reported
// the same way and then ends the run: guardFile throws, and runBatch returns kExitOutOfMemory.
bool guardFile(const std::string& inputPath, const std::function<void()>& work);

// Reads, meshes and writes the input at `inputPath` (as findInputs gives it). Prints the
// progress line, with the file's name, and any message to standard error; returns false when
// the file was refused, its OBJ could not be written or anything else failed on the way.
bool processFile(const Settings& settings, const std::string& inputPath);

// The whole run: banner, settings, command-line override, every input in turn. Returns the exit
// status; finding no input, or a directory that cannot be listed, is a failure.
int runBatch(int argc, char** argv);
