// The tool as a user runs it: banner, progress lines, exit statuses, and what happens to the
// other inputs and to earlier outputs when one input or one output fails.
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace
{

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Files in `dir` whose names start with a dot: the writer's temporary files.
int hiddenFiles(const std::filesystem::path& dir)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().front() == '.')
            ++count;
    return count;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Starts `program` with `args` in `workdir`, standard error into `errorFile`, `extraEnvironment`
// ("NAME=value") added to this process's environment, SIGINT and SIGTERM at their default action
// whatever this process has them at. Returns the child's id, or -1.
pid_t startProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workdir, const std::filesystem::path& errorFile,
                   std::vector<std::string> extraEnvironment)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.push_back(*variable);
    for (std::string& variable : extraEnvironment)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                    environment.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

TEST(BatchTest, PrintsTheBannerAndOneLinePerInputInNameOrder)
{
    TemporaryDirectory dir;
    writeText(dir.path / "y.xyzn", kGroundScene);
    writeText(dir.path / "x.xyzn", kGroundScene);
    writeText(dir.path / "SCAN.XYZN", kGroundScene);
    std::filesystem::create_directory(dir.path / "sub.xyzn");
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(withoutEmptyMeshWarnings(run.standardError), kBanner +
                                                               "Processing SCAN.XYZN ... done.\n"
                                                               "Processing x.xyzn ... done.\n"
                                                               "Processing y.xyzn ... done.\n");
    for (const char* name : {"SCAN.obj", "x.obj", "y.obj"})
        EXPECT_EQ(readFileBytes(dir.path / name), "#\n") << name;
}

TEST(BatchTest, WithoutArgumentSearchesTheCurrentDirectory)
{
    TemporaryDirectory dir;
    writeText(dir.path / "a.xyzn", kGroundScene);
    ProcessResult run = runHalvane({}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "a.obj"));
}

TEST(BatchTest, NamePrefixSelectsFilesOfItsDirectory)
{
    TemporaryDirectory dir;
    const std::filesystem::path tiles = dir.path / "tiles";
    std::filesystem::create_directory(tiles);
    struct Case
    {
        std::string prefix;
        std::filesystem::path workdir;
    };
    const Case cases[] = {
        {(tiles / "north_").string(), dir.path},
        {"tiles/north_", dir.path},
        {"tiles/NORTH_", dir.path},
        {"north_", tiles},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.prefix);
        for (const char* name : {"north_1.xyzn", "north_2.xyzn", "south_1.xyzn"})
            writeText(tiles / name, kGroundScene);
        for (const char* name : {"north_1.obj", "north_2.obj"})
            std::filesystem::remove(tiles / name);
        ProcessResult run = runHalvane({c.prefix}, c.workdir);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(withoutEmptyMeshWarnings(run.standardError),
                  kBanner + "Processing north_1.xyzn ... done.\n"
                            "Processing north_2.xyzn ... done.\n");
        EXPECT_TRUE(std::filesystem::exists(tiles / "north_1.obj"));
        EXPECT_TRUE(std::filesystem::exists(tiles / "north_2.obj"));
        EXPECT_FALSE(std::filesystem::exists(tiles / "south_1.obj"));
        EXPECT_FALSE(std::filesystem::exists(tiles / "north_north_1.obj"));
    }
}

TEST(BatchTest, NothingFoundFailsNamingWhatWasSearched)
{
    TemporaryDirectory dir;
    std::filesystem::create_directory(dir.path / "empty");
    std::filesystem::create_directory(dir.path / "tiles");
    writeText(dir.path / "tiles" / "a.xyzn", kGroundScene);
    writeText(dir.path / "notes.txt", "not a directory\n");
    writeText(dir.path / "tiles.ini", "[Halvane]\nWorkingDir=" + dir.prefix() + "tiles\n");
    ASSERT_EQ(::mkfifo((dir.path / "fifo.laz").c_str(), 0600), 0);
    struct Case
    {
        std::vector<std::string> args;
        std::filesystem::path workdir;
        std::string message;
    };
    const std::string d = dir.prefix();
    const Case cases[] = {
        {{d + "empty/"},
         dir.path,
         "error: no input matches " + d + "empty/*{.xyzn,.las,.laz,.ply,.xyz}\n"},
        {{d + "tiles/north_"},
         dir.path,
         "error: no input matches " + d + "tiles/north_*{.xyzn,.las,.laz,.ply,.xyz}\n"},
        {{},
         dir.path / "empty",
         "error: no input matches *{.xyzn,.las,.laz,.ply,.xyz} in the current directory\n"},
        // WorkingDir stays a prefix; a directory given as INPUT needs no slash.
        {{"-c", d + "tiles.ini"},
         dir.path,
         "error: no input matches " + d + "tiles*{.xyzn,.las,.laz,.ply,.xyz} (" + d +
             "tiles is a directory: end it with '/' to search it)\n"},
        {{d + "missing/"},
         dir.path,
         "error: cannot list " + d + "missing/ to find " + d +
             "missing/*{.xyzn,.las,.laz,.ply,.xyz}: No such file or directory\n"},
        {{d + "notes.txt/"},
         dir.path,
         "error: cannot list " + d + "notes.txt/ to find " + d +
             "notes.txt/*{.xyzn,.las,.laz,.ply,.xyz}: Not a directory\n"},
        // A name with an input extension is a file, never a prefix; with -o the missing input
        // is the one message.
        {{"nothere.las"}, dir.path, "error: nothere.las: no such file\n"},
        {{"-o", "mesh.obj", d + "gone/SCAN.XYZN"},
         dir.path,
         "error: " + d + "gone/SCAN.XYZN: no such file\n"},
        {{"tiles/a.txt"}, dir.path, "error: tiles/a.txt: no such file\n"},
        {{"notes.txt/a.ply"}, dir.path, "error: notes.txt/a.ply: no such file\n"},
        {{"fifo.laz"}, dir.path, "error: fifo.laz: not a regular file\n"},
        // Any other dot may belong to a prefix (survey.2021_): searched as one.
        {{"nothere.dat"},
         dir.path,
         "error: no input matches nothere.dat*{.xyzn,.las,.laz,.ply,.xyz} in the current "
         "directory\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ProcessResult run = runHalvane(c.args, c.workdir);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.standardError, kBanner + c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "tiles" / "a.obj"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mesh.obj"));
}

TEST(BatchTest, EmptyInputGivesAnEmptyObjAndSaysSo)
{
    TemporaryDirectory dir;
    writeText(dir.path / "empty.xyzn", "# ground 0\n# no points here\n");
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError,
              kBanner + "Processing empty.xyzn ... done (the file held no points).\n");
    EXPECT_EQ(readFileBytes(dir.path / "empty.obj"), "#\n");
}

// A scan whose points are all left out (here withheld) held points: the line says none was kept,
// not that the file was empty.
TEST(BatchTest, ScanWithNoPointSelectedSaysSo)
{
    TemporaryDirectory dir;
    LasTestFile las;
    las.points.push_back({{0.0, 0.0, 0.0}, 2, true});
    las.points.push_back({{1.0, 1.0, 5.0}, 6, true});
    writeLasFile(dir.path / "withheld.las", las);
    ProcessResult run = runHalvane({"withheld.las"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError,
              kBanner + "Processing withheld.las ... done (none of its points was selected).\n");
}

TEST(BatchTest, SkippedLinesAreReportedOnceWithTheFirstLineNumber)
{
    TemporaryDirectory dir;
    // The last line is cut off in the middle.
    writeText(dir.path / "cut.xyzn", kGroundScene + "\n2 2 1.5 0 x 1\n1 1 1.5 0 0");
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(contains(run.standardError, "Processing cut.xyzn ... done.\n"));
    EXPECT_TRUE(contains(run.standardError, (dir.path / "cut.xyzn").string() +
                                                ": skipped 2 lines that are not six finite "
                                                "numbers (the first at line 8)"))
        << run.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "cut.obj"), "#\n");
}

TEST(BatchTest, RefusedInputsFailTheRunButNotTheOtherInputs)
{
    struct Case
    {
        const char* what;
        std::string content; // empty: a dangling symbolic link
        const char* message;
    };
    const Case cases[] = {
        {"no ground line", "0 0 1 0 0 1\n1 1 1 0 0 1\n", "no \"# ground \" line"},
        {"ground not finite", "# ground nan\n0 0 1 0 0 1\n", "not a finite number"},
        {"vanished input", "", "No such file or directory"},
        {"no usable line", "# ground 0\n0,0,1,0,0,1\n1,1,1,0,0,1\n",
         "holds no point: skipped 2 lines that are not six finite numbers (the first at line 2)"},
        {"one unusable line", "0,0,1,0,0,1\n",
         "holds no point: skipped 1 line that is not six finite numbers (the first at line 1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        writeText(dir.path / "a.xyzn", kGroundScene);
        if (c.content.empty())
            std::filesystem::create_symlink(dir.path / "gone.xyzn", dir.path / "b.xyzn");
        else
            writeText(dir.path / "b.xyzn", c.content);
        writeText(dir.path / "c.xyzn", kGroundScene);
        ProcessResult run = runHalvane({dir.prefix()}, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(contains(run.standardError, "Processing b.xyzn ... failed.\nerror: " +
                                                    (dir.path / "b.xyzn").string()))
            << run.standardError;
        EXPECT_TRUE(contains(run.standardError, c.message)) << run.standardError;
        EXPECT_TRUE(contains(run.standardError, "Processing c.xyzn ... done.\n"));
        EXPECT_TRUE(std::filesystem::exists(dir.path / "a.obj"));
        EXPECT_FALSE(std::filesystem::exists(dir.path / "b.obj"));
        EXPECT_TRUE(std::filesystem::exists(dir.path / "c.obj"));
    }
}

TEST(BatchTest, OutputThatCannotBeReplacedFailsAndLeavesNoTemporary)
{
    TemporaryDirectory dir;
    writeText(dir.path / "a.xyzn", kGroundScene);
    writeText(dir.path / "b.xyzn", kGroundScene);
    std::filesystem::create_directory(dir.path / "a.obj");
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError,
                         "Processing a.xyzn ... failed.\nerror: " + (dir.path / "a.obj").string() +
                             ": cannot replace the output"))
        << run.standardError;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "a.obj"));
    EXPECT_EQ(readFileBytes(dir.path / "b.obj"), "#\n");
    EXPECT_EQ(hiddenFiles(dir.path), 0);
}

TEST(BatchTest, FailedWriteKeepsTheEarlierObj)
{
    TemporaryDirectory dir;
    writeScene(dir.path, "a", {"--scene", "box"});
    writeText(dir.path / "a.obj", "earlier mesh\n");
    // A file-size limit of one block (512 bytes): the box mesh is larger, so the write fails
    // part-way, while the messages on standard error still fit.
    ProcessResult run = runProgram(
        "/bin/sh", {"-c", std::string("ulimit -f 1; exec ") + HALVANE_BINARY + " " + dir.prefix()},
        dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError, (dir.path / "a.obj").string() + ": write failed"))
        << run.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "a.obj"), "earlier mesh\n");
    EXPECT_EQ(hiddenFiles(dir.path), 0);
}

TEST(BatchTest, RefusedConfigurationStopsBeforeAnyInput)
{
    for (const char* line :
         {"GridLength=0", "GridLength=-2", "GridLength=abc", "AcceptNumber=0", "AcceptNumber=-4"})
    {
        SCOPED_TRACE(line);
        TemporaryDirectory dir;
        writeText(dir.path / "a.xyzn", kGroundScene);
        ProcessResult run = runHalvaneWithConfig({dir.prefix()}, dir.path,
                                                 std::string("[Halvane]\n") + line + "\n");
        std::string key = std::string(line).substr(0, std::string(line).find('='));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(contains(run.standardError, "config.ini: " + key)) << run.standardError;
        EXPECT_FALSE(contains(run.standardError, "Processing a.xyzn"));
        EXPECT_FALSE(std::filesystem::exists(dir.path / "a.obj"));
    }
}

// Settings that gave NaN vertices and status 0 on a scene with walls: refused before any input,
// with the configuration file's path and the key; the largest accepted Weight meshes finitely.
TEST(BatchTest, SettingsThatPoisonTheQefAreRefused)
{
    TemporaryDirectory dir;
    writeScene(dir.path, "a", {"--scene", "box"});
    const std::string configPath = (dir.path / "bin" / "config.ini").string();
    for (const char* line : {"Weight=nan", "Weight=1e39", "Weight=1e30", "SingularTolerance=-1",
                             "ErrorTolerance=inf", "RelativeDistance=nan", "RelativeZ=0"})
    {
        SCOPED_TRACE(line);
        ProcessResult run = runHalvaneWithConfig({dir.prefix()}, dir.path,
                                                 std::string("[Halvane]\n") + line + "\n");
        const std::string key = std::string(line).substr(0, std::string(line).find('='));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(contains(run.standardError, "error: " + configPath + ": " + key + " must be"))
            << run.standardError;
        EXPECT_FALSE(contains(run.standardError, "Processing a.xyzn"));
        EXPECT_FALSE(std::filesystem::exists(dir.path / "a.obj"));
    }
    ProcessResult run = runHalvaneWithConfig({dir.prefix()}, dir.path, "[Halvane]\nWeight=6e9\n");
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    const ObjMesh mesh = readObj(dir.path / "a.obj");
    EXPECT_FALSE(mesh.vertices.empty());
    for (const Vector3& v : mesh.vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

// A WorkingDir beyond 200 characters, holding a ';', was cut by the configuration reader and
// nothing was found.
TEST(BatchTest, LongWorkingDirFromTheConfigurationIsSearched)
{
    TemporaryDirectory dir;
    const std::filesystem::path inputs =
        dir.path / std::string(150, 'a') / (std::string(150, 'b') + ";c");
    std::filesystem::create_directories(inputs);
    writeText(inputs / "a.xyzn", kGroundScene);
    const std::string workingDir = inputs.string() + "/";
    ASSERT_GT(workingDir.size(), 300u);
    ProcessResult run =
        runHalvaneWithConfig({}, dir.path, "[Halvane]\nWorkingDir=" + workingDir + "\n");
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(withoutEmptyMeshWarnings(run.standardError),
              kBanner + "Processing a.xyzn ... done.\n");
    EXPECT_TRUE(std::filesystem::exists(inputs / "a.obj"));
}

TEST(BatchTest, GridTooLargeIsRefusedWithItsSize)
{
    TemporaryDirectory dir;
    writeText(dir.path / "huge.xyzn", "# ground 0\n0 0 0 0 0 1\n1000000 800000 0 0 0 1\n");
    writeText(dir.path / "small.xyzn", kGroundScene);
    ProcessResult run =
        runHalvaneWithConfig({dir.prefix()}, dir.path, "[Halvane]\nGridLength=0.01\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError, "the grid of 100000003 x 80000003 cells"))
        << run.standardError;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "huge.obj"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "small.obj"));
}

TEST(BatchTest, RunningOutOfMemoryEndsTheRunWithStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    TemporaryDirectory dir;
    writeScene(dir.path, "big", {"--scene", "block", "--points", "1000000"});
    writeText(dir.path / "small.xyzn", kGroundScene);
    // 40 MB of address space: the points alone of the big scene need more (49 MB), so reading
    // runs out before the grid is sized.
    ProcessResult run = runProgram(
        "/bin/sh",
        {"-c", std::string("ulimit -v 40000; exec ") + HALVANE_BINARY + " " + dir.prefix()},
        dir.path);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.standardError, "Processing big.xyzn ... failed.\nerror: " +
                                                (dir.path / "big.xyzn").string() +
                                                ": out of memory; the run stops here\n"))
        << run.standardError;
    EXPECT_FALSE(contains(run.standardError, "small.xyzn"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "big.obj"));
    EXPECT_EQ(hiddenFiles(dir.path), 0);
}

// SIGINT or SIGTERM while an OBJ is being written: the temporary file is removed, the earlier
// OBJ stays and the status is 128 + the signal number. A preloaded fsync stops the tool when it
// syncs its complete temporary file, which must happen before the rename.
TEST(BatchTest, InterruptedWriteLeavesNoTemporaryAndExitsWithTheSignal)
{
    TemporaryDirectory dir;
    TemporaryDirectory capture;
    writeScene(dir.path, "a", {"--scene", "box"});
    const std::filesystem::path errorFile = capture.path / "stderr";
    for (const int signalNumber : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signalNumber);
        writeText(dir.path / "a.obj", "earlier mesh\n");
        const pid_t pid = startProgram(HALVANE_BINARY, {dir.prefix()}, dir.path, errorFile,
                                       {std::string("LD_PRELOAD=") + HALVANE_STOP_AT_FSYNC,
                                        "ASAN_OPTIONS=verify_asan_link_order=0"});
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the temporary file was never synced";
        EXPECT_EQ(hiddenFiles(dir.path), 1);
        EXPECT_EQ(readFileBytes(dir.path / "a.obj"), "earlier mesh\n");

        ::kill(pid, signalNumber);
        ::kill(pid, SIGCONT);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
        EXPECT_EQ(hiddenFiles(dir.path), 0);
        EXPECT_EQ(readFileBytes(dir.path / "a.obj"), "earlier mesh\n");
        EXPECT_TRUE(
            contains(readFileBytes(errorFile), "Processing a.xyzn ... \nerror: interrupted"))
            << readFileBytes(errorFile);
    }
}

// A run killed outright while it writes (SIGKILL: no handler runs) leaves its hidden temporary
// file; the next run of the same output removes it and writes the output whole. The temporary file
// of a writer still alive (stopped at its fsync) stays while another run writes the same output.
TEST(BatchTest, TemporaryOfAKilledWriterIsRemovedByTheNextRun)
{
    TemporaryDirectory dir;
    TemporaryDirectory capture;
    writeScene(dir.path, "a", {"--scene", "box"});
    const pid_t pid = startProgram(HALVANE_BINARY, {"a.xyzn"}, dir.path, capture.path / "stderr",
                                   {std::string("LD_PRELOAD=") + HALVANE_STOP_AT_FSYNC,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the temporary file was never synced";
    ASSERT_EQ(hiddenFiles(dir.path), 1);

    ProcessResult beside = runHalvane({"a.xyzn"}, dir.path);
    EXPECT_EQ(beside.exitStatus, 0) << beside.standardError;
    EXPECT_EQ(hiddenFiles(dir.path), 1) << "a live writer's temporary file was taken";
    const std::string whole = readFileBytes(dir.path / "a.obj");
    EXPECT_GT(readObj(dir.path / "a.obj").triangles.size(), 0u);

    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(hiddenFiles(dir.path), 1);
    std::filesystem::remove(dir.path / "a.obj");

    ProcessResult next = runHalvane({"a.xyzn"}, dir.path);
    EXPECT_EQ(next.exitStatus, 0) << next.standardError;
    EXPECT_EQ(hiddenFiles(dir.path), 0);
    EXPECT_EQ(readFileBytes(dir.path / "a.obj"), whole);
}

// The peak memory a report gives is the tool's own. A process started from this one inherits,
// across its exec, the getrusage peak of this process, which touches 300 MB first; the tool and a
// tile task on tiny inputs need a small part of that.
TEST(BatchTest, ReportedPeakMemoryIsTheToolsOwnNotItsLaunchers)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory counts in the tool's own peak";
#endif
    TemporaryDirectory dir;
    TemporaryDirectory capture;
    writeText(dir.path / "flat.xyzn", kGroundScene);
    constexpr std::size_t kLauncherBytes = std::size_t{300} << 20;
    std::vector<unsigned char> launcher(kLauncherBytes);
    for (std::size_t i = 0; i < launcher.size(); i += 4096)
        launcher[i] = static_cast<unsigned char>(i >> 12);
    auto run = [&](const std::vector<std::string>& args)
    {
        const pid_t pid = startProgram(HALVANE_BINARY, args, dir.path, capture.path / "stderr", {});
        int status = -1;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            return WEXITSTATUS(status);
        return -1;
    };
    ASSERT_EQ(run({"-q", "flat.xyzn", "--report", "run.json"}), 0)
        << readFileBytes(capture.path / "stderr");
    ASSERT_EQ(run({"-q", "tile", "split", "flat.xyzn", "-d", "tiles"}), 0)
        << readFileBytes(capture.path / "stderr");
    ASSERT_EQ(run({"-q", "tile", "mesh", "tiles/tiles.json", "--tile", "0"}), 0)
        << readFileBytes(capture.path / "stderr");
    EXPECT_EQ(launcher[kLauncherBytes / 2], static_cast<unsigned char>((kLauncherBytes / 2) >> 12));

    const nlohmann::json report = nlohmann::json::parse(readFileBytes(dir.path / "run.json"));
    const double peak = report["inputs"][0]["peak_memory_bytes"].get<double>();
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(peak, kLauncherBytes / 3.0);
    std::filesystem::path tileReport;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "tiles"))
        if (entry.path().string().size() > 12 &&
            entry.path().string().rfind(".report.json") == entry.path().string().size() - 12)
            tileReport = entry.path();
    ASSERT_FALSE(tileReport.empty());
    const nlohmann::json tile = nlohmann::json::parse(readFileBytes(tileReport));
    EXPECT_GT(tile["peak_memory_bytes"].get<double>(), 0.0);
    EXPECT_LT(tile["peak_memory_bytes"].get<double>(), kLauncherBytes / 3.0);
}

// Under an address-space limit (as batch schedulers set) a file whose grid cannot fit is refused
// with a message before meshing starts, and the run goes on with the next file.
TEST(BatchTest, GridBeyondTheAddressSpaceLimitIsRefusedBeforeMeshing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    TemporaryDirectory dir;
    // Two points 1 km apart: at GridLength 0.5 a grid of 2003 x 2003 cells, about 2.6 GB to mesh.
    writeText(dir.path / "wide.xyzn", "# ground 0\n0 0 0 0 0 1\n1000 1000 0 0 0 1\n");
    writeText(dir.path / "small.xyzn", kGroundScene);
    const std::filesystem::path bin = dir.path / "bin";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(HALVANE_BINARY, bin / "halvane");
    writeText(bin / "config.ini", "[Halvane]\nGridLength=0.5\n");
    // 400 MB of address space: enough for the tool and the small file, far from the wide one's.
    ProcessResult run = runProgram(
        "/bin/sh",
        {"-c", "ulimit -v 400000; exec " + (bin / "halvane").string() + " " + dir.prefix()},
        dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(
        contains(run.standardError,
                 "Processing wide.xyzn ... failed.\nerror: " + (dir.path / "wide.xyzn").string() +
                     ": the grid of 2003 x 2003 cells (GridLength 0.500000) is too large "
                     "to hold: meshing it needs about "))
        << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "Processing small.xyzn ... done.\n"))
        << run.standardError;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "wide.obj"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "small.obj"));
}

// Inputs meshed side by side print the lines of a run in turn, in input order, and give the
// same outputs, report and exit status: good scenes of different sizes (so that they finish out
// of order), a file with skipped lines, a refused file, an empty one and a second input with the
// output of an earlier one.
TEST(BatchTest, ConcurrentInputsPrintAndReportAsARunInTurn)
{
    TemporaryDirectory dir;
    const std::filesystem::path in = dir.path / "in";
    std::filesystem::create_directory(in);
    writeScene(in, "a_big", {"--scene", "block", "--points", "200000"});
    writeScene(in, "b_box", {"--scene", "box"});
    writeText(in / "c_skipped.xyzn", kGroundScene + "1 2 x\n");
    writeText(in / "d_noground.xyzn", "1 2 3 0 0 1\n");
    writeText(in / "e_empty.xyzn", "");
    // Names ascend byte by byte: the gable (upper-case extension) is meshed, the second refused.
    writeScene(in, "f_gable", {"--scene", "gable", "--spacing", "0.1"});
    std::filesystem::rename(in / "f_gable.xyzn", in / "f_gable.XYZN");
    writeText(in / "f_gable.xyzn", kGroundScene);
    // Each run writes into out/, then kept as `kept`, so that the messages name the same paths.
    auto run = [&](const std::string& threads, const std::string& kept)
    {
        std::filesystem::create_directory(dir.path / "out");
        ProcessResult result =
            runHalvane({"-j", threads, "-d", "out", "--report", "out/run.json", "in/"}, dir.path);
        std::filesystem::rename(dir.path / "out", dir.path / kept);
        return result;
    };
    const ProcessResult inTurn = run("1", "one");
    EXPECT_EQ(inTurn.exitStatus, 2) << inTurn.standardError;
    for (const std::string threads : {"2", "5"})
    {
        SCOPED_TRACE(threads);
        const std::string out = "many" + threads;
        const ProcessResult concurrent = run(threads, out);
        EXPECT_EQ(concurrent.exitStatus, inTurn.exitStatus);
        EXPECT_EQ(concurrent.standardError, inTurn.standardError);
        for (const std::string name : {"a_big.obj", "b_box.obj", "c_skipped.obj", "f_gable.obj"})
            EXPECT_EQ(readFileBytes(dir.path / out / name), readFileBytes(dir.path / "one" / name))
                << name;
        // The reports differ in the seconds and the peak memory only.
        auto withoutTimes = [](std::string text)
        {
            for (const std::string key : {"\"seconds\"", "\"peak_memory_bytes\""})
                for (std::size_t at = text.find(key); at != std::string::npos;
                     at = text.find(key, at + 1))
                {
                    const std::size_t stop = text.find_first_of(",\n", at);
                    const std::size_t brace = text.find('}', at);
                    text.erase(at, (key == "\"seconds\"" ? brace + 1 : stop) - at);
                }
            return text;
        };
        const std::string report = readFileBytes(dir.path / out / "run.json");
        EXPECT_NE(report.find("\"peak_memory_bytes\""), std::string::npos);
        EXPECT_EQ(withoutTimes(report), withoutTimes(readFileBytes(dir.path / "one/run.json")));
    }
}
