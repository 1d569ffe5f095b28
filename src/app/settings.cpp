/*
 * Fills a Settings from INI entries and single key-value pairs, and lists the values back for
 * reports and help. One table, kKeys, ties each key name to the member it fills; lookup,
 * assignment, value listing and the Markdown table all run over it. File text passes through
 * applyEntries to applySetting, one entry at a time, so later values replace earlier ones. Numbers
 * are read leniently and no range is checked here. locatePaths has to come before readConfig,
 * which opens the path it stores.
 */
#include "app/settings.hpp"

#include "app/ini_file.hpp"
#include "app/platform.hpp"
#include "io/text_values.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kSection = "Halvane";

// Compares byte by byte, so "gridlength" equals "GridLength". The sizes are compared first, which
// keeps the index within both views. The casts matter because std::tolower is undefined for a
// negative char.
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
    // std::from_chars accepts a minus sign but neither leading white space nor a plus sign, hence
    // the skipping above. It stops at the first character that is no digit, so "12 points" gives
    // 12.
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return text.find('-') != std::string::npos ? std::numeric_limits<int>::min()
                                                   : std::numeric_limits<int>::max();
    if (error != std::errc())
        return 0;
    // A number can fit in 64 bits and still be too large for int: 3000000000 parses without error
    // and is cut to 2147483647 here.
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The order of the entries is the order of the help, the report and the Markdown table. After the
// three texts the initialisers are positional: text, whole, number, automatic, with nullptr for
// each one passed over. The default text is only shown; the value in force comes from the member
// initialisers in Settings, so a changed default has to be changed in both places.
constexpr SettingKey kKeys[] = {
    {"WorkingDir", "empty (current directory)",
     "prefix under which inputs are searched when no INPUT is given", &Settings::WorkingDir},
    {"GridLength", "1.0",
     "side of a grid cell, in input units; greater than 0, or auto: per input from the density of "
     "its raised points (not for tile split)",
     nullptr, nullptr, &Settings::GridLength, &Settings::gridLengthAuto},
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
    {"Ground", "flat",
     "flat: one ground height; terrain: keep the relief of LAS, PLY and xyz inputs, one closed "
     "solid (also --terrain)",
     &Settings::Ground},
    {"BaseDepth", "1.0", "terrain: the base lies this far below the lowest terrain; above 0",
     nullptr, nullptr, &Settings::BaseDepth},
    {"Repair", "0",
     "1 mends folded faces, holes, vertices below the ground, zero-area faces and non-manifold "
     "edges (also --repair); 0 or 1",
     nullptr, &Settings::Repair},
};

// Reads the entries of section Halvane into the fields of the same name; a key given twice
// takes its last value. Returns the keys that are no setting.
std::vector<std::string> applyEntries(Settings& settings, const std::vector<IniEntry>& entries)
{
    std::vector<std::string> unknown;
    // The section is tested first because applySetting changes the settings. Entries of other
    // sections are therefore neither applied nor reported as unknown.
    for (const IniEntry& entry : entries)
        if (equalsIgnoringCase(entry.section, kSection) &&
            !applySetting(settings, entry.key, entry.value))
            unknown.push_back(entry.key);
    return unknown;
}

} // namespace

// Text after the number is ignored, so "2.5m" gives 2.5. A word such as "wide" gives 0.0 without
// any error, and it is left to runOptionsOf to refuse values out of range.
double leadingDouble(const std::string& text)
{
    // atof: the longest leading decimal number, 0.0 when there is none.
    return std::strtod(text.c_str(), nullptr);
}

// The directory is what precedes the last slash: "/opt/bin/tool" gives "/opt/bin" and the settings
// file "/opt/bin/config.ini".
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

// Fields the text does not name keep the values they had, since nothing is reset first.
std::vector<std::string> readConfigText(Settings& settings, const std::string& text)
{
    return applyEntries(settings, parseIni(text));
}

std::span<const SettingKey> settingKeys()
{
    return kKeys;
}

// The pointer leads into the constant table and stays valid for the whole run. The first match
// wins, so two names must differ in more than case.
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
    // Stores the table's spelling and not the caller's, so "gridlength" is recorded as
    // "GridLength" and can be found by that name. A key counts as given even when its value equals
    // the default.
    settings.givenKeys.emplace(key->name);
    if (key->automatic)
    {
        // The flag is assigned for every value, so the last one given decides: "auto" followed by
        // "0.5" clears the flag and stores 0.5. With "auto" the early return keeps the word from
        // being parsed as the number 0.0.
        settings.*key->automatic = equalsIgnoringCase(trimmed(value), "auto");
        if (settings.*key->automatic)
            return true;
    }
    // The last branch uses the number pointer without testing it, so a table entry must set one of
    // the three field pointers.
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
        // The flag is tested before the number is formatted, because under auto the number still
        // holds an earlier value that was not asked for.
        std::string value = key.text    ? settings.*key.text
                            : key.whole ? std::to_string(settings.*key.whole)
                            : key.automatic && settings.*key.automatic
                                ? "auto"
                                : formatNumber(settings.*key.number);
        values.emplace_back(std::string(key.name), std::move(value));
    }
    return values;
}

// The texts are inserted without escaping, so a vertical bar in a default or meaning would start
// another cell.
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
