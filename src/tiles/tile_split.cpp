#include "tiles/tile_split.hpp"

#include "formats/any_input.hpp"
#include "formats/input_format.hpp"
#include "formats/text_number.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/atomic_file.hpp"
#include "io/errors.hpp"
#include "preparation/prepare_points.hpp"
#include "tiles/terrain_file.hpp"
#include "tiles/tile_entry.hpp"
#include "tiles/tile_settings.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

constexpr std::size_t kReadBlock = std::size_t{8} << 20;
constexpr int kDefaultMaxLevel = 5;
constexpr const char* kTerrainFileName = "terrain.txt";

// The text of one tile's input not yet written out.
struct TileBuffer
{
    TileKey key;
    std::string pending;
    // Counts ring points as well as core points, so summed over the tiles it can exceed the number
    // of input points.
    std::size_t points = 0;
    // Decides whether the tile is kept: with none here it owns no face.
    std::size_t corePoints = 0;
    bool started = false; // its temporary file exists
};

// The split in progress.
struct Splitter
{
    TileLayout layout;
    bool originFixed = false;
    fs::path outputDir;
    std::size_t bufferBytes = 0;
    // The sum of the pending sizes of all tiles. Whatever appends to a pending text must add to
    // it, since flushTile subtracts the size again and the type is unsigned.
    std::size_t pendingBytes = 0;
    std::map<std::pair<std::int64_t, std::int64_t>, TileBuffer> tiles; // nodes stay in place
    // Points into the map, whose nodes don't move on insertion; erasing a tile during the split
    // would leave it dangling.
    TileBuffer* lastTile = nullptr;
    std::string partTag; // tells the temporary files of parts split at once apart
    std::optional<double> groundHeight;
    std::size_t points = 0;
};

fs::path partPath(const Splitter& splitter, const TileKey& key)
{
    // The leading dot and the suffix keep unfinished files apart from finished ones: part 3 writes
    // ".tile_-1_2.xyzn.part-3", and a split in one go ends in ".part".
    return splitter.outputDir / ("." + tileName(key) + ".xyzn.part" + splitter.partTag);
}

// Writes the tile's pending text to the end of its temporary file.
void flushTile(Splitter& splitter, TileBuffer& tile)
{
    if (tile.pending.empty() && tile.started)
        return;
    const fs::path path = partPath(splitter, tile.key);
    // The first flush truncates, which discards a leftover of an earlier run under the same name;
    // later flushes append. The file is closed again each time, so the number of tiles isn't bound
    // by the limit on open files.
    std::FILE* file = std::fopen(path.c_str(), tile.started ? "ab" : "wb");
    if (!file)
        throw OutputError{path.string(), std::strerror(errno)};
    const bool written =
        std::fwrite(tile.pending.data(), 1, tile.pending.size(), file) == tile.pending.size();
    // Buffered data may reach the disk only on closing, so a failure here counts as a failed
    // write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        throw OutputError{path.string(), "could not be written"};
    tile.started = true;
    splitter.pendingBytes -= tile.pending.size();
    // clear alone would keep the capacity, and the memory limit would then bound the text but not
    // the memory held for it.
    tile.pending.clear();
    tile.pending.shrink_to_fit();
}

void flushAll(Splitter& splitter)
{
    for (auto& [key, tile] : splitter.tiles)
        flushTile(splitter, tile);
}

// Renames a finished temporary file of the tile to its name in the manifest.
void renameInto(const fs::path& from, const fs::path& to)
{
    // Source and target lie in the same directory, so the finished file appears under its name in
    // one step.
    std::error_code error;
    fs::rename(from, to, error);
    if (error)
        throw OutputError{to.string(), error.message()};
}

// The layout's origin from the first point: its grid step below, moved down to a whole block.
void fixOrigin(Splitter& splitter, const Vector3& p)
{
    TileLayout& layout = splitter.layout;
    // Rounding goes down for negative coordinates too: with a block side of 8, x = -3 gives
    // floor(-0.375) * 8 = -8, and x = 19 gives 16.
    const double block = static_cast<double>(blockCells(layout)) * layout.gridLength;
    layout.originX = std::floor(p.x / block) * block;
    layout.originY = std::floor(p.y / block) * block;
    splitter.originFixed = true;
}

// Appends one point to every tile whose input holds it: `text`, its line as the input has it
// (the reader gives the same doubles from it again), or when empty the point written anew.
void distribute(Splitter& splitter, const Vector3& p, const Vector3& n, std::string_view text = {})
{
    if (!splitter.originFixed)
        fixOrigin(splitter, p);
    const TileLayout& layout = splitter.layout;
    // Room enough for six shortest doubles of at most 24 characters, five spaces and the line end,
    // 150 in all.
    char written[256];
    if (text.empty())
    {
        char* at = written;
        for (const double v : {p.x, p.y, p.z, n.x, n.y, n.z})
        {
            if (at != written)
                *at++ = ' ';
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, so rewriting a point loses nothing.
            at = std::to_chars(at, written + sizeof written, v).ptr;
        }
        *at++ = '\n';
        text = std::string_view(written, static_cast<std::size_t>(at - written));
    }
    const char* line = text.data();
    const std::size_t length = text.size();

    // Tiles are chosen by whole cell numbers rather than by comparing coordinates with tile
    // borders, so neighbouring tiles can't disagree about a point through rounding.
    const std::int64_t cx = globalCell(p.x, layout.originX, layout.gridLength);
    const std::int64_t cy = globalCell(p.y, layout.originY, layout.gridLength);
    std::int64_t firstX = 0, lastX = 0, firstY = 0, lastY = 0;
    tilesHoldingCell(layout, cx, firstX, lastX);
    tilesHoldingCell(layout, cy, firstY, lastY);
    // The ranges are half open. A point near a corner may have two tiles along each axis and is
    // then written to four, though the core check below uses its cell and not its place in the
    // loop.
    for (std::int64_t tx = firstX; tx < lastX; ++tx)
        for (std::int64_t ty = firstY; ty < lastY; ++ty)
        {
            // Neighbouring points mostly go to the tile of the point before.
            TileBuffer* cached = splitter.lastTile;
            if (!cached || cached->key.x != tx || cached->key.y != ty)
            {
                // The map creates a tile on its first point, and the key is set each time because
                // a new entry doesn't have it yet.
                cached = &splitter.tiles[{tx, ty}];
                cached->key = {tx, ty};
                splitter.lastTile = cached;
            }
            TileBuffer& tile = *cached;
            tile.pending.append(line, length);
            ++tile.points;
            if (coreHolds(layout, tile.key, cx, cy))
                ++tile.corePoints;
            splitter.pendingBytes += length;
        }
    // Counted once per input point, however many tiles received it.
    ++splitter.points;
    // Tested after the point is stored, so the limit can be passed by the copies of one point
    // before everything is flushed.
    if (splitter.pendingBytes > splitter.bufferBytes)
        flushAll(splitter);
}

// The data lines of a block of whole lines: neither blank nor starting with '#' after blanks,
// each with its line end.
std::vector<std::string_view> dataLines(std::string_view block)
{
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < block.size())
    {
        std::size_t end = block.find('\n', at);
        // The line end belongs to the line, so the text can be appended to a tile unchanged; only
        // the last line may lack one.
        end = end == std::string_view::npos ? block.size() : end + 1;
        std::size_t first = at;
        while (first < end && isTextSpace(block[first]))
            ++first;
        if (first < end && block[first] != '#')
            lines.push_back(block.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The points of a block read by the xyzn reader, each with its own line of `block` when every data
// line gave a point (then they pair up in order), else written anew.
void distributeBlock(Splitter& splitter, const PointCloud& cloud, const ReadReport& report,
                     std::string_view block)
{
    std::vector<std::string_view> lines;
    if (report.skippedLines == 0)
        lines = dataLines(block);
    // Skipped lines leave the list empty, which rules out pairing for a block that has points. A
    // count that differs for another reason does so too, since one surplus line would shift all
    // later points onto the wrong text.
    const bool paired = lines.size() == cloud.points.size();
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
    {
        std::string_view line = paired ? lines[i] : std::string_view{};
        // Appended as it is, this line would run into the next point in the tile file. Empty text
        // makes distribute write the point again with a line end.
        if (!line.empty() && line.back() != '\n')
            line = {}; // the file's last line, without its end
        distribute(splitter, cloud.points[i], cloud.normals[i], line);
    }
}

// Reads `text`, whole lines of an xyzn file (its last line may lack its end), with the xyzn
// reader and distributes its points; a ground line's height goes to `ground`. At the start of the
// file (`atStart`) the byte-order mark the reader skips there is dropped first.
void distributeText(Splitter& splitter, std::string_view text, bool atStart,
                    std::optional<double>& ground, std::size_t& skippedLines)
{
    if (atStart && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    PointCloud cloud;
    const ReadReport report = readPointCloudText(cloud, text);
    skippedLines += report.skippedLines;
    if (report.hasGround)
        ground = cloud.groundHeight;
    distributeBlock(splitter, cloud, report, text);
}

void distributeCloud(Splitter& splitter, const PointCloud& cloud)
{
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
        distribute(splitter, cloud.points[i], cloud.normals[i]);
}

// The first height given becomes the scene's, and later ones must equal it exactly. The message
// prints 17 significant digits, so even heights differing in the last bit look different.
void agreeOnGround(Splitter& splitter, double ground, const std::string& input)
{
    if (splitter.groundHeight && *splitter.groundHeight != ground)
    {
        char text[96];
        std::snprintf(text, sizeof text, "its ground height %.17g differs from %.17g", ground,
                      *splitter.groundHeight);
        throw InputError{input, 0,
                         std::string(text) +
                             " of the inputs before it; the tiles of a scene share one ground"};
    }
    splitter.groundHeight = ground;
}

// Streams an xyzn file block by block; each block of whole lines is read by the xyzn reader
// itself, so the points are the doubles a run over the file reads.
void streamXyzn(Splitter& splitter, const std::string& input, std::size_t& skippedLines)
{
    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (!file)
        throw InputError{input, 0, std::string("cannot be opened: ") + std::strerror(errno)};
    std::string block;
    std::string carry;
    std::vector<char> buffer(kReadBlock);
    std::optional<double> ground;
    bool firstBlock = true;
    std::size_t pointsBefore = splitter.points;
    bool failed = false;
    for (;;)
    {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0)
        {
            failed = std::ferror(file) != 0;
            break;
        }
        block.assign(carry);
        block.append(buffer.data(), got);
        const std::size_t end = block.rfind('\n');
        if (end == std::string::npos)
        {
            carry.swap(block);
            continue;
        }
        carry.assign(block, end + 1, std::string::npos);
        block.resize(end + 1);
        distributeText(splitter, block, firstBlock, ground, skippedLines);
        firstBlock = false;
    }
    std::fclose(file);
    if (failed)
        throw InputError{input, 0, "could not be read"};
    if (!carry.empty())
        distributeText(splitter, carry, firstBlock, ground, skippedLines);
    if (splitter.points > pointsBefore && !ground)
        throw missingGroundLine(input);
    if (ground)
        agreeOnGround(splitter, *ground, input);
}

// Reads every input of the request into the splitter's tiles, puts the tile inputs in place and
// writes the manifest; `placed` names each tile input put in place so far.
TileManifest splitPoints(Splitter& splitter, const RunOptions& runOptions,
                         const SplitRequest& request, std::vector<std::string>& warnings,
                         std::vector<fs::path>& placed)
{
    const bool inParts = request.partCount > 1;
    const TileLayout& layout = splitter.layout;
    std::error_code error;
    fs::create_directories(request.outputDir, error);
    if (error)
        throw OutputError{request.outputDir.string(), error.message()};

    // Every input of this part in turn, its points in file order.
    TileManifest manifest;
    manifest.part = inParts ? request.part : 0;
    manifest.partCount = inParts ? request.partCount : 1;
    const std::size_t count = request.inputs.size();
    const auto share = [&](int part) {
        return static_cast<std::size_t>(part) * count /
               static_cast<std::size_t>(manifest.partCount);
    };
    PreparationOptions preparation = runOptions.preparation;
    const bool terrain = preparation.Ground == GroundMode::Terrain;
    // The model's cells must be the tiles' grid cells: without GridOrigin both start from 0, 0.
    if (terrain && !preparation.terrainFixedOrigin)
    {
        preparation.terrainFixedOrigin = true;
        preparation.terrainOriginX = 0.0;
        preparation.terrainOriginY = 0.0;
    }
    for (std::size_t i = share(manifest.part); i < share(manifest.part + 1); ++i)
    {
        const std::string& input = request.inputs[i];
        manifest.inputs.push_back(input);
        const InputFormat format = inputFormatOf(input);
        if (terrain && (format == InputFormat::Xyzn || format == InputFormat::Unknown))
            throw InputError{input, 0,
                             "is an xyzn file, whose ground has lost its relief: Ground=terrain "
                             "(--terrain) needs a LAS, LAZ, PLY or xyz input"};
        if (format == InputFormat::Xyzn || format == InputFormat::Unknown)
        {
            streamXyzn(splitter, input, manifest.skippedLines);
            continue;
        }
        // A prepared input takes the ground the scene has so far.
        if (splitter.groundHeight && !terrain)
            preparation.GroundHeight = splitter.groundHeight;
        PointCloud cloud;
        const InputReadReport read = readAnyInput(cloud, input, preparation);
        manifest.skippedLines += read.read.skippedLines;
        const std::string selection = selectionWarning(read.preparation, preparation);
        if (!selection.empty())
            warnings.push_back(input + ": " + selection);
        if (!cloud.points.empty())
            agreeOnGround(splitter, cloud.groundHeight, input);
        // The tiles label their faces by the model, as the whole run does.
        if (hasTerrain(cloud.terrain))
        {
            manifest.terrain = kTerrainFileName;
            writeFileAtomically(request.outputDir / kTerrainFileName,
                                {formatTerrainFile(cloud.terrain)});
            placed.push_back(request.outputDir / kTerrainFileName);
        }
        distributeCloud(splitter, cloud);
    }
    if (manifest.skippedLines > 0)
        warnings.push_back("skipped " + std::to_string(manifest.skippedLines) +
                           " input lines that are no point");
    manifest.layout = layout;
    manifest.hasGround = splitter.groundHeight.has_value();
    manifest.groundHeight = splitter.groundHeight.value_or(0.0);
    manifest.inputPoints = splitter.points;

    manifest.settings = tileSettings(request.settings, layout, manifest.groundHeight);

    // A tile whose core holds no point owns no face: every sample at or beside its grid points
    // reads an empty core cell and so lies on the ground, and so does every vertex its faces
    // could use. Only the others are kept. A part keeps every piece, whose core points may be
    // the only ones its tile gets.
    const std::string groundLine = groundLineOf(manifest.groundHeight);
    for (auto& [position, tile] : splitter.tiles)
    {
        if (tile.corePoints == 0 && !inParts)
        {
            if (tile.started)
                fs::remove(partPath(splitter, tile.key), error);
            continue;
        }
        if (!inParts)
        {
            tile.pending += groundLine;
            splitter.pendingBytes += groundLine.size();
        }
        flushTile(splitter, tile);
        const std::string name = tileName(tile.key);
        const std::string file =
            inParts ? name + ".part-" + std::to_string(manifest.part) + ".xyzn" : name + ".xyzn";
        TileEntry& entry = manifest.tiles.emplace_back(
            tileEntry(layout, tile.key, tile.points, tile.corePoints, file));
        entry.index = static_cast<int>(manifest.tiles.size()) - 1;
        renameInto(partPath(splitter, tile.key), request.outputDir / entry.file);
        placed.push_back(request.outputDir / entry.file);
    }
    writeFileAtomically(request.outputDir /
                            (inParts ? partManifestName(manifest.part) : kManifestName),
                        {formatTileManifest(manifest)});
    return manifest;
}

} // namespace

TileManifest splitIntoTiles(const RunOptions& runOptions, const SplitRequest& request,
                            std::vector<std::string>& warnings)
{
    // Each tile would choose its own grid, and the tiles must share one to join.
    if (runOptions.gridLengthAuto)
        throw InputError{"", 0,
                         "tile split needs one grid for every tile, and GridLength=auto chooses "
                         "one per input: give GridLength a number (halvane -v on the input, or a "
                         "part of it, names the one auto would choose)"};
    const GridAnchor& anchor = runOptions.anchor;
    const bool inParts = request.partCount > 1;
    // The terrain model of an input is built once, over the whole input, for all its tiles.
    if (runOptions.preparation.Ground == GroundMode::Terrain)
    {
        if (inParts)
            throw InputError{"", 0,
                             "a split in parts meshes on a flat ground only: Ground=terrain "
                             "(--terrain) splits its input in one part"};
        if (request.inputs.size() > 1)
            throw InputError{"", 0,
                             "tile split with Ground=terrain (--terrain) takes one input, whose "
                             "terrain model all its tiles share"};
    }
    if (inParts && !anchor.fixedOrigin)
        throw InputError{"", 0,
                         "a split in parts needs GridOrigin: every part must place the grid alike"};
    Splitter splitter;
    splitter.outputDir = request.outputDir;
    splitter.bufferBytes = request.bufferBytes;
    if (inParts)
        splitter.partTag = "-" + std::to_string(request.part);
    TileLayout& layout = splitter.layout;
    layout.gridLength = runOptions.GridLength;
    layout.maxLevel = anchor.maxLevel >= 0 ? anchor.maxLevel : kDefaultMaxLevel;
    const double blockSide = static_cast<double>(blockCells(layout)) * layout.gridLength;
    layout.tileBlocks =
        request.tileBlocks > 0 ? request.tileBlocks : tileBlocksFor(request.tileSize / blockSide);
    if (anchor.fixedOrigin)
    {
        layout.originX = anchor.originX;
        layout.originY = anchor.originY;
        splitter.originFixed = true;
    }
    // The terrain model is laid out before the first point is distributed: without GridOrigin
    // both start from 0, 0, which the manifest records, so a whole run with it places them alike.
    else if (runOptions.preparation.Ground == GroundMode::Terrain)
        splitter.originFixed = true;
    // A split that fails leaves nothing of itself: neither the hidden files of its tiles nor the
    // tile inputs it had already put in place without the manifest that names them.
    std::vector<fs::path> placed;
    try
    {
        return splitPoints(splitter, runOptions, request, warnings, placed);
    }
    catch (...)
    {
        std::error_code ignored;
        for (const auto& [position, tile] : splitter.tiles)
            if (tile.started)
                fs::remove(partPath(splitter, tile.key), ignored);
        for (const fs::path& path : placed)
            fs::remove(path, ignored);
        throw;
    }
}
