#include "app/settings.hpp"

#include "app/ini_file.hpp"
#include "app/platform.hpp"
#include "io/errors.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kSection = "Halvane";

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The leading integer of `text` (white space and a sign allowed), saturated to the int range;
// 0 when there is none.
int leadingInt(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return text.find('-') != std::string::npos ? std::numeric_limits<int>::min()
                                                   : std::numeric_limits<int>::max();
    if (error != std::errc())
        return 0;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

constexpr SettingKey kKeys[] = {
    {"WorkingDir", "empty (current directory)",
     "prefix under which inputs are searched when no INPUT is given", &Settings::WorkingDir},
    {"GridLength", "1.0", "side of a grid cell, in input units; greater than 0", nullptr, nullptr,
     &Settings::GridLength},
    {"AcceptNumber", "4", "smallest cluster that may define a grid point's height; at least 1",
     nullptr, &Settings::AcceptNumber},
    {"RelativeDistance", "1.0", "cluster distance as a multiple of GridLength; greater than 0",
     nullptr, nullptr, &Settings::RelativeDistance},
    {"RelativeZ", "0.6", "cluster height difference as a multiple of GridLength; greater than 0",
     nullptr, nullptr, &Settings::RelativeZ},
    {"Weight", "1.0", "weight of wall samples in the QEF; greater than 0, at most about 6e9",
     nullptr, nullptr, &Settings::Weight},
    {"ErrorTolerance", "1.0",
     "QEF error bound for merging quadtree cells; at least 0 (0 keeps the finest level)", nullptr,
     nullptr, &Settings::ErrorTolerance},
    {"SingularTolerance", "0.15", "relative singular-value cut-off of the QEF solution; 0 to 1",
     nullptr, nullptr, &Settings::SingularTolerance},
    {"GridOrigin", "empty (each input's lower bounds)",
     "X,Y: grid points at X + i GridLength, Y + j GridLength, for tiles that line up",
     &Settings::GridOrigin},
    {"MaxLevel", "empty (cells merge up to the root)",
     "no quadtree cell coarser than this level (0 to 30): blocks of 2^MaxLevel cells",
     &Settings::MaxLevel},
    {"GroundClasses", "2", "LAS/PLY classes taken as ground (list, e.g. 2,9)",
     &Settings::GroundClasses},
    {"BuildingClasses", "6", "LAS/PLY classes taken as raised (building) points (list)",
     &Settings::BuildingClasses},
    {"GroundHeight", "empty (median of the ground points)",
     "ground height of LAS, PLY and xyz inputs", &Settings::GroundHeight},
    {"GroundHeightStep", "0.01", "the median ground height is rounded to this; 0 keeps it", nullptr,
     nullptr, &Settings::GroundHeightStep},
    {"MinHeight", "0.5", "raised points less than this above the ground are left out", nullptr,
     nullptr, &Settings::MinHeight},
    {"Neighbours", "12", "nearest raised points (itself included) whose plane gives a normal",
     nullptr, &Settings::Neighbours},
    {"GroundPercentile", "5",
     "without classes: points below this height percentile plus GroundThreshold are ground",
     nullptr, nullptr, &Settings::GroundPercentile},
    {"GroundThreshold", "2.0", "without classes: see GroundPercentile; at least 0", nullptr,
     nullptr, &Settings::GroundThreshold},
    {"Repair", "0",
     "1 mends folded faces, holes, vertices below the ground, zero-area faces and non-manifold "
     "edges (also --repair); 0 or 1",
     nullptr, &Settings::Repair},
};

// The classes of a list setting ("2", "2,9", "3 4 5"); nullopt when a part is not a whole
// number from 0 to 255.
std::optional<std::vector<std::uint8_t>> parseClasses(const std::string& text)
{
    std::vector<std::uint8_t> classes;
    std::size_t at = 0;
    while (at < text.size())
    {
        const char c = text[at];
        if (c == ',' || std::isspace(static_cast<unsigned char>(c)))
        {
            ++at;
            continue;
        }
        int value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (error != std::errc() || value < 0 || value > 255)
            return std::nullopt;
        at = static_cast<std::size_t>(end - text.data());
        if (at < text.size() && text[at] != ',' &&
            !std::isspace(static_cast<unsigned char>(text[at])))
            return std::nullopt;
        classes.push_back(static_cast<std::uint8_t>(value));
    }
    return classes;
}

// The GroundHeight setting: nullopt for empty text, else its number (finite, all of the text).
std::optional<double> parseGroundHeight(const std::string& text, bool& valid)
{
    valid = true;
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t");
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data() + first, text.data() + last + 1, value);
    valid = error == std::errc() && end == text.data() + last + 1 && std::isfinite(value);
    return value;
}

// The text without the blanks around it.
std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The whole of `text` as a finite double.
std::optional<double> parseNumber(std::string_view text)
{
    text = trimmed(text);
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The GridOrigin setting: an unset anchor for empty text, else X,Y (valid false when the text
// is neither).
GridAnchor parseGridOrigin(const std::string& text, bool& valid)
{
    valid = true;
    GridAnchor anchor;
    if (trimmed(text).empty())
        return anchor;
    const std::size_t comma = text.find(',');
    const std::optional<double> x = comma == std::string::npos
                                        ? std::nullopt
                                        : parseNumber(std::string_view(text).substr(0, comma));
    const std::optional<double> y = comma == std::string::npos
                                        ? std::nullopt
                                        : parseNumber(std::string_view(text).substr(comma + 1));
    valid = x && y;
    if (valid)
    {
        anchor.fixedOrigin = true;
        anchor.originX = *x;
        anchor.originY = *y;
    }
    return anchor;
}

// The MaxLevel setting: -1 for empty text, else its whole number 0 to 30 (valid false
// otherwise).
int parseMaxLevel(const std::string& text, bool& valid)
{
    valid = true;
    const std::string_view value = trimmed(text);
    if (value.empty())
        return -1;
    int level = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), level);
    valid = error == std::errc() && end == value.data() + value.size() && level >= 0 && level <= 30;
    return valid ? level : -1;
}

// Reads the entries of section Halvane into the fields of the same name; a key given twice
// takes its last value. Returns the keys that are no setting.
std::vector<std::string> applyEntries(Settings& settings, const std::vector<IniEntry>& entries)
{
    std::vector<std::string> unknown;
    for (const IniEntry& entry : entries)
        if (equalsIgnoringCase(entry.section, kSection) &&
            !applySetting(settings, entry.key, entry.value))
            unknown.push_back(entry.key);
    return unknown;
}

// The largest Weight for which the QEF stays finite. Weight multiplies the x and y entries of the
// wall rows, and the rows are floats. The Householder QR sums the squares of a column's entries,
// and a coarser cell factors the stacked factors of its four children, which keep the column
// norms of all the rows beneath them, so a column's squared norm sums the rows of the cell's whole
// subtree. A level-0 cell stacks four surface rows and at most four wall rows, whose x and y
// entries are at most 1 and Weight in size (unit normals), and a grid has at most 4^30 level-0
// cells: the squared norm is at most 8 * 4^30 * Weight^2 = 2^63 Weight^2 for a Weight of 1 or
// more, a finite float while Weight <= sqrt(FLT_MAX / 2^63), about 6.07e9. Without the subtree
// sums the bound would be sqrt(FLT_MAX) / 2, about 9.2e18, and the example scenes already give
// non-finite factors at 1e19 on level 1, where four children's wall rows meet.
double largestWeight()
{
    return std::sqrt(static_cast<double>(std::numeric_limits<float>::max()) / std::ldexp(1.0, 63));
}

// `value` in the shortest form that reads back as the same double ("1e+30", "0.15", "nan").
std::string formatNumber(double value)
{
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error; // 32 characters hold any double
    return std::string(text, end);
}

// A range bound for a message, to six digits.
std::string formatBound(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

double leadingDouble(const std::string& text)
{
    // atof: the longest leading decimal number, 0.0 when there is none.
    return std::strtod(text.c_str(), nullptr);
}

Settings& getSettings()
{
    static Settings* settings = []
    {
        Settings* created = new Settings; // lives until the process ends
        locatePaths(*created);
        return created;
    }();
    return *settings;
}

void locatePaths(Settings& settings)
{
    settings.executablePath = executablePath();
    std::size_t slash = settings.executablePath.rfind('/');
    settings.executableDir =
        slash == std::string::npos ? std::string() : settings.executablePath.substr(0, slash);
    settings.configPath = settings.executableDir + "/config.ini";
}

std::vector<std::string> readConfig(Settings& settings)
{
    // A missing file leaves every default in place.
    return applyEntries(settings, readIniFile(settings.configPath));
}

std::vector<std::string> readConfigText(Settings& settings, const std::string& text)
{
    return applyEntries(settings, parseIni(text));
}

std::span<const SettingKey> settingKeys()
{
    return kKeys;
}

const SettingKey* findSettingKey(std::string_view name)
{
    for (const SettingKey& key : kKeys)
        if (equalsIgnoringCase(key.name, name))
            return &key;
    return nullptr;
}

bool applySetting(Settings& settings, std::string_view name, const std::string& value)
{
    const SettingKey* key = findSettingKey(name);
    if (!key)
        return false;
    if (key->text)
        settings.*key->text = value;
    else if (key->whole)
        settings.*key->whole = leadingInt(value);
    else
        settings.*key->number = leadingDouble(value);
    return true;
}

std::vector<std::pair<std::string, std::string>> settingValues(const Settings& settings)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (const SettingKey& key : kKeys)
    {
        std::string value = key.text    ? settings.*key.text
                            : key.whole ? std::to_string(settings.*key.whole)
                                        : formatNumber(settings.*key.number);
        values.emplace_back(std::string(key.name), std::move(value));
    }
    return values;
}

std::string settingsTableMarkdown()
{
    std::string table = "| Key | Default | Meaning |\n|---|---|---|\n";
    for (const SettingKey& key : kKeys)
    {
        table += "| `";
        table += key.name;
        table += "` | ";
        table += key.defaultText;
        table += " | ";
        table += key.meaning;
        table += " |\n";
    }
    return table;
}

void validateSettings(const Settings& settings)
{
    struct Bound
    {
        const char* key;
        double Settings::*field;
        double low;
        bool lowIncluded;
        double high;
        const char* rule; // what the value must be, for the message
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Bound bounds[] = {
        {"GridLength", &Settings::GridLength, 0.0, false, inf, "a finite number greater than 0"},
        {"RelativeDistance", &Settings::RelativeDistance, 0.0, false, inf,
         "a finite number greater than 0"},
        {"RelativeZ", &Settings::RelativeZ, 0.0, false, inf, "a finite number greater than 0"},
        // Weight is used as a float: below FLT_MIN it loses its precision, down to a weight of 0.
        {"Weight", &Settings::Weight, static_cast<double>(std::numeric_limits<float>::min()), true,
         largestWeight(), nullptr},
        {"ErrorTolerance", &Settings::ErrorTolerance, 0.0, true, inf,
         "a finite number of at least 0"},
        {"SingularTolerance", &Settings::SingularTolerance, 0.0, true, 1.0, "a number from 0 to 1"},
    };
    for (const Bound& bound : bounds)
    {
        const double value = settings.*bound.field;
        const bool inRange = std::isfinite(value) &&
                             (bound.lowIncluded ? value >= bound.low : value > bound.low) &&
                             value <= bound.high;
        if (inRange)
            continue;
        const std::string rule = bound.rule ? bound.rule
                                            : "a number from " + formatBound(bound.low) + " to " +
                                                  formatBound(bound.high);
        throw ConfigError{settings.configPath, bound.key,
                          "must be " + rule + ", not " + formatNumber(value)};
    }
    if (settings.AcceptNumber < 1)
        throw ConfigError{settings.configPath, "AcceptNumber",
                          "must be a whole number of at least 1, not " +
                              std::to_string(settings.AcceptNumber)};

    bool originValid = true;
    parseGridOrigin(settings.GridOrigin, originValid);
    if (!originValid)
        throw ConfigError{settings.configPath, "GridOrigin",
                          "must be empty or two finite numbers X,Y, not \"" + settings.GridOrigin +
                              "\""};
    bool levelValid = true;
    parseMaxLevel(settings.MaxLevel, levelValid);
    if (!levelValid)
        throw ConfigError{settings.configPath, "MaxLevel",
                          "must be empty or a whole number from 0 to 30, not \"" +
                              settings.MaxLevel + "\""};
    if (settings.Repair != 0 && settings.Repair != 1)
        throw ConfigError{settings.configPath, "Repair",
                          "must be 0 or 1, not " + std::to_string(settings.Repair)};

    // The preparation of LAS, PLY and xyz inputs.
    const Bound preparationBounds[] = {
        {"GroundHeightStep", &Settings::GroundHeightStep, 0.0, true, inf,
         "a finite number of at least 0"},
        {"MinHeight", &Settings::MinHeight, 0.0, true, inf, "a finite number of at least 0"},
        {"GroundPercentile", &Settings::GroundPercentile, 0.0, true, 100.0,
         "a number from 0 to 100"},
        {"GroundThreshold", &Settings::GroundThreshold, 0.0, true, inf,
         "a finite number of at least 0"},
    };
    for (const Bound& bound : preparationBounds)
    {
        const double value = settings.*bound.field;
        if (!(std::isfinite(value) && value >= bound.low && value <= bound.high))
            throw ConfigError{settings.configPath, bound.key,
                              std::string("must be ") + bound.rule + ", not " +
                                  formatNumber(value)};
    }
    // A plane through fewer than three points has no normal.
    if (settings.Neighbours < 3)
        throw ConfigError{settings.configPath, "Neighbours",
                          "must be a whole number of at least 3, not " +
                              std::to_string(settings.Neighbours)};
    for (auto [key, field] : {std::pair{"GroundClasses", &Settings::GroundClasses},
                              std::pair{"BuildingClasses", &Settings::BuildingClasses}})
        if (!parseClasses(settings.*field))
            throw ConfigError{settings.configPath, key,
                              "must be whole numbers from 0 to 255 separated by commas, not \"" +
                                  settings.*field + "\""};
    bool groundValid = true;
    parseGroundHeight(settings.GroundHeight, groundValid);
    if (!groundValid)
        throw ConfigError{settings.configPath, "GroundHeight",
                          "must be empty or a finite number, not \"" + settings.GroundHeight +
                              "\""};
}

PreparationOptions preparationOptionsOf(const Settings& settings)
{
    PreparationOptions options;
    options.GroundClasses = parseClasses(settings.GroundClasses).value_or(options.GroundClasses);
    options.BuildingClasses =
        parseClasses(settings.BuildingClasses).value_or(options.BuildingClasses);
    bool valid = true;
    options.GroundHeight = parseGroundHeight(settings.GroundHeight, valid);
    options.GroundHeightStep = settings.GroundHeightStep;
    options.MinHeight = settings.MinHeight;
    options.Neighbours = settings.Neighbours;
    options.GroundPercentile = settings.GroundPercentile;
    options.GroundThreshold = settings.GroundThreshold;
    return options;
}

GridAnchor gridAnchorOf(const Settings& settings)
{
    bool valid = true;
    GridAnchor anchor = parseGridOrigin(settings.GridOrigin, valid);
    anchor.maxLevel = parseMaxLevel(settings.MaxLevel, valid);
    return anchor;
}
