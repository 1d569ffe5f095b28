#include "app/settings.hpp"

#include "app/ini_file.hpp"
#include "app/platform.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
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

// Reads the entries of section Halvane into the fields of the same name; a key given twice
// takes its last value.
void applyEntries(Settings& settings, const std::vector<IniEntry>& entries)
{
    struct DoubleKey
    {
        const char* key;
        double Settings::*field;
    };
    static constexpr DoubleKey kDoubleKeys[] = {
        {"GridLength", &Settings::GridLength},
        {"RelativeDistance", &Settings::RelativeDistance},
        {"RelativeZ", &Settings::RelativeZ},
        {"Weight", &Settings::Weight},
        {"ErrorTolerance", &Settings::ErrorTolerance},
        {"SingularTolerance", &Settings::SingularTolerance},
    };
    for (const IniEntry& entry : entries)
    {
        if (!equalsIgnoringCase(entry.section, kSection))
            continue;
        if (equalsIgnoringCase(entry.key, "WorkingDir"))
            settings.WorkingDir = entry.value;
        else if (equalsIgnoringCase(entry.key, "AcceptNumber"))
            settings.AcceptNumber = leadingInt(entry.value);
        else
            for (const DoubleKey& key : kDoubleKeys)
                if (equalsIgnoringCase(entry.key, key.key))
                    settings.*key.field = leadingDouble(entry.value);
    }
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
        readConfig(*created);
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

void readConfig(Settings& settings)
{
    // A missing file leaves every default in place.
    applyEntries(settings, readIniFile(settings.configPath));
}

void readConfigText(Settings& settings, const std::string& text)
{
    applyEntries(settings, parseIni(text));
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
}
