#pragma once

// Small pieces the main screen's layers share: rows, columns and grids with
// a gap in theme units, framed panels, fixed sizes, the side the user's
// handedness puts the tools on, the stage the active viewport shows, and
// document messages.

#include <cstdint>
#include <memory>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "document/stage.h"
#include "toolkit/element.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels::chrome {

using toolkit::Element;

// Gaps as multiples of the theme's gap, in 1/256 (256 = 1x).
inline constexpr toolkit::Length kGap1 = 256;
inline constexpr toolkit::Length kGap2 = 512;

Element row(toolkit::Length gap_factor = kGap1, bool reverse = false);
Element column(toolkit::Length gap_factor = kGap1);
Element grid(std::uint64_t columns, toolkit::Length gap_factor = kGap1);

// A frame of surface role (kind, level) padded by one theme unit, or by
// `padding` (base, factor) when given.
Element frame(std::uint8_t kind, std::uint8_t level);
Element frame(std::uint8_t kind, std::uint8_t level, toolkit::widgets::LengthPair padding);

// A horizontal line across the parent's width.
Element divider();

// Sets the preferred and minimum size in whole pixels (0: not constrained).
// Both: a row sizes its children by the preferred extent, so a minimum
// alone would not widen a short one.
Element sized(Element e, int width, int height);
// Sets the alignment in the parent (0 start, 1 centre, 2 end).
Element aligned(Element e, std::uint8_t x, std::uint8_t y);

// Left-handed layouts put the inspector, the toolbar and the notices at the
// start side; while the settings are being written the side is the start.
bool left_handed(const appstate::AppState& app);
// The alignment of the handedness side: 0 (start) for left, 2 (end) for right.
std::uint8_t handed_side(const appstate::AppState& app);

// The active viewport's stage byte; without an active viewport the
// retopology stage's.
std::uint8_t active_stage_byte(const appstate::AppState& app);
document::Stage active_stage(const appstate::AppState& app);

// The viewport layout record of the active viewport's stage group;
// retopology's when no viewport is active.
const document::ViewportDistribution& current_distribution(const appstate::AppState& app);
// Whether the window shows two viewports side by side.
bool split_layout(const appstate::AppState& app);

// The panels drawn over the viewports belong to the first viewport ("v0",
// the one the tools edit in): in a split layout `content` is confined to
// its half of the window (the right half while the stage swap is on), and
// the second viewport is left clear. Where the half is narrower than
// `least` (what the panels need side by side) the part grows to `least`
// and the second viewport keeps the rest. `content` places its parts in
// its part as it would in the whole window. In a single layout `content`
// is returned as it is.
Element over_first_viewport(const appstate::AppState& app, Element content, toolkit::Length least);

template <class Alternative>
toolkit::MessagePtr document_message(Alternative alternative) {
    return std::make_unique<actions::DocumentMessage>(std::move(alternative));
}

// A colour with each channel (alpha included) multiplied by `factor` and
// clamped to 255.
toolkit::Color scaled_color(toolkit::Color color, float factor);

}  // namespace tv::panels::chrome
