/*
 * Builds the JSON text of a finished run and writes it to a path. The run becomes one object,
 * holding the settings as used and one nested object per input in the order they were recorded.
 * The ordered JSON type keeps keys in the order they are assigned, so moving an assignment moves
 * the key in the output. A value an input does not have is written as null instead of being left
 * out, so its keys stay the same whatever its status.
 */
#include "app/run_report.hpp"

#include "io/atomic_file.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace
{

nlohmann::ordered_json point(const Vector3& v)
{
    return nlohmann::ordered_json::array({v.x, v.y, v.z});
}

// `text`, or null when it is empty.
nlohmann::ordered_json textOrNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json inputJson(const InputReport& input)
{
    nlohmann::ordered_json json;
    json["input"] = input.input;
    json["output"] = textOrNull(input.output);
    json["status"] = statusName(input.status);
    json["message"] = input.message;
    json["points_in_file"] = input.pointsInFile;
    json["points_selected"] = input.pointsSelected;
    json["lines_skipped"] = input.skippedLines;
    // The record uses 0 for no skipped line, which becomes null here.
    json["first_skipped_line"] =
        input.skippedLines > 0 ? nlohmann::ordered_json(input.firstSkippedLine) : nullptr;
    json["preparation"] = textOrNull(input.preparation);
    // The flag decides and not the number, since 0.0 is a valid ground height.
    json["ground_height"] = input.hasGround ? nlohmann::ordered_json(input.groundHeight) : nullptr;
    if (input.hasBounds)
        json["bounds"] = {{"min", point(input.boundsMin)}, {"max", point(input.boundsMax)}};
    else
        json["bounds"] = nullptr;
    json["grid"] = {
        {"cells_x", input.cellCountX}, {"cells_y", input.cellCountY}, {"depth", input.depth}};
    json["grid_length"] =
        input.gridLength > 0.0 ? nlohmann::ordered_json(input.gridLength) : nullptr;
    json["crs"] = textOrNull(input.crs);
    json["offset"] = textOrNull(input.offset);
    json["empty_mesh"] = input.emptyMesh;
    json["vertices"] = input.vertexCount;
    json["triangles"] = input.triangleCount;
    // Made an object explicitly so that an input without stage times gives {} and not null. A
    // stage name that occurs twice keeps its last time.
    nlohmann::ordered_json stages = nlohmann::ordered_json::object();
    for (const StageTime& time : input.stageTimes)
        stages[time.stage] = time.seconds;
    json["seconds"] = stages;
    json["peak_memory_bytes"] = input.peakMemoryBytes;
    return json;
}

} // namespace

const char* statusName(InputStatus status)
{
    switch (status)
    {
    case InputStatus::Ok:
        return "ok";
    case InputStatus::Refused:
        return "refused";
    case InputStatus::Failed:
        return "failed";
    case InputStatus::Skipped:
        return "skipped";
    }
    // Reached only by a value that is none of the enumerators.
    return "failed";
}

std::string formatRunReport(const RunReport& report)
{
    nlohmann::ordered_json json;
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto& [key, value] : report.settings)
        settings[key] = value;
    json["settings"] = settings;
    // Made an array explicitly, so a run without inputs gives [] and not null.
    json["inputs"] = nlohmann::ordered_json::array();
    for (const InputReport& input : report.inputs)
        json["inputs"].push_back(inputJson(input));
    json["exit_status"] = report.exitStatus;
    json["seconds"] = report.seconds;
    // Invalid UTF-8 in a path is replaced rather than refused: the report must be written.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The whole text is built before the file writer is called, so a failure while formatting touches
// no file.
void writeRunReport(const std::filesystem::path& path, const RunReport& report)
{
    writeFileAtomically(path, {formatRunReport(report)});
}
