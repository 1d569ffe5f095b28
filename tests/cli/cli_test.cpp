// The command line as users script it: inputs of every kind, outputs, settings, verbosity,
// resuming and the JSON report, each with the real binary.
#include "app/settings.hpp"
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Opens in binary mode so that the bytes on disk are exactly those of the string, and replaces a
// file that is already there. The stream closes on return, so a program started afterwards sees
// the whole text.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Plain substring search, case-sensitive. An empty part is found in any text, so a check with one
// would prove nothing.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A small box scene from the generator, whose mesh is not empty.
fs::path boxScene(const fs::path& dir, const std::string& name)
{
    // The file is named after the scene with .xyzn added: boxScene(dir, "box") is what the tests
    // then pass as box.xyzn.
    return writeScene(dir, name, {"--scene", "box", "--spacing", "0.5"});
}

} // namespace

// Asking for help or the version is a success: exit status 0 and text on standard output, where a
// pipe can pick it up. For help, standard error must stay empty as well.
TEST(CliTest, HelpAndVersionGoToStandardOutput)
{
    TemporaryDirectory dir;
    for (const char* flag : {"-h", "--help"})
    {
        ProcessResult run = runHalvane({flag}, dir.path);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardError, "");
        EXPECT_TRUE(contains(run.standardOutput, "Usage: halvane [OPTIONS] [INPUT...]"));
        // The names come from the program's own settings table, so a newly added setting is
        // covered here without touching the test.
        for (const SettingKey& key : settingKeys())
            EXPECT_TRUE(contains(run.standardOutput, std::string(key.name))) << key.name;
    }
    for (const char* flag : {"-V", "--version"})
    {
        ProcessResult run = runHalvane({flag}, dir.path);
        EXPECT_EQ(run.exitStatus, 0);
        // rfind with start position 0 can match at position 0 and nowhere else, which makes it a
        // "starts with" test. The tests below use the same idiom on standard error.
        EXPECT_EQ(run.standardOutput.rfind("halvane ", 0), 0u) << run.standardOutput;
    }
}

// Four ways to misuse the command line: an unknown option, an option without its value, a setting
// without "=value", and two options that contradict each other. They share exit status 2 and the
// two-line form of the message.
TEST(CliTest, MistakesGiveOneLineAndAHintToHelp)
{
    TemporaryDirectory dir;
    // The first element spells out its type because the element type of the list is deduced from
    // it; the bare braces after it have no type of their own.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--frobnicate"}, {"-o"}, {"--set", "GridLength"}, {"-q", "-v"}})
    {
        SCOPED_TRACE(args.front());
        ProcessResult run = runHalvane(args, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.standardError.rfind("halvane: ", 0), 0u) << run.standardError;
        // The newline in front requires the hint to start a line of its own. Together with the
        // count of exactly two newlines below, this leaves one line for the message itself.
        EXPECT_TRUE(contains(run.standardError, "\nRun 'halvane --help' for more information.\n"));
        EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 2);
    }
}

// Covers a plain file, a folder, a name prefix that matches, one that matches nothing, and a file
// the folder already gave. Inputs that resolve to an output already taken are refused, and the
// ones before them keep their results.
TEST(CliTest, InputsOfEveryKindRunInTheOrderGiven)
{
    TemporaryDirectory dir;
    fs::create_directory(dir.path / "tiles");
    // b is written before a on purpose: the expected output lists a first, so the order must come
    // from the names and not from when the files were created.
    writeText(dir.path / "tiles" / "b.xyzn", kGroundScene);
    writeText(dir.path / "tiles" / "a.xyzn", kGroundScene);
    writeText(dir.path / "tiles" / "north_1.xyzn", kGroundScene);
    writeText(dir.path / "scan.dat", kGroundScene); // a file is meshed whatever its name
    // The folder already yields north_1.xyzn and b.xyzn, so the prefix and the last name lead to
    // the same two files a second time.
    ProcessResult run =
        runHalvane({"scan.dat", "tiles", "tiles/north_", "nothing_", "tiles/b.xyzn"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2); // "nothing_" matches nothing; the others still run
    // Comparing the whole text also fixes the order. The error for "nothing_" comes before the
    // first progress line although it is the fourth input, so inputs are resolved before meshing
    // starts. Ground scenes yield empty meshes, and those warnings are filtered out here to keep
    // the comparison on the order.
    EXPECT_EQ(withoutEmptyMeshWarnings(run.standardError),
              kBanner + "error: no input matches nothing_*{.xyzn,.las,.laz,.ply,.xyz} in the "
                        "current directory\n"
                        "Processing scan.dat ... done.\n"
                        "Processing a.xyzn ... done.\n"
                        "Processing b.xyzn ... done.\n"
                        "Processing north_1.xyzn ... done.\n"
                        "error: tiles/north_1.xyzn: its output tiles/north_1.obj is the output of "
                        "an earlier input; the file is refused\n"
                        "error: tiles/b.xyzn: its output tiles/b.obj is the output of an earlier "
                        "input; the file is refused\n");
    // The refused duplicates must not cost the earlier inputs their meshes: tiles/b.obj and
    // tiles/north_1.obj still exist after the refusals.
    for (const char* name : {"scan.obj", "tiles/a.obj", "tiles/b.obj", "tiles/north_1.obj"})
        EXPECT_TRUE(fs::exists(dir.path / name)) << name;
}

// One folder serves four runs, and later ones rely on earlier ones: mesh.obj from the first run is
// the reference for the mesh that the third writes into a directory.
TEST(CliTest, OutputAndOutputDirChooseWhereMeshesGo)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    writeText(dir.path / "flat.xyzn", kGroundScene);

    // The directory has to exist because the system looks up "out" before it can follow "..", even
    // though the mesh ends up beside it.
    fs::create_directory(dir.path / "out");
    ProcessResult single = runHalvane({"box.xyzn", "-o", "out/../mesh.obj"}, dir.path);
    EXPECT_EQ(single.exitStatus, 0) << single.standardError;
    EXPECT_GT(readObj(dir.path / "mesh.obj").vertices.size(), 0u);
    // -o replaces the default name beside the input; it does not add a second copy.
    EXPECT_FALSE(fs::exists(dir.path / "box.obj"));

    // "./" finds box.xyzn and flat.xyzn. The mesh.obj of the first run does not raise the count to
    // three, since .obj is not among the extensions a search looks for.
    ProcessResult many = runHalvane({"./", "-o", "mesh.obj"}, dir.path);
    EXPECT_EQ(many.exitStatus, 2);
    EXPECT_TRUE(contains(many.standardError, "--output names the output of a single input, but 2 "
                                             "inputs were found"));

    // Neither meshes nor meshes/new exists yet, so the program has to create both levels.
    ProcessResult intoDir = runHalvane({"./", "-d", "meshes/new"}, dir.path);
    EXPECT_EQ(intoDir.exitStatus, 0) << intoDir.standardError;
    // Where a mesh is written must not change its bytes.
    EXPECT_EQ(readFileBytes(dir.path / "meshes/new/box.obj"), readFileBytes(dir.path / "mesh.obj"));
    // A scene of bare ground has no mesh, and its OBJ file is then the single header line "#".
    EXPECT_EQ(readFileBytes(dir.path / "meshes/new/flat.obj"), "#\n");

    // A regular file already holds the name, so no directory can be made there whatever the
    // permissions are. This keeps the failure the same for a root user.
    writeText(dir.path / "blocked", "a file where the directory should be");
    ProcessResult blocked = runHalvane({"./", "-d", "blocked"}, dir.path);
    EXPECT_EQ(blocked.exitStatus, 2);
    EXPECT_TRUE(contains(blocked.standardError, "blocked: cannot create the output directory"));
}

// Four runs on one scene differ in their settings alone, so differences between the meshes come
// from the settings. plain.obj, made with the defaults, is what the others are measured against.
TEST(CliTest, SettingsComeFromTheConfigFileThenSet)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    // The second key is misspelt on purpose. GridLength takes effect and the unknown key is
    // reported, which shows that one bad line does not discard the rest of the file.
    writeText(dir.path / "coarse.ini", "[Halvane]\nGridLength=2\nErrorTolerence=0.5\n");

    ProcessResult fine =
        runHalvane({"box.xyzn", "-o", "fine.obj", "--set", "ErrorTolerance=0"}, dir.path);
    ProcessResult coarse =
        runHalvane({"box.xyzn", "-o", "coarse.obj", "-c", "coarse.ini"}, dir.path);
    // The file says 2 and the command line says 1, and the command line must win. The lower-case
    // name also shows that setting names are matched without regard to case.
    ProcessResult coarseSet = runHalvane(
        {"box.xyzn", "-o", "set.obj", "-c", "coarse.ini", "-s", "gridlength=1"}, dir.path);
    ProcessResult plain = runHalvane({"box.xyzn", "-o", "plain.obj"}, dir.path);
    for (const ProcessResult* run : {&fine, &coarse, &coarseSet, &plain})
        EXPECT_EQ(run->exitStatus, 0) << run->standardError;
    // The typo in the file is named with the file; the run goes on.
    EXPECT_TRUE(contains(coarse.standardError,
                         "warning: coarse.ini: unknown setting ErrorTolerence (ignored)\n"));
    // With a tolerance of 0 the mesh is simplified less than with the default, so it must keep
    // more vertices.
    EXPECT_GT(readObj(dir.path / "fine.obj").vertices.size(),
              readObj(dir.path / "plain.obj").vertices.size());
    EXPECT_NE(readFileBytes(dir.path / "coarse.obj"), readFileBytes(dir.path / "plain.obj"));
    // This relies on a GridLength of 1 giving the same mesh as the default. If the default
    // changes, the value passed with -s above has to change with it.
    EXPECT_EQ(readFileBytes(dir.path / "set.obj"), readFileBytes(dir.path / "plain.obj"));
}

// Unlike an unknown key in a settings file, which is a warning, an unknown key given with --set
// stops the run. In all three cases nothing is meshed.
TEST(CliTest, RefusedSettingsNameTheirSource)
{
    TemporaryDirectory dir;
    writeText(dir.path / "a.xyzn", kGroundScene);
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // The last message is cut off after "must be", so the wording of the permitted range can
    // change without breaking the test. The value nan matters because it parses as a number and
    // compares false with any limit.
    const Case cases[] = {
        {{"-c", "missing.ini"},
         "error: missing.ini: the settings file does not exist or is not a file\n"},
        {{"--set", "ErrorTolerence=1"},
         "error: --set ErrorTolerence=1: unknown setting ErrorTolerence (see halvane --help)\n"},
        {{"--set", "Weight=nan"}, "error: --set: Weight must be"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        // The input itself is good, so the setting is the sole reason for the exit status of 2 and
        // for the absent a.obj.
        args.push_back("a.xyzn");
        ProcessResult run = runHalvane(args, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(contains(run.standardError, c.message)) << run.standardError;
        EXPECT_FALSE(fs::exists(dir.path / "a.obj"));
    }
}

// Quiet and verbose are checked on the same box scene. Quiet must hide the banner and the progress
// lines but keep errors; verbose adds its details after the usual lines.
TEST(CliTest, QuietPrintsOnlyProblemsAndVerboseTheDetails)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    // Commas instead of spaces: the line yields no point, so the file is refused as empty.
    writeText(dir.path / "bad.xyzn", "0,0,1,0,0,1\n");

    ProcessResult quiet = runHalvane({"-q", "box.xyzn", "bad.xyzn"}, dir.path);
    EXPECT_EQ(quiet.exitStatus, 2);
    // The error stands at the very start, so no banner precedes it, and the single newline counted
    // below leaves no room for a line about box.xyzn.
    EXPECT_EQ(quiet.standardError.rfind("error: bad.xyzn: holds no point", 0), 0u)
        << quiet.standardError;
    EXPECT_EQ(std::count(quiet.standardError.begin(), quiet.standardError.end(), '\n'), 1);

    ProcessResult verbose = runHalvane({"-v", "box.xyzn"}, dir.path);
    EXPECT_EQ(verbose.exitStatus, 0);
    EXPECT_EQ(verbose.standardError.rfind(kBanner + "Processing box.xyzn ... done.\n", 0), 0u);
    // The expected numbers are taken from the files on disk, not written into the test, so the
    // details printed must agree with what was really read and written.
    const ObjMesh mesh = readObj(dir.path / "box.obj");
    const SceneFile scene = readSceneFile(dir.path / "box.xyzn");
    EXPECT_TRUE(contains(verbose.standardError,
                         "  points: " + std::to_string(scene.points.size()) + " read"));
    EXPECT_TRUE(contains(verbose.standardError, "  grid: "));
    // A quad counts as two triangles: 10 triangles and 3 quads in the file must be reported as 16
    // triangles.
    EXPECT_TRUE(contains(verbose.standardError,
                         "  mesh: " + std::to_string(mesh.vertices.size()) + " vertices, " +
                             std::to_string(mesh.triangles.size() + 2 * mesh.quads.size()) +
                             " triangles\n"));
    // The spaces around the names ask for whole words, so a stage name inside a longer word does
    // not count.
    for (const char* stage : {" read ", " bin ", " sample ", " quadtree ", " polygons ", " write "})
        EXPECT_TRUE(contains(verbose.standardError, stage)) << stage;
}

// Two inputs in the two possible states: a has an output newer than itself and is skipped, b has
// an older one and is meshed again.
TEST(CliTest, SkipExistingResumesABatch)
{
    TemporaryDirectory dir;
    writeText(dir.path / "a.xyzn", kGroundScene);
    writeText(dir.path / "b.xyzn", kGroundScene);
    // Makes a.obj after a.xyzn was written, which is what counts as up to date. ASSERT, because
    // without this file the rest of the test has no meaning.
    ASSERT_EQ(runHalvane({"a.xyzn"}, dir.path).exitStatus, 0);
    // The input is newer than the output: it is meshed again.
    fs::last_write_time(dir.path / "b.xyzn", fs::file_time_type::clock::now());
    // The text goes in before the time is set, since writing would move the time back to now. A
    // whole hour of difference is far above the time resolution of any file system in use.
    writeText(dir.path / "b.obj", "stale");
    fs::last_write_time(dir.path / "b.obj",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    ProcessResult run = runHalvane({"--skip-existing", "./"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(withoutEmptyMeshWarnings(run.standardError),
              kBanner + "Processing a.xyzn ... skipped (its output is up to date).\n"
                        "Processing b.xyzn ... done.\n");
    // The word "stale" is gone, so b.obj was really rewritten and not just announced as done.
    EXPECT_EQ(readFileBytes(dir.path / "b.obj"), "#\n");
}

// One good and one refused input in the same report. The values for the good one are compared with
// the scene and the mesh on disk; the refused one must say why and where.
TEST(CliTest, ReportListsEveryInputWithItsOutcome)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    writeText(dir.path / "bad.xyzn", "# ground 0\n1 2 3\n");
    ProcessResult run = runHalvane(
        {"box.xyzn", "bad.xyzn", "--report", "run.json", "-s", "GridLength=0.75"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    const nlohmann::json report = nlohmann::json::parse(readFileBytes(dir.path / "run.json"));
    EXPECT_EQ(report["exit_status"], 2);
    // The settings block holds values as text, so this compares with "0.75" and not with the
    // number.
    EXPECT_EQ(report["settings"]["GridLength"], "0.75");
    // ASSERT, because indexing a const JSON array past its end is undefined behaviour and not a
    // reported failure.
    ASSERT_EQ(report["inputs"].size(), 2u);
    const nlohmann::json& box = report["inputs"][0];
    const ObjMesh mesh = readObj(dir.path / "box.obj");
    EXPECT_EQ(box["input"], "box.xyzn");
    EXPECT_EQ(box["output"], "box.obj");
    EXPECT_EQ(box["status"], "ok");
    EXPECT_EQ(box["points_in_file"], readSceneFile(dir.path / "box.xyzn").points.size());
    EXPECT_EQ(box["points_selected"], readSceneFile(dir.path / "box.xyzn").points.size());
    EXPECT_EQ(box["vertices"], mesh.vertices.size());
    EXPECT_EQ(box["ground_height"], 0.0);
    EXPECT_EQ(box["bounds"]["min"].size(), 3u);
    for (const char* stage : {"read", "bin", "sample", "quadtree", "polygons", "write"})
        EXPECT_TRUE(box["seconds"].contains(stage)) << stage;
    EXPECT_GT(box["peak_memory_bytes"].get<double>(), 0.0);
    const nlohmann::json& bad = report["inputs"][1];
    EXPECT_EQ(bad["status"], "refused");
    EXPECT_EQ(bad["lines_skipped"], 1);
    EXPECT_EQ(bad["first_skipped_line"], 2);
    EXPECT_TRUE(contains(bad["message"].get<std::string>(), "holds no point"));
}

// The report holds every INPUT given, in the order given: one that stands for no file (a typo, a
// missing folder) as refused, with the message the run printed and no output.
TEST(CliTest, ReportHoldsAnInputThatStandsForNothing)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    const std::string typo = "error: boz.xyzn: no such file";
    // The trailing slash of "gone/" marks it as a folder, so its error is about listing the folder
    // and not about a file that is absent.
    const std::string missing = "error: cannot list gone/ to find "
                                "gone/*{.xyzn,.las,.laz,.ply,.xyz}: No such file or directory";
    struct Case
    {
        std::vector<std::string> inputs;
        std::vector<std::pair<std::string, std::string>> reported; // input, printed error or ""
    };
    // The unresolved input stands alone, around a good one, and after it. A report that put
    // unresolved inputs first or last would pass some of these cases but not all three.
    const Case cases[] = {
        {{"boz.xyzn"}, {{"boz.xyzn", typo}}},
        {{"boz.xyzn", "box.xyzn", "gone/"},
         {{"boz.xyzn", typo}, {"box.xyzn", ""}, {"gone/", missing}}},
        {{"box.xyzn", "boz.xyzn"}, {{"box.xyzn", ""}, {"boz.xyzn", typo}}},
    };
    for (const Case& c : cases)
    {
        // The cases have 1, 3 and 2 inputs, so the count is enough to tell which one failed.
        SCOPED_TRACE(c.inputs.size());
        std::vector<std::string> args = c.inputs;
        args.insert(args.end(), {"--report", "run.json"});
        ProcessResult run = runHalvane(args, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        const nlohmann::json report = nlohmann::json::parse(readFileBytes(dir.path / "run.json"));
        EXPECT_EQ(report["exit_status"], 2);
        // Has to stop the test on a mismatch, since the loop below indexes the report by the
        // length of the expected list.
        ASSERT_EQ(report["inputs"].size(), c.reported.size()) << report.dump(1);
        for (std::size_t i = 0; i < c.reported.size(); ++i)
        {
            const nlohmann::json& input = report["inputs"][i];
            const auto& [name, error] = c.reported[i];
            EXPECT_EQ(input["input"], name);
            if (error.empty())
            {
                EXPECT_EQ(input["status"], "ok");
                continue;
            }
            EXPECT_EQ(input["status"], "refused");
            EXPECT_TRUE(input["output"].is_null()) << input.dump();
            // The report leaves out the "error: " that the terminal shows. Adding it back lets one
            // expected string serve for both places.
            EXPECT_EQ("error: " + input["message"].get<std::string>(), error);
            EXPECT_TRUE(contains(run.standardError, error + "\n")) << run.standardError;
        }
    }
}

// An input names its output only when the output was written or found up to date: a refused
// input, a failed write and a second input with an earlier one's output name none.
TEST(CliTest, ReportNamesOnlyTheOutputsThatExist)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    writeText(dir.path / "bad.xyzn", "# ground 0\n1 2 3\n");
    writeText(dir.path / "blocked.xyzn", kGroundScene);
    // A directory that is not empty holds the output name, so the write fails although the scene
    // itself is good. That is why this input is "failed" and not "refused".
    fs::create_directories(dir.path / "blocked.obj" / "inside"); // cannot be replaced
    ProcessResult run = runHalvane(
        {"box.xyzn", "bad.xyzn", "blocked.xyzn", "box.xyzn", "--report", "run.json"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    // Needs the box.obj of the run above: with it in place the input is skipped, and the report
    // must still name the output.
    ProcessResult skip =
        runHalvane({"box.xyzn", "--skip-existing", "--report", "skip.json"}, dir.path);
    EXPECT_EQ(skip.exitStatus, 0) << skip.standardError;
    struct Case
    {
        const char* file;
        std::size_t index;
        const char* status;
        const char* output; // null: none
    };
    // The index is the place on the command line. Box stands at 0 and again at 3, and the second
    // time it is refused even though box.obj exists, because that file belongs to the first.
    for (const Case c : {
             Case{"run.json", 0, "ok", "box.obj"},
             Case{"run.json", 1, "refused", nullptr},
             Case{"run.json", 2, "failed", nullptr},
             Case{"run.json", 3, "refused", nullptr}, // the output of an earlier input
             Case{"skip.json", 0, "skipped", "box.obj"},
         })
    {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.index));
        const nlohmann::json report = nlohmann::json::parse(readFileBytes(dir.path / c.file));
        // at() throws on a short array, so a missing entry fails the test, where plain indexing
        // would be undefined.
        const nlohmann::json& input = report["inputs"].at(c.index);
        EXPECT_EQ(input["status"], c.status);
        if (c.output == nullptr)
            EXPECT_TRUE(input["output"].is_null()) << input.dump();
        else
        {
            EXPECT_EQ(input["output"], c.output);
            EXPECT_TRUE(fs::is_regular_file(dir.path / c.output));
        }
    }
    EXPECT_FALSE(fs::exists(dir.path / "bad.obj"));
}

// A LAS file's points as the file holds them (withheld and left-out points too) and the points
// meshed, which --save-points writes; for xyzn both are the points read.
TEST(CliTest, ReportCountsThePointsOfTheFileAndThoseMeshed)
{
    TemporaryDirectory dir;
    const fs::path scene = writeScene(dir.path, "box", {"--scene", "box", "--spacing", "0.4"});
    const SceneFile points = readSceneFile(scene);
    LasTestFile las;
    // Points whose height equals the ground height exactly get class 2, ground in the LAS
    // standard; the others get 6, building.
    for (const Vector3& p : points.points)
        las.points.push_back({p, static_cast<std::uint8_t>(p.z == points.groundHeight ? 2 : 6)});
    las.points.push_back({{1.0, 1.0, 40.0}, 5});                      // vegetation
    las.points.push_back({{1.0, 1.0, 30.0}, 6, true});                // withheld
    las.points.push_back({{1.0, 1.0, points.groundHeight + 0.1}, 6}); // below MinHeight
    writeLasFile(dir.path / "scan.las", las);
    ProcessResult run = runHalvane(
        {"scan.las", "--save-points", "prepared.xyzn", "--report", "las.json"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    ProcessResult xyzn = runHalvane({"box.xyzn", "--report", "xyzn.json"}, dir.path);
    ASSERT_EQ(xyzn.exitStatus, 0) << xyzn.standardError;

    const std::size_t meshed = readSceneFile(dir.path / "prepared.xyzn").points.size();
    // An upper bound and not an equality, since other points may be left out too. With 100 scene
    // points the file holds 103, and at most 100 may be meshed.
    EXPECT_LE(meshed + 3, las.points.size()); // the three points above are not meshed
    // Taken as a copy: the parsed document is a temporary that is gone at the end of the
    // statement, and a reference into it would dangle.
    const nlohmann::json scan =
        nlohmann::json::parse(readFileBytes(dir.path / "las.json"))["inputs"][0];
    EXPECT_EQ(scan["points_in_file"], las.points.size());
    EXPECT_EQ(scan["points_selected"], meshed);
    EXPECT_FALSE(scan.contains("points_read"));
    const nlohmann::json box =
        nlohmann::json::parse(readFileBytes(dir.path / "xyzn.json"))["inputs"][0];
    EXPECT_EQ(box["points_in_file"], points.points.size());
    EXPECT_EQ(box["points_selected"], points.points.size());
}

// The run's seconds in all, and per input the GridLength it was meshed with and its CRS (null:
// unknown); an input that was never processed has neither.
TEST(CliTest, ReportGivesTheRunSecondsTheGridLengthAndTheCrs)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    ProcessResult run = runHalvane(
        {"box.xyzn", "boz.xyzn", "-s", "GridLength=0.75", "--report", "run.json"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    const nlohmann::json report = nlohmann::json::parse(readFileBytes(dir.path / "run.json"));
    ASSERT_TRUE(report["seconds"].is_number()) << report.dump(1);
    // The stages are parts of the run, so their sum cannot exceed the total: stages of 0.2 and 0.3
    // seconds need a total of at least 0.5. The check above zero keeps this from passing with
    // nothing measured.
    double stages = 0.0;
    for (const auto& [stage, seconds] : report["inputs"][0]["seconds"].items())
        stages += seconds.get<double>();
    EXPECT_GT(stages, 0.0);
    EXPECT_GE(report["seconds"].get<double>(), stages);
    // Here the value is a number, while the settings block of the same report holds it as text.
    EXPECT_EQ(report["inputs"][0]["grid_length"], 0.75);
    // Checks that the key is there before its value is read, so "unknown" is stated as null and
    // not by leaving the key out.
    EXPECT_TRUE(report["inputs"][0].contains("crs"));
    EXPECT_TRUE(report["inputs"][0]["crs"].is_null());
    EXPECT_TRUE(report["inputs"][1]["grid_length"].is_null());
    EXPECT_TRUE(report["inputs"][1]["crs"].is_null());
}

// On a terminal the line of the running input is redrawn in place and then replaced by the
// usual progress line.
TEST(CliTest, TerminalShowsALiveLineReplacedByTheProgressLine)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    int terminal = -1;
    // The child gets the pseudo-terminal as its standard input, output and error, so the program
    // sees a terminal. The parent reads all it prints through the one descriptor.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child is a copy of the test program. It must end through _exit, which skips the exit
    // handlers and buffered output copied from the parent. Status 127 makes a failed chdir or exec
    // show up in the status check below.
    if (child == 0)
    {
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(127);
        ::execl(HALVANE_BINARY, HALVANE_BINARY, "box.xyzn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string output;
    char buffer[4096];
    // Reads to the end before waiting for the child: a child blocked on a full terminal buffer
    // would never exit. A read may stop in the middle of a line, so the pieces are joined before
    // anything is searched.
    for (;;)
    {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the child has closed its side
        output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_TRUE(contains(output, "\rProcessing box.xyzn ... read 0%")) << output;
    // The return and the erase sequence clear the live line before the final one is printed. The
    // program writes a plain newline; the terminal's default output mode turns it into "\r\n".
    EXPECT_TRUE(contains(output, "\r\x1b[KProcessing box.xyzn ... done.\r\n")) << output;
}

// A LAS scan, a broken LAZ and an xyzn scene in one folder: each is found, the LAS is
// prepared (classes, ground, normals) and meshed, the LAZ refused; the prepared points saved as
// xyzn give the same mesh again.
TEST(CliTest, ScansOfOtherFormatsArePreparedAndMeshed)
{
    TemporaryDirectory dir;
    fs::create_directory(dir.path / "scans");
    const fs::path scene = writeScene(dir.path, "box", {"--scene", "box", "--spacing", "0.4"});
    const SceneFile points = readSceneFile(scene);
    LasTestFile las;
    // LAS 1.4 with point format 6. Coordinates are stored as whole multiples of the scale, so
    // 0.001 keeps three decimals.
    las.versionMinor = 4;
    las.pointFormat = 6;
    las.scale[0] = las.scale[1] = las.scale[2] = 0.001;
    for (const Vector3& p : points.points)
        las.points.push_back({p, static_cast<std::uint8_t>(p.z == points.groundHeight ? 2 : 6)});
    las.points.push_back({{1.0, 1.0, 40.0}, 5}); // vegetation, left out
    // The extension is in capitals to show that a folder search ignores case; the mesh keeps the
    // stem and is called Box.obj.
    writeLasFile(dir.path / "scans" / "Box.LAS", las);
    // The file has the four-byte LAS signature and nothing after it, so it is recognised but ends
    // too early, which the message confirms with "4 bytes".
    writeText(dir.path / "scans" / "packed.laz", "LASF");
    writeText(dir.path / "scans" / "flat.xyzn", kGroundScene);

    ProcessResult run = runHalvane({"-v", "scans"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardError, "Processing Box.LAS ... done.\n  points: "))
        << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "  prepared: ")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "Processing flat.xyzn ... done"));
    EXPECT_TRUE(contains(run.standardError, "Processing packed.laz ... failed.\nerror: "
                                            "scans/packed.laz: truncated: the file holds 4 bytes"));
    const ObjMesh mesh = readObj(dir.path / "scans" / "Box.obj");
    // Without vertices the loop below would pass without checking anything.
    ASSERT_GT(mesh.vertices.size(), 0u);
    // The vegetation point at 40 is not part of the mesh: every vertex lies within the box.
    double top = points.groundHeight;
    for (const Vector3& p : points.points)
        top = std::max(top, p.z);
    for (const Vector3& v : mesh.vertices)
    {
        EXPECT_GT(v.z, points.groundHeight - 1e-5);
        EXPECT_LT(v.z, top + 0.05);
    }

    // Saves the points as they were meshed, next to a mesh made in the same run. Meshing the saved
    // file must give identical bytes, so the xyzn text has to hold the points and normals
    // precisely enough.
    ProcessResult save = runHalvane(
        {"scans/Box.LAS", "-o", "direct.obj", "--save-points", "prepared.xyzn"}, dir.path);
    EXPECT_EQ(save.exitStatus, 0) << save.standardError;
    ProcessResult again = runHalvane({"prepared.xyzn"}, dir.path);
    EXPECT_EQ(again.exitStatus, 0) << again.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "prepared.obj"), readFileBytes(dir.path / "direct.obj"));
    // Links this run to the folder run above: naming the file, choosing the output and saving the
    // points leave the mesh as it was.
    EXPECT_EQ(readFileBytes(dir.path / "direct.obj"), readFileBytes(dir.path / "scans/Box.obj"));

    // The 2 is fine and the x is not; one bad entry refuses the whole list.
    ProcessResult badClasses = runHalvane({"-s", "GroundClasses=2,x", "scans/Box.LAS"}, dir.path);
    EXPECT_EQ(badClasses.exitStatus, 2);
    EXPECT_TRUE(contains(badClasses.standardError, "error: --set: GroundClasses must be"));
}

// Notes, READMEs and metadata lie beside the tiles as .txt: a directory or prefix search leaves
// them alone, while a .txt named on its own is read as xyz.
TEST(CliTest, SearchesLeaveTextFilesAloneANamedOneIsXyz)
{
    TemporaryDirectory dir;
    fs::create_directory(dir.path / "tiles");
    writeText(dir.path / "tiles" / "a.xyzn", kGroundScene);
    writeText(dir.path / "tiles" / "notes.txt", "flown in May 2021, 8 points per m2\n");
    writeText(dir.path / "tiles" / "README.TXT", "see notes.txt\n");
    writeText(dir.path / "tiles" / "a_metadata.txt", "crs: EPSG:28992\n");
    // The scene is placed outside tiles, so the folder search below does not find it.
    const SceneFile scene = readSceneFile(boxScene(dir.path, "box"));
    std::string xyz;
    for (const Vector3& p : scene.points)
        xyz += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    // This file holds real points. When the search passes over it, the reason is its extension and
    // not its content.
    writeText(dir.path / "tiles" / "scan.txt", xyz);

    // The prefix "tiles/a" fits a_metadata.txt as well as a.xyzn, so both kinds of search meet
    // text files they must pass over.
    for (const char* input : {"tiles", "tiles/a"})
    {
        SCOPED_TRACE(input);
        ProcessResult run = runHalvane({input}, dir.path);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(withoutEmptyMeshWarnings(run.standardError),
                  kBanner + "Processing a.xyzn ... done.\n");
    }
    for (const char* name : {"notes.obj", "README.obj", "a_metadata.obj", "scan.obj"})
        EXPECT_FALSE(fs::exists(dir.path / "tiles" / name)) << name;

    ProcessResult named = runHalvane({"tiles/scan.txt"}, dir.path);
    EXPECT_EQ(named.exitStatus, 0) << named.standardError;
    EXPECT_GT(readObj(dir.path / "tiles" / "scan.obj").vertices.size(), 0u);
    // Named on its own, the note is read like any xyz file, and its one line, although it contains
    // numbers, gives no point.
    ProcessResult notes = runHalvane({"-q", "tiles/notes.txt"}, dir.path);
    EXPECT_EQ(notes.exitStatus, 2);
    EXPECT_TRUE(contains(notes.standardError, "error: tiles/notes.txt: holds no point"))
        << notes.standardError;
}

// An output name whose extension says another format than the one written is refused before
// anything runs; every name that fits, in any case or without an extension, is written.
TEST(CliTest, OutputNamesMustFitTheirFormat)
{
    TemporaryDirectory dir;
    boxScene(dir.path, "box");
    struct Refused
    {
        std::vector<std::string> args;
        const char* file; // the name the refused option gives, never written
        std::string message;
    };
    const Refused refused[] = {
        {{"--format", "glb", "-o", "b.obj"},
         "b.obj",
         "--output b.obj: the extension .obj does not fit the format glb (expected .glb)"},
        {{"--format", "obj", "-o", "c.PLY"},
         "c.PLY",
         "--output c.PLY: the extension .PLY does not fit the format obj (expected .obj)"},
        {{"--format", "ply", "-o", "d.stl"},
         "d.stl",
         "--output d.stl: the extension .stl does not fit the format ply (expected .ply)"},
        {{"-o", "e.stl"},
         "e.stl",
         "--output e.stl: unknown extension .stl; the known ones are .obj, .ply, .glb, "
         ".city.json and .city.jsonl"},
        {{"-o", "f.obj", "--preview", "z.jpg"},
         "z.jpg",
         "--preview z.jpg: the extension .jpg does not fit the format png (expected .png)"},
        {{"--save-points", "p.xyz"},
         "p.xyz",
         "--save-points p.xyz: the extension .xyz does not fit the format xyzn (expected .xyzn)"},
        {{"merge", "-o", "m.glb"},
         "m.glb",
         "merge --output m.glb: the extension .glb does not fit the format obj (expected .obj)"},
    };
    for (const Refused& c : refused)
    {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        // merge works on meshes, so it is given an .obj name. No box.obj exists at this point; the
        // message about the extension shows that names are checked before inputs are opened.
        args.push_back(c.args.front() == "merge" ? "box.obj" : "box.xyzn");
        ProcessResult run = runHalvane(args, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        // The whole text is compared: there is no banner, so the refusal comes before the run
        // starts.
        EXPECT_EQ(run.standardError,
                  "halvane: " + c.message + "\nRun 'halvane --help' for more information.\n");
        EXPECT_FALSE(fs::exists(dir.path / c.file));
    }

    struct Written
    {
        std::vector<std::string> args;
        const char* file;
        std::string start; // the first bytes of the file: its format
    };
    // Without --format the extension picks the format in any case of letters; without an extension
    // the format is --format's, or OBJ if that is absent too. The report accepts any extension,
    // hence run.log.
    const Written written[] = {
        {{"-o", "a.PLY"}, "a.PLY", "ply\nformat binary_little_endian"},
        {{"-o", "a.Glb"}, "a.Glb", "glTF"},
        {{"--format", "glb", "-o", "b.glb"}, "b.glb", "glTF"},
        {{"--format", "obj", "-o", "c.OBJ"}, "c.OBJ", "#\nv "},
        {{"-o", "mesh"}, "mesh", "#\nv "},
        {{"--format", "ply", "-o", "mesh2"}, "mesh2", "ply\n"},
        {{"-o", "d.obj", "--preview", "pic.PNG"}, "pic.PNG", "\x89PNG"},
        {{"-o", "e.obj", "--report", "run.log"}, "run.log", "{"},
    };
    for (const Written& c : written)
    {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.args;
        args.push_back("box.xyzn");
        ProcessResult run = runHalvane(args, dir.path);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        // substr stops at the end of a short file, so a truncated output shows up as a mismatch
        // and not as an exception.
        EXPECT_EQ(readFileBytes(dir.path / c.file).substr(0, c.start.size()), c.start);
    }
}

// The README shows the help and the settings table exactly as the tool has them: one source.
TEST(CliTest, ReadmeHoldsTheHelpAndTheSettingsTable)
{
    const std::string readme = readFileBytes(fs::path(HALVANE_SOURCE_DIR) / "README.md");
    // On a mismatch the table is printed, ready to be pasted into the README.
    EXPECT_TRUE(contains(readme, settingsTableMarkdown())) << settingsTableMarkdown();
    TemporaryDirectory dir;
    const std::string help = runHalvane({"--help"}, dir.path).standardOutput;
    // The closing fence follows the help text directly, so the match relies on the help ending
    // with its own newline.
    EXPECT_TRUE(contains(readme, "`halvane --help`:\n\n```\n" + help + "```\n")) << help;
}

// The output formats, the shift written into each, the preview pictures and the warning for an
// empty mesh, through the command line.
TEST(CliTest, FormatsOffsetsAndPreviews)
{
    TemporaryDirectory dir;
    const fs::path scene = boxScene(dir.path, "box");
    writeText(dir.path / "flat.xyzn", kGroundScene);

    // Today's OBJ bytes without the new options; with --offset the shift line and shifted
    // vertices.
    ASSERT_EQ(runHalvane({"box.xyzn"}, dir.path).exitStatus, 0);
    const ObjMesh plain = readObj(dir.path / "box.obj");
    ProcessResult shifted =
        runHalvane({"box.xyzn", "-o", "shifted.obj", "--offset", "10,20,0.5"}, dir.path);
    ASSERT_EQ(shifted.exitStatus, 0) << shifted.standardError;
    const std::string shiftedText = readFileBytes(dir.path / "shifted.obj");
    EXPECT_EQ(shiftedText.rfind("#\n# offset 10 20 0.5\nv ", 0), 0u) << shiftedText.substr(0, 40);
    const ObjMesh moved = readObj(dir.path / "shifted.obj");
    ASSERT_EQ(moved.vertices.size(), plain.vertices.size());
    // The offset is subtracted from what is written: with 10 in x, a vertex at 12.5 is stored as
    // 2.5, and adding 10 gives it back. The small tolerance covers rounding in the decimal text.
    for (std::size_t i = 0; i < plain.vertices.size(); ++i)
        EXPECT_NEAR(moved.vertices[i].x + 10.0, plain.vertices[i].x, 1e-7);

    // The format follows -o's extension or --format; GLB shifts by itself.
    ProcessResult glb = runHalvane({"box.xyzn", "-o", "box.glb", "--report", "glb.json"}, dir.path);
    ASSERT_EQ(glb.exitStatus, 0) << glb.standardError;
    // A GLB file begins with these four bytes.
    EXPECT_EQ(readFileBytes(dir.path / "box.glb").substr(0, 4), "glTF");
    const nlohmann::json glbReport = nlohmann::json::parse(readFileBytes(dir.path / "glb.json"));
    EXPECT_EQ(glbReport["inputs"][0]["offset"], "0 0 0"); // the box lies near the origin
    // A search also takes .ply files as inputs. The meshes therefore go into a folder of their own
    // and not beside the scenes, where the next "./" would pick them up.
    ProcessResult ply = runHalvane({"--format", "ply", "-d", "ply", "./"}, dir.path);
    ASSERT_EQ(ply.exitStatus, 0) << ply.standardError;
    // The expected header is 36 bytes long: 4 for the first line and 32 for the second, newlines
    // included.
    EXPECT_EQ(readFileBytes(dir.path / "ply/box.ply").substr(0, 36),
              "ply\nformat binary_little_endian 1.0\n");
    EXPECT_TRUE(fs::exists(dir.path / "ply/flat.ply"));
    // The ground-only scene gives an empty mesh: written, with a warning and in the report.
    EXPECT_TRUE(contains(ply.standardError, "warning: ply/flat.ply: the mesh is empty"))
        << ply.standardError;

    ProcessResult pictures = runHalvane({"./", "--preview-dir", "pictures", "-d", "out"}, dir.path);
    ASSERT_EQ(pictures.exitStatus, 0) << pictures.standardError;
    // The PNG signature starts with the byte 0x89; the three letters after it are enough to
    // recognise the format.
    for (const char* name : {"pictures/box.png", "pictures/flat.png"})
        EXPECT_EQ(readFileBytes(dir.path / name).substr(1, 3), "PNG") << name;
    ProcessResult one = runHalvane({"box.xyzn", "-o", "p.obj", "--preview", "box.png"}, dir.path);
    ASSERT_EQ(one.exitStatus, 0) << one.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "box.png").substr(1, 3), "PNG");

    // An offset with two numbers instead of three, an unknown format, and two preview options that
    // exclude each other. They are mistakes in the command line, so the message starts with
    // "halvane: " and not with "error: ".
    for (std::vector<std::string> args : {std::vector<std::string>{"--offset", "1,2"},
                                          {"--format", "stl"},
                                          {"--preview", "a.png", "--preview-dir", "p"}})
    {
        args.push_back("box.xyzn");
        ProcessResult bad = runHalvane(args, dir.path);
        EXPECT_EQ(bad.exitStatus, 2) << args.front();
        EXPECT_EQ(bad.standardError.rfind("halvane: ", 0), 0u) << bad.standardError;
    }
    // The options are valid on their own, but "./" finds more than one input for a single picture
    // name. That is known after the search, as with --output and several inputs.
    ProcessResult twoPictures = runHalvane({"./", "--preview", "a.png"}, dir.path);
    EXPECT_EQ(twoPictures.exitStatus, 2);
    EXPECT_TRUE(contains(twoPictures.standardError, "--preview names the picture of a single"));
}
