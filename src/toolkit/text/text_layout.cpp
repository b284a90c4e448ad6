/*
 * Makes text styles and lays text out as one line or as wrapped lines. shape_run shapes everything
 * as a single line, and width measurement and hit testing build on it. layout shapes the whole
 * paragraph once to learn the cluster advances, picks each line's end from them and the ICU
 * breaks, then shapes that line again for its final glyphs. add_line stores each line and updates
 * the layout's totals, so lines must be added from top to bottom.
 */
#include "toolkit/text/text_layout.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/assert.h"
#include "toolkit/text/internal/line_shaping.h"

namespace tv::toolkit::text {
namespace {

struct BreakCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

struct Utf16 {
    std::vector<UChar> units;
    std::vector<std::size_t> byte_of_unit;  // one more entry than units
};

Utf16 utf16_of(std::string_view text) {
    Utf16 out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const auto at = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (c > 0xFFFF) {
            out.units.push_back(U16_LEAD(c));
            out.byte_of_unit.push_back(at);
            // The trail half goes through the shared push below and maps to the same byte as the
            // lead.
            c = U16_TRAIL(c);
        }
        out.units.push_back(static_cast<UChar>(c));
        out.byte_of_unit.push_back(at);
    }
    out.byte_of_unit.push_back(text.size());
    return out;
}

using Break = LineBreak;

// Boundaries after position 0 of `kind` (line or character), as byte offsets.
std::vector<Break> boundaries(std::string_view text, UBreakIteratorType kind) {
    const Utf16 u16 = utf16_of(text);
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the units in place, so `u16` must outlive it.
    std::unique_ptr<UBreakIterator, BreakCloser> it(
        ubrk_open(kind, "", u16.units.data(), static_cast<std::int32_t>(u16.units.size()), &status));
    std::vector<Break> out;
    // Without ICU's rules the text's end is the only break, and long lines are cut between
    // clusters.
    if (U_FAILURE(status)) return {{text.size(), true}};
    for (std::int32_t b = ubrk_next(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
        const std::int32_t rule = ubrk_getRuleStatus(it.get());
        // The hard range has its meaning only among line-break statuses, so character breaks are
        // never mandatory.
        out.push_back({u16.byte_of_unit[static_cast<std::size_t>(b)],
                       kind == UBRK_LINE && rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
    }
    return out;
}

TextLayout empty_layout(const TextStyle& style) {
    TextLayout l;
    l.font = style.font;
    l.size = style.size;
    l.display_scale = style.display_scale;
    l.device_scale = style.device_scale;
    l.logical_scale = style.logical_scale;
    l.ascent = style.ascent;
    l.line_height = style.line_height;
    return l;
}

void add_line(TextLayout& layout, internal::ShapedLine shaped, std::size_t start, std::size_t end, double baseline) {
    TextLine line;
    line.glyphs = std::move(shaped.glyphs);
    line.clusters = std::move(shaped.clusters);
    line.source_start = static_cast<std::uint32_t>(start);
    line.source_end = static_cast<std::uint32_t>(end);
    line.width = shaped.width;
    line.baseline = baseline;
    // Taken before the count grows: lines of 5 and 3 glyphs start at glyphs 0 and 5.
    line.first_glyph = layout.glyph_count;
    layout.glyph_count += line.glyphs.size();
    layout.width = std::max(layout.width, line.width);
    for (const PositionedGlyph& g : line.glyphs) {
        // Lowest means the smallest y, which is highest on screen. Both bounds start at 0, so
        // their range includes the baseline.
        layout.lowest_glyph_y = std::min(layout.lowest_glyph_y, g.y);
        layout.highest_glyph_y = std::max(layout.highest_glyph_y, g.y);
    }
    layout.lines.push_back(std::move(line));
}

// "ab \n" from 0 to 4 ends at 2; a line of nothing but spaces ends at `start`.
std::size_t without_trailing_space(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
    }
    return end;
}

// The first break after byte `start`: lines start at breaks, so a search
// keeps a long text's layout linear rather than quadratic in its lines.
std::vector<Break>::const_iterator first_break_after(const std::vector<Break>& breaks, std::size_t start) {
    return std::upper_bound(breaks.begin(), breaks.end(), start,
                            [](std::size_t at, const Break& b) { return at < b.at; });
}

// Where the line from `start` ends when it may not pass `max_width`.
std::size_t greedy_line_end(std::string_view text, const std::vector<Cluster>& clusters,
                            const std::vector<Break>& breaks, std::size_t start, double max_width) {
    // With clusters 10 wide, "ab cd" and a limit of 35, "c" brings the sum to 40 and overflow is
    // 3; the break at 3 still counts, so the line is "ab ". With a limit of 15 overflow is 1, no
    // break comes that early, and the word is cut after "a".
    const std::size_t text_end = text.size();
    std::size_t overflow = text_end;  // the first cluster that does not fit
    double sum = 0.0;
    bool first = true;
    const auto from = std::lower_bound(clusters.begin(), clusters.end(), start,
                                       [](const Cluster& c, std::size_t at) { return c.start < at; });
    for (const Cluster& c : std::ranges::subrange(from, clusters.end())) {
        if (c.start < start) continue;
        sum += c.advance;
        // Spaces at the end of a line hang past it: they are not drawn.
        const bool space = text[c.start] == ' ' || text[c.start] == '\t';
        // The first cluster is taken whatever its width, so a line makes progress even at a limit
        // of 0.
        if (!first && !space && sum > max_width) {
            overflow = c.start;
            break;
        }
        first = false;
    }
    std::size_t last_opportunity = 0;
    for (const Break& b : std::ranges::subrange(first_break_after(breaks, start), breaks.end())) {
        if (b.at > overflow) break;
        // A mandatory break ends the line even when more text would fit.
        if (b.mandatory) return b.at;
        last_opportunity = b.at;
    }
    if (overflow == text_end) return text_end;
    // 0 can stand for no opportunity, as the breaks searched lie after `start`.
    return last_opportunity ? last_opportunity : overflow;
}

}  // namespace

TextStyle TextStyle::create(std::shared_ptr<const Font> font, Length size, float display_scale) {
    if (size < 1) base::panic("font size must be positive");
    if (!(std::isfinite(display_scale) && display_scale > 0.0f)) {
        base::panic("display scale must be finite and positive");
    }
    const FontMetrics& m = font->metrics();
    TextStyle s;
    // A size of 16 px is 4096; with 2048 units per em the scale is 16 / 2048 = 0.0078125 logical
    // px per unit.
    s.logical_scale = static_cast<float>(size) * (1.0f / 256.0f) / static_cast<float>(m.units_per_em);
    s.device_scale = display_scale * s.logical_scale;
    if (!std::isfinite(s.device_scale)) base::panic("physical font scale must be finite");
    // Moving the pointer leaves the font object in place, so `m` can still be read below.
    s.font = std::move(font);
    s.size = size;
    s.display_scale = display_scale;
    const auto scaled = [&](int units) {
        return base::saturating_round<Length>(static_cast<double>(s.logical_scale * static_cast<float>(units)) * 256.0);
    };
    s.ascent = scaled(m.ascender);
    // A negative descender adds to the height: at that scale 1900, a gap of 0 and -500 give 3800 +
    // 0 + 1000 = 4800, or 18.75 px.
    s.line_height = s.ascent + scaled(m.line_gap) - scaled(m.descender);
    return s;
}

TextLayout TextLayout::shape_run(const TextStyle& style, std::string_view text) {
    // Adds a line even for empty text, which is why index_at_x can take lines.front().
    TextLayout layout = empty_layout(style);
    add_line(layout, internal::shape_line(*style.font, style.logical_scale, text, 0, text.size()), 0, text.size(),
             style.ascent / 256.0);
    return layout;
}

TextLayout TextLayout::layout(const TextStyle& style, std::string_view text, double max_width) {
    // Written as a negation so that NaN becomes 0 along with negative widths.
    if (!(max_width >= 0.0)) max_width = 0.0;
    // Without a width limit and a line feed the text is one line: no break
    // search, one shaping.
    if (std::isinf(max_width) && text.find('\n') == std::string_view::npos) return shape_run(style, text);
    TextLayout layout = empty_layout(style);
    const std::vector<Break> breaks = boundaries(text, UBRK_LINE);
    // Used only for choosing line ends: joining, ligatures and visual order can change at a line's
    // edges, so its glyphs are not reused.
    const internal::ShapedLine paragraph = internal::shape_line(*style.font, style.logical_scale, text, 0, text.size());
    double top = 0.0;
    std::size_t start = 0;
    // The body runs at least once, so empty text still gives a line with a baseline.
    do {
        std::size_t end = greedy_line_end(text, paragraph.clusters, breaks, start, max_width);
        internal::ShapedLine shaped;
        for (;;) {
            shaped = internal::shape_line(*style.font, style.logical_scale, text, start,
                                          without_trailing_space(text, start, end));
            if (shaped.width <= max_width) break;
            // Try the previous opportunity when shaping the line as a whole
            // made it wider than its clusters added up to.
            std::size_t earlier = 0;
            // Only breaks strictly before `end` count, so each retry shortens the line and the
            // loop ends. With breaks 4, 9, 12, start 4 and end 12, the next try ends at 9.
            for (auto b = first_break_after(breaks, start); b != breaks.end() && b->at < end; ++b) earlier = b->at;
            // With no earlier break the line stays wider than the limit.
            if (earlier == 0) break;
            end = earlier;
        }
        if (end <= start) end = text.size();  // no progress: take the rest
        // The source range keeps the trailing spaces and line feed that were left out of shaping,
        // so each line starts where the last one ended.
        add_line(layout, std::move(shaped), start, end, top + style.ascent / 256.0);
        top += style.line_height / 256.0;
        start = end;
    } while (start < text.size());
    return layout;
}

std::vector<LineBreak> line_breaks(std::string_view text) { return boundaries(text, UBRK_LINE); }

Length measure_text_width(const TextStyle& style, std::string_view text) {
    if (text.empty()) return 0;
    return base::saturating_round<Length>(TextLayout::shape_run(style, text).width * 256.0);
}

// Without a line end the search gives npos, and substr then takes the whole text.
std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find_first_of("\r\n"))); }

std::size_t index_at_x(const TextStyle& style, std::string_view text, double x) {
    const TextLayout layout = TextLayout::shape_run(style, text);
    const TextLine& line = layout.lines.front();
    // The x of a byte boundary: the start of the cluster that begins there,
    // or the end of the text.
    const auto x_of = [&](std::size_t byte) {
        for (const Cluster& c : line.clusters) {
            // The edge where reading starts is the right one in a right-to-left cluster.
            if (c.start == byte) return c.right_to_left ? c.x + c.advance : c.x;
        }
        return line.width;
    };
    std::size_t best_byte = 0;
    double best = std::fabs(x - x_of(0));
    for (const Break& b : boundaries(text, UBRK_CHARACTER)) {
        const double d = std::fabs(x - x_of(b.at));
        // On a tie the earlier boundary wins: with boundaries at 0 and 10 px, x = 5 picks the
        // first.
        if (d < best) {
            best = d;
            best_byte = b.at;
        }
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < best_byte; ++i) {
        // Continuation bytes are skipped, so a one-byte and a two-byte character before the
        // boundary count as 2, not 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

}  // namespace tv::toolkit::text
