/*
 * Maps a path's extension to an input format and a format to its name in messages. Two separate
 * tables serve reading and searching: the first also accepts ".txt", the second leaves it out.
 */
#include "formats/input_format.hpp"

#include <array>
#include <cctype>
#include <string>

namespace
{

struct Extension
{
    std::string_view extension;
    InputFormat format;
};

constexpr std::array<Extension, 6> kExtensions = {{{".xyzn", InputFormat::Xyzn},
                                                   {".las", InputFormat::Las},
                                                   {".laz", InputFormat::Laz},
                                                   {".ply", InputFormat::Ply},
                                                   {".xyz", InputFormat::Xyz},
                                                   {".txt", InputFormat::Xyz}}};

// Without ".txt": notes, READMEs and metadata beside the tiles carry it too.
constexpr std::array<std::string_view, 5> kSearchedExtensions = {".xyzn", ".las", ".laz", ".ply",
                                                                 ".xyz"};

} // namespace

InputFormat inputFormatOf(const std::filesystem::path& path)
{
    // Takes the last extension only, with its dot: "tile.xyz.LAZ" gives ".LAZ". A name without one
    // gives an empty string, which matches no entry and ends as Unknown.
    std::string extension = path.extension().string();
    // The table is in lower case. std::tolower is undefined for negative values other than EOF,
    // hence the cast of bytes above 127 to unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Extension& e : kExtensions)
        if (extension == e.extension)
            return e.format;
    return InputFormat::Unknown;
}

std::span<const std::string_view> inputExtensions()
{
    return kSearchedExtensions;
}

std::string_view inputFormatName(InputFormat format)
{
    switch (format)
    {
    case InputFormat::Xyzn:
        return "xyzn";
    case InputFormat::Las:
        return "LAS";
    case InputFormat::Laz:
        return "LAZ";
    case InputFormat::Ply:
        return "PLY";
    case InputFormat::Xyz:
        return "xyz";
    case InputFormat::Unknown:
        break;
    }
    // Also reached by a value outside the enumerators.
    return "unknown";
}
