#pragma once

#include <span>
#include <string_view>

// One key of the settings file (section [Halvane]) and of --set.
struct SettingKey
{
    std::string_view name;        // as written in the file; matched case-insensitively
    std::string_view defaultText; // the default, as the help and the README show it
    std::string_view meaning;     // one line for the help and the README
};

// Every key, in the order the help and the README list them.
std::span<const SettingKey> settingKeys();

// The key named `name` (case-insensitive), or nullptr for an unknown key.
const SettingKey* findSettingKey(std::string_view name);

// The settings table as Markdown rows ("| `Key` | default | meaning |"), one per key, with the
// header; the README holds exactly these lines.
std::string settingsTableMarkdown();
