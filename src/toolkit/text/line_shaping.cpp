/*
 * Shapes a byte range of a paragraph into glyphs and clusters. shape_line takes direction runs in
 * visual order, cuts each into script pieces and has shape_piece append them to one ShapedLine,
 * whose growing width is the pen position. Glyphs stay in visual order while clusters are sorted
 * back into source order at the end. Offsets are bytes throughout; UTF-16 is made only for ICU's
 * bidi calls.
 */
#include "toolkit/text/internal/line_shaping.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "toolkit/text/internal/font_state.h"

namespace tv::toolkit::text::internal {
namespace {

struct BidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

struct Run {
    std::size_t start = 0, end = 0;  // bytes
    bool rtl = false;
};

// Maps each UTF-16 unit to the byte where its character starts. Characters of 1, 2 and 4 bytes
// give four units and the entries 0, 1, 3, 3, 7; the last is the text's length.
struct Utf16Text {
    std::vector<UChar> units;
    std::vector<std::size_t> byte_of_unit;  // one more entry than units
};

Utf16Text to_utf16(std::string_view text) {
    Utf16Text out;
    // UTF-16 never needs more units than UTF-8 has bytes, so this is enough.
    out.units.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::size_t at = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (c > 0xFFFF) {
            out.units.push_back(U16_LEAD(c));
            out.byte_of_unit.push_back(at);
            out.units.push_back(U16_TRAIL(c));
        } else {
            out.units.push_back(static_cast<UChar>(c));
        }
        out.byte_of_unit.push_back(at);
    }
    out.byte_of_unit.push_back(text.size());
    return out;
}

// Lets a line without right-to-left characters skip the UTF-16 copy and the bidi algorithm.
bool has_right_to_left(std::string_view text, std::size_t start, std::size_t end) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(start);
    while (i < static_cast<std::int32_t>(end)) {
        UChar32 c;
        U8_NEXT(s, i, static_cast<std::int32_t>(end), c);
        // Nothing below the Hebrew block runs right to left; the test also skips the negative
        // value of ill-formed bytes before the property lookup.
        if (c < 0x0590) continue;
        const auto dir = u_charDirection(c);
        if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC || dir == U_RIGHT_TO_LEFT_EMBEDDING ||
            dir == U_RIGHT_TO_LEFT_OVERRIDE || dir == U_RIGHT_TO_LEFT_ISOLATE) {
            return true;
        }
    }
    return false;
}

// Visual runs of the line [start, end) with their directions.
std::vector<Run> visual_runs(std::string_view text, std::size_t start, std::size_t end) {
    if (!has_right_to_left(text, start, end)) return {{start, end, false}};
    const Utf16Text u16 = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    BidiPtr paragraph(ubidi_open());
    // The paragraph level comes from the first strong character, or is left to right when there is
    // none. ICU calls do nothing once `status` holds a failure, so one check after the last call
    // covers them all.
    ubidi_setPara(paragraph.get(), u16.units.data(), static_cast<std::int32_t>(u16.units.size()), UBIDI_DEFAULT_LTR,
                  nullptr, &status);
    const auto unit_of = [&](std::size_t byte) {
        return static_cast<std::int32_t>(std::lower_bound(u16.byte_of_unit.begin(), u16.byte_of_unit.end(), byte) -
                                         u16.byte_of_unit.begin());
    };
    const std::int32_t line_start = unit_of(start);
    // `line` refers to `paragraph`, which refers to the units in `u16`; declared in this order,
    // they are destroyed in reverse.
    BidiPtr line(ubidi_open());
    ubidi_setLine(paragraph.get(), line_start, unit_of(end), line.get(), &status);
    const std::int32_t count = ubidi_countRuns(line.get(), &status);
    if (U_FAILURE(status)) return {{start, end, false}};
    std::vector<Run> runs;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t logical = 0, length = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(line.get(), i, &logical, &length);
        // ICU counts `logical` from the line's start. With line_start 10, logical 3 and length 4
        // the run is units 13 to 17, and the extra last entry covers a run that reaches the text's
        // end.
        const auto a = static_cast<std::size_t>(line_start + logical);
        runs.push_back({u16.byte_of_unit[a], u16.byte_of_unit[a + static_cast<std::size_t>(length)], dir == UBIDI_RTL});
    }
    return runs;
}

struct Piece {
    std::size_t start = 0, end = 0;
    UScriptCode script = USCRIPT_UNKNOWN;
};

// Cuts a run where the script changes; common and inherited characters join
// the script of the text around them.
std::vector<Piece> script_pieces(std::string_view text, std::size_t start, std::size_t end) {
    std::vector<Piece> pieces;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(start);
    while (i < static_cast<std::int32_t>(end)) {
        const auto at = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(s, i, static_cast<std::int32_t>(end), c);
        UErrorCode status = U_ZERO_ERROR;
        // Ill-formed bytes count as common, so they never cut a piece.
        UScriptCode script = c < 0 ? USCRIPT_COMMON : uscript_getScript(c, &status);
        const bool neutral = script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
        // "12 ab" starts as common and turns Latin at "a", one piece. In Latin text, a space and
        // then Cyrillic, the space stays with the Latin piece and the Cyrillic starts a new one.
        if (pieces.empty()) {
            pieces.push_back({at, static_cast<std::size_t>(i), script});
        } else if (neutral || pieces.back().script == script) {
            pieces.back().end = static_cast<std::size_t>(i);
        } else if (pieces.back().script == USCRIPT_COMMON || pieces.back().script == USCRIPT_INHERITED) {
            pieces.back().script = script;  // leading neutrals join the first real script
            pieces.back().end = static_cast<std::size_t>(i);
        } else {
            pieces.push_back({at, static_cast<std::size_t>(i), script});
        }
    }
    return pieces;
}

hb_script_t hb_script_of(UScriptCode script) {
    if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN) {
        return HB_SCRIPT_UNKNOWN;  // "Zzzz"
    }
    return hb_script_from_string(uscript_getShortName(script), -1);
}

struct BufferCloser {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// Appends the piece's glyphs at out.width, so pieces must be passed in visual order.
void shape_piece(const Font& font, float scale, std::string_view text, const Piece& piece, bool rtl, ShapedLine& out) {
    thread_local std::unique_ptr<hb_buffer_t, BufferCloser> buffer(hb_buffer_create());
    hb_buffer_t* b = buffer.get();
    // The buffer is reused by the thread and still holds the previous piece.
    hb_buffer_clear_contents(b);
    // Passing the whole text with a range lets HarfBuzz see the characters around the piece, as
    // Arabic joining needs, and makes its cluster values byte offsets into `text`.
    hb_buffer_add_utf8(b, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(piece.start),
                       static_cast<int>(piece.end - piece.start));
    hb_buffer_set_direction(b, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(b, hb_script_of(piece.script));
    hb_buffer_set_language(b, hb_language_from_string("en", -1));
    {
        // The lock covers only the shared font; the results are in this thread's own buffer and
        // are read after it is released.
        std::lock_guard lock(font.state().mutex);
        hb_shape(font.state().hb_font, b, nullptr, 0);
    }
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &count);
    const std::size_t first_cluster = out.clusters.size();
    for (unsigned g = 0; g < count; ++g) {
        const double x = out.width + scale * pos[g].x_offset;
        // HarfBuzz's y grows upward and the layout's downward, hence the minus sign.
        out.glyphs.push_back(
            {x, -(static_cast<double>(scale) * pos[g].y_offset), static_cast<std::uint16_t>(info[g].codepoint)});
        // Glyphs with equal cluster values form one cluster: a ligature is one glyph over several
        // characters, a base and its mark may be two glyphs over one. The end is filled in below,
        // once the neighbours are known.
        if (g == 0 || info[g].cluster != info[g - 1].cluster) {
            out.clusters.push_back({info[g].cluster, 0, out.width, 0.0, rtl});
        }
        const double advance = static_cast<double>(scale) * pos[g].x_advance;
        out.clusters.back().advance += advance;
        out.width += advance;
    }
    // A cluster ends where the next one in source order starts: the next in
    // glyph order when left to right, the previous when right to left.
    for (std::size_t c = first_cluster; c < out.clusters.size(); ++c) {
        // Right to left, a piece of bytes 0 to 6 with cluster starts 4, 2, 0 gets the ends 6, 4,
        // 2.
        const bool last = rtl ? c == first_cluster : c + 1 == out.clusters.size();
        out.clusters[c].end = last ? static_cast<std::uint32_t>(piece.end) : out.clusters[rtl ? c - 1 : c + 1].start;
    }
}

}  // namespace

ShapedLine shape_line(const Font& font, float scale, std::string_view text, std::size_t start, std::size_t end) {
    ShapedLine out;
    for (const Run& run : visual_runs(text, start, end)) {
        std::vector<Piece> pieces = script_pieces(text, run.start, run.end);
        // Pieces are found in source order, but a right-to-left run shows its last piece leftmost.
        if (run.rtl) std::reverse(pieces.begin(), pieces.end());
        for (const Piece& piece : pieces) shape_piece(font, scale, text, piece, run.rtl, out);
    }
    std::stable_sort(out.clusters.begin(), out.clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.start < b.start; });
    return out;
}

}  // namespace tv::toolkit::text::internal
