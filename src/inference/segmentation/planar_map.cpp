// The planar map of a region label image: faces are the 4-connected pixel
// components, edges the pixel-boundary chains between two components, and
// vertices the pixel corners where chains meet or end. Every chain crosses
// each pixel edge once, so tracing is linear in the pixel count.

#include <array>
#include <cmath>
#include <limits>

#include "inference/segmentation/internal/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

using base::Vec2;
using solver::kNone;
using solver::PlanarMapErrorKind;
using solver::RegionMap;

// Numbered clockwise with y growing downwards: d ^ 2 is the opposite direction, (d + 1) % 4 a
// right turn and (d + 3) % 4 a left turn. The tracer relies on this arithmetic, so the values must
// not be reordered.
enum Direction : std::uint8_t { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

// A halfedge leaving a vertex, with the direction of its first step, by which next_on_face picks
// the turn to take.
struct Outgoing {
    std::uint32_t halfedge;
    std::uint8_t direction;
};

// Component labels per pixel and the faces they open; face 0 is the
// region-0 background reached from the image border.
std::vector<std::int32_t> label_components(const std::vector<std::uint16_t>& regions, std::int64_t w, std::int64_t h,
                                           RegionMap& map) {
    std::vector<std::int32_t> labels(regions.size(), -1);
    std::vector<std::size_t> stack;
    // The caller labels the seed pixels and puts them on the stack. A pixel is labelled when it is
    // pushed, not when it is popped, so none is pushed twice. The explicit stack avoids recursion
    // as deep as a region is large.
    auto flood = [&](std::int32_t label, std::uint16_t region) {
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            const std::int64_t x = static_cast<std::int64_t>(p) % w, y = static_cast<std::int64_t>(p) / w;
            const std::int64_t nx[4] = {x - 1, x + 1, x, x};
            const std::int64_t ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const auto q = static_cast<std::size_t>(ny[k] * w + nx[k]);
                if (labels[q] == -1 && regions[q] == region) {
                    labels[q] = label;
                    stack.push_back(q);
                }
            }
        }
    };
    // Face 0 exists even if no background pixel touches the border, because label() also uses 0
    // for everything outside the image.
    map.faces.push_back({{}, 0});
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const auto p = static_cast<std::size_t>(y * w + x);
            // All border pixels of region 0 are seeds of the same flood, so separate patches of
            // background along the border share face 0.
            if ((y == 0 || y == h - 1 || x == 0 || x == w - 1) && regions[p] == 0 && labels[p] == -1) {
                labels[p] = 0;
                stack.push_back(p);
            }
        }
    flood(0, 0);
    for (std::size_t p = 0; p < regions.size(); ++p) {
        if (labels[p] != -1) continue;
        const auto label = static_cast<std::int32_t>(map.faces.size());
        // The label is the index of the face about to be added, which lets labels serve as face
        // handles later. Region 0 pixels shut in by other regions get a face of their own: in a 3
        // by 3 image with a ring of region 5 around a 0, face 0 has no pixels, face 1 is the ring
        // and face 2 the hole.
        map.faces.push_back({{}, regions[p]});
        labels[p] = label;
        stack.push_back(p);
        flood(label, regions[p]);
    }
    return labels;
}

class BoundaryTracer {
public:
    // Keeps references to labels and map, which must outlive it, and expects map.faces to be
    // filled already. A 3 by 2 image has 8 vertical pixel edges, 9 horizontal ones and 12 corners.
    BoundaryTracer(const std::vector<std::int32_t>& labels, std::int64_t w, std::int64_t h, RegionMap& map)
        : labels_(labels), w_(w), h_(h), map_(map), vertical_visited_((w + 1) * h, 0), horizontal_visited_(w * (h + 1), 0),
          corner_vertex_((w + 1) * (h + 1), kNone) {}

    // Chains that start at junctions must be traced first. Were a chain entered midway, it would
    // get a needless vertex there and be split in two.
    std::expected<void, PatchSolverError> trace() {
        for (std::int64_t cy = 0; cy <= h_; ++cy)
            for (std::int64_t cx = 0; cx <= w_; ++cx) {
                if (boundary_count(cx, cy) == 2) continue;
                for (std::uint8_t d = kUp; d <= kLeft; ++d)
                    if (step_exists(cx, cy, d) && !visited(cx, cy, d))
                        if (auto r = trace_chain(cx, cy, d); !r) return r;
            }
        // What remains are closed rings without a junction. Any corner may serve as the start and
        // becomes the ring's only vertex: a single pixel inside another region gives four steps,
        // one vertex and three intermediate points.
        for (std::int64_t y = 0; y < h_; ++y)
            for (std::int64_t cx = 0; cx <= w_; ++cx)
                if (step_exists(cx, y, kDown) && !visited(cx, y, kDown))
                    if (auto r = trace_chain(cx, y, kDown); !r) return r;
        for (std::int64_t cy = 0; cy <= h_; ++cy)
            for (std::int64_t x = 0; x < w_; ++x)
                if (step_exists(x, cy, kRight) && !visited(x, cy, kRight))
                    if (auto r = trace_chain(x, cy, kRight); !r) return r;
        return build_face_loops();
    }

private:
    std::int32_t label(std::int64_t x, std::int64_t y) const {
        // The outside counts as face 0. A region touching the image border therefore gets a
        // boundary there, while the background does not.
        return x < 0 || y < 0 || x >= w_ || y >= h_ ? 0 : labels_[static_cast<std::size_t>(y * w_ + x)];
    }
    // The two pixels beside the step from corner (cx, cy) in d, as (right, left) of the traveller.
    std::array<std::int32_t, 2> sides(std::int64_t cx, std::int64_t cy, std::uint8_t d) const {
        switch (d) {
        case kUp: return {label(cx, cy - 1), label(cx - 1, cy - 1)};
        case kDown: return {label(cx - 1, cy), label(cx, cy)};
        case kRight: return {label(cx, cy), label(cx, cy - 1)};
        default: return {label(cx - 1, cy - 1), label(cx - 1, cy)};
        }
    }
    bool on_grid(std::int64_t cx, std::int64_t cy) const { return cx >= 0 && cy >= 0 && cx <= w_ && cy <= h_; }
    static std::array<std::int64_t, 2> moved(std::int64_t cx, std::int64_t cy, std::uint8_t d) {
        const std::int64_t dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
        return {cx + dx[d], cy + dy[d]};
    }
    bool step_exists(std::int64_t cx, std::int64_t cy, std::uint8_t d) const {
        const auto [nx, ny] = moved(cx, cy, d);
        // Checked before the labels are compared, and it also guards visited(), whose index is
        // valid only for a step that stays on the grid. Callers test step_exists first for that
        // reason.
        if (!on_grid(nx, ny)) return false;
        const auto s = sides(cx, cy, d);
        return s[0] != s[1];
    }
    // Both directions along a pixel edge share one entry: up from (2,3) and down from (2,2) are
    // the same edge. A chain traced one way is thus not traced again the other way.
    std::uint8_t& visited(std::int64_t cx, std::int64_t cy, std::uint8_t d) {
        switch (d) {
        case kUp: return vertical_visited_[static_cast<std::size_t>((cy - 1) * (w_ + 1) + cx)];
        case kDown: return vertical_visited_[static_cast<std::size_t>(cy * (w_ + 1) + cx)];
        case kRight: return horizontal_visited_[static_cast<std::size_t>(cy * w_ + cx)];
        default: return horizontal_visited_[static_cast<std::size_t>(cy * w_ + cx - 1)];
        }
    }
    int boundary_count(std::int64_t cx, std::int64_t cy) const {
        int count = 0;
        for (std::uint8_t d = kUp; d <= kLeft; ++d) count += step_exists(cx, cy, d) ? 1 : 0;
        return count;
    }
    Vec2 normalised(std::int64_t cx, std::int64_t cy) const {
        return {static_cast<float>(cx) / static_cast<float>(w_), static_cast<float>(cy) / static_cast<float>(h_)};
    }
    // Creates the vertex on first use, so chains ending at the same corner share it. outgoing_
    // grows together with map_.vertices and is indexed by the same number.
    std::uint32_t vertex_at(std::int64_t cx, std::int64_t cy) {
        std::uint32_t& v = corner_vertex_[static_cast<std::size_t>(cy * (w_ + 1) + cx)];
        if (v == kNone) {
            v = static_cast<std::uint32_t>(map_.vertices.size());
            map_.vertices.push_back({normalised(cx, cy)});
            outgoing_.emplace_back();
        }
        return v;
    }

    // Follows the boundary from the given corner until it comes back there or reaches a corner
    // where the number of boundary steps is not two, then adds one edge with its two halfedges.
    std::expected<void, PatchSolverError> trace_chain(std::int64_t cx0, std::int64_t cy0, std::uint8_t d0) {
        const auto pair = sides(cx0, cy0, d0);
        std::vector<Vec2> points;
        std::int64_t cx = cx0, cy = cy0;
        std::uint8_t d = d0;
        const std::size_t limit = vertical_visited_.size() + horizontal_visited_.size();
        for (std::size_t steps = 0;; ++steps) {
            // Along a chain the same two faces must stay on the same sides, and no pixel edge may
            // be met twice. The existence test has to come before visited() to keep its index
            // valid.
            if (steps > limit || !step_exists(cx, cy, d) || visited(cx, cy, d) || sides(cx, cy, d) != pair)
                return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::TopologyCorruption));
            visited(cx, cy, d) = 1;
            const auto next_corner = moved(cx, cy, d);
            cx = next_corner[0];
            cy = next_corner[1];
            // The comparison with the start is what ends a ring, since its start corner has two
            // boundary steps like the others. The final corner becomes a vertex and is not added
            // to points.
            if ((cx == cx0 && cy == cy0) || boundary_count(cx, cy) != 2) break;
            points.push_back(normalised(cx, cy));
            for (std::uint8_t next = kUp; next <= kLeft; ++next)
                if (next != (d ^ 2u) && step_exists(cx, cy, next)) {
                    d = next;
                    break;
                }
        }
        const std::uint32_t start = vertex_at(cx0, cy0);
        const std::uint32_t end = vertex_at(cx, cy);
        if (map_.halfedges.size() >= 0xFFFFFFFEull - 2) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::CapacityOverflow));
        // Edge e owns halfedges 2e and 2e + 1, so h ^ 1 is the opposite one. The per-edge and
        // per-halfedge arrays below must all grow in the same step to keep this numbering.
        const auto e = static_cast<std::uint32_t>(map_.edge_points.size());
        map_.edge_points.push_back(std::move(points));
        map_.boundary.push_back({});
        map_.halfedges.push_back({.head = end});
        map_.halfedges.push_back({.head = start});
        // pair holds the right and left faces, so each halfedge has its face on its right: the
        // forward one takes the right face, the reverse one the left.
        face_label_.push_back(static_cast<std::uint32_t>(pair[0]));
        face_label_.push_back(static_cast<std::uint32_t>(pair[1]));
        direction_.push_back(d0);
        // At this point d is still the last step of the chain, so its opposite is the direction in
        // which the reverse halfedge sets out.
        direction_.push_back(static_cast<std::uint8_t>(d ^ 2u));
        outgoing_[start].push_back({2 * e, d0});
        outgoing_[end].push_back({2 * e + 1, static_cast<std::uint8_t>(d ^ 2u)});
        return {};
    }

    // Every halfedge ends up in exactly one loop. A face with holes gets several loops, one for
    // each separate boundary, all linked to the same face.
    std::expected<void, PatchSolverError> build_face_loops() {
        const std::size_t count = map_.halfedges.size();
        std::vector<std::uint8_t> done(count, 0);
        for (std::uint32_t h0 = 0; h0 < count; ++h0) {
            if (done[h0]) continue;
            const std::uint32_t f = face_label_[h0];
            std::vector<std::uint32_t> loop;
            std::uint32_t h = h0;
            while (true) {
                done[h] = 1;
                loop.push_back(h);
                // The opposite halfedge leaves from this one's head, so reversing its first
                // direction gives the direction of arrival there.
                const std::uint8_t arrival = direction_[h ^ 1u] ^ 2u;
                const std::uint32_t next = next_on_face(map_.halfedges[h].head, arrival, f);
                // A halfedge that is already used may come up only if it is the loop's own start;
                // otherwise the walk would run into another loop or circle without closing.
                if (next == kNone || (done[next] && next != h0) || loop.size() > count)
                    return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::TopologyCorruption));
                if (next == h0) break;
                h = next;
            }
            if (auto linked = link_face_loop(map_, f, loop); !linked) return linked;
        }
        return {};
    }

    std::uint32_t next_on_face(std::uint32_t v, std::uint8_t arrival, std::uint32_t face) const {
        // Tries right, straight on, left and back, in that order. With the face on the right, the
        // sharpest right turn stays with the same pixel. Where two pixels of a face touch only at
        // a corner, the loop therefore does not cross over diagonally, in keeping with 4-connected
        // faces.
        const std::uint8_t order[4] = {static_cast<std::uint8_t>((arrival + 1) % 4), arrival,
                                       static_cast<std::uint8_t>((arrival + 3) % 4), static_cast<std::uint8_t>(arrival ^ 2u)};
        for (std::uint8_t d : order)
            for (const Outgoing& out : outgoing_[v])
                if (out.direction == d && face_label_[out.halfedge] == face) return out.halfedge;
        return kNone;
    }

    const std::vector<std::int32_t>& labels_;
    std::int64_t w_, h_;
    RegionMap& map_;
    std::vector<std::uint8_t> vertical_visited_, horizontal_visited_;
    std::vector<std::uint32_t> corner_vertex_;
    // Indexed by vertex, while face_label_ and direction_ below are indexed by halfedge.
    std::vector<std::vector<Outgoing>> outgoing_;
    std::vector<std::uint32_t> face_label_;
    std::vector<std::uint8_t> direction_;
};

}  // namespace

// Checks the whole loop before changing anything, so on failure the map is left as it was.
std::expected<void, PatchSolverError> link_face_loop(solver::RegionMap& map, std::uint32_t face,
                                                     const std::vector<std::uint32_t>& loop) {
    if (face >= map.faces.size()) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidHandle));
    if (loop.empty()) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidArguments));
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const std::uint32_t h = loop[i], n = loop[(i + 1) % loop.size()];
        if (h >= map.halfedges.size() || n >= map.halfedges.size())
            return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::TopologyCorruption));
        // A halfedge can belong to one loop only, and each must end where the next begins; the
        // start of n is the head of its opposite halfedge.
        if (map.halfedges[h].face != kNone || map.halfedges[h].head != map.halfedges[n ^ 1u].head)
            return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidArguments));
    }
    for (std::size_t i = 0; i < loop.size(); ++i) {
        map.halfedges[loop[i]].face = face;
        map.halfedges[loop[i]].next = loop[(i + 1) % loop.size()];
        map.halfedges[loop[i]].prev = loop[(i + loop.size() - 1) % loop.size()];
    }
    // One halfedge is enough to stand for the loop, as the rest follow through next. It is
    // appended, so loops linked earlier for the same face are kept.
    map.faces[face].loops.push_back(loop.front());
    return {};
}

std::expected<RegionMap, PatchSolverError> build_planar_map(const std::vector<std::uint16_t>& regions,
                                                            std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) {
        PatchSolverError e = PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidSize);
        // The error reports sizes as unsigned, so a negative one is shown as 0 instead of wrapping
        // to a huge value.
        e.planar_map.width = static_cast<std::uint32_t>(std::max(width, 0));
        e.planar_map.height = static_cast<std::uint32_t>(std::max(height, 0));
        return std::unexpected(e);
    }
    if (width > 0x1000000 || height > 0x1000000) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::ImageTooLarge));
    if (regions.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidArguments));
    RegionMap map;
    // Labelling comes first because it creates the faces that the tracer's halfedges refer to by
    // label. For an image of region 0 only, the map has face 0 and no vertices or edges.
    const std::vector<std::int32_t> labels = label_components(regions, width, height, map);
    BoundaryTracer tracer(labels, width, height, map);
    if (auto traced = tracer.trace(); !traced) return std::unexpected(traced.error());
    return map;
}

}  // namespace tv::inference::segmentation
