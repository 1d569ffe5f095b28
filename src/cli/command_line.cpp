/*
 * Turns argv into a CommandLine and writes the help and version texts. Parser declares the options
 * and subcommands with CLI11 and binds them by reference, so parsing writes straight into the
 * CommandLine given to it. parseCommandLine then translates what the binding cannot express, such
 * as which subcommand was chosen and the KEY=VALUE pairs, and checks combinations of options,
 * throwing UsageError with a short message on the first one refused. helpText builds the same
 * Parser without parsing and takes the option list from it.
 */
#include "cli/command_line.hpp"

#include "app/settings.hpp"
#include "formats/las_crs.hpp"
#include "io/errors.hpp"
#include "mesh/output_offset.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#ifndef HALVANE_VERSION
// These three macros are pasted next to string literals in versionText or turned into a
// string_view, so a build that defines them must give quoted strings.
#define HALVANE_VERSION "unknown"
#endif
#ifndef HALVANE_BUILD_TYPE
#define HALVANE_BUILD_TYPE "unknown"
#endif
#ifndef HALVANE_REVISION
#define HALVANE_REVISION ""
#endif

namespace
{

constexpr std::string_view kDescription =
    "Turns oriented point clouds of 2.5D scenes (roofs on a ground plane joined by vertical "
    "walls) into compact triangle meshes, one OBJ per input.";

constexpr std::string_view kInputHelp =
    "An existing file (meshed whatever its name; .las, .laz, .ply, .xyz and .txt by their format, "
    "any other as xyzn), an existing directory (every .xyzn, .las, .laz, .ply and .xyz file "
    "directly inside it), or a name prefix (/data/tiles/north_ meshes those files of /data/tiles "
    "whose names start with north_). Without INPUT, WorkingDir of the settings file is used.";

// The parser, bound to `commandLine`. Options and their texts live here only, so the help
// always lists what is parsed.
struct Parser
{
    // The options hold references to the members below and to the CommandLine, so a Parser must
    // stay where it was built, and the CommandLine must outlive the parsing.
    CLI::App app{std::string(kDescription), "halvane"};
    // These flags and the settings list are held here first because parseCommandLine converts
    // them: quiet and verbose become one Verbosity, the others entries in commandLine.settings.
    bool quiet = false;
    bool verbose = false;
    bool repair = false;
    bool terrain = false;
    std::vector<std::string> settings;

    explicit Parser(CommandLine& commandLine)
    {
        // Without arguments this removes CLI11's own help flag, so -h on the main command is an
        // ordinary flag that sets showHelp and does not interrupt the parse. Subcommands would
        // inherit the parent's help flag; with none to inherit, each sets its own below.
        app.set_help_flag(); // the help is ours: it also lists the settings
        app.add_flag("-h,--help", commandLine.showHelp, "Print this help and exit");
        app.add_flag("-V,--version", commandLine.showVersion,
                     "Print the version and build and exit");
        app.add_option("INPUT", commandLine.inputs, std::string(kInputHelp))->type_name("");
        app.add_option("-o,--output", commandLine.outputPath,
                       "The output file of the single input (.obj, .ply or .glb)")
            ->type_name("FILE");
        app.add_option("-d,--output-dir", commandLine.outputDir,
                       "Write outputs into DIR (created if missing) instead of beside the inputs")
            ->type_name("DIR");
        app.add_option("-c,--config", commandLine.configPath,
                       "The settings file (default: config.ini beside the executable)")
            ->type_name("FILE");
        // A vector option would otherwise go on taking the words after it. With extra arguments
        // off, "-s Repair=1 a.las" takes one setting and leaves a.las as an INPUT; several
        // settings need -s repeated.
        app.add_option("-s,--set", settings,
                       "One setting, applied after the settings file (repeatable)")
            ->type_name("KEY=VALUE")
            ->allow_extra_args(false);
        CLI::Option* quietFlag =
            app.add_flag("-q,--quiet", quiet, "Print errors and warnings only");
        CLI::Option* verboseFlag = app.add_flag(
            "-v,--verbose", verbose,
            "Also print per input the points read and skipped, the grid, the mesh counts and the "
            "time of each stage");
        // CLI11 applies the exclusion in both directions and refuses the pair while parsing, so
        // later code need not decide which of the two wins.
        quietFlag->excludes(verboseFlag);
        app.add_flag("--skip-existing", commandLine.skipExisting,
                     "Skip an input whose output exists and is not older than the input and the "
                     "settings file");
        app.add_flag("--repair", repair,
                     "Mend the mesh's defects, as the setting Repair=1 (applied before --set)");
        app.add_flag(
            "--terrain", terrain,
            "Keep the relief of LAS, LAZ, PLY and xyz inputs: buildings on the terrain, one "
            "closed solid, as the setting Ground=terrain (applied before --set)");
        app.add_option("--save-points", commandLine.savePointsPath,
                       "Write the prepared points of the single input (LAS, PLY or xyz: selected, "
                       "with ground height and normals) as an xyzn file")
            ->type_name("FILE.xyzn");
        // The list of formats is checked during the parse and in this exact spelling, so later
        // code can compare the text directly, as is done for cityjsonl.
        app.add_option("--format", commandLine.format,
                       "Output format: obj, ply (binary), glb (glTF), cityjson or cityjsonl "
                       "(CityJSON, CityJSONSeq: buildings as solids, implies --repair); default "
                       "from the -o extension, else obj")
            ->type_name("obj|ply|glb|cityjson|cityjsonl")
            ->check(CLI::IsMember({"obj", "ply", "glb", "cityjson", "cityjsonl"}));
        app.add_option("--offset", commandLine.offset,
                       "Shift subtracted from every output vertex and written into the file: none, "
                       "auto (the input's lower corner rounded down to 1000, z kept) or X,Y,Z; "
                       "default auto for glb, none otherwise")
            ->type_name("none|auto|X,Y,Z");
        app.add_option("--crs", commandLine.crs,
                       "The coordinate system of every input, over what a LAS file states (the "
                       "only one an xyzn, PLY or xyz input gets): EPSG:N, or a file of WKT (.wkt, "
                       ".prj); named in the report, the .prj beside an OBJ or PLY and a GLB")
            ->type_name("EPSG:N|FILE");
        app.add_flag("--name-buildings", commandLine.nameBuildings,
                     "Name each building of an OBJ (o building_N), PLY (a header comment) or "
                     "GLB (a node and mesh building_N): its faces stand together, in the order of "
                     "a CityJSON output");
        app.add_flag("--glb-translation", commandLine.glbTranslation,
                     "Also give the GLB's mesh node the offset as its translation (viewers that "
                     "compose it in floats lose centimetres)");
        app.add_option("--preview", commandLine.previewPath,
                       "Draw the single input's mesh into a PNG picture (perspective and top view)")
            ->type_name("FILE.png");
        app.add_option("--preview-dir", commandLine.previewDir,
                       "Draw one PNG picture per input into DIR (created if missing)")
            ->type_name("DIR");
        app.add_option("--report", commandLine.reportPath, "Write a JSON report of the run to FILE")
            ->type_name("FILE");
        app.add_option("-j,--threads", commandLine.threads,
                       "Threads to use (default: every core the process may run on); 1 runs "
                       "single-threaded. Every count gives the same output")
            ->type_name("N");
        // The subcommands are added last, after the options of the run that they can fall through
        // to.
        addTileCommands(commandLine.tiles);
        addInfoCommand(commandLine.info);
    }

    // halvane info FILE...: a listing of each file, read but not meshed.
    void addInfoCommand(InfoOptions& options)
    {
        info = app.add_subcommand("info", "Print what each input file holds: format, point counts, "
                                          "bounds, classes, returns, coordinate system and LAZ "
                                          "compression (every point is read, nothing meshed)");
        // Fallthrough passes an option unknown to this command up to its parent, so "halvane info
        // a.las -j 4" still sets the thread count.
        info->fallthrough();
        info->set_help_flag("-h,--help", "Print the help of this command and exit");
        info->add_option("FILE", options.inputs,
                         "LAS, LAZ, PLY, xyz or xyzn files (by their extension, any other as "
                         "xyzn; LAS and LAZ by their header)")
            ->type_name("")
            ->required();
        info->add_flag("--json", options.json,
                       "Print one JSON array holding an object per file instead of text");
    }

    // halvane tile split, halvane tile mesh and halvane merge; the options of the run (-s, -c,
    // -q) may follow them.
    void addTileCommands(TileOptions& tiles)
    {
        CLI::App* tile = app.add_subcommand(
            "tile", "Large areas: 'tile split' cuts inputs into tiles and a manifest, 'tile "
                    "mesh' meshes one tile, 'tile status' lists the unfinished (halvane tile "
                    "--help; the README, Tiles)");
        // "halvane tile" alone is an error: exactly one of its subcommands must follow.
        tile->require_subcommand(1);
        tile->set_help_flag("-h,--help", "Print the help of this command and exit");
        // Needed on this level too. An option unknown to "tile split" goes first to tile and from
        // there to the main command, where -s, -c and -q are declared.
        tile->fallthrough();
        split = tile->add_subcommand("split", "Cut the inputs into tile inputs and tiles.json");
        split->fallthrough();
        split->set_help_flag("-h,--help", "Print the help of this command and exit");
        split->add_option("INPUT", tiles.inputs, "xyzn files (streamed), or LAS, PLY, xyz")
            ->required();
        // A subcommand's own options are matched before the parent's, so -d after "tile split"
        // fills tiles.outputDir and not the outputDir of a plain run.
        split->add_option("-d,--output-dir", tiles.outputDir, "Where the tiles go")
            ->type_name("DIR")
            ->required();
        split->add_option("--tile-size", tiles.tileSize,
                          "A tile's side in input units, rounded down to 4, 12, 28, 60, ... "
                          "blocks, which fill their quadtree (default 1000)");
        split->add_option("--tile-blocks", tiles.tileBlocks, "A tile's side in blocks")
            ->check(CLI::PositiveNumber);
        split
            ->add_option("--buffer-mb", tiles.bufferMegabytes,
                         "Tile text held in memory before it is written (default 256)")
            ->check(CLI::PositiveNumber);
        // A function option is used because one text fills two fields. The lambda keeps a
        // reference to `tiles`, which must still exist when the parse runs.
        split
            ->add_option_function<std::string>(
                "--part",
                [&tiles](const std::string& text)
                {
                    int part = -1, count = 0;
                    char tail = 0;
                    // The %c catches anything after the second number. "2/8" converts two items
                    // and is accepted, "2/8x" converts three and "2" only one, so both are
                    // refused. The range test then refuses "8/8", since parts count from 0, and
                    // "0/0", since there must be at least one part.
                    if (std::sscanf(text.c_str(), "%d/%d%c", &part, &count, &tail) != 2 ||
                        count < 1 || part < 0 || part >= count)
                        throw CLI::ValidationError("--part", "expected P/N with 0 <= P < N");
                    tiles.part = part;
                    tiles.partCount = count;
                },
                "Split only part P (from 0) of N of the inputs, for N splits at once; then "
                "'tile join DIR' (needs GridOrigin)")
            ->type_name("P/N");
        // The tile commands share the fields of TileOptions: join reads its folder from the same
        // outputDir that split writes to, and mesh and status both fill manifest. The chosen
        // command tells how a field is meant.
        join = tile->add_subcommand("join", "Put the parts of a split in parts together");
        join->fallthrough();
        join->set_help_flag("-h,--help", "Print the help of this command and exit");
        join->add_option("DIR", tiles.outputDir, "The folder of the parts")->required();
        join->add_flag("--keep-pieces", tiles.keepPieces,
                       "Copy nothing: each tile task reads its pieces where they are");
        mesh = tile->add_subcommand("mesh", "Mesh one tile of a manifest: its owned faces");
        mesh->fallthrough();
        mesh->set_help_flag("-h,--help", "Print the help of this command and exit");
        mesh->add_option("MANIFEST", tiles.manifest, "tiles.json of a split")->required();
        mesh->add_option("--tile", tiles.tile,
                         "The tile, from 0; default SLURM_ARRAY_TASK_ID, else PARALLEL_SEQ - 1")
            ->type_name("N");
        mesh->add_flag("--skip-existing", tiles.skipExisting,
                       "Leave a tile whose report says ok and whose mesh exists");
        status = tile->add_subcommand(
            "status", "Print the tiles whose report is missing or not ok, as 0,3,7 (empty: none)");
        status->fallthrough();
        status->set_help_flag("-h,--help", "Print the help of this command and exit");
        status->add_option("MANIFEST", tiles.manifest, "tiles.json of a split")->required();
        // Added to the main command and not to tile, so it is called as "halvane merge".
        merge = app.add_subcommand("merge", "Join the meshes of a manifest's tiles (or OBJ files) "
                                            "into one, border vertices welded");
        merge->fallthrough();
        merge->set_help_flag("-h,--help", "Print the help of this command and exit");
        merge->add_option("INPUT", tiles.inputs, "tiles.json, or OBJ meshes")->required();
        // This -o fills tiles.output, and the INPUT above fills tiles.inputs, so the rule that
        // --output goes with a single input, which looks at the main command's fields, does not
        // touch a merge of many meshes.
        merge
            ->add_option("-o,--output", tiles.output,
                         "The joined OBJ mesh (with --format cityjsonl: its buildings as "
                         "CityJSONSeq, .city.jsonl)")
            ->type_name("FILE")
            ->required();
    }

    // Non-owning pointers into `app`, valid as long as it lives. Though declared after the
    // constructor, they are set to null before its body runs, so the assignments made there stay.
    CLI::App* split = nullptr;
    CLI::App* join = nullptr;
    CLI::App* mesh = nullptr;
    CLI::App* status = nullptr;
    CLI::App* merge = nullptr;
    CLI::App* info = nullptr;
};

// Whether `text` begins with "EPSG:" in any case: a code, not a file name.
bool hasEpsgPrefix(std::string_view text)
{
    // Kept in lower case because the characters compared with it are lowered first. The length
    // test comes before the loop, so a short text such as "epsg" is never read past its end and
    // counts as a file name.
    constexpr std::string_view kPrefix = "epsg:";
    if (text.size() < kPrefix.size())
        return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i])
            return false;
    return true;
}

// "--name" of the option CLI11 complains about, or the whole message.
std::string firstLine(const std::string& text)
{
    // Without a line break find returns npos, and substr then yields the whole text.
    return text.substr(0, text.find('\n'));
}

} // namespace

// Works in two stages: CLI11 parses and fills the bound fields, then the rest is derived and
// checked here. The parser is declared after commandLine and so is destroyed first, which keeps
// its references valid throughout.
CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine commandLine;
    Parser parser(commandLine);
    try
    {
        parser.app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        // --help after a tile command: that command's own options.
        commandLine.showHelp = true;
        // Called on the main command, help() passes on to the subcommand that was parsed, so the
        // text is that of "tile split", for example, and not the general one.
        commandLine.commandHelp = parser.app.help();
        return commandLine;
    }
    catch (const CLI::ParseError& error)
    {
        throw UsageError{firstLine(error.what())};
    }
    // A subcommand leaves no value behind, only the fact that it was parsed, which becomes the
    // command here. With none of these given, the command keeps its initial value.
    if (parser.split->parsed())
        commandLine.tiles.command = TileCommand::Split;
    else if (parser.mesh->parsed())
        commandLine.tiles.command = TileCommand::Mesh;
    else if (parser.join->parsed())
        commandLine.tiles.command = TileCommand::Join;
    else if (parser.status->parsed())
        commandLine.tiles.command = TileCommand::Status;
    else if (parser.merge->parsed())
        commandLine.tiles.command = TileCommand::Merge;
    commandLine.info.requested = parser.info->parsed();
    commandLine.verbosity = parser.quiet     ? Verbosity::Quiet
                            : parser.verbose ? Verbosity::Verbose
                                             : Verbosity::Normal;
    // The shorthand flags are added before the --set values, and runBatch applies the list in
    // order. "--repair -s Repair=0" thus gives Repair=1 followed by Repair=0.
    if (parser.repair)
        commandLine.settings.emplace_back("Repair", "1");
    // --format belongs to the main command and reaches it from merge by fallthrough, so the tile
    // options learn of the stream format here.
    commandLine.tiles.cityStream = commandLine.format == "cityjsonl";
    if (parser.terrain)
        commandLine.settings.emplace_back("Ground", "terrain");
    for (const std::string& setting : parser.settings)
    {
        // The first equals sign splits the text, so a value may hold more of them: "A=b=c" gives
        // key A and value "b=c". "A=" passes with an empty value, while "=b" and "A" are refused.
        std::size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError{"--set " + setting + ": expected KEY=VALUE"};
        commandLine.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    // The count of uses is asked first, so the default left in `threads` is not judged, while an
    // explicit "-j 0" is refused.
    if (parser.app.count("--threads") > 0 && commandLine.threads < 1)
        throw UsageError{"--threads " + std::to_string(commandLine.threads) +
                         ": expected a count of at least 1"};
    // Only the form is checked, so that a mistake shows before any input is read; the offset is
    // handed on as text.
    if (!commandLine.offset.empty() && !parseOffset(commandLine.offset))
        throw UsageError{"--offset " + commandLine.offset +
                         ": expected none, auto or X,Y,Z (three numbers separated by commas)"};
    // Text without the prefix is taken for the name of a WKT file and passes here unchecked.
    if (hasEpsgPrefix(commandLine.crs) && !parseEpsgText(commandLine.crs))
        throw UsageError{"--crs " + commandLine.crs +
                         ": expected EPSG:N (N a whole number of at least 1) or a WKT file"};
    if (!commandLine.previewPath.empty() && !commandLine.previewDir.empty())
        throw UsageError{"--preview and --preview-dir cannot be given together"};
    if (!commandLine.outputPath.empty() && !commandLine.outputDir.empty())
        throw UsageError{"--output and --output-dir cannot be given together"};
    // Counts the INPUT words as typed, so a directory or a prefix counts as one here, however many
    // files it stands for.
    if (!commandLine.outputPath.empty() && commandLine.inputs.size() > 1)
        throw UsageError{"--output names the output of a single input, but " +
                         std::to_string(commandLine.inputs.size()) + " inputs were given"};
    return commandLine;
}

std::string helpText()
{
    // The parser needs an object to bind to, but nothing is parsed, so it stays as constructed.
    CommandLine unused;
    Parser parser(unused);
    std::string text = "Usage: halvane [OPTIONS] [INPUT...]\n\n";
    text += std::string(kDescription) + "\n\n";
    // CLI11's own listing of the positional and the options, without its usage line.
    std::string listing = parser.app.help();
    // The listing is cut where the positionals begin, since a usage line and description were
    // already written above. If the heading is not found, the whole listing is kept, so no option
    // goes missing from the help.
    std::size_t start = listing.find("Positionals:");
    text += start == std::string::npos ? listing : listing.substr(start);

    text += "\nSettings (section [Halvane] of the settings file, or --set KEY=VALUE):\n";
    // A first pass finds the longest name so that the meanings line up. With a longest name of 12,
    // a name of 7 gets 12 - 7 + 2 = 7 spaces. As no name exceeds the width, the unsigned
    // subtraction cannot wrap.
    std::size_t width = 0;
    for (const SettingKey& key : settingKeys())
        width = std::max(width, key.name.size());
    for (const SettingKey& key : settingKeys())
    {
        text += "  ";
        text += key.name;
        text += std::string(width - key.name.size() + 2, ' ');
        text += key.meaning;
        text += " (default ";
        text += key.defaultText;
        text += ")\n";
    }
    text += "\nExit status: 0 every input was meshed; 1 memory ran out; 2 the settings, the "
            "command line or at least one input was refused or failed; 128+N ended by signal "
            "N.\n";
    return text;
}

std::string versionText()
{
    std::string text = "halvane " HALVANE_VERSION "\n";
    text += "build: " HALVANE_BUILD_TYPE ", ";
#if defined(__clang__)
    text += "clang " __clang_version__;
#elif defined(__GNUC__)
    text += "GCC " __VERSION__;
#else
    text += "unknown compiler";
#endif
    std::string_view revision = HALVANE_REVISION;
    // The revision and its separating comma are added together or not at all, so the build line
    // does not end in a dangling label.
    if (!revision.empty())
    {
        text += ", revision ";
        text += revision;
    }
    text += "\n";
    return text;
}
