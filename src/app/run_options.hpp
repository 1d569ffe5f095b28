#pragma once

#include "cloud/grid_anchor.hpp"
#include "preparation/preparation_options.hpp"

#include <string>

struct Settings; // app/settings.hpp

// Which length settings, all in metres, were left at their defaults (given neither in the
// settings file nor with --set): those follow an input's unit (optionsInUnit). ErrorTolerance is
// one: it bounds the QEF's residual, a root of summed squared distances.
struct MetricDefaults
{
    bool GridLength = true;
    bool ErrorTolerance = true;
    bool MinHeight = true;
    bool GroundThreshold = true;
    bool GroundHeightStep = true;
    bool BaseDepth = true;
};

// Everything a run meshes with, parsed and checked once from the settings (runOptionsOf). The
// fields keep the names of their keys; the defaults are those of the keys.
struct RunOptions
{
    double GridLength = 1.0;
    // GridLength=auto: each input's grid length is chosen from the density of its raised points
    // (suitedGridLength), and GridLength is not read.
    bool gridLengthAuto = false;
    int AcceptNumber = 4;
    double RelativeDistance = 1.0;
    double RelativeZ = 0.6;
    double Weight = 1.0;
    double ErrorTolerance = 1.0;
    double SingularTolerance = 0.15;
    GridAnchor anchor;              // GridOrigin and MaxLevel
    PreparationOptions preparation; // GroundClasses to GroundThreshold, for LAS, PLY and xyz inputs
    bool Repair = false;            // mend the defects the method leaves
    MetricDefaults metricDefaults;  // from Settings::givenKeys
    double metresPerUnit = 1.0;     // the input's horizontal unit, set by optionsInUnit
};

// The run options the settings give. Throws ConfigError, naming configPath and the key (the double
// fields in their order, then AcceptNumber; the first refused one), for a value the pipeline
// cannot work with: a number that is not finite, a GridOrigin that is not two finite numbers X,Y, a
// MaxLevel that is not a whole number from 0 to 30, a GridLength (but auto), RelativeDistance or
// RelativeZ not above 0, a Weight outside [FLT_MIN, about 6.07e9] (the range in which the float QEF
// rows keep it and stay finite), an ErrorTolerance below 0, a SingularTolerance outside [0, 1], an
// AcceptNumber below 1 or a Repair other than 0 and 1; and for preparation settings that do not
// parse or lie outside their ranges.
RunOptions runOptionsOf(const Settings& settings);

// The options for an input whose horizontal unit is `metresPerUnit` metres long (a LAS in feet):
// `options` with each length setting left at its default divided by metresPerUnit, so that the
// mesh keeps the resolution in metres it has on an input in metres (a GridLength of 1 m is
// 3.28084 ft). The settings that were given are taken in the input's unit as they stand. The
// run's options are parsed once; an input whose unit differs takes this copy, which records the
// unit (GridLength=auto rounds to 5 cm in it).
RunOptions optionsInUnit(const RunOptions& options, double metresPerUnit);

// The length settings optionsInUnit converted, with their values in `converted` ("GridLength
// 3.28084, ErrorTolerance 3.28084, MinHeight 1.64042, GroundThreshold 6.56168, GroundHeightStep
// 0.0328084"); empty when every one was given.
std::string convertedLengthsText(const RunOptions& converted);
