// The thread count never changes an output: the whole tool, on the reference scenes, the bundled
// examples and real scans, repaired or not, gives the same bytes with 1, 2, 3, 7 and 16 threads.
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::vector<std::string> kThreadCounts{"1", "2", "3", "7", "16"};

// Meshes `inputs` with `extra` options once per thread count into dir/<count>/ and expects
// every output of every count to equal that of one thread, byte for byte.
void expectSameOutputs(const fs::path& dir, const std::vector<std::string>& inputs,
                       const std::vector<std::string>& extra)
{
    for (const std::string& threads : kThreadCounts)
    {
        fs::create_directories(dir / threads);
        std::vector<std::string> args{"-q", "-j", threads, "-d", (dir / threads).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ProcessResult run = runHalvane(args, dir);
        ASSERT_EQ(run.exitStatus, 0) << threads << " threads: " << run.standardError;
    }
    std::vector<fs::path> outputs;
    for (const auto& entry : fs::directory_iterator(dir / "1"))
        outputs.push_back(entry.path().filename());
    ASSERT_EQ(outputs.size(), inputs.size());
    for (const fs::path& name : outputs)
    {
        const std::string single = readFileBytes(dir / "1" / name);
        for (const std::string& threads : kThreadCounts)
            EXPECT_TRUE(readFileBytes(dir / threads / name) == single)
                << name << " differs with " << threads << " threads";
    }
}

std::vector<std::string> filesIn(const fs::path& folder, const std::string& extension)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(ThreadCountTest, ReferenceScenesGiveTheSameBytesForEveryCount)
{
    const fs::path root = testData("reference");
    int scenes = 0;
    for (const auto& entry : fs::directory_iterator(root))
    {
        if (!entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TemporaryDirectory dir;
        expectSameOutputs(dir.path, {(entry.path() / (name + ".xyzn")).string()},
                          {"-c", (entry.path() / "config.ini").string()});
        ++scenes;
    }
    EXPECT_GE(scenes, 14);
}

TEST(ThreadCountTest, ExamplesAndRealScansGiveTheSameBytesForEveryCount)
{
    TemporaryDirectory examples;
    expectSameOutputs(examples.path, filesIn(fs::path(HALVANE_SOURCE_DIR) / "examples", ".xyzn"),
                      {});

    const fs::path real = testData("real");
    TemporaryDirectory scans;
    // The two small scans: the larger ones take long under the sanitizers.
    expectSameOutputs(scans.path,
                      {(real / "lidarhd_small.xyzn").string(), (real / "delft_crop.xyzn").string()},
                      {});
    // A coarse grid: about 50 points a cell, where edges and level-0 cells join the layers each
    // cell found once instead of clustering their points afresh.
    TemporaryDirectory coarse;
    expectSameOutputs(coarse.path, {(real / "delft_crop.xyzn").string()}, {"-s", "GridLength=2.5"});
}

TEST(ThreadCountTest, RepairedScansGiveTheSameBytesForEveryCount)
{
    const fs::path real = testData("real");
    TemporaryDirectory scans;
    expectSameOutputs(scans.path,
                      {(real / "lidarhd_small.xyzn").string(), (real / "delft_crop.xyzn").string()},
                      {"--repair"});
    // A fine grid: over 20,000 triangles, which the repair's edge sort splits into blocks on the
    // threads, and hundreds of edges of more than two triangles to separate.
    TemporaryDirectory fine;
    expectSameOutputs(fine.path, {(real / "delft_crop.xyzn").string()},
                      {"--repair", "-s", "GridLength=0.5"});
}
