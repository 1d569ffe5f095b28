/*
 * Drives one run from argv to an exit status. runBatch parses the command line, answers help,
 * version and info requests, then builds the settings and either hands over to a tile command or
 * collects the inputs into jobs. The jobs are meshed in turn or side by side through runJob, which
 * calls processFile, prints the outcome and fills the InputReport at the job's index. Settings are
 * configured before inputs are collected, and output paths planned before duplicates are sought,
 * because the later step reads what the earlier one filled in. The finish lambda merges in the
 * inputs that matched nothing and writes the run report.
 */
#include "cli/batch.hpp"

#include "app/exit_status.hpp"
#include "app/file_job.hpp"
#include "app/memory_budget.hpp"
#include "app/platform.hpp"
#include "app/run_options.hpp"
#include "app/run_report.hpp"
#include "app/settings.hpp"
#include "app/terminal_progress.hpp"
#include "cli/command_line.hpp"
#include "cli/concurrent_inputs.hpp"
#include "cli/info_command.hpp"
#include "cli/input_search.hpp"
#include "cli/output_plan.hpp"
#include "cli/tile_command.hpp"
#include "io/errors.hpp"
#include "parallel/thread_limit.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// How the run talks on standard error.
struct Console
{
    Verbosity verbosity = Verbosity::Normal;
    bool live = false; // standard error is a terminal: draw a live line per input
};

// Writes the fixed heading to standard error, where the progress lines go by default, so standard
// output stays free of it. The caller leaves it out under --quiet.
void printBanner()
{
    std::fputs("2.5D Halvane Demo\n", stderr);
    std::fputs("Version: 1.00, last updated on 9/23/2010.\n", stderr);
    std::fputs("\n", stderr);
    std::fputs("========================= Processing ========================\n", stderr);
}

// The message is passed as an argument and not as the format, so a percent sign in a file name
// prints as it stands.
void printError(const std::string& message, std::FILE* out = stderr)
{
    std::fprintf(out, "error: %s\n", message.c_str());
}

// "  read 40769 points (3 lines skipped, the first at line 7), ground 179.85" and the rest of
// what --verbose adds under a progress line.
void printDetails(const InputReport& report, std::FILE* out)
{
    // The plural follows the count: 1 gives "1 line skipped", while 0 and 3 give "0 lines skipped"
    // and "3 lines skipped".
    std::fprintf(out, "  points: %zu read, %zu line%s skipped", report.pointsInFile,
                 report.skippedLines, report.skippedLines == 1 ? "" : "s");
    if (report.skippedLines > 0)
        std::fprintf(out, " (the first at line %ld)", report.firstSkippedLine);
    if (report.hasGround)
        std::fprintf(out, ", ground at %.8g", report.groundHeight);
    std::fputs("\n", out);
    if (!report.preparation.empty())
        std::fprintf(out, "  prepared: %s\n", report.preparation.c_str());
    // A report without grid cells, such as one of an input that failed before its grid was laid,
    // gets no grid line.
    if (report.cellCountX > 0)
    {
        std::fprintf(out, "  grid: %lld x %lld cells, depth %d, GridLength %.6g", report.cellCountX,
                     report.cellCountY, report.depth, report.gridLength);
        if (report.autoDensity > 0.0)
            std::fprintf(out, " (auto: %.3g raised points per square unit)", report.autoDensity);
        std::fputs("\n", out);
    }
    if (report.status == InputStatus::Ok)
        std::fprintf(out, "  mesh: %zu vertices, %zu triangles\n", report.vertexCount,
                     report.triangleCount);
    if (!report.stageTimes.empty())
    {
        std::fputs("  seconds:", out);
        // The total is summed from the listed stages, not measured on its own: stages of 1.2 and
        // 0.3 seconds give 1.500, and time spent between stages does not show.
        double total = 0.0;
        for (const StageTime& time : report.stageTimes)
        {
            std::fprintf(out, " %s %.3f", time.stage.c_str(), time.seconds);
            total += time.seconds;
        }
        std::fprintf(out, ", total %.3f\n", total);
    }
}

// Processes one input and prints its progress line, messages and details to `out`. Returns false
// when memory ran out and the run must stop. `configPath` is the settings file an output must not
// be older than to count as up to date.
bool runJob(const RunOptions& runOptions, const std::string& configPath,
            const CommandLine& commandLine, const Console& console, const FileJob& job,
            InputReport& report, std::FILE* out = stderr, MemoryClaim* memory = nullptr)
{
    // Quiet silences the progress text only; errors and warnings further down are printed at any
    // verbosity.
    const bool talk = console.verbosity != Verbosity::Quiet;
    // Set before the skip test so that a skipped input is named in its report as well.
    report.input = job.inputPath;
    // Tested before any work on the input, so a skipped one costs no reading or meshing. It still
    // returns true, as the run goes on.
    if (commandLine.skipExisting && outputIsUpToDate(job, configPath))
    {
        report.output = job.outputPath;
        report.status = InputStatus::Skipped;
        report.message = "its output " + job.outputPath + " is up to date";
        if (talk)
            std::fprintf(out, "Processing %s ... skipped (its output is up to date).\n",
                         job.displayName.c_str());
        return true;
    }

    TerminalProgress line;
    const bool live = talk && console.live;
    if (live)
        startInput(line, job.displayName);
    else if (talk)
        std::fprintf(out, "Processing %s ... ", job.displayName.c_str());
    std::vector<std::string> warnings;
    bool outOfMemory = false;
    // processFile draws on the live line only when it gets a pointer to one; with null it has no
    // line to update. It fills the report and the warnings, and signals exhausted memory through
    // outOfMemory.
    processFile(runOptions, job, report, warnings, outOfMemory, live ? &line : nullptr, memory);
    if (live)
    {
        // The live line is wiped and its opening words printed again as plain text, so the verdict
        // below completes the same sentence whether or not a live line was drawn.
        clearLine(line);
        std::fprintf(out, "Processing %s ... ", job.displayName.c_str());
    }
    // The order of the tests matters. A failed input may hold zero points too, so the status comes
    // first; a file without points also has none selected, so the empty file is tested before the
    // empty selection.
    if (talk)
        std::fputs(report.status != InputStatus::Ok ? "failed.\n"
                   : report.pointsInFile == 0       ? "done (the file held no points).\n"
                   : report.pointsSelected == 0     ? "done (none of its points was selected).\n"
                                                    : "done.\n",
                   out);
    if (report.status != InputStatus::Ok)
        printError(report.message, out);
    for (const std::string& warning : warnings)
        std::fprintf(out, "warning: %s\n", warning.c_str());
    if (console.verbosity == Verbosity::Verbose)
        printDetails(report, out);
    // A failure of this one input still returns true and shows only in report.status; false is
    // kept for exhausted memory.
    return !outOfMemory;
}

// An input that stands for no file, and the number of jobs collected before it.
struct UnmatchedInput
{
    std::size_t position = 0;
    InputReport report;
};

// The report of `input`, refused with `message` before the run.
InputReport refusedInput(const std::string& input, std::string message)
{
    InputReport report;
    report.input = input;
    report.status = InputStatus::Refused;
    report.message = std::move(message);
    return report;
}

// Puts each of `unmatched` among the reports of the jobs run, where its input came on the
// command line; after the last one run when the run stopped before its place.
void placeUnmatched(std::vector<InputReport>& inputs, const std::vector<UnmatchedInput>& unmatched)
{
    // Each insertion shifts the later places by one, which `placed` makes up for. With inputs A,
    // bad1, B, bad2 the positions are 1 and 2: bad1 goes to 1 + 0 = 1 and bad2 to 2 + 1 = 3,
    // giving A, bad1, B, bad2. This needs `unmatched` in ascending position. If only A ran, min()
    // caps bad2 at 2, the end of the list.
    std::size_t placed = 0;
    for (const UnmatchedInput& input : unmatched)
    {
        const std::size_t at = std::min(input.position + placed, inputs.size());
        inputs.insert(inputs.begin() + static_cast<std::ptrdiff_t>(at), input.report);
        ++placed;
    }
}

// Fills `settings` from the settings file and the --set values, and `runOptions` from them.
// Returns false after printing the error when they are refused.
bool configure(Settings& settings, RunOptions& runOptions, const CommandLine& commandLine)
{
    // Only a file named on the command line is checked here. The overload taking an error_code
    // reports a missing or unreadable path as false instead of throwing.
    if (!commandLine.configPath.empty())
    {
        settings.configPath = commandLine.configPath;
        std::error_code error;
        if (!fs::is_regular_file(settings.configPath, error))
        {
            printError(settings.configPath + ": the settings file does not exist or is not a file");
            return false;
        }
    }
    // The file is read before the --set values are applied, so the command line has the last word.
    // An unknown key in the file is only a warning, whereas one given with --set stops the run.
    for (const std::string& key : readConfig(settings))
        std::fprintf(stderr, "warning: %s: unknown setting %s (ignored)\n",
                     settings.configPath.c_str(), key.c_str());
    std::set<std::string> setOnCommandLine;
    for (const auto& [key, value] : commandLine.settings)
    {
        if (!applySetting(settings, key, value))
        {
            printError("--set " + key + "=" + value + ": unknown setting " + key +
                       " (see halvane --help)");
            return false;
        }
        // The name from the settings table is stored, not the text typed, because the set is
        // searched below with the key named by a ConfigError.
        setOnCommandLine.insert(std::string(findSettingKey(key)->name));
    }
    try
    {
        runOptions = runOptionsOf(settings);
    }
    catch (const ConfigError& error)
    {
        // A refused value is blamed on --set when the command line set that key, and otherwise on
        // the file named by the error, so the user knows where to look.
        const std::string where = setOnCommandLine.count(error.key) ? "--set" : error.file;
        std::fprintf(stderr, "error: %s: %s %s\n", where.c_str(), error.key.c_str(),
                     error.reason.c_str());
        return false;
    }
    return true;
}

} // namespace

int runBatch(int argc, char** argv)
{
    // Taken first, so the seconds in the report also cover parsing and the search for inputs.
    const auto started = std::chrono::steady_clock::now();
    CommandLine commandLine;
    try
    {
        commandLine = parseCommandLine(argc, argv);
        // Thrown inside the try block so that a bad output name is reported exactly like an error
        // from the parser.
        if (std::string error = outputNameError(commandLine); !error.empty())
            throw UsageError{error};
    }
    catch (const UsageError& error)
    {
        std::fprintf(stderr, "halvane: %s\nRun 'halvane --help' for more information.\n",
                     error.message.c_str());
        return kExitFailure;
    }
    if (commandLine.showHelp)
    {
        // The string returned by helpText() is a temporary that lives until the end of the full
        // expression, hence until fputs has returned.
        std::fputs(commandLine.commandHelp.empty() ? helpText().c_str()
                                                   : commandLine.commandHelp.c_str(),
                   stdout);
        return kExitSuccess;
    }
    if (commandLine.showVersion)
    {
        std::fputs(versionText().c_str(), stdout);
        return kExitSuccess;
    }

    // Set before any command is chosen, so info, the tile commands and meshing run under the same
    // limit.
    setThreadLimit(threadsToUse(commandLine.threads));
    if (commandLine.info.requested)
        return runInfoCommand(commandLine.info);
    const Console console{commandLine.verbosity, standardErrorIsTerminal()};
    if (console.verbosity != Verbosity::Quiet)
        printBanner();

    RunReport runReport;
    std::vector<UnmatchedInput> unmatched;
    // Ends a run once its settings are being worked on: it records the status, completes the
    // reports and writes the file. Without a report path it just returns the status.
    auto finish = [&](int status)
    {
        runReport.exitStatus = status;
        if (commandLine.reportPath.empty())
            return status;
        placeUnmatched(runReport.inputs, unmatched);
        runReport.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        try
        {
            writeRunReport(commandLine.reportPath, runReport);
        }
        catch (const OutputError& error)
        {
            printError(error.file + ": " + error.reason);
            // A report that cannot be written turns success into failure, but a status that
            // already tells of a failure or of exhausted memory is kept.
            return status == kExitSuccess ? kExitFailure : status;
        }
        return status;
    };

    try
    {
        Settings settings;
        locatePaths(settings);
        RunOptions runOptions;
        if (!configure(settings, runOptions, commandLine))
            return finish(kExitFailure);
        runReport.settings = settingValues(settings);
        if (commandLine.tiles.command != TileCommand::None)
        {
            // Works on a copy so that --crs can be resolved into it while the parsed command line
            // stays unchanged.
            TileOptions tiles = commandLine.tiles;
            if (std::string error =
                    commandLine.crs.empty() ? "" : crsOfOption(commandLine.crs, tiles.crs);
                !error.empty())
            {
                printError(error);
                return finish(kExitFailure);
            }
            return runTileCommand(settings, runOptions, tiles,
                                  console.verbosity == Verbosity::Quiet);
        }

        int status = kExitSuccess;
        std::vector<FileJob> jobs;
        // Adds the files `input` stands for to `jobs`. On an error it notes how many jobs came
        // before, which placeUnmatched later uses to find the input's place; the run goes on with
        // the other inputs, but its status is now failure.
        auto collect = [&](const std::string& input, bool asPrefix)
        {
            std::string error = collectInputs(input, asPrefix, jobs);
            if (error.empty())
                return;
            printError(error);
            unmatched.push_back({jobs.size(), refusedInput(input, std::move(error))});
            status = kExitFailure;
        };
        if (commandLine.inputs.empty())
            collect(settings.WorkingDir, true);
        for (const std::string& input : commandLine.inputs)
            collect(input, false);
        // Every INPUT stood for nothing, and each has said so: no plan to refuse on top.
        if (jobs.empty())
            return finish(status);
        if (std::string error = planOutputs(commandLine, jobs); !error.empty())
        {
            printError(error);
            return finish(kExitFailure);
        }

        // Two inputs must not write one output: the later ones are refused.
        const std::vector<char> duplicate = repeatedOutputs(jobs);
        // Inputs meshed side by side print whole lines in input order, without a live line.
        const bool concurrent = threadLimit() > 1 && jobs.size() > 1;
        const Console jobConsole{console.verbosity, console.live && !concurrent};
        auto runInput = [&](std::size_t i, InputReport& report, std::FILE* out, MemoryClaim* memory)
        {
            const FileJob& job = jobs[i];
            if (!duplicate[i])
                return runJob(runOptions, settings.configPath, commandLine, jobConsole, job, report,
                              out, memory);
            report.input = job.inputPath;
            report.status = InputStatus::Refused;
            report.message = job.inputPath + ": its output " + job.outputPath +
                             " is the output of an earlier input; the file is refused";
            printError(report.message, out);
            return true;
        };
        // Sized before the run so that job i has its own slot i and no report moves while inputs
        // are meshed side by side.
        runReport.inputs.resize(jobs.size());
        const std::size_t ran =
            threadLimit() > 1 && jobs.size() > 1
                ? runConcurrently(jobs, threadLimit(), runInput, runReport.inputs)
                : runInTurn(jobs.size(), runInput, runReport.inputs);
        // Only the reports of the jobs that ran are read. Skipped and finished inputs leave the
        // status alone, so a failure noted while collecting survives.
        for (std::size_t i = 0; i < ran; ++i)
        {
            const InputReport& report = runReport.inputs[i];
            if (report.status == InputStatus::Refused || report.status == InputStatus::Failed)
                status = kExitFailure;
        }
        // Fewer jobs run than collected means that memory ran out. The slots of jobs that never
        // ran are cut off, so the report does not list them as if they had been processed.
        if (ran < jobs.size())
        {
            runReport.inputs.resize(ran);
            return finish(kExitOutOfMemory);
        }
        return finish(status);
    }
    catch (const std::bad_alloc&)
    {
        printError("out of memory; the run stops here");
        return finish(kExitOutOfMemory);
    }
}
