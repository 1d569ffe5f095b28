#pragma once

#include "cloud/coordinate_system.hpp"

#include <string>

// The international foot and the US survey foot, in metres.
inline constexpr double kFootMetres = 0.3048;
inline constexpr double kUsSurveyFootMetres = 1200.0 / 3937.0;

// Sets `crs`'s unit to that of a length `metres` long: metre, foot or US survey foot when it is
// one of them (to a relative 1e-9), else another length; leaves it as it is when `metres` is not
// a positive finite length.
void setLengthUnit(CoordinateSystem& crs, double metres);

// The unit's name for messages: "metre", "foot", "US survey foot", or for another one its length
// ("unit of 0.201168 m"); "unknown unit" when unknown.
std::string lengthUnitName(const CoordinateSystem& crs);
