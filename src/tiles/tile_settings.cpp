#include "tiles/tile_settings.hpp"

#include "io/text_values.hpp"

std::vector<std::pair<std::string, std::string>>
tileSettings(const std::vector<std::pair<std::string, std::string>>& settings,
             const TileLayout& layout, double groundHeight)
{
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& [key, value] : settings)
    {
        if (key == "GridOrigin")
            kept.emplace_back(key,
                              formatNumber(layout.originX) + "," + formatNumber(layout.originY));
        else if (key == "MaxLevel")
            kept.emplace_back(key, std::to_string(layout.maxLevel));
        // The tiles read prepared points (xyzn), which a terrain split gives with its model
        // beside the manifest: the terrain keys stay out.
        else if (key != "WorkingDir" && key != "GroundHeight" && key != "Ground" &&
                 key != "BaseDepth")
            kept.emplace_back(key, value);
    }
    kept.emplace_back("GroundHeight", formatNumber(groundHeight));
    return kept;
}

std::string groundLineOf(double groundHeight)
{
    return "# ground " + formatNumber(groundHeight) + "\n";
}
