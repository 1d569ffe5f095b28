/*
 * Turns a whole PLY file, held as bytes, into the parallel arrays of RawPoints. The header is
 * parsed first, the vertex element is located and its wanted properties are resolved to indices;
 * then one of two readers, text or binary, walks the elements in file order and stops after the
 * vertices. Both readers gather one instance into a row of doubles, one per property, and hand it
 * to the same routine, which keeps or skips the vertex. The readers use those indices unchecked,
 * so the checks on the vertex element must come before either is called.
 */
#include "formats/ply_reader.hpp"

#include "cloud/point_cloud.hpp"
#include "formats/ply_header.hpp"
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

// Goes through a byte copy because a value may start at any address in the file, where reading it
// directly as T could be misaligned. `at` must have sizeof(T) readable bytes; the callers check
// that.
template <typename T> T loadBinary(const unsigned char* at, bool bigEndian)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, at, sizeof(T));
    // Bytes are reversed only when file and machine differ in order: the big-endian bytes 01 02
    // become 02 01 on a little-endian machine and load as 258. For one-byte types the reversal
    // changes nothing.
    if (bigEndian != (std::endian::native == std::endian::big))
        std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Double is the common type because it holds each of these types exactly, 32-bit integers
// included, so the callers need no case per type.
double loadScalar(const unsigned char* at, PlyScalar type, bool bigEndian)
{
    switch (type)
    {
    case PlyScalar::Int8:
        return loadBinary<std::int8_t>(at, bigEndian);
    case PlyScalar::UInt8:
        return loadBinary<std::uint8_t>(at, bigEndian);
    case PlyScalar::Int16:
        return loadBinary<std::int16_t>(at, bigEndian);
    case PlyScalar::UInt16:
        return loadBinary<std::uint16_t>(at, bigEndian);
    case PlyScalar::Int32:
        return loadBinary<std::int32_t>(at, bigEndian);
    case PlyScalar::UInt32:
        return loadBinary<std::uint32_t>(at, bigEndian);
    case PlyScalar::Float32:
        return loadBinary<float>(at, bigEndian);
    case PlyScalar::Float64:
        return loadBinary<double>(at, bigEndian);
    }
    return 0.0;
}

// Where the wanted vertex properties sit among the element's properties; -1 when absent.
struct VertexSlots
{
    // These are indices into the element's property list, and so into the row of values built for
    // each instance, not byte offsets.
    int position[3] = {-1, -1, -1};
    int normal[3] = {-1, -1, -1};
    int classification = -1;
    // Normals count only as a full triple: with nx and ny but no nz, the normals are ignored
    // altogether.
    bool hasNormals() const { return normal[0] >= 0 && normal[1] >= 0 && normal[2] >= 0; }
};

VertexSlots findSlots(const PlyElement& vertex)
{
    VertexSlots slots;
    for (int i = 0; i < static_cast<int>(vertex.properties.size()); ++i)
    {
        const PlyProperty& p = vertex.properties[static_cast<std::size_t>(i)];
        // A list named x leaves its slot at -1, so the caller reports the coordinate as lacking.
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
        // The first match in header order wins. With both "class" and "classification" declared,
        // the earlier one gives the classes and the later one is read past.
        if (slot != nullptr && *slot < 0)
            *slot = i;
    }
    return slots;
}

std::uint8_t classOf(double value)
{
    // The range test comes before the cast because converting an out-of-range double to an integer
    // is undefined. 12.9 gives 12, while 255.5 and -3 give 0; NaN fails both comparisons and gives
    // 0 as well.
    return value >= 0.0 && value <= 255.0 ? static_cast<std::uint8_t>(value) : 0;
}

// Appends the vertex whose property values are `values` (one per property; lists hold 0), or
// counts it as skipped.
void addVertex(RawPoints& points, const VertexSlots& slots, const double* values, long line)
{
    // The position slots index without a check, so readPlyBytes must have refused an element that
    // lacks one of them.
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
        // The post-increment makes the test true for the first skipped vertex only, so later ones
        // raise the count but keep the first line. The binary reader passes 0, having no lines.
        if (points.skippedPoints++ == 0)
            points.firstSkippedLine = line;
        // Returning before any push keeps the arrays parallel: normals and classes are each either
        // empty or as long as positions.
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
void readBinary(RawPoints& points, const PlyHeader& header, std::size_t vertexElement,
                const VertexSlots& slots, std::string_view bytes, const std::string& file)
{
    const bool bigEndian = header.encoding == PlyEncoding::BigEndian;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t at = header.dataStart;
    // Builds the error without throwing it, so each call site shows its own throw. The vertex
    // element is recognised by address, so `element` must be a reference into header.elements, not
    // a copy.
    auto truncated = [&](const PlyElement& element, std::uint64_t done)
    {
        if (&element == &header.elements[vertexElement])
            return InputError{
                file, 0, "truncated: the file ends after " + vertexCountText(done, element.count)};
        return InputError{file, 0,
                          "truncated: the file ends inside element \"" + element.name +
                              "\" after " + std::to_string(done) + " of its " +
                              std::to_string(element.count) + " instances"};
    };
    // Elements lie back to back with no index, so those before the vertices must be measured or
    // walked to find where the vertices start.
    for (std::size_t e = 0; e <= vertexElement; ++e)
    {
        const PlyElement& element = header.elements[e];
        const bool isVertex = e == vertexElement;
        if (!element.hasLists)
        {
            // A fixed record: the whole element's size is known at once.
            const std::size_t left = size - at;
            // Dividing avoids the overflow that count * recordSize could have with a huge declared
            // count. With 100 bytes left and 12-byte records, 8 fit, so a count of 9 throws and
            // reports 8 read. The first test also keeps a zero record size out of the division.
            if (element.recordSize > 0 && element.count > left / element.recordSize)
            {
                throw truncated(element, left / element.recordSize);
            }
            if (isVertex)
            {
                const std::size_t count = static_cast<std::size_t>(element.count);
                // The count has passed the test against the bytes left, so this reservation is
                // bounded by the file's size.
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
        // Lists make the instances differ in length, so the element is walked value by value, even
        // when it is not the vertices and its values are dropped.
        std::vector<double> values(element.properties.size());
        for (std::uint64_t i = 0; i < element.count; ++i)
        {
            for (std::size_t k = 0; k < element.properties.size(); ++k)
            {
                const PlyProperty& p = element.properties[k];
                if (!p.isList)
                {
                    // `at` moves only after a check like this one, so it never passes `size` and
                    // the unsigned subtraction cannot wrap.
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
                // Signed count types can hold a negative number, which must be refused before the
                // cast to unsigned below.
                if (items < 0)
                    throw InputError{file, 0,
                                     "a list in element \"" + element.name +
                                         "\" has a negative length"};
                // The items are stepped over unread: a count of 3 with Int32 items skips 12 bytes.
                // The product is 64-bit, so even the largest UInt32 count times 8 bytes fits.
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
void readAscii(RawPoints& points, const PlyHeader& header, std::size_t vertexElement,
               const VertexSlots& slots, std::string_view bytes, const std::string& file)
{
    const char* at = bytes.data() + header.dataStart;
    const char* end = bytes.data() + bytes.size();
    long line = header.dataLine;
    // The next value; counts the line breaks it passes.
    auto next = [&](const PlyElement& element, std::uint64_t done, double& value)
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
        // Kept because the scan may advance `at` before the token is refused: for "12abc" it stops
        // after 12, the letter that follows fails the second test, and the message still quotes
        // the whole "12abc".
        const char* start = at;
        if (!scanTextNumber(at, end, value) || (at < end && !isTextSpace(*at)))
        {
            const char* stop = start;
            // The quote is cut at 40 characters, so a long run without white space cannot flood
            // the message.
            while (stop < end && !isTextSpace(*stop) && stop - start < 40)
                ++stop;
            throw InputError{file, line,
                             "\"" + std::string(start, stop) + "\" in element \"" + element.name +
                                 "\" is not a number"};
        }
    };
    for (std::size_t e = 0; e <= vertexElement; ++e)
    {
        const PlyElement& element = header.elements[e];
        const bool isVertex = e == vertexElement;
        // Instances without properties hold no values in the text: nothing to read, however
        // many are declared (a loop over them would only spin).
        if (element.properties.empty())
            continue;
        // The declared count is not yet backed by data, so the text's size caps the reservation:
        // three one-character numbers with their separators take six bytes. A 600-byte file that
        // declares a billion vertices reserves room for 100.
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
                // The line is taken after the first value because `next` passes the line breaks
                // before it; until then `line` is still that of the previous instance's end.
                if (k == 0)
                    instanceLine = line;
                if (!element.properties[k].isList)
                    continue;
                const double items = values[k];
                // Written as a negated comparison so that NaN is refused too; 2.5 fails the floor
                // test.
                if (!(items >= 0) || items != std::floor(items))
                    throw InputError{file, line,
                                     "a list length in element \"" + element.name +
                                         "\" is not a count"};
                // Items are parsed only to move past them, yet each must still be a number. A
                // count larger than the text holds ends in the truncation error from `next`.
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
    // Clears whatever the caller's object held, since addVertex only appends. If a later step
    // throws, `points` keeps the vertices read up to then.
    points = RawPoints{};
    const PlyHeader header = parsePlyHeader(bytes, name);
    // The element count serves as "not found". When several elements are named "vertex", the first
    // is used.
    std::size_t vertexElement = header.elements.size();
    for (std::size_t e = 0; e < header.elements.size(); ++e)
        if (header.elements[e].name == "vertex")
        {
            vertexElement = e;
            break;
        }
    if (vertexElement == header.elements.size())
        throw InputError{name, 0, "the file has no element \"vertex\""};
    const PlyElement& vertex = header.elements[vertexElement];
    const VertexSlots slots = findSlots(vertex);
    if (slots.position[0] < 0 || slots.position[1] < 0 || slots.position[2] < 0)
        throw InputError{name, 0, "the element \"vertex\" lacks a scalar property x, y or z"};
    // Tested before either reader runs, so an excessive count is refused before memory is reserved
    // for it. Exactly 2147483647 vertices still pass.
    if (vertex.count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw InputError{name, 0, "more points than a 32-bit index can address"};
    if (header.encoding == PlyEncoding::Ascii)
        readAscii(points, header, vertexElement, slots, bytes, name);
    else
        readBinary(points, header, vertexElement, slots, bytes, name);
}

void readPly(RawPoints& points, const std::filesystem::path& path)
{
    // The bytes are a temporary that lives until this call returns, long enough for the view that
    // readPlyBytes takes of them.
    readPlyBytes(points, readInputBytes(path), path.string());
}
