#include "app/settings.hpp"

#include "app/platform.hpp"

#include <ini.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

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

int handleEntry(void* user, const char* section, const char* name, const char* value)
{
    Settings& settings = *static_cast<Settings*>(user);
    if (!equalsIgnoringCase(section, kSection))
        return 1;
    const std::string text = value ? value : "";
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
    if (equalsIgnoringCase(name, "WorkingDir"))
        settings.WorkingDir = text;
    else if (equalsIgnoringCase(name, "AcceptNumber"))
        settings.AcceptNumber = leadingInt(text);
    else
        for (const DoubleKey& key : kDoubleKeys)
            if (equalsIgnoringCase(name, key.key))
                settings.*key.field = leadingDouble(text);
    return 1;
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
    ini_parse(settings.configPath.c_str(), handleEntry, &settings);
}

void readConfigText(Settings& settings, const std::string& text)
{
    ini_parse_string(text.c_str(), handleEntry, &settings);
}

void validateSettings(const Settings& settings)
{
    if (!(std::isfinite(settings.GridLength) && settings.GridLength > 0.0))
        throw ConfigError{settings.configPath, "GridLength",
                          "must be a finite number greater than 0, not " +
                              std::to_string(settings.GridLength)};
    if (settings.AcceptNumber < 1)
        throw ConfigError{settings.configPath, "AcceptNumber",
                          "must be a whole number of at least 1, not " +
                              std::to_string(settings.AcceptNumber)};
}
