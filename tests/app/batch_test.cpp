// The tool as a user runs it: banner, progress lines, exit statuses, and what happens to the
// other inputs and to earlier outputs when one input or one output fails.
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Runs the built tool as a child process over small point files and judges it from outside: by its
// exit status, the text on standard error and the files it leaves. A test first fills a temporary
// directory with inputs, then starts the tool there, then looks at the outcome. Inputs are taken
// in name order, so the file names decide which input comes before a failing one and which after
// it. The expected status is 0 for a run without failures, 2 when an input, an output or the
// configuration is refused, and 1 when memory runs out.
const std::string kBanner = "2.5D Halvane Demo\n"
                            "Version: 1.00, last updated on 9/23/2010.\n"
                            "\n"
                            "========================= Processing ========================\n";

// A small flat-ground scene: its mesh is empty, so it runs in no time.
const std::string kGroundScene = "# ground 1.5\n0 0 1.5 0 0 1\n3 0 1.5 0 0 1\n0 3 1.5 0 0 1\n"
                                 "3 3 1.5 0 0 1\n1.5 1.5 1.5 0 0 1\n";

// Binary mode keeps the line ends as given, so the file holds exactly the bytes of `text`. An
// existing file is replaced, and the stream closes on return, so the content is on disk before the
// tool starts.
void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Files in `dir` whose names start with a dot: the writer's temporary files.
int hiddenFiles(const std::filesystem::path& dir)
{
    int count = 0;
    // The iterator leaves out "." and "..", which would otherwise be counted, and does not go down
    // into subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().front() == '.')
            ++count;
    return count;
}

// A plain, case-sensitive substring search. It suits messages that hold a temporary path or end in
// text the test leaves open.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(BatchTest, PrintsTheBannerAndOneLinePerInputInNameOrder)
{
    TemporaryDirectory dir;
    writeText(dir.path / "y.xyzn", kGroundScene);
    writeText(dir.path / "x.xyzn", kGroundScene);
    // Upper case on purpose: the extension must match whatever its case, and 'S' sorts before 'x'
    // by character code, so this file is expected first although it is written last.
    writeText(dir.path / "SCAN.XYZN", kGroundScene);
    // A directory with a matching name must not be taken for an input: the exact comparison of
    // standard error below would show a line for it.
    std::filesystem::create_directory(dir.path / "sub.xyzn");
    ProcessResult run = runHalvane({dir.prefix(), "ignored-second-argument"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, kBanner + "Processing SCAN.XYZN ... done.\n"
                                           "Processing x.xyzn ... done.\n"
                                           "Processing y.xyzn ... done.\n");
    // A mesh without faces is still written, as the single line "#", and the output ends in
    // lower-case .obj even for SCAN.XYZN.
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

TEST(BatchTest, NothingToDoIsOnlyTheBannerAndSuccess)
{
    TemporaryDirectory dir;
    // A directory without inputs and one that does not exist must look the same to the caller.
    for (const std::string& prefix : {dir.prefix(), dir.prefix() + "missing/"})
    {
        ProcessResult run = runHalvane({prefix}, dir.path);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardError, kBanner);
    }
}

TEST(BatchTest, EmptyInputGivesAnEmptyObjAndSaysSo)
{
    TemporaryDirectory dir;
    // The ground line is there, so the file is valid. Without it the input would be refused, as
    // the first case of RefusedInputsFailTheRunButNotTheOtherInputs shows.
    writeText(dir.path / "empty.xyzn", "# ground 0\n# no points here\n");
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError,
              kBanner + "Processing empty.xyzn ... done (the file held no points).\n");
    EXPECT_EQ(readFileBytes(dir.path / "empty.obj"), "#\n");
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
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        // The refused file is b, between two good ones: a.obj shows that earlier output stays,
        // c.obj that the run goes on after the failure.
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
    // A file cannot be renamed over a directory, so the mesh is written but the last step, putting
    // it in place, fails.
    std::filesystem::create_directory(dir.path / "a.obj");
    ProcessResult run = runHalvane({dir.prefix()}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError,
                         "Processing a.xyzn ... failed.\nerror: " + (dir.path / "a.obj").string() +
                             ": cannot replace the output"))
        << run.standardError;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "a.obj"));
    EXPECT_EQ(readFileBytes(dir.path / "b.obj"), "#\n");
    // The temporary file of the failed output must be gone as well, not only that of the good one.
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
    // The old mesh survives because the new one is written to a temporary file and takes the name
    // only once it is complete.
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
        // The part before the equals sign, such as GridLength from "GridLength=0": the message
        // must name the key at fault.
        std::string key = std::string(line).substr(0, std::string(line).find('='));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(contains(run.standardError, "config.ini: " + key)) << run.standardError;
        EXPECT_FALSE(contains(run.standardError, "Processing a.xyzn"));
        EXPECT_FALSE(std::filesystem::exists(dir.path / "a.obj"));
    }
}

TEST(BatchTest, GridTooLargeIsRefusedWithItsSize)
{
    TemporaryDirectory dir;
    // At GridLength 0.01 the extent of 1000000 x 800000 gives 100000000 x 80000000 steps, and the
    // expected message has 3 more cells along each side.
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
    // Status 1, not 2: running out of memory ends the whole run, whereas a refused input lets the
    // next one start.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.standardError, "Processing big.xyzn ... failed.\nerror: " +
                                                (dir.path / "big.xyzn").string() +
                                                ": out of memory; the run stops here\n"))
        << run.standardError;
    // small.xyzn sorts after big.xyzn, so its absence from the messages shows that the run stopped
    // there.
    EXPECT_FALSE(contains(run.standardError, "small.xyzn"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "big.obj"));
    EXPECT_EQ(hiddenFiles(dir.path), 0);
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
    // The tool is copied so that a config.ini can lie beside it while the shell starts it under
    // the limit. The GridLength 0.500000 in the expected message shows that this file was read.
    std::filesystem::copy_file(HALVANE_BINARY, bin / "halvane");
    writeText(bin / "config.ini", "[Halvane]\nGridLength=0.5\n");
    // 400 MB of address space: enough for the tool and the small file, far from the wide one's.
    ProcessResult run = runProgram(
        "/bin/sh",
        {"-c", "ulimit -v 400000; exec " + (bin / "halvane").string() + " " + dir.prefix()},
        dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    // The expected text stops before the amount of memory, so a changed estimate does not break
    // the test.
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
