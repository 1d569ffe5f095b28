/*
 * Builds the whole OBJ text in memory, then passes it to the atomic writer in one piece. formatObj
 * fills a stack buffer for each line through two helpers that take a write position and return the
 * new end, so calls chain without measuring the text. writeObj checks the coordinates before
 * formatting, so a bad vertex throws before the output is touched; formatObj called directly makes
 * no such check.
 */
#include "mesh/obj_writer.hpp"

#include "mesh/output_offset.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Writes `value` at `at` as "%.8f" would print it (fixed, eight decimals, never an exponent) and
// returns the end. `at` must have room for 400 characters.
char* putFixed(char* at, double value)
{
    // The largest double has 309 digits before the point; with a sign, the point and eight
    // decimals that makes 319 characters, so 400 hold any value.
    auto [end, error] = std::to_chars(at, at + 400, value, std::chars_format::fixed, 8);
    if (error != std::errc())
        end = at + std::snprintf(at, 400, "%.8f", value);
    return end;
}

// Writes " <index + 1>" at `at` and returns the end.
char* putIndex(char* at, std::int32_t index)
{
    *at++ = ' ';
    // Widened to 64 bits before adding 1, so the largest 32-bit index cannot overflow.
    return std::to_chars(at, at + 16, static_cast<std::int64_t>(index) + 1).ptr;
}

// Throws OutputError naming the first vertex (1-based, as in the file) with a coordinate that is
// not a finite number.
void requireFinite(const std::string& target, const Mesh& mesh)
{
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
    {
        const Vector3& v = mesh.vertexList[i];
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
            continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "vertex %zu is (%g, %g, %g), not finite; nothing is written", i + 1, v.x, v.y,
                      v.z);
        throw OutputError{target, text};
    }
}

} // namespace

std::string formatObj(const Mesh& mesh, const std::optional<Vector3>& offset)
{
    std::string out;
    // Only an estimate: longer lines make the string grow, at the cost of a copy.
    out.reserve(2 + mesh.vertexList.size() * 48 + mesh.triangleList.size() * 24 +
                mesh.quadList.size() * 30);
    out.append("#\n");
    if (offset)
        out.append("# offset " + formatOffset(*offset) + "\n");
    // Holds three numbers of up to 400 characters each, plus the letter, blanks and newline.
    char line[1300];
    for (const Vector3& vertex : mesh.vertexList)
    {
        // Subtracted in double, before rounding to eight decimals: x 500123.25 less 500000 is
        // written as 123.25000000.
        const Vector3 v = offset ? vertex - *offset : vertex;
        char* at = line;
        *at++ = 'v';
        *at++ = ' ';
        at = putFixed(at, v.x);
        *at++ = ' ';
        at = putFixed(at, v.y);
        *at++ = ' ';
        at = putFixed(at, v.z);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    for (const Triangle& t : mesh.triangleList)
    {
        char* at = line;
        *at++ = 'f';
        for (std::int32_t index : t.v)
            at = putIndex(at, index);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    for (const Quad& q : mesh.quadList)
    {
        char* at = line;
        *at++ = 'f';
        for (std::int32_t index : q.v)
            at = putIndex(at, index);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    return out;
}

void writeObj(const std::filesystem::path& path, const Mesh& mesh,
              const std::optional<Vector3>& offset)
{
    requireFinite(path.string(), mesh);
    writeFileAtomically(path, {formatObj(mesh, offset)});
}
