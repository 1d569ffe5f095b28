#pragma once

#include "cli/info_options.hpp"
#include "cli/tile_options.hpp"
#include "io/errors.hpp"

#include <string>
#include <utility>
#include <vector>

// How much the run prints to standard error.
enum class Verbosity
{
    Quiet,   // errors and warnings only
    Normal,  // the banner and one progress line per input
    Verbose, // also the counts and stage times of every input
};

// What the user asked for on the command line.
struct CommandLine
{
    std::vector<std::string> inputs; // files, directories or name prefixes, in the order given
    std::string outputPath;          // -o: the output of the single input; empty when not given
    std::string outputDir;           // -d: where outputs go; empty for beside their inputs
    std::string configPath;          // -c: the settings file; empty for config.ini beside us
    std::vector<std::pair<std::string, std::string>> settings; // -s KEY=VALUE, in order
    Verbosity verbosity = Verbosity::Normal;
    bool skipExisting = false;
    std::string reportPath;     // --report: the JSON report; empty for none
    std::string savePointsPath; // --save-points: the prepared points of the single input
    std::string format;         // --format obj|ply|glb; empty: from the -o extension, else obj
    std::string offset;         // --offset none|auto|X,Y,Z; empty: auto for glb, else none
    std::string crs;            // --crs EPSG:N or a WKT file; empty: each input's own system
    std::string previewPath;    // --preview: the picture of the single input's mesh
    std::string previewDir;     // --preview-dir: one picture per input
    TileOptions tiles;          // the commands for large areas: tile split, tile mesh, merge
    InfoOptions info;           // halvane info: what each input holds
    int threads = 0;            // -j: threads to use; 0 for every core the process may use
    // --glb-translation: the GLB's mesh node also carries the offset
    bool glbTranslation = false;
    bool nameBuildings = false; // --name-buildings
    bool showHelp = false;
    std::string commandHelp; // the help of the tile command --help followed; empty for the tool's
    bool showVersion = false;
};

// Parses the arguments of main (argv[0] is the program). Throws UsageError.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The --help text: usage, every option, and the settings with their defaults and meaning.
std::string helpText();

// The --version text: version and build (compiler, build type, source revision when known).
std::string versionText();
