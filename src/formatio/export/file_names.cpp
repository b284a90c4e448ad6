/*
 * Turns free-form names into file names that stay distinct within one export, and tests whether a
 * given name is already plain. Sanitizing replaces characters, trims the end, handles empty and
 * device names, and only then claims the result in the caller's registry, so the claimed name is
 * the returned one. Names are compared in lower case, so two that differ only in case collide.
 */
#include "formatio/export/internal/file_names.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

#include <fmt/format.h>

namespace tv::formatio {
namespace {

// U+0080 to U+009F (C1 controls) are C2 80 to C2 9F in UTF-8.
bool is_c1_control(std::string_view name, std::size_t i) {
    return static_cast<unsigned char>(name[i]) == 0xC2 && i + 1 < name.size() &&
           static_cast<unsigned char>(name[i + 1]) >= 0x80 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
}

bool is_replaced_ascii(unsigned char c) {
    static constexpr std::string_view kReserved = "<>:\"/\\|?*#";
    return c < 32 || c == 127 || kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte. UTF-8 bytes of 0x80 and above pass unchanged unless they form a C1 control,
// whose two bytes become one underscore.
std::string replace_unsafe(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (is_c1_control(name, i)) {
            out += '_';
            ++i;
        } else {
            out += is_replaced_ascii(c) ? '_' : name[i];
        }
    }
    return out;
}

bool is_device_name(std::string_view name) {
    // Only the part before the first dot counts, so "con.txt" is tested as "CON" and matches.
    std::string head(name.substr(0, name.find('.')));
    for (char& c : head) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kPlain) {
        if (head == device) return true;
    }
    return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) && head[3] >= '1' && head[3] <= '9';
}

}  // namespace

std::string lower_file_name(std::string_view name) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 32 || c == 127 || c == '/' || c == ':' || c == '\\' || is_c1_control(name, i)) return false;
    }
    return true;
}

std::string sanitize_export_file_name(FileNameRegistry& registry, std::string_view name) {
    std::string result = replace_unsafe(name);
    while (!result.empty() && (result.back() == '.' || result.back() == ' ')) result.pop_back();
    if (result.empty()) result = "Asset";
    // Runs after trimming because trimming can expose a device name: "NUL." becomes "NUL" and then
    // "_NUL".
    if (is_device_name(result)) result.insert(0, "_");
    const std::string key = lower_file_name(result);
    if (registry.taken.insert(key).second) return result;
    // The counter belongs to the lower-case name, so a third "Rock" goes straight to "Rock_3".
    unsigned& counter = registry.next_suffix.try_emplace(key, 2).first->second;
    for (;;) {
        std::string candidate = fmt::format("{}_{}", result, counter);
        ++counter;
        // A suffixed name may already be taken by an asset really called "Rock_2"; the loop then
        // tries the next number.
        if (registry.taken.insert(lower_file_name(candidate)).second) return candidate;
    }
}

}  // namespace tv::formatio
