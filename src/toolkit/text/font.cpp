/*
 * Parses font bytes into shared Font objects and draws their glyphs as 8-bit coverage bitmaps. The
 * same bytes are opened twice, by FreeType for metrics, code point lookup and outlines, and by
 * HarfBuzz, and both handles live in one FontState that the destructor releases. Glyph lookup and
 * rasterising lock that state's mutex, since they work on the one FT_Face, whose glyph slot each
 * load overwrites. A bitmap goes from an unscaled outline through its box to grey levels and then
 * through the coverage curve.
 */
#include "toolkit/text/font.h"

#include "toolkit/text/internal/font_state.h"
// clang-format off
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H
// clang-format on

#include <atomic>
#include <cmath>

namespace tv::toolkit::text {
namespace {

// Starts at 1, so no parsed font shares the default identity 0; atomic, so fonts parsed on
// different threads get different numbers.
std::atomic<std::uint64_t> next_identity{1};

// The OpenType rule for horizontal metrics: the typographic values when the
// font asks for them, else the horizontal header with typographic and then
// Windows values standing in for zeros.
FontMetrics read_metrics(FT_Face face) {
    FontMetrics m;
    m.units_per_em = face->units_per_EM ? face->units_per_EM : 1000;
    m.x_min = static_cast<int>(face->bbox.xMin);
    m.y_min = static_cast<int>(face->bbox.yMin);
    m.x_max = static_cast<int>(face->bbox.xMax);
    m.y_max = static_cast<int>(face->bbox.yMax);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    constexpr unsigned kUseTypoMetrics = 1u << 7;
    // FreeType marks a missing OS/2 table with version 0xFFFF, which would otherwise pass the test
    // for version 4, the first to define this bit.
    if (os2 && os2->version != 0xFFFF && os2->version >= 4 && (os2->fsSelection & kUseTypoMetrics)) {
        m.ascender = os2->sTypoAscender;
        m.descender = os2->sTypoDescender;
        m.line_gap = os2->sTypoLineGap;
        return m;
    }
    const bool has_os2 = os2 && os2->version != 0xFFFF;
    m.ascender = hhea ? hhea->Ascender : 0;
    m.descender = hhea ? hhea->Descender : 0;
    m.line_gap = hhea ? hhea->Line_Gap : 0;
    if (has_os2) {
        // Taken before the fallbacks below overwrite the zeros. One zero is enough to replace the
        // line gap too, even a nonzero one from the header.
        const bool header_zero = m.ascender == 0 || m.descender == 0;
        if (m.ascender == 0) m.ascender = os2->sTypoAscender ? os2->sTypoAscender : os2->usWinAscent;
        if (m.descender == 0) {
            // The Windows descent counts downwards as a positive number, so 250 becomes -250.
            m.descender = os2->sTypoDescender ? os2->sTypoDescender : -static_cast<int>(os2->usWinDescent);
        }
        if (header_zero) {
            m.line_gap = (os2->sTypoAscender != 0 || os2->sTypoDescender != 0) ? os2->sTypoLineGap : 0;
        }
    }
    return m;
}

}  // namespace

std::uint8_t coverage_byte(float coverage) {
    // An exponent below 1 lifts the middle of the range: coverage 0.25 is stored as 96, where a
    // linear ramp gives 63. The ends stay at 0 and 255.
    const float c = std::fmin(std::fabs(coverage), 1.0f);
    const float v = std::floor(255.0f * std::pow(c, 0.6993007f));
    return static_cast<std::uint8_t>(std::fmin(v, 255.0f));
}

std::shared_ptr<const Font> Font::from_bytes(std::string_view bytes, int index) {
    auto state = std::make_unique<FontState>();
    // Each font has a library of its own, so its mutex need not cover other fonts.
    if (FT_Init_FreeType(&state->library) != 0) return nullptr;
    if (FT_New_Memory_Face(state->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), index, &state->face) != 0 ||
        !FT_IS_SCALABLE(state->face)) {
        if (state->face) FT_Done_Face(state->face);
        FT_Done_FreeType(state->library);
        return nullptr;
    }
    // HarfBuzz reads the same bytes with its own OpenType functions;
    // advances and offsets come back in font units.
    hb_blob_t* blob =
        hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
    state->hb_font = hb_font_create(face);
    // Drops only the local references: the HarfBuzz font keeps its face, and the face keeps the
    // blob.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    hb_font_set_scale(state->hb_font, state->face->units_per_EM, state->face->units_per_EM);
    std::shared_ptr<Font> font(new Font());
    // Must read the face before the state is moved into the font.
    font->metrics_ = read_metrics(state->face);
    font->state_ = std::move(state);
    font->identity_ = next_identity.fetch_add(1);
    return font;
}

Font::~Font() {
    if (!state_) return;
    hb_font_destroy(state_->hb_font);
    // The face goes before its library, because FT_Done_FreeType also destroys the faces still
    // open in it.
    FT_Done_Face(state_->face);
    FT_Done_FreeType(state_->library);
}

std::uint16_t Font::glyph_for(char32_t code_point) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::uint16_t>(FT_Get_Char_Index(state_->face, code_point));
}

std::optional<GlyphBitmap> Font::rasterize(std::uint16_t glyph, float scale, float subpixel_x) const {
    std::lock_guard lock(state_->mutex);
    FT_Face face = state_->face;
    GlyphBitmap out;
    // Loading in font units needs no size set on the face, so one face serves every scale. A
    // failed load also ends as an empty bitmap.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
        return out;
    }
    FT_Outline& outline = face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_BBox(&outline, &box);
    const double s = scale;
    // The box grows outwards to whole pixels, with y flipped to point down. At scale 1/32 and
    // offset 0.25, a box of x 48..560 and y -80..720 gives left 1, top -23, width 17 and height
    // 26.
    const double left = std::floor(subpixel_x + box.xMin * s);
    const double top = std::floor(-box.yMax * s);
    const double width = std::ceil(box.xMax * s + subpixel_x) - left;
    const double height = std::ceil(-box.yMin * s) - top;
    if (width <= 0 || height <= 0) return out;
    // Checked while still in doubles, before the casts to int and the allocation sized from them.
    if (left < -32768 || left > 32767 || top < -32768 || top > 32767 || width > 32767 || height > 32767) {
        return std::nullopt;
    }
    out.left = static_cast<int>(left);
    out.top = static_cast<int>(top);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);

    // Font units to 26.6 device pixels, then onto the bitmap: FreeType's
    // bitmap has y up from its bottom row.
    const FT_Fixed m = static_cast<FT_Fixed>(std::llround(s * 64.0 * 65536.0));
    FT_Matrix matrix{m, 0, 0, m};
    FT_Outline_Transform(&outline, &matrix);
    // Shifts the box's left edge to column 0 and its bottom to row 0. In the example above that is
    // -48 and 192 in 1/64 pixels, putting the lowest point at -160 + 192 = 32, half a pixel up.
    FT_Outline_Translate(&outline, static_cast<FT_Pos>(std::llround((subpixel_x - left) * 64.0)),
                         static_cast<FT_Pos>(std::llround((height + top) * 64.0)));
    // Starts zeroed, because FreeType draws onto what the buffer holds.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(out.width) * out.height);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(out.height);
    bitmap.width = static_cast<unsigned>(out.width);
    // A positive pitch makes the buffer begin with the top row, the order GlyphBitmap promises.
    bitmap.pitch = out.width;
    bitmap.buffer = grey.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(state_->library, &outline, &bitmap);
    out.coverage.resize(grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
        out.coverage[i] = grey[i] ? coverage_byte(grey[i] / 255.0f) : 0;
    }
    return out;
}

std::shared_ptr<const Font> ui_font() {
    // Parsed once, on the first call, even when threads race; a null result would be kept as well.
    static const std::shared_ptr<const Font> font = Font::from_bytes(internal::ui_font_bytes(), 0);
    return font;
}

std::shared_ptr<const Font> icon_font() {
    static const std::shared_ptr<const Font> font = Font::from_bytes(internal::icon_font_bytes(), 0);
    return font;
}

}  // namespace tv::toolkit::text
