#include "tiles/tile_join.hpp"

#include "io/atomic_file.hpp"
#include "io/errors.hpp"
#include "io/text_values.hpp"
#include "tiles/tile_entry.hpp"
#include "tiles/tile_settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr std::size_t kCopyBlock = std::size_t{8} << 20;

// The pieces of one tile, in part order, with the points they hold together.
struct Pieces
{
    TileKey key;
    std::size_t points = 0;
    std::size_t corePoints = 0;
    std::vector<fs::path> files;
};

// The settings of a part but its GroundHeight, which each part finds on its own.
std::vector<std::pair<std::string, std::string>> settingsButGround(const TileManifest& manifest)
{
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& entry : manifest.settings)
        if (entry.first != "GroundHeight")
            kept.push_back(entry);
    return kept;
}

// Whether two parts differ in what every part of one split shares: the part count, the layout and
// the settings but the ground.
bool differs(const TileManifest& a, const TileManifest& b)
{
    return a.partCount != b.partCount || a.layout.originX != b.layout.originX ||
           a.layout.originY != b.layout.originY || a.layout.gridLength != b.layout.gridLength ||
           a.layout.maxLevel != b.layout.maxLevel || a.layout.tileBlocks != b.layout.tileBlocks ||
           settingsButGround(a) != settingsButGround(b);
}

// Appends the whole file at `path` to `out`, through `buffer`. Throws InputError naming `path`
// when it cannot be read, OutputError when `out` cannot be written.
void appendFile(AtomicFile& out, const fs::path& path, std::vector<char>& buffer)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        throw InputError{path.string(), 0,
                         std::string("cannot be opened: ") + std::strerror(errno)};
    for (;;)
    {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0)
            break;
        try
        {
            appendAtomicFile(out, std::string_view(buffer.data(), got));
        }
        catch (...)
        {
            std::fclose(in);
            throw;
        }
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        throw InputError{path.string(), 0, "could not be read"};
}

} // namespace

TileManifest joinTileParts(const fs::path& outputDir, bool keepPieces)
{
    // Every part, checked against the first.
    std::vector<TileManifest> parts;
    parts.push_back(readTileManifest(outputDir / partManifestName(0)));
    const TileManifest first = parts.front(); // a copy: parts grows
    TileManifest joined;
    joined.layout = first.layout;
    joined.partCount = 1;
    for (int part = 0; part < first.partCount; ++part)
    {
        const fs::path path = outputDir / partManifestName(part);
        if (part > 0)
            parts.push_back(readTileManifest(path));
        const TileManifest& manifest = parts.back();
        if (manifest.part != part || differs(manifest, first))
            throw InputError{path.string(), 0,
                             "is not part " + std::to_string(part) + " of the same split as " +
                                 partManifestName(0)};
        if (manifest.hasGround)
        {
            if (joined.hasGround && joined.groundHeight != manifest.groundHeight)
                throw InputError{path.string(), 0,
                                 "its ground height differs from the parts before it"};
            joined.hasGround = true;
            joined.groundHeight = manifest.groundHeight;
        }
        joined.inputPoints += manifest.inputPoints;
        joined.skippedLines += manifest.skippedLines;
        joined.inputs.insert(joined.inputs.end(), manifest.inputs.begin(), manifest.inputs.end());
    }
    for (auto [key, value] : first.settings)
        joined.settings.emplace_back(key, key == "GroundHeight" ? formatNumber(joined.groundHeight)
                                                                : value);

    // The pieces of every tile, in part order.
    std::map<std::pair<std::int64_t, std::int64_t>, Pieces> tiles;
    for (const TileManifest& manifest : parts)
        for (const TileEntry& piece : manifest.tiles)
        {
            Pieces& tile = tiles[{piece.key.x, piece.key.y}];
            tile.key = piece.key;
            tile.points += piece.points;
            tile.corePoints += piece.corePoints;
            tile.files.push_back(outputDir / piece.file);
        }

    // Each tile with points in its core: its pieces and the ground line as one tile input, or
    // the pieces named as they are.
    const std::string groundLine = groundLineOf(joined.groundHeight);
    std::vector<char> buffer(kCopyBlock);
    for (const auto& [position, tile] : tiles)
    {
        if (tile.corePoints == 0)
            continue;
        if (keepPieces)
        {
            TileEntry& entry = joined.tiles.emplace_back(
                tileEntry(joined.layout, tile.key, tile.points, tile.corePoints, ""));
            entry.index = static_cast<int>(joined.tiles.size()) - 1;
            for (const fs::path& piece : tile.files)
                entry.pieces.push_back(piece.filename().string());
            continue;
        }
        const std::string file = tileName(tile.key) + ".xyzn";
        AtomicFile out;
        beginAtomicFile(out, outputDir / file);
        for (const fs::path& piece : tile.files)
            appendFile(out, piece, buffer);
        appendAtomicFile(out, groundLine);
        commitAtomicFile(out);
        TileEntry& entry = joined.tiles.emplace_back(
            tileEntry(joined.layout, tile.key, tile.points, tile.corePoints, file));
        entry.index = static_cast<int>(joined.tiles.size()) - 1;
    }
    writeFileAtomically(outputDir / kManifestName, {formatTileManifest(joined)});

    // The part manifests and, once copied, the pieces.
    std::error_code error;
    for (int part = 0; part < first.partCount; ++part)
        fs::remove(outputDir / partManifestName(part), error);
    if (keepPieces)
        return joined;
    for (const auto& [position, tile] : tiles)
        for (const fs::path& piece : tile.files)
            fs::remove(piece, error);
    return joined;
}
