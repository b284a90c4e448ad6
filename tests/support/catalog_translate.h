#pragma once

// The translate function of one UI language from the embedded catalog, for
// tests that check what a user of that language reads. A test that uses it
// links tv_shell.

#include <string>
#include <string_view>
#include <utility>

#include "base/translatable_text.h"
#include "shell/i18n.h"

namespace tv::test_support {

inline base::TranslateKey catalog_translate(std::string locale) {
    return [locale = std::move(locale)](std::string_view key) {
        return std::string(shell::I18n::translate(locale, key).value_or(key));
    };
}

}  // namespace tv::test_support
