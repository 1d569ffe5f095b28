/*
 * Decodes the three GeoTIFF records of a file and reduces them to one CoordinateSystem. geoKeys
 * splits the directory into entries of four 16-bit values and resolves those that point into the
 * double or text record; geoKeyCoordinateSystem collects the keys it knows in one pass and only
 * then chooses the code, name and unit, so the order of the keys in the directory does not decide
 * between different keys. Malformed input yields fewer keys or empty values instead of an error.
 */
#include "formats/geotiff_keys.hpp"

#include "formats/length_unit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

// GeoTIFF keys and values.
constexpr int kModelTypeKey = 1024;
constexpr int kCitationKey = 1026;
constexpr int kGeographicTypeKey = 2048;
constexpr int kGeographicCitationKey = 2049;
constexpr int kProjectedTypeKey = 3072;
constexpr int kProjectedCitationKey = 3073;
constexpr int kLinearUnitsKey = 3076;
constexpr int kLinearUnitSizeKey = 3077;
constexpr int kVerticalTypeKey = 4096;
constexpr int kModelProjected = 1;
constexpr int kUserDefined = 32767;

// The little-endian 16-bit values of `bytes`.
std::vector<std::uint16_t> shorts(std::string_view bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 values.
    std::vector<std::uint16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return values;
}

// The little-endian double at index `index` of `bytes`; nothing beyond its end.
std::optional<double> doubleAt(std::string_view bytes, std::size_t index)
{
    // Counts whole doubles only: 20 bytes hold two, so index 2 is refused although 4 bytes remain.
    if (index >= bytes.size() / 8)
        return std::nullopt;
    std::uint64_t bits = 0;
    // Built from the most significant byte (offset 7) down, so the result does not depend on the
    // byte order of the host.
    for (int i = 7; i >= 0; --i)
        bits =
            bits << 8 | static_cast<unsigned char>(bytes[index * 8 + static_cast<std::size_t>(i)]);
    const double value = std::bit_cast<double>(bits);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// A GeoTIFF code that names an EPSG entry: neither undefined (0) nor user-defined (32767).
bool isEpsgCode(int code)
{
    return code > 0 && code < kUserDefined;
}

// The GeoTIFF linear unit codes whose length is exact.
double linearUnitMetres(int code)
{
    switch (code)
    {
    case 9001:
        return 1.0;
    case 9002:
        return kFootMetres;
    case 9003:
        return kUsSurveyFootMetres;
    case 9005:
        return 0.3047972654; // Clarke's foot
    case 9036:
        return 1000.0;
    default:
        // Zero stands for a unit not in this table, which includes code 0 when the file has no
        // unit key.
        return 0.0;
    }
}

} // namespace

std::vector<GeoKey> geoKeys(std::string_view directory, std::string_view doubles,
                            std::string_view ascii)
{
    const std::vector<std::uint16_t> values = shorts(directory);
    std::vector<GeoKey> keys;
    // Without the four header values there is no key count, and the unsigned subtraction below
    // would wrap.
    if (values.size() < 4)
        return keys;
    // The count the header claims is capped by the entries that fit: 14 values claiming 5 keys
    // give (14 - 4) / 4 = 2.
    const std::size_t count = std::min<std::size_t>(values[3], (values.size() - 4) / 4);
    keys.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
    {
        const std::uint16_t* entry = values.data() + 4 + 4 * k;
        GeoKey key;
        key.id = entry[0];
        key.location = entry[1];
        key.count = entry[2];
        key.value = entry[3];
        if (key.location == kGeoDoubleParamsRecord)
            key.number = doubleAt(doubles, static_cast<std::size_t>(key.value));
        else if (key.location == kGeoAsciiParamsRecord)
        {
            const std::size_t start = static_cast<std::size_t>(key.value);
            // The start is tested first, as the subtraction would wrap for a start beyond the end.
            // A key failing either test is still listed, with no text.
            if (start <= ascii.size() &&
                static_cast<std::size_t>(key.count) <= ascii.size() - start)
            {
                std::string text(ascii.substr(start, static_cast<std::size_t>(key.count)));
                // Each text ends with '|'; some writers leave NULs.
                while (!text.empty() && (text.back() == '|' || text.back() == '\0'))
                    text.pop_back();
                key.text = std::move(text);
            }
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

CoordinateSystem geoKeyCoordinateSystem(std::string_view directory, std::string_view doubles,
                                        std::string_view ascii)
{
    CoordinateSystem crs;
    int modelType = 0;
    int projected = 0;
    int geographic = 0;
    int linearUnits = 0;
    std::optional<double> unitSize;
    std::string citations[3]; // projected, general, geographic
    for (const GeoKey& key : geoKeys(directory, doubles, ascii))
    {
        const int id = key.id;
        const int value = key.value;
        // Only at location 0 is the value the setting itself; elsewhere it is an index and must
        // not be taken for a code. When a key id is repeated, the last accepted one wins.
        if (key.location == 0)
        {
            if (id == kModelTypeKey)
                modelType = value;
            else if (id == kProjectedTypeKey)
                projected = value;
            else if (id == kGeographicTypeKey)
                geographic = value;
            else if (id == kLinearUnitsKey)
                linearUnits = value;
            else if (id == kVerticalTypeKey && isEpsgCode(value))
                crs.verticalEpsg = value;
        }
        else if (key.location == kGeoDoubleParamsRecord && id == kLinearUnitSizeKey)
            unitSize = key.number;
        else if (key.location == kGeoAsciiParamsRecord && key.text)
        {
            if (id == kProjectedCitationKey)
                citations[0] = *key.text;
            else if (id == kCitationKey)
                citations[1] = *key.text;
            else if (id == kGeographicCitationKey)
                citations[2] = *key.text;
        }
    }
    // The geographic code is used only when no projected key has a value. A user-defined
    // projection (32767) over geographic 4326 therefore sets no code here, as 4326 would describe
    // degrees and not the projected coordinates.
    if (isEpsgCode(projected))
        crs.epsg = projected;
    else if (modelType != kModelProjected && projected == 0 && isEpsgCode(geographic))
        crs.epsg = geographic;
    // The first non-empty citation wins, in the order of the array: projected, general,
    // geographic.
    for (const std::string& citation : citations)
        if (crs.name.empty())
            crs.name = citation;
    // A user-defined unit without a usable size takes the else branch, where 32767 is not in the
    // table and gives 0.
    if (linearUnits == kUserDefined && unitSize)
        setLengthUnit(crs, *unitSize);
    else
        setLengthUnit(crs, linearUnitMetres(linearUnits));
    return crs;
}
