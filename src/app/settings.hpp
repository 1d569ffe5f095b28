#pragma once

#include <string>

// Everything a run is configured with. One per process (getSettings).
struct Settings
{
    std::string executablePath;
    std::string executableDir;
    std::string configPath; // executableDir/config.ini
    std::string WorkingDir; // prefix under which inputs are searched
    double GridLength = 1.0;
    int AcceptNumber = 4;
    double RelativeDistance = 1.0;
    double RelativeZ = 0.6;
    double Weight = 1.0;
    double ErrorTolerance = 1.0;
    double SingularTolerance = 0.15;
};

// A configuration value that the pipeline cannot work with.
struct ConfigError
{
    std::string file;
    std::string key;
    std::string reason;
};

// The process-wide settings, created and filled from config.ini beside the executable on the
// first call.
Settings& getSettings();

// Fills executablePath, executableDir and configPath from the running executable.
void locatePaths(Settings& settings);

// Reads the section Halvane of the file at configPath; missing file, section or key give the
// defaults.
void readConfig(Settings& settings);

// Reads the section Halvane from INI text.
void readConfigText(Settings& settings, const std::string& text);

// Throws ConfigError, naming configPath and the key (the double fields in their order, then
// AcceptNumber; the first refused one), for a value the pipeline cannot work with: a number that is
// not finite, a GridLength, RelativeDistance or RelativeZ not above 0, a Weight outside [FLT_MIN,
// about 6.07e9] (the range in which the float QEF rows keep it and stay finite), an ErrorTolerance
// below 0, a SingularTolerance outside [0, 1] or an AcceptNumber below 1.
void validateSettings(const Settings& settings);

// The leading decimal number of `text` as atof reads it; 0.0 when there is none.
double leadingDouble(const std::string& text);
