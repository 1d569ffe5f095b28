#pragma once

#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The header of a PLY file: its encoding and its elements with their properties, as the reader
// of the data after it needs them.

enum class PlyEncoding
{
    Ascii,
    LittleEndian,
    BigEndian
};

enum class PlyScalar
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

// The bytes of one value of `type`.
constexpr std::size_t sizeOf(PlyScalar type)
{
    switch (type)
    {
    case PlyScalar::Int8:
    case PlyScalar::UInt8:
        return 1;
    case PlyScalar::Int16:
    case PlyScalar::UInt16:
        return 2;
    case PlyScalar::Int32:
    case PlyScalar::UInt32:
    case PlyScalar::Float32:
        return 4;
    case PlyScalar::Float64:
        return 8;
    }
    return 0;
}

struct PlyProperty
{
    std::string name;
    PlyScalar type = PlyScalar::Float32; // the item type of a list
    bool isList = false;
    PlyScalar countType = PlyScalar::UInt8;
    std::size_t offset = 0; // byte offset in a binary record of scalars only
};

struct PlyElement
{
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
    bool hasLists = false;
    std::size_t recordSize = 0; // binary bytes per instance when it has no lists
};

struct PlyHeader
{
    PlyEncoding encoding = PlyEncoding::Ascii;
    std::vector<PlyElement> elements;
    std::size_t dataStart = 0; // byte offset of the first element's data
    long dataLine = 0;         // 1-based line of that byte in an ascii file
};

// Parses the header at the start of `bytes` (the whole file), up to and including its
// end_header line. Throws InputError naming `file` (and the header line) for a file that does
// not begin with "ply", a missing or unknown format, an unknown keyword or property type, or a
// malformed element or property line.
PlyHeader parsePlyHeader(std::string_view bytes, const std::string& file);
