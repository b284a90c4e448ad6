#include "render/corner_slots.h"

#include <algorithm>
#include <atomic>

#include "base/index_loop.h"
#include "render/editmesh_array_parts.h"

namespace tv::render {

namespace {

using array_parts::execution_for;
using array_parts::kGrain;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;

constexpr std::uint64_t round_up(std::uint64_t n, std::uint64_t granule) { return (n + granule - 1) / granule * granule; }

}  // namespace

CornerSlots CornerSlots::identity(std::uint32_t halfedges) {
    CornerSlots slots;
    slots.halfedges_ = halfedges;
    slots.slots_ = halfedges;
    return slots;
}

// A one-level subdivision of a cage of V, E, F elements and C corners has
// V + E + F vertices, 2E + C edges and C faces, and the inner edge 2E + c
// of corner c of cage face f has f's face point V + E + f as the target of
// its even half-edge: the cage's faces and counts are read back from
// those. Any mesh that does not answer consistently gets the identity.
void CornerSlots::choose(const editmesh::Mesh& evaluated) {
    const editmesh::Topology& t = evaluated.topology;
    const std::uint32_t corners = t.face_count();
    // Identity, the storage kept.
    const auto fallback = [&] {
        halfedges_ = slots_ = t.halfedge_count();
        face_corner_starts_.clear();
    };
    if (corners == 0 || t.edge_count() < corners || (t.edge_count() - corners) % 2 != 0 ||
        t.fcon.size() != corners)
        return fallback();
    const std::uint32_t edges = (t.edge_count() - corners) / 2;
    // The target of corner c's inner even half-edge.
    const auto face_point = [&](std::uint32_t c) { return t.hcon[2 * (2 * edges + c)].vertex; };
    const editmesh::VertexId first_face_point = face_point(0);
    if (first_face_point < edges || first_face_point >= t.vertex_count()) return fallback();
    const std::uint32_t faces = t.vertex_count() - first_face_point;

    // Each corner's cage face first, its slot at the end.
    std::vector<std::uint32_t>& corner_faces = corner_slots_;
    corner_faces.resize(corners);
    std::atomic<bool> consistent = true;
    const std::uint32_t blocks = (corners + kGrain - 1) / kGrain;
    base::for_each_index(execution_for(corners), blocks, 1u, [&](std::uint32_t b) {
        const FaceId last = std::min(corners, (b + 1) * kGrain);
        for (FaceId c = b * kGrain; c < last; ++c) {
            const editmesh::VertexId point = face_point(c);
            if (point < first_face_point || point >= t.vertex_count()) {
                consistent.store(false, std::memory_order_relaxed);
                return;
            }
            corner_faces[c] = point - first_face_point;
        }
    });
    if (!consistent.load()) return fallback();
    // Each cage face's corners follow one another, faces in order.
    std::vector<std::uint32_t>& starts = face_corner_starts_;
    starts.resize(std::size_t{faces} + 1);
    starts[faces] = corners;
    base::for_each_index(execution_for(corners), blocks, 1u, [&](std::uint32_t b) {
        const FaceId last = std::min(corners, (b + 1) * kGrain);
        for (FaceId c = b * kGrain; c < last; ++c) {
            const std::uint32_t before = c == 0 ? 0 : corner_faces[c - 1] + 1;
            if (corner_faces[c] + 1 == before) continue;
            if (corner_faces[c] != before || corner_faces[c] >= faces) {
                consistent.store(false, std::memory_order_relaxed);
                return;
            }
            starts[corner_faces[c]] = c;
        }
    });
    if (!consistent.load() || corner_faces.back() + 1 != faces) return fallback();
    std::vector<std::uint32_t>& extra_starts = extra_starts_;
    extra_starts.resize(std::size_t{faces} + 1);
    std::uint32_t extra = 0;
    for (FaceId f = 0; f < faces; ++f) {
        extra_starts[f] = extra;
        extra += std::max(starts[f + 1] - starts[f], 4u) - 4;
    }
    extra_starts[faces] = extra;
    const std::uint64_t inner = round_up(4 * std::uint64_t{edges}, kGranule);
    const std::uint64_t first_extra = inner + round_up(8 * std::uint64_t{faces}, kGranule);
    const std::uint64_t slot_count = first_extra + 2 * std::uint64_t{extra};
    if (slot_count > UINT32_MAX) return fallback();

    halfedges_ = t.halfedge_count();
    slots_ = static_cast<std::uint32_t>(slot_count);
    edges_ = edges;
    inner_ = static_cast<std::uint32_t>(inner);
    extra_ = static_cast<std::uint32_t>(first_extra);
    extra_corners_.resize(extra);
    for (FaceId f = 0; f < faces; ++f) {
        for (std::uint32_t c = starts[f] + 4, r = extra_starts[f]; c < starts[f + 1]; ++c, ++r) extra_corners_[r] = c;
    }
    const std::uint32_t face_blocks = (faces + kGrain - 1) / kGrain;
    base::for_each_index(execution_for(faces), face_blocks, 1u, [&](std::uint32_t b) {
        const FaceId last = std::min(faces, (b + 1) * kGrain);
        for (FaceId f = b * kGrain; f < last; ++f) {
            for (std::uint32_t c = starts[f], k = 0; c < starts[f + 1]; ++c, ++k)
                corner_slots_[c] = k < 4 ? inner_ + 8 * f + 2 * k : extra_ + 2 * (extra_starts[f] + k - 4);
        }
    });
}

HalfEdgeId CornerSlots::halfedge_of_inner_slot(std::uint32_t s) const {
    const std::uint32_t side = s & 1u;
    std::uint32_t corner = 0;
    if (s < inner_) return kNone;
    if (s < extra_) {
        const std::uint32_t q = (s - inner_) >> 1;
        const FaceId f = q >> 2;
        if (std::size_t{f} + 1 >= face_corner_starts_.size()) return kNone;
        corner = face_corner_starts_[f] + (q & 3u);
        if (corner >= face_corner_starts_[f + 1]) return kNone;
    } else {
        const std::uint32_t r = (s - extra_) >> 1;
        if (r >= extra_corners_.size()) return kNone;
        corner = extra_corners_[r];
    }
    return 2 * (2 * edges_ + corner) + side;
}

}  // namespace tv::render
