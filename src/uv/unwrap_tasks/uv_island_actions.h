#pragma once

// Document actions of the Unwrap and Pack stages that change UVs directly
// or move a texture set's packing area. Each is one undo step; each answers
// whether it pushed one.
//
// Rules they share: the "before" snapshot is stored first, and when it
// cannot be stored nothing changes and the user is told; a step that
// changed nothing (already cleared, islands already in place, an index out
// of range) is not pushed. `editing` is the list of objects edited together
// (the active object, or every object of its texture set), in order.

#include <cstdint>
#include <span>

#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::uv {

// "Clear UV Mapping": every corner UV of the object becomes (0, 0).
bool clear_uv_mapping(UvActionContext& ctx, std::uint64_t object_index);
// "Clear UV Seams": every seam mark of the object is cleared.
bool clear_uv_seams(UvActionContext& ctx, std::uint64_t object_index);

// "Align UV Islands": each selected island is turned about its box centre
// so that its minimum-area rectangle is axis-aligned, the long side along U
// (`horizontal`) or V. Islands that cannot be built are counted in "{n}
// selected UV island(s) could not be aligned due to invalid topology".
bool align_uv_islands(UvActionContext& ctx, std::span<const std::uint64_t> editing, bool horizontal);

// "Make Grid": each selected quad-grid island is laid out as an
// axis-aligned grid; the others are counted in "{n} selected UV island(s)
// could not be reshaped (invalid grid topology or degenerate geometry)".
bool make_grid(UvActionContext& ctx, std::span<const std::uint64_t> editing);

// "Overlap UV Islands": per object, every selected island whose topology
// matches the first selected island's (directly or mirrored) takes its
// layout; the others are counted in "{n} selected UV island(s) could not be
// overlapped onto the reference island (topology did not match)".
bool overlap_uv_islands(UvActionContext& ctx, std::span<const std::uint64_t> editing);

// Packing area of texture set `t` ("Reset Packing Area": (0, 0) size
// (1, 1); "Move Packing Area to Next UDIM": the next tile, ten to a row;
// "Half Packing Area Vertically" (direction 0) halves the width,
// "... Horizontally" (other directions) the height).
bool reset_packing_area(UvActionContext& ctx, std::uint64_t t);
bool move_packing_area_to_next_udim(UvActionContext& ctx, std::uint64_t t);
bool half_packing_area(UvActionContext& ctx, std::uint64_t t, std::uint8_t direction);

}  // namespace tv::uv
