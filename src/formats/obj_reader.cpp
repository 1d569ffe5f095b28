/*
 * Reads the whole file into memory and walks it once, choosing what to do by the start of each
 * line. The offset and the group label are running state: each affects only the vertices or
 * triangles on later lines. Faces are checked against the vertices read so far, so a vertex must
 * come before the faces that use it. Labels are collected beside the triangles and dropped at the
 * end unless they cover the whole mesh.
 */
#include "formats/obj_reader.hpp"

#include "formats/text_number.hpp"
#include "io/input_bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace
{

bool startsWith(std::string_view line, std::string_view prefix)
{
    // A line shorter than the prefix just compares unequal; substr cuts at the end of the line.
    return line.substr(0, prefix.size()) == prefix;
}

// Whole numbers after the keyword; false for anything else on the line.
bool scanNumbers(std::string_view line, std::size_t count, double* values)
{
    const char* at = line.data();
    const char* end = line.data() + line.size();
    for (std::size_t i = 0; i < count; ++i)
        if (!scanTextNumber(at, end, values[i]))
            return false;
    while (at < end && isTextSpace(*at))
        ++at;
    // Leftover text makes the scan fail, so four numbers never pass as three; the face branch
    // relies on this to tell quads from triangles.
    return at == end;
}

} // namespace

Mesh readObjMesh(const std::filesystem::path& path)
{
    const std::string text = readInputBytes(path);
    Mesh mesh;
    Vector3 offset{};
    bool hasOffset = false;
    // The label of the last "g" line; every triangle gets one when the file groups them all.
    int label = -1;
    bool everyLabelled = true;
    long lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t next = text.find('\n', at);
        if (next == std::string::npos)
            next = text.size();
        // A view into `text`, which outlives the loop. A last line without a newline is still
        // read, and the step past it below ends the loop.
        std::string_view line(text.data() + at, next - at);
        at = next + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        double values[4];
        // Must be tested before the general '#' case, which would skip the offset as a comment.
        if (startsWith(line, "# offset "))
        {
            if (!scanNumbers(line.substr(9), 3, values))
                throw InputError{path.string(), lineNumber, "the offset is not three numbers"};
            offset = {values[0], values[1], values[2]};
            hasOffset = true;
        }
        else if (line.empty() || line[0] == '#')
            continue;
        else if (startsWith(line, "v "))
        {
            if (!scanNumbers(line.substr(2), 3, values))
                throw InputError{path.string(), lineNumber, "a vertex is not three numbers"};
            // Without an offset the values stay as read: -0 + 0 would turn into +0.
            const Vector3 p{values[0], values[1], values[2]};
            mesh.vertexList.push_back(hasOffset ? p + offset : p);
        }
        else if (startsWith(line, "f "))
        {
            const std::string_view rest = line.substr(2);
            // Four indices are tried first: "1 2 3" fails for want of a fourth and is scanned
            // again as a triangle.
            const bool quad = scanNumbers(rest, 4, values);
            if (!quad && !scanNumbers(rest, 3, values))
                throw InputError{path.string(), lineNumber, "a face is not three or four indices"};
            const std::size_t count = quad ? 4 : 3;
            std::int32_t index[4] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < count; ++i)
            {
                // The range test comes first, so the cast to an integer only sees values that fit;
                // it also refuses NaN, zero and negative indices. The cast then catches fractions:
                // 2.5 becomes 2 and differs. With three vertices read, 3 is accepted and stored as
                // 2, while 4 is refused.
                if (!(values[i] >= 1.0 &&
                      values[i] <= static_cast<double>(mesh.vertexList.size())) ||
                    values[i] != static_cast<double>(static_cast<std::int64_t>(values[i])))
                    throw InputError{path.string(), lineNumber,
                                     "a face names a vertex not defined before it"};
                index[i] = static_cast<std::int32_t>(values[i]) - 1;
            }
            if (quad)
                mesh.quadList.push_back(Quad{{index[0], index[1], index[2], index[3]}});
            else
            {
                mesh.triangleList.push_back(Triangle{{index[0], index[1], index[2]}});
                // One triangle before any group line turns this off for the rest of the file.
                // Until then faceLabelList grows in step with triangleList, entry for entry.
                everyLabelled = everyLabelled && label >= 0;
                if (everyLabelled)
                    mesh.faceLabelList.push_back(static_cast<FaceLabel>(label));
            }
        }
        else if (startsWith(line, "g "))
        {
            const std::string_view name = line.substr(2);
            // Cleared first, so that an unknown name is caught below instead of keeping the
            // previous group's label.
            label = -1;
            for (int k = 0; k < kFaceLabelCount; ++k)
                if (name == faceLabelName(static_cast<FaceLabel>(k)))
                    label = k;
            if (label < 0)
                throw InputError{path.string(), lineNumber,
                                 "a group is not terrain, roof, wall, side or base"};
        }
        else
            throw InputError{path.string(), lineNumber, "is neither a vertex, a face nor a group"};
    }
    // Quads carry no label, so a single one also drops the labels of the triangles.
    if (!everyLabelled || !mesh.quadList.empty())
        mesh.faceLabelList.clear();
    return mesh;
}
