#pragma once

// A parsed OpenType font: HarfBuzz shapes with it, FreeType gives its
// outlines. Fonts are shared and immutable; every font has a process-wide
// identity that glyph caches key on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tv::toolkit::text {

// Horizontal metrics in font units; the descender is negative below the
// baseline.
struct FontMetrics {
    int units_per_em = 1000;
    int ascender = 0;
    int descender = 0;
    int line_gap = 0;
    // The font's global bounding box (y up).
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// Coverage of one glyph at one scale and sub-pixel offset, rows top first.
// `left` and `top` place the bitmap's top-left corner relative to the pen
// (device pixels, y down).
struct GlyphBitmap {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
};

struct FontState;

class Font {
public:
    // Parses face `index` of a font file or collection held in `bytes`, which
    // must outlive the font. Nothing when it is not a usable font.
    static std::shared_ptr<const Font> from_bytes(std::string_view bytes, int index = 0);
    ~Font();

    std::uint64_t identity() const { return identity_; }
    const FontMetrics& metrics() const { return metrics_; }
    // The glyph of a code point; 0 when the font has none.
    std::uint16_t glyph_for(char32_t code_point) const;

    // The outline of `glyph` scaled by `scale` device pixels per font unit and
    // moved right by `subpixel_x` (0..1), rasterised with area coverage and
    // the toolkit's coverage curve. An empty bitmap (width or height 0) when
    // the glyph has no outline; nothing when the box is out of 16-bit range.
    std::optional<GlyphBitmap> rasterize(std::uint16_t glyph, float scale, float subpixel_x) const;

    FontState& state() const { return *state_; }

private:
    Font() = default;
    std::unique_ptr<FontState> state_;
    FontMetrics metrics_;
    std::uint64_t identity_ = 0;
};

// The UI font (Noto Sans CJK, Japanese face: Latin, kana and CJK ideographs
// in one face), compiled into the program.
std::shared_ptr<const Font> ui_font();
// The icon font (Material Icons), compiled into the program.
std::shared_ptr<const Font> icon_font();

// Coverage (0..1) to the stored byte: the curve thickens thin anti-aliased
// stems, which look washed out on a plain linear ramp.
std::uint8_t coverage_byte(float coverage);

}  // namespace tv::toolkit::text
