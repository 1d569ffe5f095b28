/*
 * Converts a tile manifest to JSON text and back. The writer lists the layout, the totals, the
 * settings and then the tiles; the reader looks the same keys up by name and fills a fresh
 * manifest, which it returns only when every required key was found with a fitting type. The two
 * functions mirror each other by hand, so a field added to one has to be added to the other, and
 * files written before that lack it unless the reader treats it as optional.
 */
#include "tiles/tile_manifest.hpp"

#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "io/input_bytes.hpp"

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// Compared as a whole string on reading, so changing it makes the reader refuse the manifests
// written before.
constexpr const char* kFormat = "halvane-tiles 1";

// The array is taken by reference to keep its length in the type: only a double[2] fits, not a
// bare pointer.
Json pair(const double (&v)[2])
{
    return Json::array({v[0], v[1]});
}

// A shorter JSON array throws from at() and ends as an InputError in readTileManifest; elements
// after the second are ignored.
void readPair(const Json& json, double (&v)[2])
{
    v[0] = json.at(0).get<double>();
    v[1] = json.at(1).get<double>();
}

} // namespace

std::string partManifestName(int part)
{
    return "tiles.part-" + std::to_string(part) + ".json";
}

std::string formatTileManifest(const TileManifest& manifest)
{
    Json json;
    json["format"] = kFormat;
    const TileLayout& layout = manifest.layout;
    json["grid_origin"] = Json::array({layout.originX, layout.originY});
    json["grid_length"] = layout.gridLength;
    json["max_level"] = layout.maxLevel;
    // Derived from max_level (5 gives 32) and not read back: the reader's layout computes it
    // again.
    json["block_cells"] = blockCells(layout);
    json["tile_blocks"] = layout.tileBlocks;
    json["part"] = Json::array({manifest.part, manifest.partCount});
    json["has_ground"] = manifest.hasGround;
    json["ground_height"] = manifest.groundHeight;
    // Left out when empty; the reader asks for the key first and otherwise keeps the empty string.
    if (!manifest.terrain.empty())
        json["terrain"] = manifest.terrain;
    json["input_points"] = manifest.inputPoints;
    json["skipped_lines"] = manifest.skippedLines;
    json["inputs"] = manifest.inputs;
    // Started as an object so that no settings give {} and not null. A key listed twice keeps its
    // first place but takes the last value.
    Json settings = Json::object();
    for (const auto& [key, value] : manifest.settings)
        settings[key] = value;
    json["settings"] = settings;
    Json tiles = Json::array();
    for (const TileEntry& tile : manifest.tiles)
    {
        Json entry;
        entry["index"] = tile.index;
        entry["key"] = Json::array({tile.key.x, tile.key.y});
        entry["file"] = tile.file;
        entry["pieces"] = tile.pieces;
        entry["mesh"] = tile.mesh;
        entry["report"] = tile.report;
        entry["points"] = tile.points;
        entry["core_points"] = tile.corePoints;
        // A braced list whose items are all pairs starting with a string becomes an object, here
        // {"min": [x, y], "max": [x, y]}.
        entry["core_bounds"] = {{"min", pair(tile.coreMin)}, {"max", pair(tile.coreMax)}};
        entry["ring_bounds"] = {{"min", pair(tile.ringMin)}, {"max", pair(tile.ringMax)}};
        entry["owned_grid_points"] = {{"min", Json::array({tile.owned.minX, tile.owned.minY})},
                                      {"max", Json::array({tile.owned.maxX, tile.owned.maxY})}};
        tiles.push_back(entry);
    }
    json["tiles"] = tiles;
    return json.dump(1) + "\n";
}

TileManifest readTileManifest(const std::filesystem::path& path)
{
    const std::string text = readInputBytes(path);
    TileManifest manifest;
    try
    {
        const Json json = Json::parse(text);
        // The catch below takes only the JSON library's exceptions, so this error leaves with its
        // own message. Testing the format first keeps a foreign file from being reported as a
        // missing key.
        if (json.at("format").get<std::string>() != kFormat)
            throw InputError{path.string(), 0, "is not a tile manifest of this version"};
        TileLayout& layout = manifest.layout;
        // at() throws for a missing key where operator[] on a const object would not check, so
        // lookups here stay with at().
        layout.originX = json.at("grid_origin").at(0).get<double>();
        layout.originY = json.at("grid_origin").at(1).get<double>();
        layout.gridLength = json.at("grid_length").get<double>();
        layout.maxLevel = json.at("max_level").get<int>();
        layout.tileBlocks = json.at("tile_blocks").get<std::int64_t>();
        manifest.part = json.at("part").at(0).get<int>();
        manifest.partCount = json.at("part").at(1).get<int>();
        manifest.hasGround = json.at("has_ground").get<bool>();
        manifest.groundHeight = json.at("ground_height").get<double>();
        if (json.contains("terrain"))
            manifest.terrain = json.at("terrain").get<std::string>();
        manifest.inputPoints = json.at("input_points").get<std::size_t>();
        manifest.skippedLines = json.at("skipped_lines").get<std::size_t>();
        manifest.inputs = json.at("inputs").get<std::vector<std::string>>();
        // The ordered JSON type keeps the keys in file order. That matters to joinTileParts, which
        // compares the settings of two parts as lists, order included. A value that is not a
        // string is refused.
        for (const auto& [key, value] : json.at("settings").items())
            manifest.settings.emplace_back(key, value.get<std::string>());
        for (const Json& entry : json.at("tiles"))
        {
            // Filled in place; the reference holds because nothing else is appended to the list
            // during this pass.
            TileEntry& tile = manifest.tiles.emplace_back();
            tile.index = entry.at("index").get<int>();
            tile.key = {entry.at("key").at(0).get<std::int64_t>(),
                        entry.at("key").at(1).get<std::int64_t>()};
            tile.file = entry.at("file").get<std::string>();
            tile.pieces = entry.at("pieces").get<std::vector<std::string>>();
            tile.mesh = entry.at("mesh").get<std::string>();
            tile.report = entry.at("report").get<std::string>();
            tile.points = entry.at("points").get<std::size_t>();
            tile.corePoints = entry.at("core_points").get<std::size_t>();
            readPair(entry.at("core_bounds").at("min"), tile.coreMin);
            readPair(entry.at("core_bounds").at("max"), tile.coreMax);
            readPair(entry.at("ring_bounds").at("min"), tile.ringMin);
            readPair(entry.at("ring_bounds").at("max"), tile.ringMax);
            const Json& owned = entry.at("owned_grid_points");
            tile.owned = {owned.at("min").at(0).get<std::int64_t>(),
                          owned.at("min").at(1).get<std::int64_t>(),
                          owned.at("max").at(0).get<std::int64_t>(),
                          owned.at("max").at(1).get<std::int64_t>()};
        }
    }
    catch (const nlohmann::json::exception& error)
    {
        throw InputError{path.string(), 0,
                         std::string("is no valid tile manifest: ") + error.what()};
    }
    return manifest;
}
