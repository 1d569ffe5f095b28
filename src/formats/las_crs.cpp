#include "formats/las_crs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace
{

constexpr int kGeoKeyDirectoryRecord = 34735;
constexpr int kGeoDoubleParamsRecord = 34736;
constexpr int kGeoAsciiParamsRecord = 34737;
constexpr int kWktRecord = 2112;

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

constexpr double kFootMetres = 0.3048;
constexpr double kUsSurveyFootMetres = 1200.0 / 3937.0;

// A WKT element: KEYWORD[value, ..., CHILD[...], ...]. The values are its quoted texts (unquoted)
// and bare words and numbers, in order; the children its nested elements, in order.
struct WktNode
{
    std::string keyword; // upper case
    std::vector<std::string> values;
    std::vector<WktNode> children;
};

// Nesting deeper than this is refused: real systems nest about six levels.
constexpr int kMaxWktDepth = 64;

// A recursive-descent reader of WKT text; either bracket pair is accepted.
struct WktParser
{
    std::string_view text;
    std::size_t at = 0;

    void skipBlanks()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }

    bool isWordCharacter(char c) const
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' ||
               c == '+';
    }

    std::string word()
    {
        const std::size_t start = at;
        while (at < text.size() && isWordCharacter(text[at]))
            ++at;
        return std::string(text.substr(start, at - start));
    }

    // A quoted text at `at` (a doubled quote stands for one). False when it is not closed.
    bool quoted(std::string& out)
    {
        ++at; // the opening quote
        while (at < text.size())
        {
            const char c = text[at++];
            if (c != '"')
            {
                out += c;
                continue;
            }
            if (at < text.size() && text[at] == '"')
            {
                out += '"';
                ++at;
                continue;
            }
            return true;
        }
        return false;
    }

    // An element at `at`: its keyword, then its bracketed list.
    bool node(WktNode& out, int depth)
    {
        if (depth > kMaxWktDepth)
            return false;
        skipBlanks();
        out.keyword = word();
        if (out.keyword.empty())
            return false;
        std::transform(out.keyword.begin(), out.keyword.end(), out.keyword.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        skipBlanks();
        if (at >= text.size() || (text[at] != '[' && text[at] != '('))
            return false;
        const char close = text[at] == '[' ? ']' : ')';
        ++at;
        for (;;)
        {
            skipBlanks();
            if (at >= text.size())
                return false;
            if (text[at] == '"')
            {
                std::string value;
                if (!quoted(value))
                    return false;
                out.values.push_back(std::move(value));
            }
            else
            {
                const std::size_t start = at;
                std::string value = word();
                skipBlanks();
                if (at < text.size() && (text[at] == '[' || text[at] == '('))
                {
                    at = start;
                    WktNode child;
                    if (!node(child, depth + 1))
                        return false;
                    out.children.push_back(std::move(child));
                }
                else if (!value.empty())
                    out.values.push_back(std::move(value));
                else if (at >= text.size() || text[at] != close)
                    return false;
            }
            skipBlanks();
            if (at >= text.size())
                return false;
            if (text[at] == ',')
            {
                ++at;
                continue;
            }
            if (text[at] == close)
            {
                ++at;
                return true;
            }
            return false;
        }
    }
};

bool isOneOf(const std::string& keyword, std::initializer_list<const char*> keywords)
{
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const char* k) { return keyword == k; });
}

bool isProjected(const WktNode& node)
{
    return isOneOf(node.keyword, {"PROJCS", "PROJCRS", "PROJECTEDCRS"});
}

bool isHorizontal(const WktNode& node)
{
    return isProjected(node) || isOneOf(node.keyword, {"GEOGCS", "GEOCCS", "GEOGCRS",
                                                       "GEOGRAPHICCRS", "GEODCRS", "GEODETICCRS"});
}

bool isVertical(const WktNode& node)
{
    return isOneOf(node.keyword, {"VERT_CS", "VERTCS", "VERTCRS", "VERTICALCRS"});
}

bool isCompound(const WktNode& node)
{
    return isOneOf(node.keyword, {"COMPD_CS", "COMPOUNDCRS"});
}

// The whole number of `text`, all of it; nothing otherwise.
std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The finite number of `text`, all of it; nothing otherwise.
std::optional<double> decimalNumber(std::string_view text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The EPSG code of `node`'s own AUTHORITY or ID child; 0 when it has none.
int epsgOf(const WktNode& node)
{
    for (const WktNode& child : node.children)
    {
        if (!isOneOf(child.keyword, {"AUTHORITY", "ID"}) || child.values.size() < 2)
            continue;
        std::string authority = child.values[0];
        std::transform(authority.begin(), authority.end(), authority.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (authority != "EPSG")
            continue;
        const std::optional<int> code = wholeNumber(child.values[1]);
        if (code && *code > 0)
            return *code;
    }
    return 0;
}

// The unit of a length `metres` long.
void setUnit(CoordinateSystem& crs, double metres)
{
    if (!(metres > 0.0) || !std::isfinite(metres))
        return;
    auto near = [metres](double length) { return std::abs(metres - length) <= 1e-9 * length; };
    crs.unit = near(1.0)                   ? LengthUnit::Metre
               : near(kFootMetres)         ? LengthUnit::Foot
               : near(kUsSurveyFootMetres) ? LengthUnit::UsSurveyFoot
                                           : LengthUnit::Other;
    crs.metresPerUnit = crs.unit == LengthUnit::Metre          ? 1.0
                        : crs.unit == LengthUnit::Foot         ? kFootMetres
                        : crs.unit == LengthUnit::UsSurveyFoot ? kUsSurveyFootMetres
                                                               : metres;
}

// The length in metres of `node`'s own unit child (a LENGTHUNIT, or a UNIT when `plainUnit`); 0
// when it has none.
double unitLengthOf(const WktNode& node, bool plainUnit)
{
    for (const WktNode& child : node.children)
    {
        const bool unit = child.keyword == "LENGTHUNIT" || (plainUnit && child.keyword == "UNIT");
        if (unit && child.values.size() >= 2)
            if (const std::optional<double> metres = decimalNumber(child.values[1]))
                return *metres;
    }
    return 0.0;
}

// The horizontal unit of a horizontal system: its own unit child, else that of its first axis
// (WKT 2 may give the unit per axis). A geographic system's units are angles: it has none.
double horizontalUnitOf(const WktNode& node)
{
    const bool plainUnit = isProjected(node) || node.keyword == "GEOCCS";
    if (const double metres = unitLengthOf(node, plainUnit); metres > 0.0)
        return metres;
    for (const WktNode& child : node.children)
        if (child.keyword == "AXIS")
            return unitLengthOf(child, plainUnit);
    return 0.0;
}

const WktNode* firstChild(const WktNode& node, bool (*is)(const WktNode&))
{
    for (const WktNode& child : node.children)
        if (is(child))
            return &child;
    return nullptr;
}

std::string trimmedWkt(std::string_view wkt)
{
    std::size_t end = wkt.size();
    while (end > 0 &&
           (wkt[end - 1] == '\0' || std::isspace(static_cast<unsigned char>(wkt[end - 1]))))
        --end;
    // A byte-order mark, as some editors save a .prj file.
    std::size_t start = wkt.substr(0, end).starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start < end && std::isspace(static_cast<unsigned char>(wkt[start])))
        ++start;
    return std::string(wkt.substr(start, end - start));
}

// The little-endian 16-bit values of `bytes`.
std::vector<std::uint16_t> shorts(std::string_view bytes)
{
    std::vector<std::uint16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return values;
}

// The little-endian double at index `index` of `bytes`; nothing beyond its end.
std::optional<double> doubleAt(std::string_view bytes, std::size_t index)
{
    if (index >= bytes.size() / 8)
        return std::nullopt;
    std::uint64_t bits = 0;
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
        return 0.0;
    }
}

} // namespace

bool isProjectionRecord(std::string_view userId, int recordId)
{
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
    if (crs.unit == LengthUnit::Unknown)
    {
        crs.unit = other.unit;
        crs.metresPerUnit = other.metresPerUnit;
    }
    return crs;
}

CoordinateSystem wktCoordinateSystem(std::string_view wkt)
{
    const std::string text = trimmedWkt(wkt);
    WktParser parser{text};
    WktNode root;
    if (text.empty() || !parser.node(root, 0))
        return {};
    parser.skipBlanks();
    if (parser.at != text.size())
        return {};
    // A bound system is its source system with a transformation: the source is what it is.
    const WktNode* outer = &root;
    if (root.keyword == "BOUNDCRS")
    {
        const WktNode* source = nullptr;
        for (const WktNode& child : root.children)
            if (child.keyword == "SOURCECRS" && !child.children.empty())
                source = &child.children.front();
        if (!source)
            return {};
        outer = source;
    }
    const WktNode* horizontal = isHorizontal(*outer) ? outer
                                : isCompound(*outer) ? firstChild(*outer, isHorizontal)
                                                     : nullptr;
    const WktNode* vertical = isVertical(*outer)   ? outer
                              : isCompound(*outer) ? firstChild(*outer, isVertical)
                                                   : nullptr;
    // Some writers nest the vertical system inside the projected one.
    if (!vertical && horizontal)
        vertical = firstChild(*horizontal, isVertical);
    if (!horizontal && !vertical)
        return {};

    CoordinateSystem crs;
    crs.wkt = text;
    crs.name = outer->values.empty() ? std::string() : outer->values.front();
    crs.epsg = epsgOf(*outer);
    if (crs.epsg == 0 && horizontal && horizontal != outer)
        crs.epsg = epsgOf(*horizontal);
    if (vertical && vertical != outer)
        crs.verticalEpsg = epsgOf(*vertical);
    else if (vertical)
    {
        crs.verticalEpsg = crs.epsg;
        crs.epsg = 0;
    }
    if (horizontal)
        setUnit(crs, horizontalUnitOf(*horizontal));
    return crs;
}

std::vector<GeoKey> geoKeys(std::string_view directory, std::string_view doubles,
                            std::string_view ascii)
{
    const std::vector<std::uint16_t> values = shorts(directory);
    std::vector<GeoKey> keys;
    if (values.size() < 4)
        return keys;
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
    if (isEpsgCode(projected))
        crs.epsg = projected;
    else if (modelType != kModelProjected && projected == 0 && isEpsgCode(geographic))
        crs.epsg = geographic;
    for (const std::string& citation : citations)
        if (crs.name.empty())
            crs.name = citation;
    if (linearUnits == kUserDefined && unitSize)
        setUnit(crs, *unitSize);
    else
        setUnit(crs, linearUnitMetres(linearUnits));
    return crs;
}

std::optional<int> parseEpsgText(std::string_view text)
{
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
    const std::optional<int> code = wholeNumber(digits);
    if (!code || *code < 1)
        return std::nullopt;
    return code;
}

std::string lengthUnitName(const CoordinateSystem& crs)
{
    switch (crs.unit)
    {
    case LengthUnit::Unknown:
        return "unknown unit";
    case LengthUnit::Metre:
        return "metre";
    case LengthUnit::Foot:
        return "foot";
    case LengthUnit::UsSurveyFoot:
        return "US survey foot";
    case LengthUnit::Other:
        break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "unit of %.10g m", crs.metresPerUnit);
    return text;
}
