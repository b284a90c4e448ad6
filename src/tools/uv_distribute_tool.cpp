/*
 * Lets the pointer drag the line (array mode) or the rectangular region held in the UV distribute
 * options, and draws their handles over the view. A press projects the shape to pixels, decides
 * what was grabbed and remembers it; later moves map the pointer back to UV and pass the new
 * endpoint or region to the uv::drag_distribute_* calls, which work on the shared DistributeState.
 * Both a snapshot in that state and a view are needed: without them a release still ends the tool,
 * but other events do nothing and nothing is drawn.
 */
#include "tools/internal/uv_distribute_tool.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/vec_length.h"
#include "document/update/camera_math.h"
#include "tools/tool_context.h"
#include "uv/unwrap_tasks/uv_distribute.h"

namespace tv::tools {

namespace {

using base::Vec2;

// Serves as three limits below: a ray almost parallel to the UV plane, a line too short to have a
// direction, and a grab too close to the fixed end.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr std::uint32_t kHandleColour = 255u | (180u << 8) | (80u << 16) | (255u << 24);  // RGBA8

float distribute_dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// The map between the UV plane (z = 0) and the pixels of the context's view.
struct UvView {
    document::Camera camera;
    std::int32_t width = 0;
    std::int32_t height = 0;

    explicit UvView(const view::ViewCache& view)
        : camera(view.key.camera),
          width(static_cast<std::int32_t>(view.key.width)),
          height(static_cast<std::int32_t>(view.key.height)) {}

    Vec2 to_pixel(Vec2 uv) const {
        const document::PixelPoint p = document::project_to_pixel({uv.x, uv.y, 0.0f}, width, height,
                                                                  document::view_projection(camera, width, height));
        return {p.x, p.y};
    }
    Vec2 to_uv(Vec2 pixel) const {
        const document::Ray ray = document::pixel_ray(camera, width, height, pixel.x, pixel.y);
        // A ray running along the plane has no usable intersection and would divide by almost
        // zero, so its origin stands in. Otherwise, origin (0.2, 0.3, 5) with direction (0.1, 0,
        // -1) gives t = 5 and the UV (0.7, 0.3).
        if (std::abs(ray.direction.z) < kEpsilon) return {ray.origin.x, ray.origin.y};
        const float t = -ray.origin.z / ray.direction.z;
        return {ray.origin.x + ray.direction.x * t, ray.origin.y + ray.direction.y * t};
    }
};

// Also returns null when there is no view, so callers that get a pointer may dereference
// context.view without testing it. The pointer leads into the shared state; it is not a copy.
uv::DistributeSnapshot* snapshot_of(const ToolContext& context) {
    if (!context.services.distribute || !context.services.distribute->snapshot || !context.view) return nullptr;
    return &*context.services.distribute->snapshot;
}

std::array<Vec2, 2> line_pixels(const UvView& view, const uv::DistributeOptions& options) {
    const auto& l = options.array_line;
    return {view.to_pixel({l[0], l[1]}), view.to_pixel({l[2], l[3]})};
}

// The region's corner `corner` (bit 0: u at origin + width, bit 1: v at
// origin + height).
Vec2 region_corner(const std::array<float, 4>& r, std::uint8_t corner) {
    // With r = {0.1, 0.2, 0.5, 0.3}, corner 3 is (0.6, 0.5). The size may be negative, so corner 0
    // need not be the lower left one. Flipping both bits (corner ^ 3) gives the opposite corner.
    return {r[0] + ((corner & 1) ? r[2] : 0.0f), r[1] + ((corner & 2) ? r[3] : 0.0f)};
}

// Tests the axis-aligned pixel bounds of the corners, edges included, so neither their order nor a
// negative region size matters.
bool inside_pixels(const std::array<Vec2, 4>& corners, Vec2 p) {
    float lo_x = corners[0].x, hi_x = corners[0].x, lo_y = corners[0].y, hi_y = corners[0].y;
    for (const Vec2 c : corners) {
        lo_x = std::min(lo_x, c.x), hi_x = std::max(hi_x, c.x);
        lo_y = std::min(lo_y, c.y), hi_y = std::max(hi_y, c.y);
    }
    return p.x >= lo_x && p.x <= hi_x && p.y >= lo_y && p.y <= hi_y;
}

std::array<Vec2, 4> region_pixels(const UvView& view, const std::array<float, 4>& region) {
    // The order 0, 1, 3, 2 walks round the outline; 0, 1, 2, 3 would cross over itself when drawn
    // as a closed shape. An index into this array is therefore not a corner number.
    return {view.to_pixel(region_corner(region, 0)), view.to_pixel(region_corner(region, 1)),
            view.to_pixel(region_corner(region, 3)), view.to_pixel(region_corner(region, 2))};
}

}  // namespace

// The ends are tried before the body, and the start wins if both are in reach. With a = (0, 0), b
// = (100, 0), pointer (30, 2) and pick 5, the pointer lies 0.3 along and 2 pixels off the line, so
// the start moves with t = 0.7.
LineGrab grab_array_line(Vec2 a, Vec2 b, Vec2 pointer, float pick) {
    using Drag = UvDistributeTool::Drag;
    if (base::hypot_length(pointer - a) <= pick) return {Drag::Start, 1.0f};
    if (base::hypot_length(pointer - b) <= pick) return {Drag::End, 1.0f};
    const Vec2 ab = b - a;
    const float squared = distribute_dot(ab, ab);
    // Clamping measures the distance to the segment rather than to the endless line. A line shrunk
    // to a point would divide by zero, so it is treated as its start.
    const float along = squared > kEpsilon ? std::clamp(distribute_dot(pointer - a, ab) / squared, 0.0f, 1.0f) : 0.0f;
    if (base::hypot_length(pointer - (a + ab * along)) > pick) return {};
    // The nearer endpoint moves (the start on a tie); t is measured from the
    // other one, which stays.
    const bool start = base::hypot_length(pointer - a) <= base::hypot_length(pointer - b);
    const float t = start ? 1.0f - along : along;
    if (t <= kEpsilon) return {};
    return {start ? Drag::Start : Drag::End, t};
}

ToolResponse UvDistributeTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    // Comes before the snapshot test, so a drag is ended even if the snapshot has gone in the
    // meantime.
    if (event.phase >= kPhaseReleased) {
        drag_ = Drag::None;
        return ToolResponse::finish();
    }
    if (!snapshot_of(context)) return ToolResponse::go_on();
    const Vec2 pointer{event.x, event.y};
    if (event.phase == kPhasePressed) {
        press(context, pointer);
    } else if (event.phase == kPhaseMoved && drag_ != Drag::None) {
        move(context, model, pointer, (event.modifiers & kAngleSnapModifier) != 0);
    }
    return ToolResponse::go_on();
}

// Needs a snapshot and a view, which handle_pointer() has checked. Clearing drag_ first means that
// a press that misses leaves nothing for later moves to act on.
void UvDistributeTool::press(const ToolContext& context, Vec2 pointer) {
    const uv::DistributeOptions& options = snapshot_of(context)->options;
    const UvView view(*context.view);
    drag_ = Drag::None;
    if (options.array_mode) {
        const auto [a, b] = line_pixels(view, options);
        const LineGrab grab = grab_array_line(a, b, pointer, kPickPixels);
        drag_ = grab.drag;
        grab_t_ = grab.t;
        return;
    }
    const std::array<float, 4>& region = options.region;
    const Vec2 uv = view.to_uv(pointer);
    // Corners go before the interior, because a corner's pick circle overlaps it; tested the other
    // way round, a press just inside a corner would move the region instead of resizing it.
    for (std::uint8_t corner = 0; corner < 4; ++corner) {
        if (base::hypot_length(view.to_pixel(region_corner(region, corner)) - pointer) <= kPickPixels) {
            const Vec2 at = region_corner(region, corner);
            drag_ = Drag::Region, moving_region_ = false, corner_ = corner;
            region_at_start_ = region;
            // The UV distance from the corner to the pointer is kept so that the corner does not
            // jump to the pointer on the first move. Only the first two slots are used.
            region_offset_ = {uv.x - at.x, uv.y - at.y, 0.0f, 0.0f};
            return;
        }
    }
    if (inside_pixels(region_pixels(view, region), pointer)) {
        drag_ = Drag::Region, moving_region_ = true;
        region_at_start_ = region;
        region_offset_ = {uv.x - region[0], uv.y - region[1], 0.0f, 0.0f};
    }
}

void UvDistributeTool::move(ToolContext& context, document::Model& model, Vec2 pointer, bool snap) {
    uv::DistributeState& state = *context.services.distribute;
    const Vec2 uv = UvView(*context.view).to_uv(pointer);
    if (drag_ == Drag::Start || drag_ == Drag::End) {
        // A failed layout has already put the original UVs back and keeps its
        // message for the panel.
        (void)uv::drag_distribute_endpoint(model, state, drag_ == Drag::End, uv, grab_t_, snap);
        return;
    }
    // Where the grabbed corner, or the region's origin, now belongs. The result builds on the
    // region at the press, not on the previous move.
    const Vec2 grabbed{uv.x - region_offset_[0], uv.y - region_offset_[1]};
    std::array<float, 4> dragged = region_at_start_;
    if (moving_region_) {
        dragged[0] = grabbed.x, dragged[1] = grabbed.y;
    } else {
        // The opposite corner stays; the size is signed.
        const Vec2 fixed = region_corner(region_at_start_, corner_ ^ 3);
        // For a region {0.2, 0.2, 0.4, 0.4} whose corner 0 is dragged to (0.1, 0.3), the fixed
        // corner is (0.6, 0.6) and the result {0.6, 0.6, -0.5, -0.3}.
        dragged = {fixed.x, fixed.y, grabbed.x - fixed.x, grabbed.y - fixed.y};
    }
    (void)uv::drag_distribute_region(model, state, dragged, region_at_start_);
}

bool UvDistributeTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t, const document::Model&) {
    const uv::DistributeSnapshot* snapshot = snapshot_of(context);
    if (!snapshot) return false;
    const UvView view(*context.view);
    constexpr std::uint32_t kLineWidth = 2, kOutline = 1;
    if (snapshot->options.array_mode) {
        const auto line = line_pixels(view, snapshot->options);
        draw.push_screen_shape(line, kLineWidth, kOutline, kHandleColour, false, false);
        for (const Vec2 end : line) {
            // Takes the same kPickPixels as grabbing does, so a change to it affects the drawn
            // ends and their reach together.
            draw.push_polyline(end.x, end.y, kPickPixels, kLineWidth, kOutline, kHandleColour);
        }
        return true;
    }
    const auto corners = region_pixels(view, snapshot->options.region);
    draw.push_screen_shape(corners, kLineWidth, kOutline, kHandleColour, true, true);
    for (const Vec2 c : corners) draw.push_marker(c.x, c.y, 2 * kLineWidth, kOutline, kHandleColour);
    return true;
}

// Repeats the tests of press() on the current pointer without touching the drag state; the two
// must stay in step for the hand to appear where a press would grab.
CursorKind UvDistributeTool::cursor(const ToolContext& context, const document::Model&) const {
    constexpr CursorKind kArrow = 0, kPointingHand = 1;
    const uv::DistributeSnapshot* snapshot = snapshot_of(context);
    if (!snapshot) return kArrow;
    const UvView view(*context.view);
    const Vec2 pointer = context.pointer;
    if (snapshot->options.array_mode) {
        const auto [a, b] = line_pixels(view, snapshot->options);
        return grab_array_line(a, b, pointer, kPickPixels).drag != Drag::None ? kPointingHand : kArrow;
    }
    const auto corners = region_pixels(view, snapshot->options.region);
    for (const Vec2 c : corners) {
        if (base::hypot_length(c - pointer) <= kPickPixels) return kPointingHand;
    }
    return inside_pixels(corners, pointer) ? kPointingHand : kArrow;
}

}  // namespace tv::tools
