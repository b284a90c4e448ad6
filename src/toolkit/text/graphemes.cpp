/*
 * Turns UTF-8 text into grapheme boundary offsets, and such offsets into caret positions.
 * grapheme_boundaries runs one ICU iterator per thread over the bytes and falls back to code
 * points when ICU reports a failure. caret_positions shapes the text once, then walks offsets and
 * clusters forward together. Both clear and refill the caller's vector.
 */
#include "toolkit/text/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "base/saturate.h"

namespace tv::toolkit::text {
namespace {

// Making a break iterator loads ICU's rules; one per thread is kept.
icu::BreakIterator* character_breaks() {
    // The lambda runs once per thread; after a failure the null stays, so that thread uses code
    // points from then on.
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
        // U8_NEXT moves `i` past at least one byte even on ill-formed input, so the loop ends and
        // the last offset is the text's length.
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
    // The UText reads the UTF-8 in place and its indexes are byte offsets, so the breaks need no
    // conversion.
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

void caret_positions(const TextStyle& style, std::string_view text, std::span<const std::uint32_t> offsets,
                     std::vector<Length>& out) {
    out.clear();
    const TextLayout layout = TextLayout::shape_run(style, text);
    const std::vector<Cluster>* clusters = layout.lines.empty() ? nullptr : &layout.lines.front().clusters;
    std::size_t c = 0;
    for (const std::uint32_t b : offsets) {
        if (!clusters || clusters->empty()) {
            out.push_back(0);
            continue;
        }
        // The end of the text is the far edge of the last cluster.
        const std::uint32_t probe = b < text.size() ? b : (b == 0 ? 0 : b - 1);
        while (c + 1 < clusters->size() && (*clusters)[c].end <= probe) ++c;
        // `c` never moves back, which is why the offsets must increase.
        const Cluster& cluster = (*clusters)[c];
        const double span = std::max<double>(cluster.end - cluster.start, 1.0);
        const double f = std::clamp((static_cast<double>(b) - cluster.start) / span, 0.0, 1.0);
        // With x 20, advance 9 and bytes [4, 7), offset 5 gives f = 1/3: the caret is at 23 left
        // to right, at 26 right to left.
        const double x = cluster.x + cluster.advance * (cluster.right_to_left ? 1.0 - f : f);
        out.push_back(base::saturating_round<Length>(x * 256.0));
    }
}

}  // namespace tv::toolkit::text
