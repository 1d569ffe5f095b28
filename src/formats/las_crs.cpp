/*
 * Collects the records that describe a LAS file's coordinate system and merges them into one
 * result. A record passes isProjectionRecord first and then keepProjectionRecord, which fills the
 * slot of its kind; lasCoordinateSystem afterwards parses both the WKT and the GeoTIFF keys and
 * fills gaps in the preferred one from the other. parseEpsgText is independent of that path.
 */
#include "formats/las_crs.hpp"

#include "formats/geotiff_keys.hpp"
#include "formats/wkt_crs.hpp"
#include "io/text_values.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <system_error>

namespace
{

constexpr int kWktRecord = 2112;

} // namespace

bool isProjectionRecord(std::string_view userId, int recordId)
{
    // Without a NUL, find returns npos, which min cuts to the size, so an id that fills its whole
    // field is compared in full.
    const std::size_t end = std::min(userId.find('\0'), userId.size());
    if (userId.substr(0, end) != "LASF_Projection")
        return false;
    return recordId == kGeoKeyDirectoryRecord || recordId == kGeoDoubleParamsRecord ||
           recordId == kGeoAsciiParamsRecord || recordId == kWktRecord;
}

void keepProjectionRecord(LasProjectionRecords& records, int recordId, std::string_view payload)
{
    std::string* kept = recordId == kGeoKeyDirectoryRecord   ? &records.geoKeyDirectory
                        : recordId == kGeoDoubleParamsRecord ? &records.geoDoubleParams
                        : recordId == kGeoAsciiParamsRecord  ? &records.geoAsciiParams
                        : recordId == kWktRecord             ? &records.wkt
                                                             : nullptr;
    // An empty payload leaves the slot empty, so a later record of that kind can still fill it.
    if (kept && kept->empty())
        kept->assign(payload);
}

CoordinateSystem lasCoordinateSystem(const LasProjectionRecords& records)
{
    const CoordinateSystem fromWkt = wktCoordinateSystem(records.wkt);
    const CoordinateSystem fromKeys = geoKeyCoordinateSystem(
        records.geoKeyDirectory, records.geoDoubleParams, records.geoAsciiParams);
    const bool wktFirst = records.wktFlagged || records.geoKeyDirectory.empty();
    CoordinateSystem crs = wktFirst ? fromWkt : fromKeys;
    const CoordinateSystem& other = wktFirst ? fromKeys : fromWkt;
    if (crs.epsg == 0)
        crs.epsg = other.epsg;
    if (crs.verticalEpsg == 0)
        crs.verticalEpsg = other.verticalEpsg;
    if (crs.name.empty())
        crs.name = other.name;
    if (crs.wkt.empty())
        crs.wkt = other.wkt;
    // Unit and factor are taken together, so the factor always belongs to the unit beside it.
    if (crs.unit == LengthUnit::Unknown)
    {
        crs.unit = other.unit;
        crs.metresPerUnit = other.metresPerUnit;
    }
    return crs;
}

std::optional<int> parseEpsgText(std::string_view text)
{
    // The shortest match is "EPSG:" and one digit; this also keeps text[4] in range.
    if (text.size() < 6)
        return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "EPSG"[i])
            return std::nullopt;
    if (text[4] != ':')
        return std::nullopt;
    const std::string_view digits = text.substr(5);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const std::optional<int> code = parseWholeNumber(digits);
    if (!code || *code < 1)
        return std::nullopt;
    return code;
}
