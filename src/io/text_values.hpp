#pragma once

#include <optional>
#include <string>
#include <string_view>

// `text` without the characters of `blanks` at either end; empty when it holds nothing else.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");

// The whole of `text` as a finite double, as std::from_chars reads it: no blank around it and no
// plus sign. nullopt for an empty text, trailing characters, or a value that is not finite.
std::optional<double> parseNumber(std::string_view text);

// The whole of `text` as an int, as std::from_chars reads it: no blank around it and no plus sign.
// nullopt for an empty text, trailing characters or a value out of range.
std::optional<int> parseWholeNumber(std::string_view text);

// `value` in the shortest form that reads back as the same double ("1e+30", "0.15", "-0", "nan").
std::string formatNumber(double value);
