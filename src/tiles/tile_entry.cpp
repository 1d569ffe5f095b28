/*
 * Names a tile's files and works out its bounds from the layout and the tile's key alone, so
 * entries made in separate runs agree for the same layout and key.
 */
#include "tiles/tile_entry.hpp"

std::string tileName(const TileKey& key)
{
    return "tile_" + std::to_string(key.x) + "_" + std::to_string(key.y);
}

TileEntry tileEntry(const TileLayout& layout, const TileKey& key, std::size_t points,
                    std::size_t corePoints, const std::string& file)
{
    TileEntry entry;
    entry.key = key;
    const std::string name = tileName(key);
    entry.file = file;
    entry.mesh = name + ".obj";
    entry.report = name + ".report.json";
    entry.points = points;
    entry.corePoints = corePoints;
    // With gridLength 0.5, maxLevel 5, tileBlocks 4 and origin 0, a tile at key.x 1 has side 128
    // and ring 32: core 64 to 128, ring 48 to 144. The margin cell is outside these bounds.
    const double g = layout.gridLength;
    const double side = static_cast<double>(tileCells(layout));
    const double ring = static_cast<double>(blockCells(layout));
    const double x0 = layout.originX + static_cast<double>(key.x) * side * g;
    const double y0 = layout.originY + static_cast<double>(key.y) * side * g;
    entry.coreMin[0] = x0;
    entry.coreMin[1] = y0;
    entry.coreMax[0] = x0 + side * g;
    entry.coreMax[1] = y0 + side * g;
    entry.ringMin[0] = x0 - ring * g;
    entry.ringMin[1] = y0 - ring * g;
    entry.ringMax[0] = x0 + (side + ring) * g;
    entry.ringMax[1] = y0 + (side + ring) * g;
    entry.owned = ownedRegion(layout, key);
    return entry;
}
