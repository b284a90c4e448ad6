#pragma once

// The text of settings.toml: writing a `Settings` record and reading one
// back.
//
// The writer lays the file out in one fixed form: the tables system, theme,
// camera_control, interface, tool and keymap, in that order, each opened by
// its "[name]" line and preceded (after the first) by an empty line; one
// `key = value` line per setting in the records' field order; variant names
// as quoted strings, booleans as true/false, the float as the shortest
// decimal that reads back to the same value (no exponent, ".0" when whole).
// The keymap table lists only the bindings that differ from their defaults,
// sorted by command id.
//
// The reader accepts more than the writer produces (TOML's inline tables,
// a record given as an array of its values, a variant given as a one-entry
// table, an integer or a one-element array for the float). It is all or
// nothing for the structure: a missing scalar table, a table that is not a
// table or too short an array fails the load. A value of the wrong type or
// an unknown variant name costs only its field, which keeps its default and
// is named among the fields that fell back. Unknown tables and keys
// are skipped, a missing key keeps its default, a keymap entry with an
// unknown command id or an unreadable binding keeps the default binding, and
// a number that is not finite or lies outside the range the settings pages
// offer is replaced by that field's default.

#include <expected>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace tv::settings {

// The whole file text for `settings`.
std::string settings_text(const Settings& settings);

// The reason a text was not accepted, for the log; it names the place and
// the fault ("tool.uv_packer_backend: unknown variant `Gpu`, expected one
// of `PreferCpu`, `PreferGpu`, `Automatic`"). A TOML syntax error also
// gives its line (from 1), which the user is told.
struct SettingsLoadError {
    std::string message;
    std::optional<std::uint32_t> line;
};

// A complete `Settings` record from a settings.toml text, with fresh
// identities for every cell. TOML syntax errors (invalid UTF-8 and repeated
// keys included) fail like any other fault.
// `fell_back`, when given, receives "<table>.<key>: <reason>" for every
// field whose value was refused and that kept its default.
std::expected<Settings, SettingsLoadError> settings_from_text(std::string_view text,
                                                              std::vector<std::string>* fell_back = nullptr);

// The float form of the file: "0.5", "1.0", "-0.0", "0.25"; "nan", "inf"
// and "-inf" for values that are not finite.
std::string settings_float_text(float value);

}  // namespace tv::settings
