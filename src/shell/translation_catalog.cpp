#include "shell/internal/translation_catalog.h"

// Each language is one flat JSON object (key -> text) compiled into the
// program. The texts are copied out of the JSON once, because escapes make
// the raw bytes unusable as views; the copies live as long as the catalog,
// which for the process-wide one is the whole run.

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/assert.h"
#include "base/assets.h"

namespace tv::shell {

namespace {

constexpr std::array<std::string_view, 3> kLocales = {"en", "ja", "zh"};

TranslationCatalog::Table parse_table(std::string_view locale) {
    const std::string name = "translations/" + std::string(locale) + ".json";
    const std::optional<std::string_view> bytes = base::asset(name);
    TV_ASSERT(bytes.has_value());

    // A malformed table can only come from the build, never from the user.
    const nlohmann::json doc = nlohmann::json::parse(bytes->begin(), bytes->end(),
                                                     /*cb=*/nullptr,
                                                     /*allow_exceptions=*/false);
    TV_ASSERT(!doc.is_discarded());
    TV_ASSERT(doc.is_object());

    TranslationCatalog::Table table;
    table.reserve(doc.size());
    for (const auto& [key, text] : doc.items()) {
        TV_ASSERT(text.is_string());
        table.insert_or_assign(key, text.get<std::string>());
    }
    return table;
}

}  // namespace

TranslationCatalog TranslationCatalog::build() {
    TranslationCatalog catalog;
    for (std::string_view locale : kLocales) catalog.add_table(locale, parse_table(locale));
    return catalog;
}

void TranslationCatalog::add_table(std::string_view locale, Table table) {
    auto it = tables_.find(locale);
    if (it == tables_.end()) {
        tables_.emplace(std::string(locale), std::move(table));
        return;
    }
    for (auto& [key, text] : table) it->second.insert_or_assign(key, std::move(text));
}

const TranslationCatalog::Table* TranslationCatalog::table(std::string_view locale) const {
    auto it = tables_.find(locale);
    return it == tables_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> TranslationCatalog::find(std::string_view locale, std::string_view key) const {
    const Table* texts = table(locale);
    if (texts == nullptr) return std::nullopt;
    auto it = texts->find(key);
    if (it == texts->end()) return std::nullopt;
    return std::string_view(it->second);
}

std::optional<std::string_view> TranslationCatalog::lookup(std::string_view locale, std::string_view key) const {
    if (auto text = find(locale, key)) return text;

    // The "-x" that opens a private-use tail names no language of its own,
    // so it is dropped together with what follows it.
    std::string_view code = locale;
    for (std::size_t dash = code.rfind('-'); dash != std::string_view::npos; dash = code.rfind('-')) {
        code = code.substr(0, dash);
        while (code.ends_with("-x")) code.remove_suffix(2);
        if (auto text = find(code, key)) return text;
    }
    return find("en", key);
}

}  // namespace tv::shell
