/*
 * Builds PLY files in memory from small element descriptions, hands them to the reader and
 * compares the points or the refusal with what was put in. makePly turns the same PlyElement list
 * into ascii, little-endian or big-endian bytes, so one scene and one check, sceneElements and
 * expectScene, serve the three encodings. readBytes passes the bytes on without a disk file, and
 * refusal turns an InputError into its reason text. The last test damages well-formed files at
 * random and accepts either outcome, reading or an InputError.
 */
#include "formats/ply_reader.hpp"
#include "io/errors.hpp"

#include "cloud/point_cloud.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One element of a PLY file to write: its property lines ("float x", "list uchar int idx") and
// per instance, per property, the values (one for a scalar, the items for a list).
struct PlyElement
{
    std::string name;
    std::vector<std::string> properties;
    // Indexed as rows[instance][property][item]. The number of rows becomes the count declared in
    // the header, and each row needs one entry per property, even if that entry is an empty list.
    std::vector<std::vector<std::vector<double>>> rows;
};

// Copies the value's bytes in host order and reverses them for big endian, so the two binary
// encodings come out as named on a little-endian host.
template <typename T> void putRaw(std::string& out, T value, bool bigEndian)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if (bigEndian)
        std::reverse(raw, raw + sizeof(T));
    out.append(reinterpret_cast<const char*>(raw), sizeof(T));
}

// Narrows the value to the named PLY type, by its old or its sized name, and appends its bytes:
// 200 as "uchar" is one byte, as "double" eight. A name not listed falls through to double, which
// serves "double" and "float64", so a misspelt type would also be written as eight bytes. The
// value must fit the type, since the cast does not check it.
void putValue(std::string& out, const std::string& type, double v, bool bigEndian)
{
    if (type == "char" || type == "int8")
        putRaw(out, static_cast<std::int8_t>(v), bigEndian);
    else if (type == "uchar" || type == "uint8")
        putRaw(out, static_cast<std::uint8_t>(v), bigEndian);
    else if (type == "short" || type == "int16")
        putRaw(out, static_cast<std::int16_t>(v), bigEndian);
    else if (type == "ushort" || type == "uint16")
        putRaw(out, static_cast<std::uint16_t>(v), bigEndian);
    else if (type == "int" || type == "int32")
        putRaw(out, static_cast<std::int32_t>(v), bigEndian);
    else if (type == "uint" || type == "uint32")
        putRaw(out, static_cast<std::uint32_t>(v), bigEndian);
    else if (type == "float" || type == "float32")
        putRaw(out, static_cast<float>(v), bigEndian);
    else
        putRaw(out, v, bigEndian);
}

// Splits at white space, so "float x" gives the type at index 0, while "list uchar int ids" gives
// "list", the count's type at 1 and the items' type at 2.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A whole PLY file; `encoding` is "ascii", "binary_little_endian" or "binary_big_endian".
std::string makePly(const std::string& encoding, const std::vector<PlyElement>& elements,
                    const std::string& lineEnd = "\n")
{
    std::string out = "ply" + lineEnd + "format " + encoding + " 1.0" + lineEnd +
                      "comment written by the tests" + lineEnd;
    for (const PlyElement& e : elements)
    {
        out += "element " + e.name + " " + std::to_string(e.rows.size()) + lineEnd;
        for (const std::string& p : e.properties)
            out += "property " + p + lineEnd;
    }
    out += "end_header" + lineEnd;
    // Data rows follow in the order of the element declarations, since a PLY reader finds an
    // element's start just by reading through those before it.
    const bool bigEndian = encoding == "binary_big_endian";
    for (const PlyElement& e : elements)
        for (const auto& row : e.rows)
        {
            std::string line;
            for (std::size_t k = 0; k < e.properties.size(); ++k)
            {
                const std::vector<std::string> w = words(e.properties[k]);
                const bool isList = w[0] == "list";
                if (encoding == "ascii")
                {
                    std::ostringstream text;
                    // Seventeen significant digits bring any double back unchanged, so ascii files
                    // can be compared as exactly as binary ones.
                    text.precision(17);
                    if (isList)
                        text << row[k].size() << ' ';
                    for (double v : row[k])
                        text << v << ' ';
                    line += text.str();
                    continue;
                }
                // A list starts with its length, in the count type of its own. With "uchar" a list
                // may hold at most 255 items.
                if (isList)
                    putValue(out, w[1], static_cast<double>(row[k].size()), bigEndian);
                for (double v : row[k])
                    putValue(out, isList ? w[2] : w[0], v, bigEndian);
            }
            // An ascii instance takes one line, with a space left before the line end; binary
            // instances follow one another without any separator.
            if (encoding == "ascii")
                out += line + lineEnd;
        }
    return out;
}

// Vertices with position, normal, class and colour, and a face element with lists before and
// after them that the reader must step over.
std::vector<PlyElement> sceneElements(const std::string& coordinateType,
                                      const std::string& classProperty)
{
    // The lists have 3, 0 and 5 items, so in binary the instances take 15, 3 and 23 bytes. A
    // reader that assumed a fixed size per instance would start the vertices at the wrong byte.
    PlyElement before{"material", {"list uchar int ids", "ushort shade"}, {}};
    before.rows = {{{1, 2, 3}, {7}}, {{}, {8}}, {{4, 5, 6, 7, 8}, {9}}};
    PlyElement vertex{"vertex",
                      {"uchar red", coordinateType + " x", coordinateType + " y",
                       coordinateType + " z", "float nx", "float ny", "float nz", classProperty,
                       "list uchar float extras"},
                      {}};
    // Row i ends with a list of i items, so vertices differ in size too. The coordinates are
    // fractions that a float holds exactly, which lets expectScene compare with equality for float
    // and double alike. Row 3, for example, is (4.5, -6.75, 11.5) with class 6.
    for (int i = 0; i < 5; ++i)
        vertex.rows.push_back({{200},
                               {1.5 + i},
                               {-2.25 * i},
                               {10.0 + 0.5 * i},
                               {0},
                               {-0.5},
                               {0.75},
                               {static_cast<double>(i % 3 == 0 ? 6 : 2)},
                               std::vector<double>(static_cast<std::size_t>(i), 0.5)});
    PlyElement face{"face", {"list uchar int vertex_indices"}, {{{0, 1, 2}}, {{2, 3, 4}}}};
    return {before, vertex, face};
}

// Repeats the formulas of sceneElements, so the two must change together. The size checks come
// first because a failed ASSERT leaves this function before a missing element is indexed; the
// calling test goes on.
void expectScene(const RawPoints& points)
{
    ASSERT_EQ(points.positions.size(), 5u);
    ASSERT_EQ(points.normals.size(), 5u);
    ASSERT_EQ(points.classes.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(points.positions[k], (Vector3{1.5 + i, -2.25 * i, 10.0 + 0.5 * i}));
        EXPECT_EQ(points.normals[k], (Vector3{0, -0.5, 0.75}));
        EXPECT_EQ(points.classes[k], i % 3 == 0 ? 6 : 2);
    }
}

RawPoints readBytes(const std::string& bytes)
{
    RawPoints points;
    // The name stands in for a path in error messages; refusal checks that it comes back in the
    // error.
    readPlyBytes(points, bytes, "scene.ply");
    return points;
}

// The reason the reader gives for `bytes`, or "" when it reads them.
std::string refusal(const std::string& bytes, long* line = nullptr)
{
    try
    {
        readBytes(bytes);
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "scene.ply");
        if (line)
            *line = error.line;
        return error.reason;
    }
    // Reached when nothing was thrown. A caller that expects a success compares with "", and one
    // that expects a failure searches for a piece of the reason, which "" cannot contain.
    return "";
}

const char* const kEncodings[] = {"ascii", "binary_little_endian", "binary_big_endian"};

} // namespace

TEST(PlyReaderTest, ReadsEveryEncodingAndCoordinateType)
{
    for (const char* encoding : kEncodings)
        for (const char* type : {"float", "double", "float64", "int"})
        {
            SCOPED_TRACE(std::string(encoding) + " " + type);
            // The shared scene has fractional coordinates that an integer type would cut off, so
            // this type gets a vertex of its own, with a short z beside the int x and y.
            if (std::string(type) == "int")
            {
                // Whole coordinates survive an integer type.
                PlyElement vertex{"vertex", {"int x", "int y", "short z"}, {{{3}, {-4}, {5}}}};
                RawPoints points = readBytes(makePly(encoding, {vertex}));
                ASSERT_EQ(points.positions.size(), 1u);
                EXPECT_EQ(points.positions[0], (Vector3{3, -4, 5}));
                continue;
            }
            expectScene(readBytes(makePly(encoding, sceneElements(type, "uchar classification"))));
        }
}

TEST(PlyReaderTest, ReadsAFileFromDisk)
{
    TemporaryDirectory dir;
    const std::string bytes = makePly("binary_big_endian", sceneElements("double", "uchar class"));
    // Without binary mode some platforms would change the line-end bytes inside the doubles.
    std::ofstream(dir.path / "scene.ply", std::ios::binary) << bytes;
    RawPoints points;
    readPly(points, dir.path / "scene.ply");
    expectScene(points);
}

TEST(PlyReaderTest, FindsTheClassUnderEachOfItsNames)
{
    // The class is stored as an integer and as a floating type, and must arrive as the same whole
    // number, 6 or 2.
    for (const char* property : {"uchar classification", "int class", "float scalar_Classification",
                                 "double scalar_Classification"})
    {
        SCOPED_TRACE(property);
        expectScene(readBytes(makePly("binary_little_endian", sceneElements("float", property))));
    }
    // Any other name is just another property.
    RawPoints points = readBytes(makePly("ascii", sceneElements("float", "uchar label")));
    EXPECT_TRUE(points.classes.empty());
    EXPECT_EQ(points.positions.size(), 5u);
}

TEST(PlyReaderTest, ReadsVerticesWithoutNormalsOrClasses)
{
    PlyElement vertex{"vertex", {"float x", "float y", "float z", "float nx"}, {}};
    vertex.rows = {{{1}, {2}, {3}, {1}}, {{4}, {5}, {6}, {1}}};
    RawPoints points = readBytes(makePly("ascii", {vertex}));
    ASSERT_EQ(points.positions.size(), 2u);
    EXPECT_TRUE(points.normals.empty()); // nx alone is not a normal
    EXPECT_TRUE(points.classes.empty());
}

// An element without properties holds nothing to read, whatever count it declares: the reader
// must not spin over 10^12 empty instances (a fuzzer's find).
TEST(PlyReaderTest, ElementsWithoutPropertiesAreSkippedAtOnce)
{
    const std::string text = "ply\nformat ascii 1.0\nelement empty 1000000000000\n"
                             "element vertex 1\nproperty float x\nproperty float y\n"
                             "property float z\nend_header\n0 1 2\n";
    RawPoints points = readBytes(text);
    ASSERT_EQ(points.positions.size(), 1u);
    EXPECT_EQ(points.positions[0], (Vector3{0, 1, 2}));
}

TEST(PlyReaderTest, AcceptsWindowsLineEnds)
{
    // In the binary file the data begin right after the two line-end bytes of end_header. Taking
    // one byte too few or too many would shift all values that follow.
    expectScene(readBytes(makePly("ascii", sceneElements("float", "uchar class"), "\r\n")));
    expectScene(
        readBytes(makePly("binary_little_endian", sceneElements("float", "uchar class"), "\r\n")));
}

TEST(PlyReaderTest, LeavesOutVerticesThatAreNotFinite)
{
    for (const char* encoding : kEncodings)
    {
        SCOPED_TRACE(encoding);
        PlyElement vertex{"vertex", {"double x", "double y", "double z"}, {}};
        // One vertex fails in x and another in y, and a good one follows them, so the reader has
        // to carry on past the gap: (7, 8, 9) moves up from row 3 to index 1.
        vertex.rows = {{{1}, {2}, {3}}, {{NAN}, {2}, {3}}, {{4}, {INFINITY}, {6}}, {{7}, {8}, {9}}};
        RawPoints points = readBytes(makePly(encoding, {vertex}));
        ASSERT_EQ(points.positions.size(), 2u);
        EXPECT_EQ(points.positions[1], (Vector3{7, 8, 9}));
        EXPECT_EQ(points.skippedPoints, 2u);
        // Eight header lines (ply, format, comment, element, 3 properties, end_header), then
        // the vertices one per line.
        EXPECT_EQ(points.firstSkippedLine, std::string(encoding) == "ascii" ? 10 : 0);
    }
}

// Each file ends early in a different place: inside the header, inside an element before the
// vertices, inside the vertices.
TEST(PlyReaderTest, RefusesTruncatedFiles)
{
    for (const char* encoding : kEncodings)
    {
        SCOPED_TRACE(encoding);
        const std::string whole = makePly(encoding, sceneElements("double", "uchar class"));
        // Eleven is the length of "end_header\n", so dataStart is the first byte of the data, and
        // taking 11 off again cuts the header just before that line.
        const std::size_t dataStart = whole.find("end_header\n") + 11;
        // The complete file has to be read first; otherwise the refusals below could have a cause
        // other than the cut.
        ASSERT_EQ(refusal(whole), "");
        EXPECT_NE(refusal(whole.substr(0, dataStart - 11)).find("no end_header"),
                  std::string::npos);
        // Three bytes of data end inside the first material instance in each encoding: its binary
        // form takes 15 bytes, and its ascii line has reached "3 1".
        EXPECT_NE(refusal(whole.substr(0, dataStart + 3)).find("inside element \"material\""),
                  std::string::npos);
        // The face element after the vertices is not needed.
        const std::string faceless = makePly(encoding, {sceneElements("double", "uchar class")[1]});
        // The last vertex ends with four floats of 0.5. In binary, seven bytes take away one of
        // them and part of another; in ascii they leave three items of the four declared. Either
        // way four vertices are whole, which is the count in the message.
        const std::string cut = faceless.substr(0, faceless.size() - 7);
        EXPECT_NE(refusal(cut).find("truncated: the file ends after 4 of its 5 vertices"),
                  std::string::npos)
            << refusal(cut);
    }
}

TEST(PlyReaderTest, RefusesWhatItCannotRead)
{
    PlyElement xyz{"vertex", {"float x", "float y", "float z"}, {{{1}, {2}, {3}}}};
    const std::string good = makePly("ascii", {xyz});
    // Changes the first occurrence in the good file. If the text to replace is not there, find
    // gives npos and replace throws, so a case whose pattern no longer matches makepPly's output
    // fails instead of testing an unchanged file.
    auto replaced = [&](const std::string& from, const std::string& to)
    {
        std::string bytes = good;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // Each case departs from the good file in one place, so the reason can be traced to that
    // change. The reasons are pieces to search for, not whole messages.
    const Case cases[] = {
        {"not ply", "xyz\n" + good.substr(4), "not a PLY file"},
        {"empty", "", "not a PLY file"},
        {"unknown encoding", replaced("ascii", "binary_middle_endian"), "unknown encoding"},
        {"version 2", replaced("ascii 1.0", "ascii 2.0"), "unsupported version 2.0"},
        {"no format", replaced("format ascii 1.0\n", ""), "no format line"},
        {"unknown type", replaced("float y", "float16 y"), "unknown property type \"float16\""},
        {"no z", replaced("float z", "float w"), "lacks a scalar property x, y or z"},
        {"list z", replaced("float z", "list uchar float z"), "lacks a scalar property x, y or z"},
        {"no vertex", replaced("element vertex", "element point"), "no element \"vertex\""},
        {"bad count", replaced("vertex 1", "vertex many"), "is not a count"},
        {"property first", replaced("format ascii 1.0\n", "format ascii 1.0\nproperty int q\n"),
         "before any element"},
        {"unknown keyword", replaced("comment", "remark"), "unknown header keyword"},
        {"not a number", replaced("1 2 3", "1 two 3"),
         "\"two\" in element \"vertex\" is not a number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reason = refusal(c.bytes);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    long line = 0;
    refusal(replaced("1 2 3", "1 two 3"), &line);
    EXPECT_EQ(line, 9);
}

// Damaged files of each encoding, made by changing bytes and cutting the file: the reader either
// reads them or refuses them with an InputError, and never reads outside the bytes it has.
TEST(PlyReaderTest, DamagedFilesAreReadOrRefused)
{
    // The fixed seed gives the same damaged files in each run, so a failure can be repeated.
    // Adding or removing a draw changes all the files made after it.
    std::mt19937 random(23);
    for (const char* encoding : kEncodings)
    {
        const std::string good = makePly(encoding, sceneElements("double", "uchar class"));
        for (int round = 0; round < 1500; ++round)
        {
            std::string bytes = good;
            // One to three changes; two may hit the same byte, and a new byte may equal the old
            // one, so a round can leave the file intact.
            const int flips = 1 + static_cast<int>(random() % 3);
            for (int f = 0; f < flips; ++f)
            {
                const std::size_t at = random() % bytes.size();
                // Digits and letters damage the header and the ascii text more tellingly.
                bytes[at] = random() % 2 == 0 ? static_cast<char>('0' + random() % 10)
                                              : static_cast<char>(random());
            }
            // About a quarter of the files are cut as well, to a length from 0 to one byte less
            // than the whole.
            if (random() % 4 == 0)
                bytes.resize(random() % bytes.size());
            // An exception of another type is not caught here and fails the test.
            try
            {
                readBytes(bytes);
            }
            catch (const InputError& error)
            {
                EXPECT_FALSE(error.reason.empty());
            }
        }
    }
}
