#include "tiles/mesh_merge.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/text_number.hpp"
#include "io/errors.hpp"
#include "io/input_bytes.hpp"

#include <bit>
#include <cstring>
#include <string_view>

void dropUnusedVertices(Mesh& mesh)
{
    std::vector<std::int32_t> renumbered(mesh.vertexList.size(), -1);
    for (const Triangle& t : mesh.triangleList)
        for (const std::int32_t v : t.v)
            renumbered[static_cast<std::size_t>(v)] = 0;
    for (const Quad& q : mesh.quadList)
        for (const std::int32_t v : q.v)
            renumbered[static_cast<std::size_t>(v)] = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
        if (renumbered[i] == 0)
        {
            renumbered[i] = static_cast<std::int32_t>(kept);
            mesh.vertexList[kept++] = mesh.vertexList[i];
        }
    mesh.vertexList.resize(kept);
    for (Triangle& t : mesh.triangleList)
        for (std::int32_t& v : t.v)
            v = renumbered[static_cast<std::size_t>(v)];
    for (Quad& q : mesh.quadList)
        for (std::int32_t& v : q.v)
            v = renumbered[static_cast<std::size_t>(v)];
}

namespace
{

bool startsWith(std::string_view line, std::string_view prefix)
{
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
    return at == end;
}

std::uint64_t positionHash(const Vector3& p)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const double v : {p.x, p.y, p.z})
        h = (h ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211ull;
    return h;
}

bool samePosition(const Vector3& a, const Vector3& b)
{
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

} // namespace

Mesh readObjMesh(const std::filesystem::path& path)
{
    const std::string text = readInputBytes(path);
    Mesh mesh;
    Vector3 offset{};
    bool hasOffset = false;
    long lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t next = text.find('\n', at);
        if (next == std::string::npos)
            next = text.size();
        std::string_view line(text.data() + at, next - at);
        at = next + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        double values[4];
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
            const bool quad = scanNumbers(rest, 4, values);
            if (!quad && !scanNumbers(rest, 3, values))
                throw InputError{path.string(), lineNumber, "a face is not three or four indices"};
            const std::size_t count = quad ? 4 : 3;
            std::int32_t index[4] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < count; ++i)
            {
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
                mesh.triangleList.push_back(Triangle{{index[0], index[1], index[2]}});
        }
        else
            throw InputError{path.string(), lineNumber, "is neither a vertex nor a face"};
    }
    return mesh;
}

void appendWelded(MeshMerge& merge, const Mesh& part)
{
    std::vector<std::int32_t> mapped(part.vertexList.size());
    for (std::size_t i = 0; i < part.vertexList.size(); ++i)
    {
        const Vector3& p = part.vertexList[i];
        std::vector<std::int32_t>& candidates = merge.byPosition[positionHash(p)];
        std::int32_t found = -1;
        for (const std::int32_t c : candidates)
            if (samePosition(merge.mesh.vertexList[static_cast<std::size_t>(c)], p))
                found = c;
        if (found < 0)
        {
            found = static_cast<std::int32_t>(merge.mesh.vertexList.size());
            merge.mesh.vertexList.push_back(p);
            candidates.push_back(found);
        }
        mapped[i] = found;
    }
    for (const Triangle& t : part.triangleList)
        merge.mesh.triangleList.push_back(Triangle{{mapped[static_cast<std::size_t>(t.v[0])],
                                                    mapped[static_cast<std::size_t>(t.v[1])],
                                                    mapped[static_cast<std::size_t>(t.v[2])]}});
    for (const Quad& q : part.quadList)
        merge.mesh.quadList.push_back(Quad{
            {mapped[static_cast<std::size_t>(q.v[0])], mapped[static_cast<std::size_t>(q.v[1])],
             mapped[static_cast<std::size_t>(q.v[2])], mapped[static_cast<std::size_t>(q.v[3])]}});
    // Kinds only while every part brought them.
    const std::size_t before = merge.mesh.triangleList.size() - part.triangleList.size();
    if (merge.mesh.triangleKindList.size() == before &&
        part.triangleKindList.size() == part.triangleList.size())
        merge.mesh.triangleKindList.insert(merge.mesh.triangleKindList.end(),
                                           part.triangleKindList.begin(),
                                           part.triangleKindList.end());
    else
        merge.mesh.triangleKindList.clear();
}
