#pragma once

// A text the user reads, named by its catalog key, with the English text
// shown when no translation is at hand.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/placeholders.h"

namespace tv::base {

struct TranslatableText {
    std::string_view key;      // empty: the text has no catalog entry
    std::string_view english;  // may hold "%{name}" placeholders
};

// Gives the catalog text of a key; a key it does not know comes back as the
// key itself.
using TranslateKey = std::function<std::string(std::string_view key)>;

// The text in the UI language: the English text when there is no translate
// function, the text has no key, or the answer is empty or the key itself.
inline std::string translated_or_english(const TranslateKey& translate, TranslatableText text) {
    if (text.key.empty() || !translate) return std::string(text.english);
    std::string shown = translate(text.key);
    if (shown.empty() || shown == text.key) return std::string(text.english);
    return shown;
}

// The same with its "%{name}" placeholders filled from `values`.
inline std::string translated_or_english(const TranslateKey& translate, TranslatableText text,
                                         std::span<const std::pair<std::string_view, std::string>> values) {
    return fill_placeholders(translated_or_english(translate, text), values);
}

}  // namespace tv::base
