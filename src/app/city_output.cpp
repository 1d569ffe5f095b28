/*
 * Turns a finished mesh into a city model file and reports how well its buildings came out. The
 * mesh becomes a model, optionally gains point counts, and is written in one of two forms; the
 * report is then tallied from that same model. A second step turns the report into a warning line,
 * and the settings list is built separately, for the caller to pass in with the request.
 */
#include "app/city_output.hpp"

#include "city/building_solids.hpp"
#include "city/cityjson_writer.hpp"
#include "city/footprint_points.hpp"

#include <charconv>
#include <utility>
#include <vector>

namespace
{

// The shortest text that reads back as the same double.
std::string numberText(double value)
{
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating null, so the string must end at the returned pointer; the
    // shortest form of a double fits in 32 characters.
    return std::string(text, end.ptr);
}

} // namespace

std::vector<std::pair<std::string, std::string>> citySettings(const RunOptions& options)
{
    // Unset choices become empty text: a negative maxLevel, or an origin that is not fixed. A
    // fixed origin of 0.5 and 10 is recorded as "0.5,10". Repair is a constant because processFile
    // switches it on for every city model.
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

CityOutputReport writeCityOutput(const std::filesystem::path& path, const Mesh& mesh,
                                 const CityOutputRequest& request)
{
    // A terrain mesh labels its faces: its buildings stand on the wall feet, its ground is kept.
    const bool terrain =
        !mesh.triangleList.empty() && mesh.faceLabelList.size() == mesh.triangleList.size();
    // An empty mesh has as many labels as triangles, none, so without the emptiness test above it
    // would pass for terrain.
    CityModel model = cityModelOf(mesh, terrain ? mesh.faceLabelList : flatGroundLabels(mesh),
                                  request.groundHeight, cityTranslate(mesh), 0.001,
                                  terrain ? FloorShape::OnFeet : FloorShape::Level);
    // The counts go into the model, so this has to precede the writing.
    if (request.points != nullptr)
        countFootprintPoints(model, *request.points, request.groundHeight);
    const CityMetadata metadata{request.crs, request.title, request.settings};
    if (request.stream)
        writeCityJsonSeq(path, model, metadata);
    else
        writeCityJson(path, model, metadata);
    CityOutputReport report;
    report.buildings = model.buildings.size();
    for (const CityBuilding& building : model.buildings)
        if (!building.solid)
        {
            // The post-increment lets just the first defective building see 0, so later ones raise
            // the count without replacing its reason.
            if (report.notSolid++ == 0)
                report.firstDefect = building.defect;
        }
    return report;
}

std::string cityOutputWarning(const std::string& path, const CityOutputReport& report)
{
    // processFile adds a warning only when this text is not empty.
    if (report.notSolid == 0)
        return "";
    return path + ": " + std::to_string(report.notSolid) + " of " +
           std::to_string(report.buildings) +
           " buildings are no valid solid and are written as multi-surfaces (the first: " +
           report.firstDefect + ")";
}
