#pragma once

#include <filesystem>
#include <span>
#include <string_view>

// The kinds of input file, told apart by extension.
enum class InputFormat
{
    Xyzn,   // .xyzn: oriented points with a ground line, read as they are
    Las,    // .las
    Laz,    // .laz: LAS whose point records are compressed
    Ply,    // .ply
    Xyz,    // .xyz and .txt: plain "x y z" text
    Unknown // any other extension
};

// The format of `path` by its extension, compared case-insensitively.
InputFormat inputFormatOf(const std::filesystem::path& path);

// The extensions a directory or prefix search finds, lower case with the dot (".xyzn", ".las",
// ...): every one with a known format but ".txt", which a file named on its own still reads as
// xyz.
std::span<const std::string_view> inputExtensions();

// The format's name in messages ("LAS", "PLY", ...).
std::string_view inputFormatName(InputFormat format);
