#pragma once

#include "cloud/vector3.hpp"
#include "io/errors.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// What happened to one input.
enum class InputStatus
{
    Ok,      // the output was written
    Refused, // the input was refused (bad content, grid too large, no points found)
    Failed,  // reading or writing failed, or memory ran out
    Skipped, // --skip-existing found an up-to-date output
};

// The seconds one stage of one input took.
struct StageTime
{
    std::string stage; // "read", "bin", "sample", "quadtree", "polygons", "write"
    double seconds = 0.0;
};

// Everything known about one input when it is done; also what --verbose prints.
struct InputReport
{
    std::string input;  // as given: a path, or the text that stood for no input
    std::string output; // the output written or found up to date; empty when none was
    InputStatus status = InputStatus::Ok;
    std::string message; // the error or the note; empty when all went well
    // Every point the file holds as its reader read it (a LAS file's withheld points too), and
    // the points meshed: after the selection of LAS, PLY and xyz points, all of them for xyzn.
    std::size_t pointsInFile = 0;
    std::size_t pointsSelected = 0;
    std::size_t skippedLines = 0;
    long firstSkippedLine = 0; // 0 when no line was skipped
    bool hasGround = false;
    double groundHeight = 0.0;
    bool hasBounds = false;
    Vector3 boundsMin{};
    Vector3 boundsMax{};
    long long cellCountX = 0;
    long long cellCountY = 0;
    int depth = 0;
    double gridLength = 0.0; // the GridLength it was meshed with; 0 when it was not processed
    std::string crs;         // empty: unknown
    // With GridLength=auto, the raised points per square unit that chose gridLength; else 0.
    double autoDensity = 0.0;
    std::string preparation; // how LAS, PLY or xyz points were prepared; empty for xyzn
    std::string offset;      // "X Y Z" subtracted from the output's vertices; empty for none
    bool emptyMesh = false;  // the output holds no face
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    std::vector<StageTime> stageTimes;
    // The process's own peak resident set (not its launcher's) when the input was done.
    std::size_t peakMemoryBytes = 0;
};

// The whole run, as --report writes it.
struct RunReport
{
    std::vector<std::pair<std::string, std::string>> settings; // key, value as used
    std::vector<InputReport> inputs;
    int exitStatus = 0;
    double seconds = 0.0; // the whole run, from its start to the writing of the report
};

// The lower-case name of a status as the report writes it.
const char* statusName(InputStatus status);

// The report as JSON text.
std::string formatRunReport(const RunReport& report);

// Writes the report to `path` through a temporary file beside it renamed into place. Throws
// OutputError.
void writeRunReport(const std::filesystem::path& path, const RunReport& report);
