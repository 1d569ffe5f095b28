#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Everything a run is configured with, as the settings file and --set give it: the numbers by
// their leading digits (as atof and atoi read them), the other keys as text. runOptionsOf
// (app/run_options.hpp) parses and checks it into what the run meshes with.
struct Settings
{
    std::string executablePath;
    std::string executableDir;
    std::string configPath; // executableDir/config.ini
    std::string WorkingDir; // prefix under which inputs are searched
    double GridLength = 1.0;
    bool gridLengthAuto = false; // GridLength=auto: each input's from its raised points' density
    int AcceptNumber = 4;
    double RelativeDistance = 1.0;
    double RelativeZ = 0.6;
    double Weight = 1.0;
    double ErrorTolerance = 1.0;
    double SingularTolerance = 0.15;
    // "X,Y": grid points at X + i GridLength, Y + j GridLength; empty: at each input's lower
    // bounds.
    std::string GridOrigin;
    // A whole number 0 to 30: no quadtree cell coarser than this level; empty: no bound.
    std::string MaxLevel;
    // How LAS, PLY and xyz points become oriented points on a flat ground (xyzn files are read as
    // they are). Class lists are whole numbers 0 to 255 separated by commas or blanks.
    std::string GroundClasses = "2";
    std::string BuildingClasses = "6";
    std::string GroundHeight; // empty: the median of the ground points' heights
    double GroundHeightStep = 0.01;
    double MinHeight = 0.5;
    int Neighbours = 12;
    double GroundPercentile = 5.0;
    double GroundThreshold = 2.0;
    std::string Ground = "flat"; // flat or terrain (any case)
    double BaseDepth = 1.0;
    // 1: mend the defects the method leaves (folded faces, holes, vertices below the ground,
    // zero-area faces, non-manifold edges); 0: the method's mesh as it stands.
    int Repair = 0;
    // The keys the settings file and --set gave a value (SettingKey::name), defaults or not.
    std::set<std::string, std::less<>> givenKeys;
};

// One key of the settings file (section [Halvane]) and of --set, with the field it fills. Exactly
// one of the three field pointers is set; a number may take the word auto as well.
struct SettingKey
{
    std::string_view name;                 // as written in the file; matched case-insensitively
    std::string_view defaultText;          // the default, as the help and the README show it
    std::string_view meaning;              // one line for the help and the README
    std::string Settings::*text = nullptr; // taken as written
    int Settings::*whole = nullptr;        // its leading integer, as atoi reads it
    double Settings::*number = nullptr;    // its leading decimal number, as atof reads it
    // With `number`: set by the value auto (any case), which leaves the number as it was, and
    // cleared by any other value.
    bool Settings::*automatic = nullptr;
};

// Every key, in the order the help and the README list them.
std::span<const SettingKey> settingKeys();

// The key named `name` (case-insensitive), or nullptr for an unknown key.
const SettingKey* findSettingKey(std::string_view name);

// Sets the field of the key `name` from `value` and adds the key to givenKeys. Returns false,
// changing nothing, for an unknown key.
bool applySetting(Settings& settings, std::string_view name, const std::string& value);

// Every key with its value in `settings`, as the report lists them.
std::vector<std::pair<std::string, std::string>> settingValues(const Settings& settings);

// The settings table as Markdown (header and one row per key); the README holds these lines.
std::string settingsTableMarkdown();

// Fills executablePath, executableDir and configPath from the running executable.
void locatePaths(Settings& settings);

// Reads the section Halvane of the file at configPath; missing file, section or key give the
// defaults. Returns the keys of that section that are no setting (typos), in file order.
std::vector<std::string> readConfig(Settings& settings);

// Reads the section Halvane from INI text; returns its unknown keys as readConfig does.
std::vector<std::string> readConfigText(Settings& settings, const std::string& text);

// The leading decimal number of `text` as atof reads it; 0.0 when there is none.
double leadingDouble(const std::string& text);
