#include "toolkit/text/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace tv::toolkit::text {
namespace {

// Making a break iterator loads ICU's rules; one per thread is kept.
icu::BreakIterator* character_breaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// Without ICU's rules every code point is its own cluster.
void code_point_boundaries(std::string_view text, std::vector<std::uint32_t>& out) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(static_cast<std::uint32_t>(i));
    }
}

}  // namespace

void grapheme_boundaries(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    out.push_back(0);
    if (text.empty()) return;
    icu::BreakIterator* breaks = character_breaks();
    UErrorCode status = U_ZERO_ERROR;
    UText storage = UTEXT_INITIALIZER;
    UText* utext = utext_openUTF8(&storage, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (breaks && U_SUCCESS(status)) breaks->setText(utext, status);
    if (!breaks || U_FAILURE(status)) {
        utext_close(utext);
        code_point_boundaries(text, out);
        return;
    }
    for (std::int32_t b = breaks->next(); b != icu::BreakIterator::DONE; b = breaks->next()) {
        if (b > 0) out.push_back(static_cast<std::uint32_t>(b));
    }
    // The iterator holds on to the text; detach it before the text goes.
    UText empty_storage = UTEXT_INITIALIZER;
    UText* empty = utext_openUTF8(&empty_storage, "", 0, &status);
    breaks->setText(empty, status);
    utext_close(empty);
    utext_close(utext);
    if (out.back() != text.size()) out.push_back(static_cast<std::uint32_t>(text.size()));
}

}  // namespace tv::toolkit::text
