#pragma once

// UI texts by key in the active language.
//
// Every text the user reads comes from `I18n::text("area.group.name", ...)`:
// the key is looked up for the active locale, falls back towards English,
// and shows as the key itself when no table has it; "%{name}" placeholders
// are then filled from the named values. The active locale is chosen from
// the settings by `apply_ui_language`.
//
// Thread safety: every function may be called from any thread, except that
// `I18n::set_active_locale` and `apply_ui_language` belong to the main
// thread. The catalog is built on the first lookup (concurrent first
// lookups wait for that one build) and is read without locks afterwards.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::shell {

// One value for a "%{name}" placeholder. Numbers become plain decimal text
// (no exponent, no grouping); anything else is passed as text.
struct NamedValue {
    NamedValue(std::string_view name, std::string_view text) : name(name), value(text) {}
    NamedValue(std::string_view name, const char* text) : name(name), value(text) {}
    NamedValue(std::string_view name, const std::string& text) : name(name), value(text) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) NamedValue(std::string_view name, T number)
        : name(name), value(std::to_string(number)) {}
    NamedValue(std::string_view name, float number);
    NamedValue(std::string_view name, double number);

    std::string_view name;
    std::string value;
};

class I18n {
public:
    I18n() = delete;

    // The text of `key` for `locale`, trying the locale itself, then the
    // codes left by cutting it at its last "-" (dropping a trailing "-x"
    // private-use marker each time), and last "en". The view refers to the
    // catalog and lives for the whole process. The first call builds the
    // catalog.
    static std::optional<std::string_view> translate(std::string_view locale, std::string_view key);

    // The active locale, "en" until a language is applied. The reference
    // stays valid however often the locale is replaced meanwhile.
    static std::shared_ptr<const std::string> active_locale();

    // Makes a copy of `code` the active locale. Main thread only.
    static void set_active_locale(std::string_view code);

    // The text to show for `key` in the active locale, or `key` itself when
    // no table has it, with its placeholders filled from `values`.
    static std::string text(std::string_view key);
    static std::string text(std::string_view key, std::initializer_list<NamedValue> values);
};

// The UI language choice of the system settings, stored as one byte in
// this order.
enum class UiLanguage : std::uint8_t { System = 0, English = 1, Japanese = 2, Chinese = 3 };

// Sets the active locale from the settings' language choice: "en", "ja" or
// "zh", with System following the user's preferred languages. The caller
// reads the choice under a shared borrow of the settings record and passes
// nothing when that borrow is refused because the record is being written;
// the active locale then stays as it is and the next call applies the
// choice. Main thread only.
void apply_ui_language(std::optional<UiLanguage> choice);

// The language codes of the user's preferred locales, most preferred
// first, without country, encoding or modifier ("de", "ja"). On Linux they
// come from the environment as desktop programs read it: the colon list in
// LANGUAGE when it is set and not empty, otherwise the first non-empty of
// LC_ALL, LC_MESSAGES and LANG. The "C" and "POSIX" locales name no
// language and are left out.
std::vector<std::string> preferred_languages();

// The UI locale for a list of preferred language codes: the first entry
// whose first two bytes are "ja", "zh" or "en" decides; "en" when none
// does.
std::string_view match_ui_locale(std::span<const std::string> languages);

}  // namespace tv::shell
