#include "cli/batch.hpp"

#include "app/memory_budget.hpp"
#include "app/memory_guard.hpp"
#include "app/pipeline.hpp"
#include "app/platform.hpp"
#include "app/run_options.hpp"
#include "app/run_report.hpp"
#include "app/settings.hpp"
#include "app/terminal_progress.hpp"
#include "cli/command_line.hpp"
#include "cli/tile_command.hpp"
#include "formats/input_format.hpp"
#include "io/errors.hpp"
#include "mesh/obj_writer.hpp"
#include "parallel/thread_limit.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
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

void printBanner()
{
    std::fputs("2.5D Halvane Demo\n", stderr);
    std::fputs("Version: 1.00, last updated on 9/23/2010.\n", stderr);
    std::fputs("\n", stderr);
    std::fputs("========================= Processing ========================\n", stderr);
}

void printError(const std::string& message, std::FILE* out = stderr)
{
    std::fprintf(out, "error: %s\n", message.c_str());
}

// What follows "no input matches <pattern>": where a prefix without a '/' searched, or that the
// prefix names a directory but lacks the final '/' that would search it.
std::string searchHint(const std::string& prefix)
{
    std::error_code error;
    if (prefix.empty())
        return " in the current directory";
    if (prefix.back() != '/' && fs::is_directory(prefix, error))
        return " (" + prefix + " is a directory: end it with '/' to search it)";
    if (prefix.find('/') == std::string::npos)
        return " in the current directory";
    return "";
}

// "{.xyzn,.las,...}": the extensions a directory or prefix search finds.
std::string extensionList()
{
    std::string list = "{";
    for (std::string_view extension : inputExtensions())
    {
        if (list.size() > 1)
            list += ",";
        list += extension;
    }
    return list + "}";
}

// The inputs that `input` stands for, appended to `jobs` (output paths still empty): the file
// itself, the input files directly inside a directory, or those a name prefix matches. With
// `asPrefix` the text is always a prefix (WorkingDir). Returns an error message when it stands
// for nothing, or an empty string.
std::string collectInputs(const std::string& input, bool asPrefix, std::vector<FileJob>& jobs)
{
    std::error_code error;
    const fs::file_status status = fs::status(input, error);
    if (!asPrefix && fs::is_regular_file(status))
    {
        FileJob& job = jobs.emplace_back();
        job.inputPath = input;
        job.displayName = input;
        return "";
    }
    const bool directory = !asPrefix && fs::is_directory(status);
    const std::string prefix = directory && input.back() != '/' ? input + "/" : input;
    const std::string pattern = prefix + "*" + extensionList();
    std::vector<std::string> paths;
    try
    {
        paths = findInputs(prefix, inputExtensions());
    }
    catch (const fs::filesystem_error& listError)
    {
        return "cannot list " + listError.path1().string() + " to find " + pattern + ": " +
               listError.code().message();
    }
    // Nothing to do is most often a mistyped name: under a script it must not pass.
    if (paths.empty())
        return "no input matches " + pattern + (directory ? "" : searchHint(prefix));
    for (std::string& path : paths)
    {
        FileJob& job = jobs.emplace_back();
        job.displayName = fileNameOf(path);
        job.inputPath = std::move(path);
    }
    return "";
}

// Whether the output of `job` exists and is not older than its input and the settings file.
bool outputIsUpToDate(const FileJob& job, const std::string& configPath)
{
    std::error_code error;
    const fs::file_time_type output = fs::last_write_time(job.outputPath, error);
    if (error)
        return false;
    const fs::file_time_type input = fs::last_write_time(job.inputPath, error);
    if (error || output < input)
        return false;
    const fs::file_time_type config = fs::last_write_time(configPath, error);
    return error || output >= config; // no settings file: nothing to be older than
}

// "  read 40769 points (3 lines skipped, the first at line 7), ground 179.85" and the rest of
// what --verbose adds under a progress line.
void printDetails(const InputReport& report, std::FILE* out)
{
    std::fprintf(out, "  points: %zu read, %zu line%s skipped", report.pointsRead,
                 report.skippedLines, report.skippedLines == 1 ? "" : "s");
    if (report.skippedLines > 0)
        std::fprintf(out, " (the first at line %ld)", report.firstSkippedLine);
    if (report.hasGround)
        std::fprintf(out, ", ground at %.8g", report.groundHeight);
    std::fputs("\n", out);
    if (!report.preparation.empty())
        std::fprintf(out, "  prepared: %s\n", report.preparation.c_str());
    if (report.cellCountX > 0)
        std::fprintf(out, "  grid: %lld x %lld cells, depth %d\n", report.cellCountX,
                     report.cellCountY, report.depth);
    if (report.status == InputStatus::Ok)
        std::fprintf(out, "  mesh: %zu vertices, %zu triangles\n", report.vertexCount,
                     report.triangleCount);
    if (!report.stageTimes.empty())
    {
        std::fputs("  seconds:", out);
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
    const bool talk = console.verbosity != Verbosity::Quiet;
    report.input = job.inputPath;
    report.output = job.outputPath;
    if (commandLine.skipExisting && outputIsUpToDate(job, configPath))
    {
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
    processFile(runOptions, job, report, warnings, outOfMemory, live ? &line : nullptr, memory);
    if (live)
    {
        clearLine(line);
        std::fprintf(out, "Processing %s ... ", job.displayName.c_str());
    }
    if (talk)
        std::fputs(report.status != InputStatus::Ok ? "failed.\n"
                   : report.pointsRead == 0         ? "done (the file held no points).\n"
                                                    : "done.\n",
                   out);
    if (report.status != InputStatus::Ok)
        printError(report.message, out);
    for (const std::string& warning : warnings)
        std::fprintf(out, "warning: %s\n", warning.c_str());
    if (console.verbosity == Verbosity::Verbose)
        printDetails(report, out);
    return !outOfMemory;
}

// Fills `settings` from the settings file and the --set values, and `runOptions` from them.
// Returns false after printing the error when they are refused.
bool configure(Settings& settings, RunOptions& runOptions, const CommandLine& commandLine)
{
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
        setOnCommandLine.insert(std::string(findSettingKey(key)->name));
    }
    try
    {
        runOptions = runOptionsOf(settings);
    }
    catch (const ConfigError& error)
    {
        const std::string where = setOnCommandLine.count(error.key) ? "--set" : error.file;
        std::fprintf(stderr, "error: %s: %s %s\n", where.c_str(), error.key.c_str(),
                     error.reason.c_str());
        return false;
    }
    return true;
}

// Creates `dir` (with its parents) when it is given and missing. Returns an error message or an
// empty string.
std::string makeDirectory(const std::string& dir, const char* what)
{
    if (dir.empty())
        return "";
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !fs::is_directory(dir))
        return dir + ": cannot create the " + what +
               " directory: " + (error ? error.message() : "a file of that name exists");
    return "";
}

// Gives every job its output path and refuses the plans that cannot work. Returns an error
// message or an empty string.
std::string planOutputs(const CommandLine& commandLine, std::vector<FileJob>& jobs)
{
    // The format: given, or told by the extension of -o, else OBJ.
    std::string format = commandLine.format;
    if (format.empty() && !commandLine.outputPath.empty())
    {
        if (hasExtensionIgnoringCase(commandLine.outputPath, ".ply"))
            format = "ply";
        else if (hasExtensionIgnoringCase(commandLine.outputPath, ".glb"))
            format = "glb";
    }
    const OutputFormat outputFormat = format == "ply"   ? OutputFormat::Ply
                                      : format == "glb" ? OutputFormat::Glb
                                                        : OutputFormat::Obj;
    // A float format at map coordinates needs the shift; the text formats keep today's bytes.
    const OffsetChoice offset =
        commandLine.offset.empty()
            ? OffsetChoice{outputFormat == OutputFormat::Glb ? OffsetMode::Auto : OffsetMode::None,
                           {}}
            : *parseOffset(commandLine.offset);
    for (FileJob& job : jobs)
    {
        job.format = outputFormat;
        job.offset = offset;
    }
    // An option that names one file for the single input.
    auto single = [&](const std::string& value, const char* option, const char* what,
                      std::string FileJob::*field) -> std::string
    {
        if (value.empty())
            return "";
        if (jobs.size() != 1)
            return std::string(option) + " names the " + what + " of a single input, but " +
                   std::to_string(jobs.size()) + " inputs were found";
        jobs.front().*field = value;
        return "";
    };
    if (std::string error =
            single(commandLine.previewPath, "--preview", "picture", &FileJob::previewPath);
        !error.empty())
        return error;
    if (std::string error =
            single(commandLine.savePointsPath, "--save-points", "points", &FileJob::savePointsPath);
        !error.empty())
        return error;
    if (std::string error =
            single(commandLine.outputPath, "--output", "output", &FileJob::outputPath);
        !error.empty())
        return error;
    if (std::string error = makeDirectory(commandLine.previewDir, "preview"); !error.empty())
        return error;
    if (!commandLine.previewDir.empty())
    {
        for (FileJob& job : jobs)
            job.previewPath = (fs::path(commandLine.previewDir) /
                               fs::path(fileNameOf(job.inputPath)).replace_extension(".png"))
                                  .string();
    }
    if (!commandLine.outputPath.empty())
        return "";
    if (std::string error = makeDirectory(commandLine.outputDir, "output"); !error.empty())
        return error;
    for (FileJob& job : jobs)
    {
        std::string output = outputPathFor(job.inputPath, outputFormat);
        job.outputPath = commandLine.outputDir.empty()
                             ? output
                             : (fs::path(commandLine.outputDir) / fileNameOf(output)).string();
    }
    return "";
}

// The threads of the run: `requested`, or every core the process may use when 0, at most as many
// as the address-space limit (ulimit -v) leaves room for. Each thread takes address space of its
// own: a stack, and a heap arena of the allocator (64 MB reserved), so a run under a tight limit
// would fail to start its threads, or run out of memory where one thread would not.
int threadsToUse(int requested)
{
    constexpr double kAddressSpacePerThread = 256.0 * 1024 * 1024;
    int threads = requested > 0 ? requested : availableCores();
    if (const std::optional<double> room = readMemoryRoom().addressSpace)
        threads = std::min(threads, std::max(1, static_cast<int>(*room / kAddressSpacePerThread)));
    return threads;
}

// Runs inputs 0 .. count-1 one after the other, printing as they go. Stops after an input that
// ran out of memory. Returns the number of inputs run, that one included.
template <typename RunInput>
std::size_t runInTurn(std::size_t count, RunInput& runInput, std::vector<InputReport>& reports)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!runInput(i, reports[i], stderr, nullptr))
            return i + 1;
    return count;
}

// A guess of the peak bytes that meshing an input takes, before it is read: a multiple of its
// size (the grid and the quadtree of a dense xyzn scan take about 6.5 times the file's bytes).
// The guard in setUpGrid checks each file exactly once its bounds are known.
double peakBytesGuess(const std::string& path)
{
    constexpr double kBytesPerInputByte = 8.0;
    constexpr double kLeastBytes = 64.0 * 1024 * 1024;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? kLeastBytes
                 : std::max(kLeastBytes, kBytesPerInputByte * static_cast<double>(size));
}

// The output of one input in a concurrent run, held until the inputs before it are printed.
struct InputOutput
{
    std::string text;
    bool done = false;
    bool completed = false; // false when memory ran out
};

// How a run meshes its inputs side by side: how many at once, and the threads of each.
struct Concurrency
{
    std::size_t inputsAtOnce = 1;
    int threadsEach = 1;
};

// Keeps every thread busy in as few rounds of inputs as the threads allow: with more inputs than
// threads, one thread each; with fewer, every input at once and the threads shared out among
// them. 16 inputs on 15 threads, for example, run 8 at a time with 2 threads each rather than 15
// and then one alone. When the room holds fewer inputs at once than that (by the mean of their
// guesses), as many as it holds run, with the threads shared out among them.
Concurrency concurrencyFor(const std::vector<double>& guesses, int threads, const MemoryRoom& room)
{
    const std::size_t inputs = std::max<std::size_t>(1, guesses.size());
    const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(threads));
    const std::size_t rounds = (inputs + count - 1) / count;
    Concurrency shape;
    shape.inputsAtOnce = (inputs + rounds - 1) / rounds;
    double mean = 0.0;
    for (const double guess : guesses)
        mean += guess / static_cast<double>(inputs);
    while (shape.inputsAtOnce > 1 &&
           memoryShortfall(static_cast<double>(shape.inputsAtOnce) * mean, room))
        --shape.inputsAtOnce;
    shape.threadsEach = static_cast<int>(
        std::max<std::size_t>(1, (count + shape.inputsAtOnce / 2) / shape.inputsAtOnce));
    return shape;
}

// Runs the inputs on `threadCount` threads, a few at a time (concurrencyFor), each in a oneTBB
// arena of its share of the threads, started in input order while the memory budget of the run
// admits them (see memory_budget.hpp; one input always runs). Prints each input's lines in input
// order, as a run in turn would, and stops starting inputs after one that ran out of memory.
// Returns the number of inputs whose results count: all, or those up to the one that ran out of
// memory.
template <typename RunInput>
std::size_t runConcurrently(const std::vector<FileJob>& jobs, int threadCount, RunInput& runInput,
                            std::vector<InputReport>& reports)
{
    MemoryBudget budget;
    budget.room = readMemoryRoom();
    std::vector<double> guesses(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        guesses[i] = peakBytesGuess(jobs[i].inputPath);
    const Concurrency shape = concurrencyFor(guesses, threadCount, budget.room);
    std::vector<InputOutput> outputs(jobs.size());
    std::size_t next = 0;
    bool stop = false;
    auto work = [&]
    {
        for (;;)
        {
            std::size_t i = 0;
            {
                const std::lock_guard lock(budget.mutex);
                if (stop || next == jobs.size())
                    return;
                i = next++;
            }
            MemoryClaim claim;
            if (!openClaim(budget, claim, i, guesses[i], [&] { return stop; }))
                return;
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* out = ::open_memstream(&text, &size);
            bool completed = false;
            if (out != nullptr)
            {
                tbb::task_arena arena(shape.threadsEach);
                arena.execute([&] { completed = runInput(i, reports[i], out, &claim); });
                std::fclose(out);
            }
            closeClaim(claim);
            std::string printed;
            if (out != nullptr)
                printed.assign(text, size);
            else
            {
                reports[i].input = jobs[i].inputPath;
                reports[i].output = jobs[i].outputPath;
                reports[i].status = InputStatus::Failed;
                reports[i].message = jobs[i].inputPath + ": out of memory; the run stops here";
                printed = "error: " + reports[i].message + "\n";
            }
            std::free(text);
            const std::lock_guard lock(budget.mutex);
            outputs[i].text = std::move(printed);
            outputs[i].completed = completed;
            outputs[i].done = true;
            stop = stop || !completed;
            budget.changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try
    {
        for (std::size_t w = 0; w < std::min(shape.inputsAtOnce, jobs.size()); ++w)
            threads.emplace_back(work);
    }
    catch (const std::system_error&)
    {
        // The system refused another thread: those started do the work.
    }
    if (threads.empty())
        work();
    std::size_t counted = jobs.size();
    {
        std::unique_lock lock(budget.mutex);
        for (std::size_t i = 0; i < jobs.size(); ++i)
        {
            budget.changed.wait(lock, [&] { return outputs[i].done; });
            std::fwrite(outputs[i].text.data(), 1, outputs[i].text.size(), stderr);
            if (!outputs[i].completed)
            {
                counted = i + 1;
                stop = true;
                budget.changed.notify_all();
                break;
            }
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    return counted;
}

} // namespace

int runBatch(int argc, char** argv)
{
    CommandLine commandLine;
    try
    {
        commandLine = parseCommandLine(argc, argv);
    }
    catch (const UsageError& error)
    {
        std::fprintf(stderr, "halvane: %s\nRun 'halvane --help' for more information.\n",
                     error.message.c_str());
        return kExitFailure;
    }
    if (commandLine.showHelp)
    {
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

    setThreadLimit(threadsToUse(commandLine.threads));
    const Console console{commandLine.verbosity, standardErrorIsTerminal()};
    if (console.verbosity != Verbosity::Quiet)
        printBanner();

    RunReport runReport;
    auto finish = [&](int status)
    {
        runReport.exitStatus = status;
        if (commandLine.reportPath.empty())
            return status;
        try
        {
            writeRunReport(commandLine.reportPath, runReport);
        }
        catch (const OutputError& error)
        {
            printError(error.file + ": " + error.reason);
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
            return runTileCommand(settings, runOptions, commandLine.tiles,
                                  console.verbosity == Verbosity::Quiet);

        int status = kExitSuccess;
        std::vector<FileJob> jobs;
        if (commandLine.inputs.empty())
        {
            std::string error = collectInputs(settings.WorkingDir, true, jobs);
            if (!error.empty())
            {
                printError(error);
                status = kExitFailure;
            }
        }
        for (const std::string& input : commandLine.inputs)
        {
            std::string error = collectInputs(input, false, jobs);
            if (!error.empty())
            {
                printError(error);
                status = kExitFailure;
            }
        }
        if (std::string error = planOutputs(commandLine, jobs); !error.empty())
        {
            printError(error);
            return finish(kExitFailure);
        }

        // Two inputs must not write one output: the later ones are refused.
        std::set<fs::path> outputs;
        std::vector<char> duplicate(jobs.size(), 0);
        for (std::size_t i = 0; i < jobs.size(); ++i)
            duplicate[i] =
                !outputs.insert(fs::absolute(jobs[i].outputPath).lexically_normal()).second;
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
            report.output = job.outputPath;
            report.status = InputStatus::Refused;
            report.message = job.inputPath + ": its output " + job.outputPath +
                             " is the output of an earlier input; the file is refused";
            printError(report.message, out);
            return true;
        };
        runReport.inputs.resize(jobs.size());
        const std::size_t ran =
            threadLimit() > 1 && jobs.size() > 1
                ? runConcurrently(jobs, threadLimit(), runInput, runReport.inputs)
                : runInTurn(jobs.size(), runInput, runReport.inputs);
        for (std::size_t i = 0; i < ran; ++i)
        {
            const InputReport& report = runReport.inputs[i];
            if (report.status == InputStatus::Refused || report.status == InputStatus::Failed)
                status = kExitFailure;
        }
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
