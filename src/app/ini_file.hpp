#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One `key=value` line of an INI file, with the section it stands under.
struct IniEntry
{
    std::string section; // text between '[' and the first ']' of the last section line before
                         // it, as written; empty before the first section line
    std::string key;     // text before the first '=', surrounding white space removed
    std::string value;   // all the text after the first '=', surrounding white space removed
};

// The entries of INI text, in the order of their lines. Lines end at '\n' (a '\r' before it is
// white space) and may be of any length; a UTF-8 byte-order mark at the start is skipped. A line
// whose first character after white space is ';' or '#' is a comment, one that starts with '['
// opens a section (nothing after its ']' counts), one that holds '=' is an entry; any other line
// is ignored. A ';' or '#' within a value is part of it: there are no inline comments.
std::vector<IniEntry> parseIni(std::string_view text);

// parseIni of the file at `path`; no entries when the file cannot be opened or read.
std::vector<IniEntry> readIniFile(const std::filesystem::path& path);
