// Cut lines: at every boundary corner that turns through about a right
// angle, two rays run across the surface along the orientation field and
// cut it, until they leave the domain or meet a face or a learned border.

#include <cmath>

#include "base/normalize.h"
#include "inference/segmentation/internal/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

using base::Vec2;

// Weight of the old direction in each step; the field's axis gets the remaining 0.1, so a trace
// bends slowly and one odd pixel of the field can't throw it off course.
constexpr float kMomentum = 0.9f;
// Step length in pixels; with kTraceStepLimit at 200 a trace is at most 400 pixels long.
constexpr float kStep = 2.0f;
constexpr float kDegreesPerRadian = 57.29578f;

float dot2(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// An index past the end of the class list counts as hidden, so a bad vertex makes its corner drop
// out instead of reading out of range.
bool hidden(const VertexProjection& projection, std::uint32_t v) {
    return v >= projection.classes.size() || projection.classes[v] == ProjectedClass::Hidden;
}

// The window is clipped to the framebuffer. Its half width is an integer division, so 4 and 5 both
// search 5 x 5 pixels and 1 looks at the centre alone.
bool learned_border_near(const FeatureFramebuffer& fb, std::int64_t cx, std::int64_t cy, std::uint32_t window) {
    const std::int64_t h = window / 2;
    for (std::int64_t y = std::max<std::int64_t>(cy - h, 0); y <= std::min<std::int64_t>(cy + h, fb.height - 1); ++y)
        for (std::int64_t x = std::max<std::int64_t>(cx - h, 0); x <= std::min<std::int64_t>(cx + h, fb.width - 1); ++x)
            if (fb.learned_border[fb.index(x, y)]) return true;
    return false;
}

// Of the frame's four axis directions, the one closest to `d`.
Vec2 closest_axis(const std::array<float, 4>& frame, Vec2 d) {
    // The frame stores two axes as (x, y) pairs; their negatives supply the other two directions.
    // An all-zero frame yields a zero axis, and the trace then runs straight on.
    const Vec2 a1{frame[0], frame[1]};
    const Vec2 a2{frame[2], frame[3]};
    const Vec2 s1 = dot2(a1, d) > -dot2(a1, d) ? a1 : a1 * -1.0f;
    const Vec2 s = dot2(a2, d) < dot2(s1, d) ? s1 : a2;
    return dot2(s, d) > -dot2(a2, d) ? s : a2 * -1.0f;
}

// Advances one trace by one step; false when it stopped.
bool advance_trace(CutTrace& trace, const FeatureFramebuffer& fb) {
    const Vec2 p = trace.points.back();
    const std::int64_t c = round_half_away(p.x), r = round_half_away(p.y);
    if (!fb.inside(c, r)) return trace.active = false;
    const Vec2 choice = closest_axis(fb.frame[fb.index(c, r)], trace.direction);
    const Vec2 e = base::normalize_or_zero(trace.direction * kMomentum + choice * (1.0f - kMomentum));
    const Vec2 q = p + e * kStep;
    const std::int64_t qc = round_half_away(q.x), qr = round_half_away(q.y);
    if (!fb.inside(qc, qr)) return trace.active = false;
    const std::size_t i = fb.index(qc, qr);
    // The target is tested before anything is stored, so a stopped trace keeps its last accepted
    // point and all points after the corner lie on open domain pixels.
    if (!fb.eligible[i] || fb.on_face[i] || fb.learned_border[i]) return trace.active = false;
    trace.direction = e;
    trace.points.push_back(q);
    return true;
}

}  // namespace

std::vector<CutTrace> seed_corner_rays(const FeatureFramebuffer& fb, std::uint32_t window,
                                       const std::vector<ProjectedBoundaryLoop>& loops,
                                       const VertexProjection& projection) {
    std::vector<CutTrace> traces;
    for (const ProjectedBoundaryLoop& loop : loops) {
        if (!loop.positive_area) continue;
        const std::size_t n = loop.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Adding n before subtracting keeps the unsigned index from wrapping below zero at the
            // first vertex.
            const std::size_t prev = (i + n - 1) % n, next = (i + 1) % n;
            if (hidden(projection, loop.vertices[prev]) || hidden(projection, loop.vertices[i]) ||
                hidden(projection, loop.vertices[next]))
                continue;
            const Vec2 m = loop.points[i];
            const std::int64_t cx = round_half_away(m.x), cy = round_half_away(m.y);
            if (!fb.inside(cx, cy)) continue;
            // Accepts turns from 75 to 105 degrees. A turn of -90 gives a difference of 180 and is
            // rejected, and the negated test also rejects NaN.
            if (!(std::fabs(loop.turning_angles[i] * kDegreesPerRadian - 90.0f) <= 15.0f)) continue;
            if (window != 0 && learned_border_near(fb, cx, cy, window)) continue;
            const Vec2 u = base::normalize_or_zero(m - loop.points[prev]);
            const Vec2 w = base::normalize_or_zero(loop.points[next] - m);
            // Each ray is an edge direction turned by a quarter. With u = (1, 0) and w = (0, 1)
            // the rays are (0, -1) and (1, 0), so they prolong the two edges beyond the corner.
            traces.push_back({{m}, {u.y, -u.x}, true});
            traces.push_back({{m}, {w.y, -w.x}, true});
        }
    }
    return traces;
}

void trace_cut_lines(std::vector<CutTrace>& traces, const FeatureFramebuffer& fb) {
    for (std::uint32_t step = 0; step < kTraceStepLimit; ++step) {
        bool moved = false;
        // The call stands left of the || so that a trace still advances when an earlier one has
        // already moved in this round. Traces don't read each other's points, so their order
        // doesn't matter.
        for (CutTrace& trace : traces)
            if (trace.active && !trace.points.empty()) moved = advance_trace(trace, fb) || moved;
        if (!moved) return;
    }
}

// A trace that never left its corner has one point and draws nothing. The list is emptied at the
// end, so the traces can't be drawn twice.
void rasterize_cut_traces(std::vector<CutTrace>& traces, FeatureFramebuffer& fb) {
    for (const CutTrace& trace : traces)
        for (std::size_t i = 0; i + 1 < trace.points.size(); ++i) {
            const Vec2 a = trace.points[i], b = trace.points[i + 1];
            draw_line(round_half_away(a.x), round_half_away(a.y), round_half_away(b.x), round_half_away(b.y), fb.cut, fb);
        }
    traces.clear();
}

// Overwrites the barrier mask from the four line masks, so it has to run after they are all drawn.
void combine_barriers(FeatureFramebuffer& fb) {
    for (std::size_t i = 0; i < fb.size(); ++i)
        fb.barrier[i] = fb.cut[i] || fb.boundary[i] || fb.learned_border[i] || fb.guide[i] ? 1 : 0;
}

}  // namespace tv::inference::segmentation
