/*
 * Turns a length in metres into a unit kind with its factor, and that pair into a name for
 * messages. setLengthUnit sets `unit` and `metresPerUnit` together, so they agree when
 * lengthUnitName reads them.
 */
#include "formats/length_unit.hpp"

#include <cmath>
#include <cstdio>

void setLengthUnit(CoordinateSystem& crs, double metres)
{
    // The negated test also refuses NaN, which compares false with everything.
    if (!(metres > 0.0) || !std::isfinite(metres))
        return;
    // The two feet differ by about 2 parts in a million, so a relative 1e-9 absorbs rounding yet
    // keeps them apart.
    auto near = [metres](double length) { return std::abs(metres - length) <= 1e-9 * length; };
    crs.unit = near(1.0)                   ? LengthUnit::Metre
               : near(kFootMetres)         ? LengthUnit::Foot
               : near(kUsSurveyFootMetres) ? LengthUnit::UsSurveyFoot
                                           : LengthUnit::Other;
    // A recognised unit takes its exact constant, dropping the rounding in `metres`.
    crs.metresPerUnit = crs.unit == LengthUnit::Metre          ? 1.0
                        : crs.unit == LengthUnit::Foot         ? kFootMetres
                        : crs.unit == LengthUnit::UsSurveyFoot ? kUsSurveyFootMetres
                                                               : metres;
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
