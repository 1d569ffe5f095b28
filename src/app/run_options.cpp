#include "app/run_options.hpp"

#include "app/settings.hpp"
#include "io/errors.hpp"
#include "io/text_values.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

// The classes of a list setting ("2", "2,9", "3 4 5") into `classes`. Returns false when a part
// is not a whole number from 0 to 255.
bool parseClasses(const std::string& text, std::vector<std::uint8_t>& classes)
{
    classes.clear();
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
            return false;
        at = static_cast<std::size_t>(end - text.data());
        if (at < text.size() && text[at] != ',' &&
            !std::isspace(static_cast<unsigned char>(text[at])))
            return false;
        classes.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

// The Ground setting, flat or terrain in any case, into `mode`. Returns false for other text.
bool parseGround(const std::string& text, GroundMode& mode)
{
    std::string word;
    for (const char c : text)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "flat")
        mode = GroundMode::Flat;
    else if (word == "terrain")
        mode = GroundMode::Terrain;
    else
        return false;
    return true;
}

// The GroundHeight setting into `height`: nothing for empty text, else its number (finite, all of
// the text). Returns false when the text is neither.
bool parseGroundHeight(const std::string& text, std::optional<double>& height)
{
    const std::string_view value = trimmed(text);
    height.reset();
    if (value.empty())
        return true;
    height = parseNumber(value);
    return height.has_value();
}

// The GridOrigin setting into `anchor`: the origin stays unset for empty text, else it is X,Y.
// Returns false when the text is neither.
bool parseGridOrigin(const std::string& text, GridAnchor& anchor)
{
    if (trimmed(text).empty())
        return true;
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const std::optional<double> x = parseNumber(trimmed(std::string_view(text).substr(0, comma)));
    const std::optional<double> y = parseNumber(trimmed(std::string_view(text).substr(comma + 1)));
    if (!x || !y)
        return false;
    anchor.fixedOrigin = true;
    anchor.originX = *x;
    anchor.originY = *y;
    return true;
}

// The MaxLevel setting into `level`: -1 for empty text, else its whole number 0 to 30. Returns
// false otherwise.
bool parseMaxLevel(const std::string& text, std::int32_t& level)
{
    const std::string_view value = trimmed(text);
    level = -1;
    if (value.empty())
        return true;
    int parsed = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc() || end != value.data() + value.size() || parsed < 0 || parsed > 30)
        return false;
    level = parsed;
    return true;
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

// A range bound for a message, to six digits.
std::string formatBound(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The range a number setting must lie in.
struct Bound
{
    const char* key;
    double Settings::*field;
    double low;
    bool lowIncluded;
    double high;
    const char* rule; // what the value must be, for the message
};

} // namespace

RunOptions runOptionsOf(const Settings& settings)
{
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
        if (bound.field == &Settings::GridLength && settings.gridLengthAuto)
            continue;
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

    RunOptions options;
    if (!parseGridOrigin(settings.GridOrigin, options.anchor))
        throw ConfigError{settings.configPath, "GridOrigin",
                          "must be empty or two finite numbers X,Y, not \"" + settings.GridOrigin +
                              "\""};
    if (!parseMaxLevel(settings.MaxLevel, options.anchor.maxLevel))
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
        {"BaseDepth", &Settings::BaseDepth, 0.0, false, inf, "a finite number above 0"},
    };
    for (const Bound& bound : preparationBounds)
    {
        const double value = settings.*bound.field;
        const bool aboveLow = bound.lowIncluded ? value >= bound.low : value > bound.low;
        if (!(std::isfinite(value) && aboveLow && value <= bound.high))
            throw ConfigError{settings.configPath, bound.key,
                              std::string("must be ") + bound.rule + ", not " +
                                  formatNumber(value)};
    }
    // A plane through fewer than three points has no normal.
    if (settings.Neighbours < 3)
        throw ConfigError{settings.configPath, "Neighbours",
                          "must be a whole number of at least 3, not " +
                              std::to_string(settings.Neighbours)};
    PreparationOptions& preparation = options.preparation;
    for (auto [key, field, classes] :
         {std::tuple{"GroundClasses", &Settings::GroundClasses, &preparation.GroundClasses},
          std::tuple{"BuildingClasses", &Settings::BuildingClasses, &preparation.BuildingClasses}})
        if (!parseClasses(settings.*field, *classes))
            throw ConfigError{settings.configPath, key,
                              "must be whole numbers from 0 to 255 separated by commas, not \"" +
                                  settings.*field + "\""};
    if (!parseGroundHeight(settings.GroundHeight, preparation.GroundHeight))
        throw ConfigError{settings.configPath, "GroundHeight",
                          "must be empty or a finite number, not \"" + settings.GroundHeight +
                              "\""};

    if (!parseGround(settings.Ground, preparation.Ground))
        throw ConfigError{settings.configPath, "Ground",
                          "must be flat or terrain, not \"" + settings.Ground + "\""};
    if (preparation.Ground == GroundMode::Terrain && settings.gridLengthAuto)
        throw ConfigError{settings.configPath, "GridLength",
                          "must be a number with Ground=terrain, not auto: the terrain model's "
                          "cells are the grid's"};

    // Under auto the number is not read; it keeps the default rather than what the text before
    // auto left (0 for a word), so that every GridLength the options hold is a valid one.
    options.GridLength = settings.gridLengthAuto ? RunOptions{}.GridLength : settings.GridLength;
    options.gridLengthAuto = settings.gridLengthAuto;
    options.AcceptNumber = settings.AcceptNumber;
    options.RelativeDistance = settings.RelativeDistance;
    options.RelativeZ = settings.RelativeZ;
    options.Weight = settings.Weight;
    options.ErrorTolerance = settings.ErrorTolerance;
    options.SingularTolerance = settings.SingularTolerance;
    options.Repair = settings.Repair == 1;
    preparation.GroundHeightStep = settings.GroundHeightStep;
    preparation.MinHeight = settings.MinHeight;
    preparation.Neighbours = settings.Neighbours;
    preparation.GroundPercentile = settings.GroundPercentile;
    preparation.GroundThreshold = settings.GroundThreshold;
    preparation.BaseDepth = settings.BaseDepth;
    preparation.AcceptNumber = settings.AcceptNumber;
    preparation.terrainClusterHeight = options.GridLength * settings.RelativeZ;
    preparation.terrainCellSide = options.GridLength;
    preparation.terrainFixedOrigin = options.anchor.fixedOrigin;
    preparation.terrainOriginX = options.anchor.originX;
    preparation.terrainOriginY = options.anchor.originY;
    const std::set<std::string, std::less<>>& given = settings.givenKeys;
    options.metricDefaults = {.GridLength = !given.contains("GridLength"),
                              .ErrorTolerance = !given.contains("ErrorTolerance"),
                              .MinHeight = !given.contains("MinHeight"),
                              .GroundThreshold = !given.contains("GroundThreshold"),
                              .GroundHeightStep = !given.contains("GroundHeightStep"),
                              .BaseDepth = !given.contains("BaseDepth")};
    return options;
}

RunOptions optionsInUnit(const RunOptions& options, double metresPerUnit)
{
    RunOptions converted = options;
    converted.metresPerUnit = metresPerUnit;
    const MetricDefaults& defaults = options.metricDefaults;
    PreparationOptions& preparation = converted.preparation;
    for (auto [isDefault, length] :
         {std::pair{defaults.GridLength, &converted.GridLength},
          std::pair{defaults.ErrorTolerance, &converted.ErrorTolerance},
          std::pair{defaults.MinHeight, &preparation.MinHeight},
          std::pair{defaults.GroundThreshold, &preparation.GroundThreshold},
          std::pair{defaults.GroundHeightStep, &preparation.GroundHeightStep},
          std::pair{defaults.BaseDepth, &preparation.BaseDepth}})
        if (isDefault)
            *length /= metresPerUnit;
    preparation.terrainCellSide = converted.GridLength;
    preparation.terrainClusterHeight = converted.GridLength * converted.RelativeZ;
    return converted;
}

std::string convertedLengthsText(const RunOptions& converted)
{
    const MetricDefaults& defaults = converted.metricDefaults;
    const PreparationOptions& preparation = converted.preparation;
    std::string text;
    for (auto [isDefault, key, length] :
         {std::tuple{defaults.GridLength, "GridLength", converted.GridLength},
          std::tuple{defaults.ErrorTolerance, "ErrorTolerance", converted.ErrorTolerance},
          std::tuple{defaults.MinHeight, "MinHeight", preparation.MinHeight},
          std::tuple{defaults.GroundThreshold, "GroundThreshold", preparation.GroundThreshold},
          std::tuple{defaults.GroundHeightStep, "GroundHeightStep", preparation.GroundHeightStep}})
    {
        if (!isDefault)
            continue;
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", length);
        text += (text.empty() ? "" : ", ") + std::string(key) + " " + value;
    }
    return text;
}
