/*
 * Keeps a constant table of setting names, default texts and meanings, and serves it whole as a
 * span, by name through a linear search, or as Markdown. The table lives as long as the program,
 * so the span and pointers handed out stay valid and need no freeing. The default texts are only
 * for display; nothing here parses them.
 */
#include "app/setting_keys.hpp"

#include <cctype>
#include <string>

namespace
{

constexpr SettingKey kKeys[] = {
    {"WorkingDir", "empty (current directory)", "prefix under which inputs are searched when no INPUT is given"},
    {"GridLength", "1.0", "side of a grid cell, in input units; greater than 0"},
    {"AcceptNumber", "4", "smallest cluster that may define a grid point's height; at least 1"},
    {"RelativeDistance", "1.0", "cluster distance as a multiple of GridLength; greater than 0"},
    {"RelativeZ", "0.6", "cluster height difference as a multiple of GridLength; greater than 0"},
    {"Weight", "1.0", "weight of wall samples in the QEF; greater than 0"},
    {"ErrorTolerance", "1.0", "QEF error bound for merging quadtree cells (0 keeps the finest level)"},
    {"SingularTolerance", "0.15", "relative singular-value cut-off of the QEF solution, 0 to 1"},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal sizes let the loop index b with a's positions, and keep a prefix such as "Weigh" from
    // matching "Weight".
    if (a.size() != b.size())
        return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::span<const SettingKey> settingKeys()
{
    return kKeys;
}

const SettingKey* findSettingKey(std::string_view name)
{
    for (const SettingKey& key : kKeys)
        if (equalsIgnoringCase(key.name, name))
            return &key;
    return nullptr;
}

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
