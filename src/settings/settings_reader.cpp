// Reads settings.toml into a `Settings` record (rules in settings_file.h).
//
// The TOML library reports syntax errors by exception; that exception is
// caught here, at the one call into the parser, and becomes an error value.

#include <cfloat>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "settings/settings_file.h"

namespace tv::settings {
namespace {

using Status = std::expected<void, std::string>;

std::string_view type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "date or time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

std::unexpected<std::string> invalid_type(const toml::node& node, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", type_name(node), expected));
}

Status read_value(const toml::node& node, PropertyCell<bool>& cell) {
    const auto value = node.value_exact<bool>();
    if (!value) return invalid_type(node, "a boolean");
    cell.value = *value;
    return {};
}

std::optional<double> number_of(const toml::node& node) {
    if (const auto integer = node.value_exact<std::int64_t>()) return static_cast<double>(*integer);
    return node.value_exact<double>();
}

// A number, or an array holding exactly one number. A value the settings
// pages could not have produced (not finite, or outside the slider's range)
// keeps the field's default instead of failing the whole file.
Status read_value(const toml::node& node, PropertyCell<float>& cell) {
    std::optional<double> number = number_of(node);
    if (const toml::array* array = node.as_array(); array != nullptr && array->size() == 1) {
        number = number_of(*array->get(0));
    }
    if (!number) return std::unexpected(std::string("data did not match any variant of untagged enum ScalarOrVector"));
    // Checked as a double first: converting a double beyond the float range
    // to float is undefined.
    if (!std::isfinite(*number) || std::fabs(*number) > FLT_MAX) return {};
    const auto value = static_cast<float>(*number);
    if (value < kMinRotationSpeed || value > kMaxRotationSpeed) return {};
    cell.value = value;
    return {};
}

template <SettingsEnum E>
std::unexpected<std::string> unknown_variant(std::string_view name) {
    std::string expected;
    for (const std::string_view known : VariantNames<E>::kNames) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", known);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

// A variant name, or a table with one entry whose key is the name and whose
// value is an empty table or an empty array.
template <SettingsEnum E>
Status read_value(const toml::node& node, PropertyCell<E>& cell) {
    std::string_view name;
    if (const auto* text = node.as_string()) {
        name = text->get();
    } else if (const toml::table* table = node.as_table()) {
        if (table->empty()) return std::unexpected(std::string("wanted exactly 1 element, found 0 elements"));
        if (table->size() > 1) return std::unexpected(std::string("wanted exactly 1 element, more than 1 element"));
        // The iterator yields a pair of references into the table.
        const auto entry = *table->begin();
        const toml::key& key = entry.first;
        const toml::node& value = entry.second;
        if (const toml::table* inner = value.as_table(); inner != nullptr && !inner->empty()) {
            return std::unexpected(std::string("expected empty table"));
        }
        if (const toml::array* inner = value.as_array(); inner != nullptr && !inner->empty()) {
            return std::unexpected(std::string("expected empty array"));
        }
        if (!value.is_table() && !value.is_array()) return invalid_type(value, "unit");
        name = key.str();
    } else {
        return std::unexpected(std::string("wanted string or table"));
    }
    const std::optional<E> variant = variant_from_name<E>(name);
    if (!variant) return unknown_variant<E>(name);
    cell.value = *variant;
    return {};
}

template <class Record>
std::size_t field_count() {
    std::size_t count = 0;
    const Record record{};
    for_each_field(record, [&](std::string_view, const auto&) { ++count; });
    return count;
}

// A table of the record's keys, or an array of its values in field order.
// Starts from fresh defaults, so a missing key keeps its default.
// A value of the wrong type or an unknown variant costs only its field: the
// field keeps its default and "<table>.<key>: <reason>" joins `fell_back`.
template <class Record>
std::expected<Record, std::string> read_record(const toml::node& node, std::string_view table_name,
                                               std::vector<std::string>& fell_back) {
    Record record = Record::defaults();
    std::size_t index = 0;
    const toml::table* table = node.as_table();
    const toml::array* array = node.as_array();
    if (table == nullptr && array == nullptr) return invalid_type(node, fmt::format("struct {}", table_name));
    if (array != nullptr && array->size() < field_count<Record>()) {
        return std::unexpected(
            fmt::format("{}: invalid length {}, expected {} values", table_name, array->size(), field_count<Record>()));
    }
    for_each_field(record, [&](std::string_view key, auto& cell) {
        const toml::node* value = table != nullptr ? table->get(key) : array->get(index);
        ++index;
        if (value == nullptr) return;
        // A refused value leaves the cell as it was: at its default.
        if (const Status status = read_value(*value, cell); !status) {
            fell_back.push_back(fmt::format("{}.{}: {}", table_name, key, status.error()));
        }
    });
    return record;
}

// The default keymap with the file's bindings applied. Every value must be a
// string; an unknown command id or an unreadable text is skipped.
std::expected<Keymap, std::string> read_keymap(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return invalid_type(node, "a map");
    std::map<std::string, std::string, std::less<>> overrides;
    for (const auto& [key, value] : *table) {
        const auto* text = value.as_string();
        if (text == nullptr) return invalid_type(value, fmt::format("a string for keymap.{}", key.str()));
        overrides.emplace(std::string(key.str()), text->get());
    }
    Keymap keymap = default_keymap();
    for (const auto& [command_id, text] : overrides) {
        KeymapEntry* entry = keymap.find(command_id);
        if (entry == nullptr) continue;
        if (auto binding = KeyBinding::parse(text)) entry->binding = *binding;
    }
    return keymap;
}

template <class Record>
Status read_table(const toml::table& root, std::string_view name, Record& out, std::vector<std::string>& fell_back) {
    const toml::node* node = root.get(name);
    if (node == nullptr) return std::unexpected(fmt::format("missing field `{}`", name));
    auto record = read_record<Record>(*node, name, fell_back);
    if (!record) return std::unexpected(record.error());
    out = std::move(*record);
    return {};
}

std::expected<Settings, std::string> read_settings(const toml::table& root, std::vector<std::string>& fell_back) {
    Settings settings;
    Status status;
    for_each_record(settings, [&](std::string_view name, auto& record) {
        if (status) status = read_table(root, name, record, fell_back);
    });
    if (!status) return std::unexpected(status.error());
    if (const toml::node* keymap = root.get("keymap")) {
        auto read = read_keymap(*keymap);
        if (!read) return std::unexpected(read.error());
        settings.keymap = std::move(*read);
    } else {
        settings.keymap = default_keymap();
    }
    return settings;
}

}  // namespace

std::expected<Settings, SettingsLoadError> settings_from_text(std::string_view text,
                                                              std::vector<std::string>* fell_back) {
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& error) {
        return std::unexpected(SettingsLoadError{
            fmt::format("{} (line {}, column {})", error.description(), error.source().begin.line,
                        error.source().begin.column),
            static_cast<std::uint32_t>(error.source().begin.line)});
    }
    std::vector<std::string> fields;
    auto settings = read_settings(root, fields);
    if (!settings) return std::unexpected(SettingsLoadError{std::move(settings.error()), std::nullopt});
    if (fell_back != nullptr) *fell_back = std::move(fields);
    return std::move(*settings);
}

}  // namespace tv::settings
