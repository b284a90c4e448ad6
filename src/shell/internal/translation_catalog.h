#pragma once

// The UI texts of every language the program carries, keyed by locale code
// ("en", "ja", "zh") and then by dotted text key ("document.buttons.save").
// Built once per process from the embedded tables under
// assets/translations/; read-only afterwards, so any number of threads may
// read one catalog at the same time.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tv::shell {

// Hashes owned strings and views alike, so that lookups by a string_view
// make no temporary string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

class TranslationCatalog {
public:
    // Key -> text of one language.
    using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

    // The catalog of the embedded "en", "ja" and "zh" tables, added in that
    // order. An embedded table that is missing or is not a flat JSON object
    // of strings is a build fault and stops the program.
    static TranslationCatalog build();

    // Adds `table` under `locale`; when that locale already has a table, the
    // pairs are merged into it, a pair replacing an earlier one with the
    // same key.
    void add_table(std::string_view locale, Table table);

    // The table of `locale`, or null when the catalog has none.
    const Table* table(std::string_view locale) const;

    // The text of `key` in the table of `locale` exactly, without any
    // fallback. The view lives as long as the catalog.
    std::optional<std::string_view> find(std::string_view locale, std::string_view key) const;

    // The text of `key` for `locale` with fallback: the locale itself, then
    // each code left by cutting at its last "-" and dropping any trailing
    // "-x" (zh-Hans-CN -> zh-Hans -> zh; en-x-test -> en), and last "en".
    // Nothing when no table on that chain has the key.
    std::optional<std::string_view> lookup(std::string_view locale, std::string_view key) const;

private:
    std::unordered_map<std::string, Table, TextHash, std::equal_to<>> tables_;
};

}  // namespace tv::shell
