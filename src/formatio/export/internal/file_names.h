#pragma once

// The one way a user-given name (object, texture set) becomes an export file
// name: unsafe characters replaced, reserved device names escaped, and each
// name unique within its registry without regard to case.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tv::formatio {

// Names handed out so far, lower-cased, and the next suffix number per
// lower-cased base name. One registry per kind of name (output stems,
// texture sets).
struct FileNameRegistry {
    std::set<std::string> taken;
    std::map<std::string, unsigned> next_suffix;
};

// Control characters and < > : " / \ | ? * # become "_", trailing dots and
// spaces go, an empty result is "Asset", a Windows device name (CON, AUX,
// COM1, ...) before the first dot gets a leading "_", and a name already
// handed out gets "_2", "_3", ...: the result contains no folder separator,
// is never empty, "." or "..", and is recorded in `registry`.
std::string sanitize_export_file_name(FileNameRegistry& registry, std::string_view name);

// Full Unicode lower-casing: the form in which export file names are
// compared, since the file systems users share files with often ignore case.
std::string lower_file_name(std::string_view name);

// Not empty, ".", or "..", and free of control characters (U+0000 to U+001F,
// U+007F to U+009F), "/", ":" and a backslash: a name that stays inside its folder.
bool is_plain_file_name(std::string_view name);

}  // namespace tv::formatio
