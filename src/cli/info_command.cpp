/*
 * Reads each input into one InputSummary and prints it, either as a labelled text block on
 * standard output or as one element of a JSON array. The summary is the only data that passes from
 * reading to printing: the helpers below turn it into strings or JSON values and keep no state
 * between inputs. Both forms use a point format of zero or more as the mark of a LAS or LAZ input
 * and share the same tests for what is present. Text goes out input by input, while JSON is
 * gathered and written once after the loop. Errors go to standard error and are folded into the
 * exit status.
 */
#include "cli/info_command.hpp"

#include "app/exit_status.hpp"
#include "app/file_failure.hpp"
#include "formats/geotiff_keys.hpp"
#include "formats/input_summary.hpp"
#include "formats/length_unit.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{

using Json = nlohmann::ordered_json;

// The width of the labels of the text block.
constexpr int kLabelWidth = 20;

// The shortest text that reads back as `value`; "0" for either zero.
std::string shortest(double value)
{
    // Negative zero compares equal to zero, so this also keeps "-0" out of the output.
    if (value == 0.0)
        return "0";
    // The shortest form of a double takes at most 24 characters, so 32 are enough and the error
    // code needs no test. to_chars writes no terminator, hence the string built from the two
    // pointers.
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// The decimals that `value` needs in fixed notation, up to 12.
int decimalsOf(double value)
{
    // Tries 0, 1, 2 and so on until shifting the decimal point leaves a whole number: 0.00025
    // gives 2.5 at four decimals and 25 at five, so the answer is 5.
    for (int decimals = 0; decimals < 12; ++decimals)
    {
        const double scaled = value * std::pow(10.0, decimals);
        // The product is seldom exactly whole in binary (0.29 * 100 comes out just under 29), so a
        // small difference is accepted: one millionth, scaled up with the product once that
        // exceeds 1.
        if (std::abs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, std::abs(scaled)))
            return decimals;
    }
    // NaN and infinity fail the comparison at every step and end up here.
    return 12;
}

// "x y z" of a corner: LAS coordinates with the decimals their scale and offset give them, the
// others in their shortest exact form.
std::string corner(const InputSummary& summary, const Vector3& p)
{
    const double values[3] = {p.x, p.y, p.z};
    std::string text;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (axis > 0)
            text += ' ';
        // A negative point format marks an input that is not LAS, for which scale and offset have
        // no meaning and the value is printed as it was read.
        if (summary.pointFormat < 0)
        {
            text += shortest(values[axis]);
            continue;
        }
        // Those of the scale and offset, but no more than two beyond the scale's resolution.
        const double scale = std::abs(summary.scale[axis]);
        // A scale of 0.01 gives 2 + 2 = 4 decimals, and 0.00025 gives 4 + 2 = 6. Subtracting 1e-9
        // before rounding up keeps a logarithm that lands a hair above a whole number from adding
        // a decimal.
        const int resolution = static_cast<int>(std::ceil(-std::log10(scale) - 1e-9)) + 2;
        // With scale 0.01 and offset 0.123456 the two need 2 and 6 decimals; the larger, 6, is cut
        // to the resolution limit of 4. The clamp matters for large scales: 1000 gives a limit of
        // -1, which becomes 0.
        const int decimals = std::clamp(
            std::min(std::max(decimalsOf(scale), decimalsOf(summary.offset[axis])), resolution), 0,
            12);
        char number[64];
        std::snprintf(number, sizeof number, "%.*f", decimals, values[axis]);
        text += number;
    }
    return text;
}

// The names of the standard LAS classes (the ASPRS table of LAS 1.4).
const char* className(int value)
{
    // The position in the table is the class number, so 6 is "building" and 18 is "high noise".
    // Inserting or removing an entry would shift the names of all that follow.
    static const char* const kNames[] = {
        "never classified",     "unclassified",    "ground",         "low vegetation",
        "medium vegetation",    "high vegetation", "building",       "low point (noise)",
        "reserved (key point)", "water",           "rail",           "road surface",
        "reserved (overlap)",   "wire guard",      "wire conductor", "transmission tower",
        "wire connector",       "bridge deck",     "high noise"};
    if (value >= 0 && value < static_cast<int>(std::size(kNames)))
        return kNames[value];
    // Past the table, 19 to 63 are reserved and 64 upwards belong to the user.
    return value < 64 ? "reserved" : "user defined";
}

// The names of the GeoTIFF keys a LAS file uses.
const char* geoKeyName(int id)
{
    struct Name
    {
        int id;
        const char* name;
    };
    // The ids have gaps, so the table is searched rather than indexed.
    static const Name kNames[] = {
        {1024, "GTModelTypeGeoKey"},         {1025, "GTRasterTypeGeoKey"},
        {1026, "GTCitationGeoKey"},          {2048, "GeographicTypeGeoKey"},
        {2049, "GeogCitationGeoKey"},        {2050, "GeogGeodeticDatumGeoKey"},
        {2051, "GeogPrimeMeridianGeoKey"},   {2052, "GeogLinearUnitsGeoKey"},
        {2053, "GeogLinearUnitSizeGeoKey"},  {2054, "GeogAngularUnitsGeoKey"},
        {2055, "GeogAngularUnitSizeGeoKey"}, {2056, "GeogEllipsoidGeoKey"},
        {2057, "GeogSemiMajorAxisGeoKey"},   {2058, "GeogSemiMinorAxisGeoKey"},
        {2059, "GeogInvFlatteningGeoKey"},   {2061, "GeogPrimeMeridianLongGeoKey"},
        {3072, "ProjectedCSTypeGeoKey"},     {3073, "PCSCitationGeoKey"},
        {3074, "ProjectionGeoKey"},          {3075, "ProjCoordTransGeoKey"},
        {3076, "ProjLinearUnitsGeoKey"},     {3077, "ProjLinearUnitSizeGeoKey"},
        {4096, "VerticalCSTypeGeoKey"},      {4097, "VerticalCitationGeoKey"},
        {4098, "VerticalDatumGeoKey"},       {4099, "VerticalUnitsGeoKey"}};
    for (const Name& name : kNames)
        if (name.id == id)
            return name.name;
    // An unlisted id gives an empty string, not null: textBlock builds a std::string from the
    // result and crsJson reads its first character, so both depend on a valid pointer.
    return "";
}

// The value of a key as the text block shows it.
std::string geoKeyValue(const GeoKey& key)
{
    // Location 0 means that the entry holds the value itself. Otherwise the location is the id of
    // another record and `value` a position in it; `number` or `text` is set when that lookup
    // succeeded. The order of tests matches crsJson, so both outputs pick the same value.
    if (key.location == 0)
        return std::to_string(key.value);
    if (key.number)
        return shortest(*key.number);
    if (key.text)
        return "\"" + *key.text + "\"";
    return "(in record " + std::to_string(key.location) + " at " + std::to_string(key.value) +
           ", not found)";
}

std::string itemText(const LazItem& item)
{
    return lazItemName(item.type) + " version " + std::to_string(item.version) + " (" +
           std::to_string(item.size) + " bytes)";
}

// Gives the form "3.4r3" for major 3, minor 4, revision 3.
std::string laszipVersion(const LaszipVlr& vlr)
{
    return std::to_string(vlr.versionMajor) + "." + std::to_string(vlr.versionMinor) + "r" +
           std::to_string(vlr.versionRevision);
}

// True as well when a WKT record or GeoTIFF keys are present but did not lead to a known system.
// The output then shows the raw keys and "no EPSG code" instead of claiming that nothing was
// stated.
bool crsIsStated(const InputSummary& summary)
{
    return crsIsKnown(summary.crs) || summary.hasWktRecord || !summary.geoKeys.empty();
}

// ---- text ----

void line(std::string& out, const char* label, const std::string& text)
{
    // Two spaces and a label padded to 20 characters put the text in the same column on each line.
    // An empty label therefore makes a continuation line under the previous one, which the class
    // and key lists use.
    char head[64];
    std::snprintf(head, sizeof head, "  %-*s", kLabelWidth, label);
    out += head;
    out += text;
    out += '\n';
}

// Depends on the fields that belong to the format: the version, record length and compression for
// LAS and LAZ, the version and encoding for PLY. Formats without a case of their own are described
// as plain points.
std::string formatLine(const InputSummary& s)
{
    const std::string name(inputFormatName(s.format));
    switch (s.format)
    {
    case InputFormat::Las:
    case InputFormat::Laz:
        return name + " (LAS " + s.version + (s.compressed ? ", compressed" : "") +
               "), point format " + std::to_string(s.pointFormat) + ", records of " +
               std::to_string(s.recordLength) + " bytes";
    case InputFormat::Ply:
        return name + " " + s.version + ", " + s.encoding;
    case InputFormat::Xyzn:
        return name + " (oriented points: x y z nx ny nz)";
    default:
        return name + " (points: x y z)";
    }
}

std::string pointsLine(const InputSummary& s)
{
    std::string text = std::to_string(s.points) + " read";
    // The header count is shown beside the number read, so a file that holds more or fewer points
    // than it declares can be recognised.
    if (s.headerPoints)
        text += ", " + std::to_string(*s.headerPoints) +
                (s.format == InputFormat::Ply ? " vertices" : "") + " in the header";
    if (s.pointFormat >= 0)
        text += ", " + std::to_string(s.withheld) + " withheld (left out when meshing)";
    else if (s.format == InputFormat::Ply)
        text += ", " + std::to_string(s.skipped) + " not finite (skipped)";
    else
    {
        text +=
            ", " + std::to_string(s.skipped) + " line" + (s.skipped == 1 ? "" : "s") + " skipped";
        // The line number has a meaning only when something was skipped; with none, the text ends
        // at "0 lines skipped".
        if (s.skipped > 0)
            text += " (the first at line " + std::to_string(s.firstSkippedLine) + ")";
    }
    return text;
}

std::string triple(const double values[3])
{
    return shortest(values[0]) + " " + shortest(values[1]) + " " + shortest(values[2]);
}

// Puts together only the parts that are known: an EPSG code of 0 stands for no code, and an empty
// name, a vertical code of 0 or an unknown unit is left out. The source comes last, naming both
// records when the input has both.
std::string crsLine(const InputSummary& s)
{
    if (!crsIsStated(s))
        return "none stated";
    const CoordinateSystem& crs = s.crs;
    std::string text = crs.epsg != 0 ? "EPSG:" + std::to_string(crs.epsg) : "no EPSG code";
    if (!crs.name.empty())
        text += " (" + crs.name + ")";
    if (crs.verticalEpsg != 0)
        text += ", vertical EPSG:" + std::to_string(crs.verticalEpsg);
    if (crs.unit != LengthUnit::Unknown)
        text += ", unit " + lengthUnitName(crs);
    text += ", from ";
    text += s.hasWktRecord && !s.geoKeys.empty() ? "the WKT record and the GeoTIFF keys"
            : s.hasWktRecord                     ? "the WKT record"
                                                 : "the GeoTIFF keys";
    return text;
}

// "1: 600 (93.7%), 2: 40 (6.3%)" over the non-zero entries of `counts`.
std::string returnsLine(const ReturnCounts& counts, std::uint64_t total)
{
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
        // Skipping zero entries also protects the division below: with no points the counts are
        // all zero, so `total` is not used and the result is "none".
        if (counts[i] == 0)
            continue;
        char entry[96];
        std::snprintf(entry, sizeof entry, "%s%zu: %llu (%.1f%%)", text.empty() ? "" : ", ", i,
                      static_cast<unsigned long long>(counts[i]),
                      100.0 * static_cast<double>(counts[i]) / static_cast<double>(total));
        text += entry;
    }
    return text.empty() ? "none" : text;
}

std::string textBlock(const InputSummary& s)
{
    std::string out = s.file + "\n";
    line(out, "format", formatLine(s));
    if (!s.generatingSoftware.empty())
        line(out, "software", s.generatingSoftware);
    if (s.laszip)
    {
        const LaszipVlr& vlr = *s.laszip;
        std::string chunks =
            std::to_string(s.chunkCount) + " chunk" + (s.chunkCount == 1 ? "" : "s");
        // Pointwise compression has no chunk size to report, so only the number of chunks is
        // given. lazJson writes null for the same case.
        if (vlr.compressor != LazCompressor::Pointwise)
            chunks += vlr.chunkSize == kVariableChunkSize
                          ? " of variable size"
                          : " of " + std::to_string(vlr.chunkSize) + " points";
        line(out, "compression",
             lazCompressorName(vlr.compressor) + " (laszip " + laszipVersion(vlr) + "), " + chunks);
        std::string items;
        for (const LazItem& item : vlr.items)
            items += (items.empty() ? "" : ", ") + itemText(item);
        line(out, "items", items);
    }
    line(out, "points", pointsLine(s));
    if (s.pointFormat >= 0)
    {
        line(out, "scale", triple(s.scale));
        line(out, "offset", triple(s.offset));
    }
    line(out, "bounds",
         s.hasBounds ? "min " + corner(s, s.boundsMin) + ", max " + corner(s, s.boundsMax)
                     : "none (no points)");
    if (s.hasStatedBounds)
        line(out, "header bounds",
             "min " + corner(s, s.statedMin) + ", max " + corner(s, s.statedMax));
    if (s.format == InputFormat::Xyzn)
        line(out, "ground height", s.groundHeight ? shortest(*s.groundHeight) : "no ground line");
    if (s.format == InputFormat::Ply)
        line(out, "normals", s.hasNormals ? "nx ny nz" : "none");
    if (s.classes)
    {
        // Only the first class printed carries the label; it is cleared after that so the others
        // line up beneath it. If no class was printed because there are no points, the label is
        // still set for the "none" line.
        const char* label = "classes";
        for (std::size_t c = 0; c < s.classes->size(); ++c)
        {
            const std::uint64_t count = (*s.classes)[c];
            if (count == 0)
                continue;
            char entry[128];
            std::snprintf(entry, sizeof entry, "%3zu %-22s %10llu  %5.1f%%", c,
                          className(static_cast<int>(c)), static_cast<unsigned long long>(count),
                          100.0 * static_cast<double>(count) / static_cast<double>(s.points));
            line(out, label, entry);
            label = "";
        }
        if (s.points == 0)
            line(out, label, "none (no points)");
    }
    if (s.returnNumbers)
        line(out, "return number", returnsLine(*s.returnNumbers, s.points));
    if (s.numbersOfReturns)
        line(out, "number of returns", returnsLine(*s.numbersOfReturns, s.points));
    // A LAS input gets this line even when it states no system, and then reads "none stated";
    // other formats get it only when they state one.
    if (s.pointFormat >= 0 || crsIsStated(s))
        line(out, "crs", crsLine(s));
    const char* keyLabel = "geotiff keys";
    for (const GeoKey& key : s.geoKeys)
    {
        const std::string name = geoKeyName(key.id);
        line(out, keyLabel,
             std::to_string(key.id) + (name.empty() ? "" : " " + name) + " = " + geoKeyValue(key));
        keyLabel = "";
    }
    if (!s.crs.wkt.empty())
        line(out, "wkt", s.crs.wkt);
    return out;
}

// ---- JSON ----

Json orNull(bool present, Json value)
{
    // The value is an argument, so it is computed even when `present` is false. Callers must pass
    // an expression that is valid in both cases, which is why optionals come in through value_or
    // and are not dereferenced.
    return present ? std::move(value) : Json(nullptr);
}

Json point(const Vector3& p)
{
    return Json::array({p.x, p.y, p.z});
}

Json boundsJson(bool present, const Vector3& low, const Vector3& high)
{
    return orNull(present, Json{{"min", point(low)}, {"max", point(high)}});
}

// Null means that the counts were not gathered, an empty object that they were and all are zero.
// Keys are the positions as text: counts of 0, 600 and 40 give {"1": 600, "2": 40}.
template <typename Counts> Json countsJson(const std::optional<Counts>& counts)
{
    if (!counts)
        return nullptr;
    Json object = Json::object();
    for (std::size_t i = 0; i < counts->size(); ++i)
        if ((*counts)[i] != 0)
            object[std::to_string(i)] = (*counts)[i];
    return object;
}

Json crsJson(const InputSummary& s)
{
    if (!crsIsStated(s))
        return nullptr;
    const CoordinateSystem& crs = s.crs;
    Json keys = Json::array();
    for (const GeoKey& key : s.geoKeys)
    {
        Json entry{{"id", key.id},
                   {"name", orNull(*geoKeyName(key.id) != '\0', geoKeyName(key.id))}};
        entry["location"] = key.location;
        // The JSON type follows the source: a number for values held in place or found as numbers,
        // a string for text, and null when the lookup failed. The location is written in each
        // case, so a failed lookup differs from a value held in place.
        if (key.location == 0)
            entry["value"] = key.value;
        else if (key.number)
            entry["value"] = *key.number;
        else if (key.text)
            entry["value"] = *key.text;
        else
            entry["value"] = nullptr;
        keys.push_back(std::move(entry));
    }
    const std::string label = crsLabel(crs);
    return Json{{"label", orNull(!label.empty(), label)},
                {"epsg", orNull(crs.epsg != 0, crs.epsg)},
                {"vertical_epsg", orNull(crs.verticalEpsg != 0, crs.verticalEpsg)},
                {"name", orNull(!crs.name.empty(), crs.name)},
                {"unit", orNull(crs.unit != LengthUnit::Unknown, lengthUnitName(crs))},
                {"wkt", orNull(!crs.wkt.empty(), crs.wkt)},
                {"geotiff_keys", std::move(keys)}};
}

Json lazJson(const InputSummary& s)
{
    if (!s.laszip)
        return nullptr;
    const LaszipVlr& vlr = *s.laszip;
    Json items = Json::array();
    for (const LazItem& item : vlr.items)
        items.push_back(
            Json{{"name", lazItemName(item.type)}, {"version", item.version}, {"size", item.size}});
    // Three outcomes: a number of points, the word "variable" for the special size, or null for
    // pointwise compression, which overrides the other two.
    Json chunkSize = vlr.chunkSize == kVariableChunkSize ? Json("variable") : Json(vlr.chunkSize);
    if (vlr.compressor == LazCompressor::Pointwise)
        chunkSize = nullptr;
    return Json{{"compressor", lazCompressorName(vlr.compressor)},
                {"laszip_version", laszipVersion(vlr)},
                {"chunk_size", std::move(chunkSize)},
                {"chunks", s.chunkCount},
                {"items", std::move(items)}};
}

// Each object has the same keys in the same order, whatever the format; what does not apply is
// null. So `withheld` is null for inputs that are not LAS and `skipped` is null for LAS, whereas 0
// means counted and none found.
Json jsonObject(const InputSummary& s)
{
    const bool las = s.pointFormat >= 0;
    return Json{{"file", s.file},
                {"format", std::string(inputFormatName(s.format))},
                {"version", orNull(!s.version.empty(), s.version)},
                {"point_format", orNull(las, s.pointFormat)},
                {"record_length", orNull(las, s.recordLength)},
                {"compressed", s.compressed},
                {"generating_software", orNull(las, s.generatingSoftware)},
                {"encoding", orNull(!s.encoding.empty(), s.encoding)},
                {"points", s.points},
                {"header_points", orNull(s.headerPoints.has_value(), s.headerPoints.value_or(0))},
                {"withheld", orNull(las, s.withheld)},
                {"skipped", orNull(!las, s.skipped)},
                {"first_skipped_line", orNull(s.firstSkippedLine > 0, s.firstSkippedLine)},
                {"scale", orNull(las, Json::array({s.scale[0], s.scale[1], s.scale[2]}))},
                {"offset", orNull(las, Json::array({s.offset[0], s.offset[1], s.offset[2]}))},
                {"bounds", boundsJson(s.hasBounds, s.boundsMin, s.boundsMax)},
                {"header_bounds", boundsJson(s.hasStatedBounds, s.statedMin, s.statedMax)},
                {"normals", s.hasNormals},
                {"ground_height", orNull(s.groundHeight.has_value(), s.groundHeight.value_or(0.0))},
                {"classes", countsJson(s.classes)},
                {"return_numbers", countsJson(s.returnNumbers)},
                {"numbers_of_returns", countsJson(s.numbersOfReturns)},
                {"crs", crsJson(s)},
                {"laz", lazJson(s)}};
}

void printError(const std::string& message)
{
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

} // namespace

int runInfoCommand(const InfoOptions& options)
{
    // Starts as success and is only ever replaced by a failure, so one bad input marks the whole
    // run even when later ones succeed.
    int status = kExitSuccess;
    Json array = Json::array();
    bool first = true;
    for (const std::string& input : options.inputs)
    {
        std::error_code error;
        // The overload with an error code reports trouble as false instead of throwing.
        // Directories are refused here too; the second query only chooses the wording of the
        // message.
        if (!std::filesystem::is_regular_file(input, error))
        {
            printError(input + (std::filesystem::exists(input, error) ? ": not a regular file"
                                                                      : ": no such file"));
            status = kExitFailure;
            continue;
        }
        InputSummary summary;
        // The summary is filled through the reference captured by the lambda and may be incomplete
        // after a failure, so it is used only once the status is Ok.
        const FileFailure failure = guardWork(input, [&] { summary = summarizeInput(input); });
        if (failure.status != InputStatus::Ok)
        {
            printError(failure.message);
            // Running out of memory replaces an earlier plain failure as the exit status and ends
            // the loop, while other failures go on to the next input.
            status = failure.outOfMemory ? kExitOutOfMemory : kExitFailure;
            if (failure.outOfMemory)
                break;
            continue;
        }
        if (options.json)
        {
            array.push_back(jsonObject(summary));
            continue;
        }
        // The blank line goes before each block but the first one printed. `first` changes only
        // after a block is written, so a failed first input does not leave an empty line at the
        // top. Flushing keeps the blocks in step with error messages on the other stream.
        std::fputs(((first ? "" : "\n") + textBlock(summary)).c_str(), stdout);
        std::fflush(stdout);
        first = false;
    }
    // Reached after an early stop as well, so the output is a complete array of the inputs
    // summarized so far, or [] when there are none. The replace handler substitutes bytes that are
    // not valid UTF-8, for example in a file name, where the default would throw and lose the
    // whole array.
    if (options.json)
        std::fputs((array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n").c_str(),
                   stdout);
    return status;
}
