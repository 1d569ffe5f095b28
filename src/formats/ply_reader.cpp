#include "formats/ply_reader.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/text_number.hpp"
#include "io/errors.hpp"
#include "io/input_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

enum class Encoding
{
    Ascii,
    LittleEndian,
    BigEndian
};

enum class ScalarType
{
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Float32,
    Float64
};

struct TypeName
{
    const char* name;
    ScalarType type;
};

// Both the original names and the sized ones.
constexpr TypeName kTypeNames[] = {
    {"char", ScalarType::Int8},      {"int8", ScalarType::Int8},
    {"uchar", ScalarType::UInt8},    {"uint8", ScalarType::UInt8},
    {"short", ScalarType::Int16},    {"int16", ScalarType::Int16},
    {"ushort", ScalarType::UInt16},  {"uint16", ScalarType::UInt16},
    {"int", ScalarType::Int32},      {"int32", ScalarType::Int32},
    {"uint", ScalarType::UInt32},    {"uint32", ScalarType::UInt32},
    {"float", ScalarType::Float32},  {"float32", ScalarType::Float32},
    {"double", ScalarType::Float64}, {"float64", ScalarType::Float64},
};

constexpr std::size_t sizeOf(ScalarType type)
{
    switch (type)
    {
    case ScalarType::Int8:
    case ScalarType::UInt8:
        return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16:
        return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32:
        return 4;
    case ScalarType::Float64:
        return 8;
    }
    return 0;
}

struct Property
{
    std::string name;
    ScalarType type = ScalarType::Float32; // the item type of a list
    bool isList = false;
    ScalarType countType = ScalarType::UInt8;
    std::size_t offset = 0; // byte offset in a binary record of scalars only
};

struct Element
{
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
    bool hasLists = false;
    std::size_t recordSize = 0; // binary bytes per instance when it has no lists
};

struct Header
{
    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    std::size_t dataStart = 0; // byte offset of the first element's data
    long dataLine = 0;         // 1-based line of that byte in an ascii file
};

// The fields of one header line.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size())
    {
        while (at < line.size() && isTextSpace(line[at]))
            ++at;
        std::size_t start = at;
        while (at < line.size() && !isTextSpace(line[at]))
            ++at;
        if (at > start)
            fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

struct Parser
{
    std::string_view bytes;
    const std::string& file;

    InputError error(long line, const std::string& reason) const
    {
        return InputError{file, line, reason};
    }

    ScalarType typeNamed(std::string_view name, long line) const
    {
        for (const TypeName& t : kTypeNames)
            if (name == t.name)
                return t.type;
        throw error(line, "unknown property type \"" + std::string(name) + "\"");
    }

    Header parseHeader() const
    {
        Header header;
        if (bytes.substr(0, 3) != "ply" ||
            (bytes.size() > 3 && bytes[3] != '\n' && bytes[3] != '\r'))
            throw error(0, "not a PLY file: it does not begin with the line \"ply\"");
        std::size_t at = 0;
        long lineNumber = 0;
        bool sawFormat = false;
        for (;;)
        {
            if (at >= bytes.size())
                throw error(0, "truncated: the header has no end_header line");
            std::size_t stop = bytes.find('\n', at);
            if (stop == std::string_view::npos)
                stop = bytes.size();
            std::string_view line = bytes.substr(at, stop - at);
            at = std::min(stop + 1, bytes.size());
            ++lineNumber;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (lineNumber == 1)
                continue; // "ply", checked above
            std::vector<std::string_view> f = fieldsOf(line);
            if (f.empty() || f[0] == "comment" || f[0] == "obj_info")
                continue;
            if (f[0] == "end_header")
                break;
            if (f[0] == "format")
            {
                if (f.size() < 3)
                    throw error(lineNumber, "the format line needs an encoding and a version");
                if (f[1] == "ascii")
                    header.encoding = Encoding::Ascii;
                else if (f[1] == "binary_little_endian")
                    header.encoding = Encoding::LittleEndian;
                else if (f[1] == "binary_big_endian")
                    header.encoding = Encoding::BigEndian;
                else
                    throw error(lineNumber, "unknown encoding \"" + std::string(f[1]) + "\"");
                if (f[2] != "1.0")
                    throw error(lineNumber, "unsupported version " + std::string(f[2]) +
                                                " (version 1.0 is read)");
                sawFormat = true;
            }
            else if (f[0] == "element")
            {
                if (f.size() != 3)
                    throw error(lineNumber, "an element line needs a name and a count");
                Element element;
                element.name = std::string(f[1]);
                double count = 0;
                const char* numberAt = f[2].data();
                if (!scanTextNumber(numberAt, f[2].data() + f[2].size(), count) ||
                    numberAt != f[2].data() + f[2].size() || !(count >= 0) ||
                    count != std::floor(count) || count > 9e18)
                    throw error(lineNumber,
                                "the element count \"" + std::string(f[2]) + "\" is not a count");
                element.count = static_cast<std::uint64_t>(count);
                header.elements.push_back(std::move(element));
            }
            else if (f[0] == "property")
            {
                if (header.elements.empty())
                    throw error(lineNumber, "a property line before any element line");
                Element& element = header.elements.back();
                Property property;
                if (f.size() == 5 && f[1] == "list")
                {
                    property.isList = true;
                    property.countType = typeNamed(f[2], lineNumber);
                    if (property.countType == ScalarType::Float32 ||
                        property.countType == ScalarType::Float64)
                        throw error(lineNumber, "a list count must have an integer type");
                    property.type = typeNamed(f[3], lineNumber);
                    property.name = std::string(f[4]);
                    element.hasLists = true;
                }
                else if (f.size() == 3)
                {
                    property.type = typeNamed(f[1], lineNumber);
                    property.name = std::string(f[2]);
                    property.offset = element.recordSize;
                    element.recordSize += sizeOf(property.type);
                }
                else
                    throw error(lineNumber, "a property line needs a type and a name");
                element.properties.push_back(std::move(property));
            }
            else
                throw error(lineNumber, "unknown header keyword \"" + std::string(f[0]) + "\"");
        }
        if (!sawFormat)
            throw error(0, "the header has no format line");
        header.dataStart = at;
        header.dataLine = lineNumber + 1;
        return header;
    }
};

template <typename T> T loadBinary(const unsigned char* at, bool bigEndian)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, at, sizeof(T));
    if (bigEndian != (std::endian::native == std::endian::big))
        std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

double loadScalar(const unsigned char* at, ScalarType type, bool bigEndian)
{
    switch (type)
    {
    case ScalarType::Int8:
        return loadBinary<std::int8_t>(at, bigEndian);
    case ScalarType::UInt8:
        return loadBinary<std::uint8_t>(at, bigEndian);
    case ScalarType::Int16:
        return loadBinary<std::int16_t>(at, bigEndian);
    case ScalarType::UInt16:
        return loadBinary<std::uint16_t>(at, bigEndian);
    case ScalarType::Int32:
        return loadBinary<std::int32_t>(at, bigEndian);
    case ScalarType::UInt32:
        return loadBinary<std::uint32_t>(at, bigEndian);
    case ScalarType::Float32:
        return loadBinary<float>(at, bigEndian);
    case ScalarType::Float64:
        return loadBinary<double>(at, bigEndian);
    }
    return 0.0;
}

// Where the wanted vertex properties sit among the element's properties; -1 when absent.
struct VertexSlots
{
    int position[3] = {-1, -1, -1};
    int normal[3] = {-1, -1, -1};
    int classification = -1;
    bool hasNormals() const { return normal[0] >= 0 && normal[1] >= 0 && normal[2] >= 0; }
};

VertexSlots findSlots(const Element& vertex)
{
    VertexSlots slots;
    for (int i = 0; i < static_cast<int>(vertex.properties.size()); ++i)
    {
        const Property& p = vertex.properties[static_cast<std::size_t>(i)];
        if (p.isList)
            continue;
        const std::string& n = p.name;
        int* slot = n == "x"    ? &slots.position[0]
                    : n == "y"  ? &slots.position[1]
                    : n == "z"  ? &slots.position[2]
                    : n == "nx" ? &slots.normal[0]
                    : n == "ny" ? &slots.normal[1]
                    : n == "nz" ? &slots.normal[2]
                    : (n == "classification" || n == "class" || n == "scalar_Classification")
                        ? &slots.classification
                        : nullptr;
        if (slot != nullptr && *slot < 0)
            *slot = i;
    }
    return slots;
}

std::uint8_t classOf(double value)
{
    return value >= 0.0 && value <= 255.0 ? static_cast<std::uint8_t>(value) : 0;
}

// Appends the vertex whose property values are `values` (one per property; lists hold 0), or
// counts it as skipped.
void addVertex(RawPoints& points, const VertexSlots& slots, const double* values, long line)
{
    Vector3 p{values[slots.position[0]], values[slots.position[1]], values[slots.position[2]]};
    Vector3 n;
    bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (slots.hasNormals())
    {
        n = {values[slots.normal[0]], values[slots.normal[1]], values[slots.normal[2]]};
        finite = finite && std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
    }
    if (!finite)
    {
        if (points.skippedPoints++ == 0)
            points.firstSkippedLine = line;
        return;
    }
    points.positions.push_back(p);
    if (slots.hasNormals())
        points.normals.push_back(n);
    if (slots.classification >= 0)
        points.classes.push_back(classOf(values[slots.classification]));
}

std::string vertexCountText(std::uint64_t done, std::uint64_t count)
{
    return std::to_string(done) + " of its " + std::to_string(count) + " vertices";
}

// Reads the binary data of every element up to and including the vertices.
void readBinary(RawPoints& points, const Header& header, std::size_t vertexElement,
                const VertexSlots& slots, std::string_view bytes, const std::string& file)
{
    const bool bigEndian = header.encoding == Encoding::BigEndian;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t at = header.dataStart;
    auto truncated = [&](const Element& element, std::uint64_t done)
    {
        if (&element == &header.elements[vertexElement])
            return InputError{
                file, 0, "truncated: the file ends after " + vertexCountText(done, element.count)};
        return InputError{file, 0,
                          "truncated: the file ends inside element \"" + element.name +
                              "\" after " + std::to_string(done) + " of its " +
                              std::to_string(element.count) + " instances"};
    };
    for (std::size_t e = 0; e <= vertexElement; ++e)
    {
        const Element& element = header.elements[e];
        const bool isVertex = e == vertexElement;
        if (!element.hasLists)
        {
            // A fixed record: the whole element's size is known at once.
            const std::size_t left = size - at;
            if (element.recordSize > 0 && element.count > left / element.recordSize)
            {
                throw truncated(element, left / element.recordSize);
            }
            if (isVertex)
            {
                const std::size_t count = static_cast<std::size_t>(element.count);
                points.positions.reserve(count);
                std::vector<double> values(element.properties.size());
                for (std::size_t i = 0; i < count; ++i, at += element.recordSize)
                {
                    for (std::size_t k = 0; k < element.properties.size(); ++k)
                        values[k] = loadScalar(data + at + element.properties[k].offset,
                                               element.properties[k].type, bigEndian);
                    addVertex(points, slots, values.data(), 0);
                }
            }
            else
                at += static_cast<std::size_t>(element.count) * element.recordSize;
            continue;
        }
        std::vector<double> values(element.properties.size());
        for (std::uint64_t i = 0; i < element.count; ++i)
        {
            for (std::size_t k = 0; k < element.properties.size(); ++k)
            {
                const Property& p = element.properties[k];
                if (!p.isList)
                {
                    if (size - at < sizeOf(p.type))
                        throw truncated(element, i);
                    values[k] = loadScalar(data + at, p.type, bigEndian);
                    at += sizeOf(p.type);
                    continue;
                }
                if (size - at < sizeOf(p.countType))
                    throw truncated(element, i);
                const double items = loadScalar(data + at, p.countType, bigEndian);
                at += sizeOf(p.countType);
                if (items < 0)
                    throw InputError{file, 0,
                                     "a list in element \"" + element.name +
                                         "\" has a negative length"};
                const std::uint64_t listBytes = static_cast<std::uint64_t>(items) * sizeOf(p.type);
                if (size - at < listBytes)
                    throw truncated(element, i);
                at += static_cast<std::size_t>(listBytes);
                values[k] = 0.0;
            }
            if (isVertex)
                addVertex(points, slots, values.data(), 0);
        }
    }
}

// Reads the ascii data of every element up to and including the vertices, one instance per
// line as writers put them (the values are read as one stream, so a line break inside an
// instance is accepted).
void readAscii(RawPoints& points, const Header& header, std::size_t vertexElement,
               const VertexSlots& slots, std::string_view bytes, const std::string& file)
{
    const char* at = bytes.data() + header.dataStart;
    const char* end = bytes.data() + bytes.size();
    long line = header.dataLine;
    // The next value; counts the line breaks it passes.
    auto next = [&](const Element& element, std::uint64_t done, double& value)
    {
        while (at < end && isTextSpace(*at))
        {
            if (*at == '\n')
                ++line;
            ++at;
        }
        if (at == end)
        {
            if (&element == &header.elements[vertexElement])
                throw InputError{file, line,
                                 "truncated: the file ends after " +
                                     vertexCountText(done, element.count)};
            throw InputError{file, line,
                             "truncated: the file ends inside element \"" + element.name +
                                 "\" after " + std::to_string(done) + " of its " +
                                 std::to_string(element.count) + " instances"};
        }
        const char* start = at;
        if (!scanTextNumber(at, end, value) || (at < end && !isTextSpace(*at)))
        {
            const char* stop = start;
            while (stop < end && !isTextSpace(*stop) && stop - start < 40)
                ++stop;
            throw InputError{file, line,
                             "\"" + std::string(start, stop) + "\" in element \"" + element.name +
                                 "\" is not a number"};
        }
    };
    for (std::size_t e = 0; e <= vertexElement; ++e)
    {
        const Element& element = header.elements[e];
        const bool isVertex = e == vertexElement;
        // Instances without properties hold no values in the text: nothing to read, however
        // many are declared (a loop over them would only spin).
        if (element.properties.empty())
            continue;
        if (isVertex)
            points.positions.reserve(
                static_cast<std::size_t>(std::min<std::uint64_t>(element.count, bytes.size() / 6)));
        std::vector<double> values(element.properties.size());
        for (std::uint64_t i = 0; i < element.count; ++i)
        {
            long instanceLine = line;
            for (std::size_t k = 0; k < element.properties.size(); ++k)
            {
                next(element, i, values[k]);
                if (k == 0)
                    instanceLine = line;
                if (!element.properties[k].isList)
                    continue;
                const double items = values[k];
                if (!(items >= 0) || items != std::floor(items))
                    throw InputError{file, line,
                                     "a list length in element \"" + element.name +
                                         "\" is not a count"};
                double item;
                for (double j = 0; j < items; ++j)
                    next(element, i, item);
                values[k] = 0.0;
            }
            if (isVertex)
                addVertex(points, slots, values.data(), instanceLine);
        }
    }
}

} // namespace

void readPlyBytes(RawPoints& points, std::string_view bytes, const std::string& name)
{
    points = RawPoints{};
    Parser parser{bytes, name};
    const Header header = parser.parseHeader();
    std::size_t vertexElement = header.elements.size();
    for (std::size_t e = 0; e < header.elements.size(); ++e)
        if (header.elements[e].name == "vertex")
        {
            vertexElement = e;
            break;
        }
    if (vertexElement == header.elements.size())
        throw InputError{name, 0, "the file has no element \"vertex\""};
    const Element& vertex = header.elements[vertexElement];
    const VertexSlots slots = findSlots(vertex);
    if (slots.position[0] < 0 || slots.position[1] < 0 || slots.position[2] < 0)
        throw InputError{name, 0, "the element \"vertex\" lacks a scalar property x, y or z"};
    if (vertex.count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw InputError{name, 0, "more points than a 32-bit index can address"};
    if (header.encoding == Encoding::Ascii)
        readAscii(points, header, vertexElement, slots, bytes, name);
    else
        readBinary(points, header, vertexElement, slots, bytes, name);
}

void readPly(RawPoints& points, const std::filesystem::path& path)
{
    readPlyBytes(points, readInputBytes(path), path.string());
}
