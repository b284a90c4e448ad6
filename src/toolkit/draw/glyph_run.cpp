/*
 * Turns laid-out text into glyph shapes on the painter and works out which part of the target the
 * clips leave visible. draw_text and draw_text_keyed look up a style, lay the text out on
 * unlimited width and pass it to draw_glyph_run, which skips hidden lines, fetches glyphs from the
 * atlas and pushes one shape for each that shows. Positions start in 1/256 logical px, become
 * logical px as doubles and are rounded to device pixels last.
 */
#include "toolkit/draw/glyph_run.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "base/saturate.h"
#include "base/siphash.h"

namespace tv::toolkit::draw {
namespace {

// Folds v into h so that order counts: mix(mix(a, b), c) depends on which value came first. The
// unsigned arithmetic wraps by design.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}

}  // namespace

std::optional<DeviceBox> visible_device_box(Painter& painter) {
    const std::uint32_t mask = painter.clip_mask();
    if (mask == 0) return std::nullopt;
    // Starts from the widest possible box and narrows it by each clip whose mask bit is set.
    // Positions are signed 16-bit and sizes unsigned: a clip at x -10 with width 50 ends at 40.
    DeviceBox box{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
    const PaintOutput& out = painter.output();
    for (int i = 0; i < kClipsPerBank; ++i) {
        if (!(mask & (1u << i))) continue;
        const ClipRect& c = out.clips[i];
        const std::int64_t x = low_i16(c.geom[0]);
        const std::int64_t y = high_i16(c.geom[0]);
        box.x0 = std::max(box.x0, x);
        box.y0 = std::max(box.y0, y);
        box.x1 = std::min(box.x1, x + (c.geom[1] & 0xFFFF));
        box.y1 = std::min(box.y1, y + (c.geom[1] >> 16));
    }
    return box;
}

std::optional<Rect> visible_element_area(Painter& painter) {
    const std::optional<DeviceBox> box = visible_device_box(painter);
    if (!box) return std::nullopt;
    // Device pixels to 1/256 logical px: at display scale 2, device pixel 10 becomes 1280 units,
    // which is 5 logical px.
    const double to_length = 256.0 / painter.display_scale();
    const Rect& e = painter.element_rect();
    const double ox = static_cast<double>(e.x) + painter.translation().x;
    const double oy = static_cast<double>(e.y) + painter.translation().y;
    // Widened by a pixel on each side: device rounding never hides a line.
    const auto x0 = static_cast<double>(box->x0 - 1) * to_length - ox;
    const auto y0 = static_cast<double>(box->y0 - 1) * to_length - oy;
    const auto x1 = static_cast<double>(box->x1 + 1) * to_length - ox;
    const auto y1 = static_cast<double>(box->y1 + 1) * to_length - oy;
    // Clips that do not overlap leave x1 below x0, so the size is held at 0 or more.
    return Rect{base::saturating_round<Length>(x0), base::saturating_round<Length>(y0),
                base::saturating_round<Length>(std::max(0.0, x1 - x0)),
                base::saturating_round<Length>(std::max(0.0, y1 - y0))};
}

void draw_glyph_run(Painter& painter, TextAtlas& atlas, Length x, Length y, const text::TextLayout& layout,
                    std::uint32_t rgba, TextAlign align) {
    if (layout.glyph_count > std::numeric_limits<std::uint32_t>::max()) base::panic("Too many text glyphs");
    // Reserved before the font check and before any skipping, so the number of identities taken
    // depends on the layout alone and later shapes in the scope keep theirs.
    const std::uint32_t first = painter.reserve_identities(layout.glyph_count);
    if (!layout.font) return;
    const float display_scale = painter.display_scale();
    // The product is only for the atlas lookup; glyph positions are multiplied by display_scale
    // alone.
    const float device_scale = display_scale * layout.logical_scale;
    const double a = static_cast<double>(align) * 0.5;
    const Rect& element = painter.element_rect();
    const double origin_x = (static_cast<double>(x) + element.x + painter.translation().x) / 256.0;
    const double origin_y = (static_cast<double>(y) + element.y + painter.translation().y) / 256.0;
    const std::uint64_t key_base =
        mix(mix(painter.scope_key(), layout.font->identity()), std::bit_cast<std::uint32_t>(layout.logical_scale));
    const std::optional<DeviceBox> visible = visible_device_box(painter);
    const double line_height = layout.line_height / 256.0;
    for (const text::TextLine& line : layout.lines) {
        if (visible) {
            // A line whose whole height (with room for marks above and
            // below) lies outside the clips pushes nothing.
            const double top = (origin_y + line.baseline - 2.0 * line_height) * display_scale;
            const double bottom = (origin_y + line.baseline + 2.0 * line_height) * display_scale;
            if (bottom < static_cast<double>(visible->y0) || top > static_cast<double>(visible->y1)) continue;
        }
        // Centre gives a = 0.5, so a line of 60 in a layout of 100 starts 20 further right.
        const double line_x = origin_x + a * (layout.width - line.width);
        for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
            const text::PositionedGlyph& g = line.glyphs[i];
            const double pen_x = line_x + g.x;
            const double pen_y = origin_y + line.baseline + g.y;
            const auto q = base::saturating_round<std::int64_t>(pen_x * display_scale * 4.0);
            // Floor division, since plain integer division would round negative positions towards
            // zero. The pen is counted in quarter pixels: q = -5 gives column -2 and subpixel 3,
            // and q = 41 gives column 10 and subpixel 1. The subpixel thus stays within 0 to 3.
            const std::int64_t column = q >= 0 ? q / 4 : -((-q + 3) / 4);
            const auto subpixel = static_cast<std::uint8_t>(q - 4 * column);
            const GlyphEntry entry = atlas.glyph(layout.font, device_scale, g.id, subpixel);
            if (!entry.present) continue;
            const std::int64_t sx = column + entry.left;
            const std::int64_t sy = base::saturating_round<std::int64_t>(pen_y * display_scale) + entry.top;
            // The shape stores its position as two signed 16-bit values, so a glyph beyond that
            // range is dropped, not wrapped to a wrong place.
            if (sx < -32768 || sx > 32767 || sy < -32768 || sy > 32767) continue;
            if (visible && (sx >= visible->x1 || sy >= visible->y1 || sx + entry.width <= visible->x0 ||
                            sy + entry.height <= visible->y0)) {
                continue;
            }
            Shape s;
            s.geom[0] = pack_i16(static_cast<std::int16_t>(sx), static_cast<std::int16_t>(sy));
            s.geom[1] = pack_u16(entry.width, entry.height);
            s.color_primary = rgba;
            s.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Glyph) << 24;
            s.glyph_uv = pack_u16(entry.x, entry.y);
            // Uses the glyph's index in the whole layout, so the skips above leave gaps and do not
            // renumber the glyphs that follow.
            const auto ordinal = static_cast<std::uint32_t>(first + line.first_glyph + i);
            painter.push_shape_as(s, {mix(key_base, g.id), ordinal});
        }
    }
}

void draw_text(Painter& painter, TextAtlas& atlas, const text::StyleTable& styles, Length x, Length y,
               std::string_view text, std::uint8_t style, std::uint32_t rgba) {
    const text::TextStyle* s = styles.style(style);
    if (!s) return;
    const text::TextLayout layout = text::TextLayout::layout(*s, text, std::numeric_limits<double>::infinity());
    draw_glyph_run(painter, atlas, x, y, layout, rgba);
}

void draw_text_keyed(Painter& painter, TextAtlas& atlas, const text::StyleTable& styles, std::string_view text,
                     std::uint8_t style, const ContentRole& role, DrawState state) {
    const text::TextStyle* s = styles.style(style);
    if (!s) return;
    static constexpr VisualState kVisual[] = {VisualState::Normal, VisualState::Hover, VisualState::Pressed,
                                              VisualState::Disabled};
    const Color colour = painter.theme().content_color(role, kVisual[static_cast<int>(state) & 3]);
    base::SipHasher13 hasher;
    hasher.write(text);
    hasher.write_u8(0xFF);
    // Has to come before draw_glyph_run, which reserves the identities. Only the low 32 bits of
    // the hash are kept.
    painter.set_scope_counter(static_cast<std::uint32_t>(hasher.finish()));
    const text::TextLayout layout = text::TextLayout::layout(*s, text, std::numeric_limits<double>::infinity());
    // Halves rounding down for negative values too, which occur when the text is larger than the
    // element: -3 gives -2, where plain division would give -1. The text then overhangs on both
    // sides.
    const auto floor_half = [](std::int64_t v) { return static_cast<Length>(v >= 0 ? v / 2 : -((-v + 1) / 2)); };
    const Rect& element = painter.element_rect();
    const Length width = base::saturating_round<Length>(layout.width * 256.0);
    draw_glyph_run(painter, atlas, floor_half(std::int64_t{element.w} - width),
                   floor_half(std::int64_t{element.h} - s->line_height), layout, to_shape_rgba(colour));
}

}  // namespace tv::toolkit::draw
