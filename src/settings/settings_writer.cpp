// Writes settings.toml in its one fixed layout (see settings_file.h). The
// text is built by hand rather than through the TOML library's writer: the
// layout, the float form and the order of the keys are part of the format,
// and every value here is a bare key, a plain ASCII string, a boolean or a
// float, none of which needs escaping.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "settings/settings_file.h"

namespace tv::settings {

std::string settings_float_text(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest digits that read back to the same float come in
    // scientific form ("3e+10", "1.5e-07"); they are then spelled out in
    // positional form, so 3e10 is "30000000000.0" and not the float's exact
    // value "30000001024.0".
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    TV_ASSERT(error == std::errc());
    const std::string_view scientific(buffer.data(), end);
    const auto e = scientific.find('e');
    TV_ASSERT(e != std::string_view::npos);
    int exponent = 0;
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), end, exponent);
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9') digits += c;
    }
    std::string text = std::signbit(value) ? "-" : "";
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
        return text;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        text += digits;
        text.append(whole - digits.size(), '0');
        text += ".0";
    } else {
        text += digits.substr(0, whole);
        text += '.';
        text += digits.substr(whole);
    }
    return text;
}

namespace {

void append_value(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_value(std::string& out, float value) { out += settings_float_text(value); }

template <SettingsEnum E>
void append_value(std::string& out, E value) {
    out += '"';
    out += variant_name(value);
    out += '"';
}

void append_table_header(std::string& out, std::string_view name) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += name;
    out += "]\n";
}

// (command id, binding text) of every binding that differs from its default,
// in byte order of the ids.
std::vector<std::pair<std::string_view, std::string>> changed_bindings(const Keymap& keymap) {
    std::vector<std::pair<std::string_view, std::string>> changed;
    for (const KeymapEntry& entry : keymap.entries) {
        const KeymapEntry* original = keymap.default_entry(entry.command_id);
        if (original != nullptr && original->binding == entry.binding) continue;
        changed.emplace_back(entry.command_id, entry.binding.display_text());
    }
    std::ranges::stable_sort(changed, {}, &std::pair<std::string_view, std::string>::first);
    return changed;
}

}  // namespace

std::string settings_text(const Settings& settings) {
    std::string out;
    out.reserve(1536);
    for_each_record(settings, [&](std::string_view table, const auto& record) {
        append_table_header(out, table);
        for_each_field(record, [&](std::string_view key, const auto& cell) {
            out += key;
            out += " = ";
            append_value(out, cell.value);
            out += '\n';
        });
    });
    append_table_header(out, "keymap");
    for (const auto& [command_id, text] : changed_bindings(settings.keymap)) {
        out += command_id;
        out += " = \"";
        out += text;  // key names, "+", ":" and letters only: nothing to escape
        out += "\"\n";
    }
    return out;
}

}  // namespace tv::settings
