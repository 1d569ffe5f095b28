#include "app/city_output.hpp"

#include "city/building_solids.hpp"
#include "city/cityjson_writer.hpp"
#include "city/footprint_points.hpp"

#include <cstdio>
#include <utility>
#include <vector>

namespace
{

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The settings the mesh was made with, by key, as the metadata records them.
std::vector<std::pair<std::string, std::string>> settingsOf(const RunOptions& options)
{
    std::vector<std::pair<std::string, std::string>> settings = {
        {"GridLength", options.gridLengthAuto ? "auto" : numberText(options.GridLength)},
        {"AcceptNumber", std::to_string(options.AcceptNumber)},
        {"RelativeDistance", numberText(options.RelativeDistance)},
        {"RelativeZ", numberText(options.RelativeZ)},
        {"Weight", numberText(options.Weight)},
        {"ErrorTolerance", numberText(options.ErrorTolerance)},
        {"SingularTolerance", numberText(options.SingularTolerance)},
        {"GridOrigin", options.anchor.fixedOrigin ? numberText(options.anchor.originX) + "," +
                                                        numberText(options.anchor.originY)
                                                  : ""},
        {"MaxLevel", options.anchor.maxLevel < 0 ? "" : std::to_string(options.anchor.maxLevel)},
        {"Repair", "1"}};
    return settings;
}

} // namespace

CityOutputReport writeCityOutput(const std::filesystem::path& path, const Mesh& mesh,
                                 double groundHeight, std::span<const Vector3> points,
                                 const CoordinateSystem& crs, const RunOptions& runOptions,
                                 const std::string& title)
{
    CityModel model = cityModelOf(mesh, flatGroundLabels(mesh), groundHeight, cityTranslate(mesh));
    countFootprintPoints(model, points, groundHeight);
    writeCityJson(path, model, {crs, title, settingsOf(runOptions)});
    CityOutputReport report;
    report.buildings = model.buildings.size();
    for (const CityBuilding& building : model.buildings)
        if (!building.solid)
        {
            if (report.notSolid++ == 0)
                report.firstDefect = building.defect;
        }
    return report;
}

std::string cityOutputWarning(const std::string& path, const CityOutputReport& report)
{
    if (report.notSolid == 0)
        return "";
    return path + ": " + std::to_string(report.notSolid) + " of " +
           std::to_string(report.buildings) +
           " buildings are no valid solid and are written as multi-surfaces (the first: " +
           report.firstDefect + ")";
}
