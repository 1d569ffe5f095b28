/*
 * Parses the text header at the start of a PLY file into its encoding, its elements with their
 * properties, and the place where the data begins. One loop takes the header line by line, and the
 * order of lines matters: a property belongs to the latest element line before it. Scalar
 * properties build up the byte layout of their element's record as they are read. The loop ends at
 * end_header, and anything malformed throws an InputError instead of returning a partial header.
 */
#include "formats/ply_header.hpp"

#include "formats/text_number.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace
{

struct TypeName
{
    const char* name;
    PlyScalar type;
};

// Both the original names and the sized ones.
constexpr TypeName kTypeNames[] = {
    {"char", PlyScalar::Int8},      {"int8", PlyScalar::Int8},
    {"uchar", PlyScalar::UInt8},    {"uint8", PlyScalar::UInt8},
    {"short", PlyScalar::Int16},    {"int16", PlyScalar::Int16},
    {"ushort", PlyScalar::UInt16},  {"uint16", PlyScalar::UInt16},
    {"int", PlyScalar::Int32},      {"int32", PlyScalar::Int32},
    {"uint", PlyScalar::UInt32},    {"uint32", PlyScalar::UInt32},
    {"float", PlyScalar::Float32},  {"float32", PlyScalar::Float32},
    {"double", PlyScalar::Float64}, {"float64", PlyScalar::Float64},
};

// The fields of one header line.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    // The views point into the caller's bytes, so names kept in the header are copied into
    // strings. A blank line gives an empty list.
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

// Holds a view and a reference, owning neither; it lives only for the one call in parsePlyHeader,
// during which both stay valid.
struct Parser
{
    std::string_view bytes;
    const std::string& file;

    InputError error(long line, const std::string& reason) const
    {
        return InputError{file, line, reason};
    }

    PlyScalar typeNamed(std::string_view name, long line) const
    {
        // The match is exact and case-sensitive, so "Float" is refused.
        for (const TypeName& t : kTypeNames)
            if (name == t.name)
                return t.type;
        throw error(line, "unknown property type \"" + std::string(name) + "\"");
    }

    PlyHeader parseHeader() const
    {
        PlyHeader header;
        // The fourth byte must end the line, so "plyx" is refused. A file of just "ply" passes
        // here and is reported as truncated by the loop.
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
            // Held to the size so that an end_header without a newline leaves `at` exactly at the
            // end of the bytes, meaning no data follows.
            at = std::min(stop + 1, bytes.size());
            ++lineNumber;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (lineNumber == 1)
                continue; // "ply", checked above
            std::vector<std::string_view> f = fieldsOf(line);
            // The empty test must come first, as the tests after it read f[0].
            if (f.empty() || f[0] == "comment" || f[0] == "obj_info")
                continue;
            if (f[0] == "end_header")
                break;
            if (f[0] == "format")
            {
                if (f.size() < 3)
                    throw error(lineNumber, "the format line needs an encoding and a version");
                if (f[1] == "ascii")
                    header.encoding = PlyEncoding::Ascii;
                else if (f[1] == "binary_little_endian")
                    header.encoding = PlyEncoding::LittleEndian;
                else if (f[1] == "binary_big_endian")
                    header.encoding = PlyEncoding::BigEndian;
                else
                    throw error(lineNumber, "unknown encoding \"" + std::string(f[1]) + "\"");
                if (f[2] != "1.0")
                    throw error(lineNumber, "unsupported version " + std::string(f[2]) +
                                                " (version 1.0 is read)");
                // The format line may stand anywhere before end_header; its presence is checked
                // once the loop is over.
                sawFormat = true;
            }
            else if (f[0] == "element")
            {
                if (f.size() != 3)
                    throw error(lineNumber, "an element line needs a name and a count");
                PlyElement element;
                element.name = std::string(f[1]);
                double count = 0;
                const char* numberAt = f[2].data();
                // The number must fill the whole field, so "12x" is refused, as are NaN, negative
                // values and fractions such as 3.5; zero is allowed. The upper bound also stops
                // infinity and keeps the cast below within 64 bits.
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
                // Refers into header.elements, which no property line grows, so it stays valid to
                // the end of this branch.
                PlyElement& element = header.elements.back();
                PlyProperty property;
                // For example "property list uchar int vertex_indices": the count type, then the
                // item type, then the name.
                if (f.size() == 5 && f[1] == "list")
                {
                    property.isList = true;
                    property.countType = typeNamed(f[2], lineNumber);
                    if (property.countType == PlyScalar::Float32 ||
                        property.countType == PlyScalar::Float64)
                        throw error(lineNumber, "a list count must have an integer type");
                    property.type = typeNamed(f[3], lineNumber);
                    property.name = std::string(f[4]);
                    // A list has no fixed length, so it gets no offset and adds nothing to
                    // recordSize; with this flag set, recordSize covers the scalars alone.
                    element.hasLists = true;
                }
                else if (f.size() == 3)
                {
                    property.type = typeNamed(f[1], lineNumber);
                    property.name = std::string(f[2]);
                    // Scalars are packed without padding: float x, double y, uchar red stand at
                    // offsets 0, 4 and 12, and the record takes 13 bytes.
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

} // namespace

PlyHeader parsePlyHeader(std::string_view bytes, const std::string& file)
{
    return Parser{bytes, file}.parseHeader();
}
