/*
 * Gives the tests their files, processes and mesh readers: temporary folders, runs of the scene
 * generator and the tool through the shell, strict parsers for scene and OBJ text, and predicates
 * on the triangles read. The usual path is to write a scene into a temporary folder, run the tool
 * there, read its output and question the mesh. The parsers consume a string_view from the front,
 * line by line and then number by number, and throw with the line number on anything unexpected.
 * Face indices are not checked against the vertices while parsing, so hasValidIndices is the test
 * to make before using them.
 */
#include "support/scene_files.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Quotes `text` for the POSIX shell: inside single quotes every character stands for itself,
// and a single quote is closed, escaped and reopened.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        // For example, it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

// Cuts the first line off `text` and returns it without its "\n" or "\r\n". A last line with no
// newline is returned whole, and a final newline leaves `text` empty, so callers looping until
// then see no extra blank line.
std::string_view nextLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Reads the leading number of `text` the way "%lf" does (white space first), moving `text` past
// it; false when there is none.
bool takeNumber(std::string_view& text, double& value)
{
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    const std::string copy(text);
    const char* begin = copy.c_str();
    char* end = nullptr;
    // `end` stays at `begin` when nothing could be read; `text` is then left as it was, though
    // `value` has been set to 0.
    value = std::strtod(begin, &end);
    if (end == begin)
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - begin));
    return true;
}

// Reads the next white-space separated word of `text` as an int, moving past it.
bool takeIndex(std::string_view& text, int& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // from_chars takes no leading "+" and reports a number too large for int as an error, which
    // fails here as well.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    // The number must end at a space or at the end of the line: "3/1" reads 3, then fails on the
    // slash.
    return text.empty() || text.front() == ' ' || text.front() == '\t';
}

bool onlySpace(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The parsers pass what is left of the line when they fail, so the message ends with the part that
// could not be read.
std::runtime_error lineError(const std::string& what, long lineNumber, std::string_view line)
{
    return std::runtime_error(what + " at line " + std::to_string(lineNumber) + ": " +
                              std::string(line));
}

std::string vertexText(const Vector3& v)
{
    std::ostringstream out;
    // The default of 6 digits would print 123456.78 as 123457.
    out.precision(10);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

} // namespace

// ---- folders and processes ----

TemporaryDirectory::TemporaryDirectory()
{
    // The process id separates test programs running at once, and the serial the folders within
    // one of them.
    static int serial = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const std::filesystem::path candidate =
            base / ("halvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        // create_directory returns false when the folder exists, perhaps left by an earlier
        // process with the same id; the next serial is then tried, so a folder is never shared.
        if (std::filesystem::create_directory(candidate))
        {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory under " + base.string());
}

TemporaryDirectory::~TemporaryDirectory()
{
    // The error_code form does not throw on a file system error, which a destructor must not let
    // out.
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

// The path with a trailing slash, so a file name can be appended directly.
std::string TemporaryDirectory::prefix() const
{
    return path.string() + "/";
}

ProcessResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workdir)
{
    // The output goes to files in a folder of its own, removed on return, so it never mixes with
    // what the program writes in `workdir`.
    const TemporaryDirectory capture;
    const std::filesystem::path outPath = capture.path / "stdout";
    const std::filesystem::path errPath = capture.path / "stderr";
    // Since the shell changes to `workdir` first, a relative `program` is looked up from there,
    // not from the caller's folder.
    std::string command =
        "cd " + shellQuoted(workdir.string()) + " && " + shellQuoted(program.string());
    for (const std::string& arg : args)
        command += " " + shellQuoted(arg);
    // The redirections belong to the program alone, not to cd. With input from /dev/null, a
    // program that reads finds the end at once instead of waiting for a terminal.
    command +=
        " </dev/null >" + shellQuoted(outPath.string()) + " 2>" + shellQuoted(errPath.string());

    ProcessResult result;
    const int status = std::system(command.c_str());
    // Only a normal exit of the shell sets the status; otherwise `exitStatus` keeps its initial
    // value.
    if (status != -1 && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    // When cd fails the program never starts and neither file is created, so each is read only if
    // it exists.
    std::error_code error;
    if (std::filesystem::exists(outPath, error))
        result.standardOutput = readFileBytes(outPath);
    if (std::filesystem::exists(errPath, error))
        result.standardError = readFileBytes(errPath);
    return result;
}

std::filesystem::path writeScene(const std::filesystem::path& dir, const std::string& name,
                                 const std::vector<std::string>& args)
{
    const std::filesystem::path scenePath = dir / (name + ".xyzn");
    // The output option goes after the caller's own arguments, and a failed run throws here rather
    // than leaving a test to miss the file later.
    std::vector<std::string> fullArgs = args;
    fullArgs.push_back("--output");
    fullArgs.push_back(scenePath.string());
    const ProcessResult result = runProgram(HALVANE_SCENE_BINARY, fullArgs, dir);
    if (result.exitStatus != 0)
        throw std::runtime_error("scene generator failed for " + name + " with status " +
                                 std::to_string(result.exitStatus) + ": " + result.standardError);
    return scenePath;
}

ProcessResult runHalvane(const std::vector<std::string>& args, const std::filesystem::path& workdir)
{
    return runProgram(HALVANE_BINARY, args, workdir);
}

// Runs a copy of the tool from `workdir`/bin with `configText` as the config.ini beside it, so the
// folder of the built binary stays untouched. `workdir` must be absolute, as the copy's path is
// resolved after changing to it. A second call replaces both files.
ProcessResult runHalvaneWithConfig(const std::vector<std::string>& args,
                                   const std::filesystem::path& workdir,
                                   const std::string& configText)
{
    const std::filesystem::path binDir = workdir / "bin";
    std::filesystem::create_directories(binDir);
    const std::filesystem::path copy = binDir / "halvane";
    std::filesystem::copy_file(HALVANE_BINARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    // The unnamed stream closes at the end of this statement, so the text is on file before the
    // program starts.
    std::ofstream(binDir / "config.ini", std::ios::binary) << configText;
    return runProgram(copy, args, workdir);
}

namespace
{

// The text without its warning lines that hold `part`.
std::string withoutWarnings(const std::string& text, std::string_view part)
{
    std::string kept;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        // `end` goes past the newline, so a dropped line takes its newline along and the kept text
        // stays byte for byte the same.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        // rfind from position 0 can match only at the start of the line, so a line that mentions a
        // warning further in is kept.
        if (!(line.rfind("warning: ", 0) == 0 && line.find(part) != std::string_view::npos))
            kept.append(line);
        at = end;
    }
    return kept;
}

} // namespace

std::string withoutEmptyMeshWarnings(const std::string& text)
{
    return withoutWarnings(text, ": the mesh is empty (");
}

std::string readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    // An empty file sets the fail bit of `content` only, and the result is an empty string.
    content << in.rdbuf();
    return content.str();
}

// ---- scenes ----

SceneFile parseSceneFile(std::string_view text)
{
    SceneFile scene;
    long lineNumber = 0;
    while (!text.empty())
    {
        std::string_view line = nextLine(text);
        ++lineNumber;
        if (!line.empty() && line.front() == '#')
        {
            scene.comments.emplace_back(line);
            // "# ground " has 9 characters. The min keeps substr from throwing on a shorter
            // comment such as "#".
            std::string_view rest = line.substr(std::min<std::size_t>(9, line.size()));
            double ground = 0.0;
            // When several comments give a ground height, the last one counts.
            if (line.substr(0, 9) == "# ground " && takeNumber(rest, ground))
            {
                scene.hasGround = true;
                scene.groundHeight = ground;
            }
            continue;
        }
        // A blank line is an error even at the end of the file; a single final newline does not
        // make one.
        if (onlySpace(line))
            throw lineError("blank data line", lineNumber, line);
        double values[6];
        for (double& value : values)
            if (!takeNumber(line, value))
                throw lineError("a data line needs six numbers", lineNumber, line);
        if (!onlySpace(line))
            throw lineError("text after the sixth number", lineNumber, line);
        // Points and normals grow together, so the same index in both belongs to one data line.
        scene.points.push_back({values[0], values[1], values[2]});
        scene.normals.push_back({values[3], values[4], values[5]});
    }
    return scene;
}

SceneFile readSceneFile(const std::filesystem::path& path)
{
    return parseSceneFile(readFileBytes(path));
}

// ---- meshes ----

ObjMesh parseObj(std::string_view text, bool groups)
{
    ObjMesh mesh;
    std::string group;
    long lineNumber = 0;
    while (!text.empty())
    {
        std::string_view line = nextLine(text);
        ++lineNumber;
        if (!line.empty() && line.front() == '#')
            continue;
        if (line.substr(0, 2) == "v ")
        {
            line.remove_prefix(2);
            Vector3 v;
            if (!takeNumber(line, v.x) || !takeNumber(line, v.y) || !takeNumber(line, v.z) ||
                !onlySpace(line))
                throw lineError("a vertex needs three numbers", lineNumber, line);
            mesh.vertices.push_back(v);
        }
        else if (line.substr(0, 2) == "f ")
        {
            line.remove_prefix(2);
            std::vector<int> indices;
            int index = 0;
            while (!onlySpace(line))
            {
                if (!takeIndex(line, index))
                    throw lineError("a face index must be a plain integer", lineNumber, line);
                // OBJ counts from 1 and the mesh from 0: "f 1 2 3" is stored as 0, 1, 2. An index
                // of 0 becomes -1 and is kept for hasValidIndices to find.
                indices.push_back(index - 1);
            }
            if (indices.size() == 3)
            {
                mesh.triangles.push_back({indices[0], indices[1], indices[2]});
                // One entry per triangle, in step with `triangles`, and empty before the first "g"
                // line. Quads record no group.
                mesh.triangleGroups.push_back(group);
            }
            else if (indices.size() == 4)
                mesh.quads.push_back({indices[0], indices[1], indices[2], indices[3]});
            else
                throw lineError("a face needs three or four indices", lineNumber, line);
        }
        else if (groups && line.substr(0, 2) == "g ")
        {
            line.remove_prefix(2);
            group = std::string(line);
            mesh.groups.push_back(group);
        }
        else
        {
            throw lineError("unexpected OBJ line", lineNumber, line);
        }
    }
    return mesh;
}

ObjMesh readObj(const std::filesystem::path& path, bool groups)
{
    return parseObj(readFileBytes(path), groups);
}

bool isOnGround(const Vector3& vertex, double groundHeight)
{
    return std::fabs(vertex.z - groundHeight) < kGroundTolerance;
}

bool hasValidIndices(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    const int count = static_cast<int>(mesh.vertices.size());
    return std::all_of(triangle.begin(), triangle.end(),
                       [count](int index) { return index >= 0 && index < count; });
}

// Unnormalized: its length is twice the area and its direction follows the winding, which faceArea
// and signedAreaFromAbove build on. An index out of range throws, since at() sees a negative one
// as a huge number.
Vector3 faceNormal(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    const Vector3& a = mesh.vertices.at(triangle[0]);
    const Vector3& b = mesh.vertices.at(triangle[1]);
    const Vector3& c = mesh.vertices.at(triangle[2]);
    return cross(b - a, c - a);
}

double faceArea(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    return 0.5 * length(faceNormal(mesh, triangle));
}

// True for a repeated index or for three separate places nearly on one line. Corners with
// different indices at exactly the same place give false, although their area is 0.
bool isDegenerate(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2])
        return true;
    const Vector3& a = mesh.vertices.at(triangle[0]);
    const Vector3& b = mesh.vertices.at(triangle[1]);
    const Vector3& c = mesh.vertices.at(triangle[2]);
    if (a == b || b == c || a == c)
        return false;
    return faceArea(mesh, triangle) < 1e-12;
}

bool isWall(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    const Vector3& a = mesh.vertices.at(triangle[0]);
    const Vector3& b = mesh.vertices.at(triangle[1]);
    const Vector3& c = mesh.vertices.at(triangle[2]);
    const auto same = [](const Vector3& p, const Vector3& q) { return p.x == q.x && p.y == q.y; };
    // Exactly one pair above each other means a vertical edge and a third corner elsewhere. Three
    // pairs mean all corners on one vertical line, which is no wall, and two cannot occur, as the
    // third would follow.
    const int equalPairs = int(same(a, b)) + int(same(b, c)) + int(same(a, c));
    return equalPairs == 1;
}

// Positive when the corners run counterclockwise seen from above: (0, 0), (1, 0), (0, 1) gives
// 0.5. A vertical triangle gives 0.
double signedAreaFromAbove(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    return 0.5 * faceNormal(mesh, triangle).z;
}

bool touchesGround(const ObjMesh& mesh, const ObjTriangle& triangle, double groundHeight)
{
    return std::any_of(triangle.begin(), triangle.end(),
                       [&](int index)
                       { return isOnGround(mesh.vertices.at(index), groundHeight); });
}

// Counts each directed edge of the triangles; quads are left out. In a closed, consistently wound
// surface each edge occurs once in each direction. A lone triangle 0, 1, 2 off the ground returns
// (0, 1), (1, 2) and (2, 0).
std::vector<std::array<int, 2>> unmatchedEdges(const ObjMesh& mesh, double groundHeight)
{
    std::map<std::pair<int, int>, int> uses;
    for (const ObjTriangle& triangle : mesh.triangles)
        for (int k = 0; k < 3; ++k)
            ++uses[{triangle[k], triangle[(k + 1) % 3]}];
    std::vector<std::array<int, 2>> unmatched;
    for (const auto& [edge, count] : uses)
    {
        // An edge with both ends on the ground may stay open, since a mesh without a floor ends
        // there.
        if (isOnGround(mesh.vertices.at(edge.first), groundHeight) &&
            isOnGround(mesh.vertices.at(edge.second), groundHeight))
            continue;
        const auto reverse = uses.find({edge.second, edge.first});
        // An edge used twice in one direction is listed, and so is its reverse if present, as
        // neither has a single partner.
        if (count != 1 || reverse == uses.end() || reverse->second != 1)
            unmatched.push_back({edge.first, edge.second});
    }
    return unmatched;
}

std::string describeTriangle(const ObjMesh& mesh, const ObjTriangle& triangle)
{
    std::string text;
    for (int index : triangle)
    {
        if (!text.empty())
            text += " ";
        // A bad index is written out instead of looked up, so a failure message can describe the
        // very triangle whose indices are wrong.
        text += index >= 0 && index < static_cast<int>(mesh.vertices.size())
                    ? vertexText(mesh.vertices[static_cast<std::size_t>(index)])
                    : "(index " + std::to_string(index) + ")";
    }
    return text;
}

std::string withoutFlatGroundWarnings(const std::string& text)
{
    return withoutWarnings(text, ": the ground is not flat: ");
}
