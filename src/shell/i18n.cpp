#include "shell/i18n.h"

// Lookup, placeholder filling and the choice of the UI language.
//
// The catalog is process-wide and immutable once built, so lookups hand out
// views into it. The active locale is an immutable string swapped as a
// whole: a reader keeps its own counted reference for the length of a
// lookup, so a concurrent switch of language never frees a text in use.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "base/assert.h"
#include "base/once_cell.h"
#include "base/placeholders.h"
#include "shell/internal/translation_catalog.h"

namespace tv::shell {

namespace {

const TranslationCatalog& catalog() {
    static base::OnceCell<TranslationCatalog> cell;
    return cell.get_or_init(&TranslationCatalog::build);
}

std::atomic<std::shared_ptr<const std::string>>& active_locale_slot() {
    static std::atomic<std::shared_ptr<const std::string>> slot{std::make_shared<const std::string>("en")};
    return slot;
}

// Shortest text that reads back as the same number, never in exponent form
// ("0.1", "100000000000000000000").
template <class Float>
std::string plain_decimal(Float number) {
    // Wide enough for the longest fixed form of a double (the smallest
    // subnormal has 324 digits after the point).
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    TV_ASSERT(error == std::errc());
    return std::string(buffer, end);
}

// The language code of one locale name as the environment spells it
// ("pt_BR.UTF-8@euro" -> "pt"); empty for "C", "POSIX" and names without
// a language.
std::string_view language_of(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    return locale.substr(0, locale.find_first_of("_-"));
}

}  // namespace

NamedValue::NamedValue(std::string_view name, float number) : name(name), value(plain_decimal(number)) {}

NamedValue::NamedValue(std::string_view name, double number) : name(name), value(plain_decimal(number)) {}

std::optional<std::string_view> I18n::translate(std::string_view locale, std::string_view key) {
    return catalog().lookup(locale, key);
}

std::shared_ptr<const std::string> I18n::active_locale() {
    return active_locale_slot().load(std::memory_order_acquire);
}

void I18n::set_active_locale(std::string_view code) {
    active_locale_slot().store(std::make_shared<const std::string>(code), std::memory_order_release);
}

std::string I18n::text(std::string_view key) {
    const std::shared_ptr<const std::string> locale = active_locale();
    return std::string(translate(*locale, key).value_or(key));
}

std::string I18n::text(std::string_view key, std::initializer_list<NamedValue> values) {
    std::string_view text_template;
    {
        const std::shared_ptr<const std::string> locale = active_locale();
        text_template = translate(*locale, key).value_or(key);
    }
    if (values.size() == 0) return std::string(text_template);

    std::vector<std::string_view> names;
    std::vector<std::string_view> texts;
    names.reserve(values.size());
    texts.reserve(values.size());
    for (const NamedValue& value : values) {
        names.push_back(value.name);
        texts.push_back(value.value);
    }
    return base::fill_placeholders(text_template, names, texts);
}

void apply_ui_language(std::optional<UiLanguage> choice) {
    // The settings record is being written; the caller applies the choice
    // again once the write is done.
    if (!choice) return;

    std::string_view locale = "en";
    switch (*choice) {
        case UiLanguage::System: locale = match_ui_locale(preferred_languages()); break;
        case UiLanguage::English: locale = "en"; break;
        case UiLanguage::Japanese: locale = "ja"; break;
        case UiLanguage::Chinese: locale = "zh"; break;
    }
    I18n::set_active_locale(locale);
}

std::vector<std::string> preferred_languages() {
    // LANGUAGE is gettext's ordered list of fallbacks; the LC_* and LANG
    // variables each name a single locale.
    std::string_view list;
    if (const char* languages = std::getenv("LANGUAGE"); languages != nullptr && *languages != '\0') {
        list = languages;
    } else {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* locale = std::getenv(variable);
            if (locale != nullptr && *locale != '\0') {
                list = locale;
                break;
            }
        }
    }

    std::vector<std::string> result;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view language = language_of(list.substr(0, colon));
        if (!language.empty()) result.emplace_back(language);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return result;
}

std::string_view match_ui_locale(std::span<const std::string> languages) {
    // Only the first two bytes count, so "zh" matches whatever script or
    // country the system adds to it.
    for (const std::string& language : languages) {
        if (language.size() < 2) continue;
        const std::string_view head = std::string_view(language).substr(0, 2);
        if (head == "ja") return "ja";
        if (head == "zh") return "zh";
        if (head == "en") return "en";
    }
    return "en";
}

}  // namespace tv::shell
