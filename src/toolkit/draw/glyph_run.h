#pragma once

// Laid-out text to glyph shapes: one shape per visible glyph, reading its
// coverage from the text atlas.

#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/draw/text_atlas.h"
#include "toolkit/painter.h"
#include "toolkit/text/text_layout.h"
#include "toolkit/text/text_measurer.h"

namespace tv::toolkit::draw {

enum class TextAlign : std::uint8_t { Start = 0, Centre = 1, End = 2 };

// A box in device pixels, max exclusive.
struct DeviceBox {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the clips in force leave visible, in device pixels; none when no clip
// is in force. Clips past the painter's bank are not counted: the box may
// be larger than what shows, never smaller.
std::optional<DeviceBox> visible_device_box(Painter& painter);

// The same relative to the element being painted, in 1/256 logical px, for
// widgets that skip whole lines of text outside it.
std::optional<Rect> visible_element_area(Painter& painter);

// Paints `layout` with its top-left at (x, y) (1/256 logical px, relative to
// the element being painted, like Painter::push_rect). Lines narrower than the layout are aligned
// within its width. Every glyph takes one identity ordinal, drawn or not, so
// that glyphs keep their identities when a space turns into a letter.
// Glyphs wholly outside the clips in force are not pushed.
void draw_glyph_run(Painter& painter, TextAtlas& atlas, Length x, Length y, const text::TextLayout& layout,
                    std::uint32_t rgba, TextAlign align = TextAlign::Start);

// Lays `text` out in style `style` of the table and paints it; a style
// beyond the table draws nothing.
void draw_text(Painter& painter, TextAtlas& atlas, const text::StyleTable& styles, Length x, Length y,
               std::string_view text, std::uint8_t style, std::uint32_t rgba);

// Paints `text` centred in the element in the content colour of `role` for
// the draw state. Its glyphs are numbered from a hash of the text: a new
// text fades in as new shapes while the same text keeps its glyphs.
void draw_text_keyed(Painter& painter, TextAtlas& atlas, const text::StyleTable& styles, std::string_view text,
                     std::uint8_t style, const ContentRole& role, DrawState state);

}  // namespace tv::toolkit::draw
