#pragma once

// Files and processes for the end-to-end tests: temporary folders, the scene generator and the
// tool as child processes, and readers for the xyzn scenes and the OBJ meshes they exchange,
// with the geometric properties the tests check on a mesh.

#include "cloud/vector3.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A new, empty folder under the system's temporary directory; removed with all its content when
// the object goes out of scope.
struct TemporaryDirectory
{
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The folder as the tool's working-directory prefix: its path followed by '/'.
    std::string prefix() const;

    std::filesystem::path path;
};

// What a finished child process left behind.
struct ProcessResult
{
    int exitStatus = -1; // the exit code; -1 when the process did not end by exiting
    std::string standardOutput;
    std::string standardError;
};

// The banner the tool prints first on standard error.
inline const std::string kBanner =
    "2.5D Halvane Demo\n"
    "Version: 1.00, last updated on 9/23/2010.\n"
    "\n"
    "========================= Processing ========================\n";

// A small flat-ground scene: its mesh is empty, so it runs in no time.
inline const std::string kGroundScene = "# ground 1.5\n0 0 1.5 0 0 1\n3 0 1.5 0 0 1\n"
                                        "0 3 1.5 0 0 1\n3 3 1.5 0 0 1\n1.5 1.5 1.5 0 0 1\n";

// Runs `program` with `args` (passed unchanged, no shell expansion) in the folder `workdir`.
ProcessResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workdir);

// Runs the scene generator (HALVANE_SCENE_BINARY) with `args` and "--output dir/name.xyzn" and
// returns the scene's path. Throws std::runtime_error when the generator does not exit with 0.
std::filesystem::path writeScene(const std::filesystem::path& dir, const std::string& name,
                                 const std::vector<std::string>& args);

// Runs the built tool (HALVANE_BINARY) with `args` in `workdir`; it reads the config.ini beside
// the built executable, normally absent, so the settings are the defaults.
ProcessResult runHalvane(const std::vector<std::string>& args,
                         const std::filesystem::path& workdir);

// Runs a copy of the tool placed in `workdir`/bin beside a config.ini holding `configText`.
ProcessResult runHalvaneWithConfig(const std::vector<std::string>& args,
                                   const std::filesystem::path& workdir,
                                   const std::string& configText);

// `text` without the lines that warn of an empty mesh ("warning: <file>: the mesh is empty ..."),
// for tests that check the other lines of a run on ground-only scenes exactly.
std::string withoutEmptyMeshWarnings(const std::string& text);

// `text` without the warning lines of a ground that is not flat (flatGroundWarning), which the real
// scans call for.
std::string withoutFlatGroundWarnings(const std::string& text);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

// ---- scenes ----

// An xyzn file as the tool's reader sees it: lines starting with '#' are comments, one starting
// with "# ground " sets the ground height (the last one counts), every other line is a point.
struct SceneFile
{
    bool hasGround = false;
    double groundHeight = 0.0;
    std::vector<std::string> comments; // every '#' line, without its line end
    std::vector<Vector3> points;
    std::vector<Vector3> normals; // parallel to points, as written
};

// Parses xyzn text; throws std::runtime_error for a data line that is not six numbers.
SceneFile parseSceneFile(std::string_view text);

// Reads an xyzn file; throws std::runtime_error when it cannot be read or parsed.
SceneFile readSceneFile(const std::filesystem::path& path);

// ---- meshes ----

// A Wavefront OBJ mesh with its face indices turned 0-based (file index minus 1), kept as read
// even when out of range so that the tests can report them.
struct ObjMesh
{
    std::vector<Vector3> vertices;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::array<int, 4>> quads;
    // The "g" lines in file order, and for every triangle the last one before it ("" before any).
    std::vector<std::string> groups;
    std::vector<std::string> triangleGroups;
};

using ObjTriangle = std::array<int, 3>;

// Parses OBJ text holding "#" comments, "v x y z" and "f" lines of three or four plain indices
// (and with `groups` "g" lines); throws std::runtime_error for any other line.
ObjMesh parseObj(std::string_view text, bool groups = false);

// Reads an OBJ file; throws std::runtime_error when it cannot be read or parsed.
ObjMesh readObj(const std::filesystem::path& path, bool groups = false);

// A mesh vertex lies on the ground when its z differs from the ground height by less than this.
constexpr double kGroundTolerance = 1e-5;

bool isOnGround(const Vector3& vertex, double groundHeight);

// Every index of `triangle` names a vertex of `mesh`.
bool hasValidIndices(const ObjMesh& mesh, const ObjTriangle& triangle);

// Two equal indices, or three distinct points on one line (an area below 1e-12). Two vertices
// of different index at one position do not count: a cell may hold two layers at the same
// height, and the wall triangles between such layers have no area. The indices must be valid.
bool isDegenerate(const ObjMesh& mesh, const ObjTriangle& triangle);

// A wall: its three vertices stand at exactly two distinct horizontal positions, so one of its
// edges is vertical. Any other triangle is a surface triangle. The indices must be valid.
bool isWall(const ObjMesh& mesh, const ObjTriangle& triangle);

// (b - a) x (c - a) for the vertices a, b, c: twice the area, along the right-hand normal.
Vector3 faceNormal(const ObjMesh& mesh, const ObjTriangle& triangle);

double faceArea(const ObjMesh& mesh, const ObjTriangle& triangle);

// The area of the triangle seen from above (projected on z = 0): positive when its vertices run
// counter-clockwise, negative when clockwise.
double signedAreaFromAbove(const ObjMesh& mesh, const ObjTriangle& triangle);

// At least one vertex of the triangle lies on the ground.
bool touchesGround(const ObjMesh& mesh, const ObjTriangle& triangle, double groundHeight);

// The directed edges (i, j) of the triangles that are not matched exactly: an edge is matched
// when it occurs once and its reverse (j, i) occurs once. Edges with both ends on the ground are
// left out, since the ground itself is not meshed. An empty result means the mesh is a closed,
// consistently oriented surface above the ground.
std::vector<std::array<int, 2>> unmatchedEdges(const ObjMesh& mesh, double groundHeight);

// "(x, y, z) (x, y, z) (x, y, z)" for failure messages.
std::string describeTriangle(const ObjMesh& mesh, const ObjTriangle& triangle);
