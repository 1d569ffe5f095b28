#pragma once

#include "cloud/vector3.hpp"

#include <optional>
#include <string>
#include <string_view>

// How the shift subtracted from every output vertex is chosen.
enum class OffsetMode
{
    None,  // no shift: vertices as computed, in the input's coordinates
    Auto,  // the lower corner of the input's bounds, rounded down to a multiple of kAutoOffsetStep
    Fixed, // the value given
};

// The output shift as chosen on the command line.
struct OffsetChoice
{
    OffsetMode mode = OffsetMode::None;
    Vector3 value; // only for Fixed
};

// Auto offsets are multiples of this (in input units, metres for map coordinates).
inline constexpr double kAutoOffsetStep = 1000.0;

// Parses "none", "auto" or "X,Y,Z" (three finite decimal numbers separated by commas, no blanks).
// Returns nothing for any other text.
std::optional<OffsetChoice> parseOffset(std::string_view text);

// The shift to subtract from every vertex of an input with the given bounds. Auto takes x and y of
// boundsMin each rounded down to a multiple of kAutoOffsetStep and leaves z at 0; bounds that hold
// no point (min above max, or not finite) give a zero shift.
Vector3 resolveOffset(const OffsetChoice& choice, const Vector3& boundsMin,
                      const Vector3& boundsMax);

// The shift as written into files and reports: "X Y Z", each the shortest decimal text that reads
// back as the same double.
std::string formatOffset(const Vector3& offset);
