#include "render/corner_slots.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "base/index_loop.h"
#include "render/internal/editmesh_array_parts.h"

namespace tv::render {

namespace {

using array_parts::execution_for;
using array_parts::kGrain;
using editmesh::FaceId;
using editmesh::kNone;

constexpr std::uint64_t round_up(std::uint64_t n, std::uint64_t granule) { return (n + granule - 1) / granule * granule; }

}  // namespace

CornerSlots CornerSlots::identity(std::uint32_t halfedges) {
    CornerSlots slots;
    slots.halfedges_ = halfedges;
    slots.slots_ = halfedges;
    return slots;
}

std::uint32_t CornerSlots::rounded_for_blocks(std::uint32_t count) {
    const std::uint64_t step = std::max<std::uint64_t>(kGranule, std::bit_floor(count / 16u));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(round_up(count, step), UINT32_MAX - 1));
}

CornerSlots CornerSlots::in_blocks(const editmesh::Mesh& evaluated) {
    CornerSlots slots = identity(evaluated.halfedge_count());
    slots.slots_ = rounded_for_blocks(evaluated.halfedge_count());
    slots.block_faces_ = evaluated.face_count();
    slots.block_face_slots_ = rounded_for_blocks(evaluated.face_count());
    return slots;
}

CornerSlots CornerSlots::by_face(const editmesh::Mesh& mesh) {
    CornerSlots slots = identity(mesh.halfedge_count());
    slots.block_faces_ = mesh.face_count();
    slots.block_face_slots_ = mesh.face_count();
    return slots;
}

// A one-level subdivision of a cage of V, E, F elements and C corners has
// V + E + F vertices, 2E + C edges and C faces, and the inner edge 2E + c
// of corner c of cage face f has f's face point V + E + f as the target of
// its even half-edge: the cage's faces and counts are read back from
// those, and the halves of cage edge e are edges e and E + e, the first
// ending at edge point V + e (a preview in blocks keeps both halves of an
// edge side by side instead). Any mesh that does not answer consistently
// gets the identity.
void CornerSlots::choose(const editmesh::Mesh& evaluated) {
    const editmesh::Topology& t = evaluated.topology;
    const std::uint32_t corners = t.face_count();
    // Identity, the storage kept.
    const auto fallback = [&] {
        halfedges_ = slots_ = t.halfedge_count();
        edges_ = inner_ = extra_ = 0;
        block_faces_ = kNoBlocks;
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

    const std::uint64_t inner = round_up(4 * std::uint64_t{edges}, kGranule);
    const std::uint64_t first_extra = inner + round_up(8 * std::uint64_t{faces}, kGranule);
    if (first_extra > UINT32_MAX) return fallback();
    // The cage face of corner c; kNone outside the faces.
    const auto face_of = [&](std::uint32_t c) {
        const editmesh::VertexId point = face_point(c);
        return point >= first_face_point && point < t.vertex_count() ? point - first_face_point : kNone;
    };
    std::vector<std::uint32_t>& starts = face_corner_starts_;
    starts.resize(std::size_t{faces} + 1);
    starts[faces] = corners;
    corner_slots_.resize(corners);
    // One pass in blocks: each face's corners must follow one another,
    // faces in order; the slots of corners beyond a face's fourth wait for
    // the count of those before them.
    std::atomic<bool> consistent = true, beyond_fourth = false;
    const std::uint32_t blocks = (corners + kGrain - 1) / kGrain;
    base::for_each_index(execution_for(corners), blocks, 1u, [&](std::uint32_t b) {
        const std::uint32_t first = b * kGrain;
        const std::uint32_t last = std::min(corners, first + kGrain);
        // The face of the corner before the block and that corner's place
        // in it.
        std::uint32_t face = first == 0 ? kNone : face_of(first - 1);
        std::uint32_t k = 0;
        for (std::uint32_t c = first - 1; first > 0 && c > 0 && face_of(c - 1) == face; --c) ++k;
        for (std::uint32_t c = first; c < last; ++c) {
            const std::uint32_t f = face_of(c);
            if (f != kNone && f == face) {
                ++k;
            } else if (f == (c == 0 ? 0 : face + 1) && f < faces) {
                k = 0;
                starts[f] = c;
            } else {
                consistent.store(false, std::memory_order_relaxed);
                return;
            }
            face = f;
            if (k < 4) {
                corner_slots_[c] = static_cast<std::uint32_t>(inner) + 8 * f + 2 * k;
            } else {
                beyond_fourth.store(true, std::memory_order_relaxed);
            }
        }
    });
    if (!consistent.load() || face_of(corners - 1) != faces - 1) return fallback();
    const editmesh::VertexId first_edge_point = first_face_point - edges;
    base::for_each_index(execution_for(edges), (edges + kGrain - 1) / kGrain, 1u, [&](std::uint32_t b) {
        const std::uint32_t last = std::min(edges, (b + 1) * kGrain);
        for (std::uint32_t e = b * kGrain; e < last; ++e) {
            if (t.hcon[2 * e].vertex == first_edge_point + e) continue;
            consistent.store(false, std::memory_order_relaxed);
            return;
        }
    });
    if (!consistent.load()) return fallback();
    extra_corners_.clear();
    std::uint32_t extra = 0;
    if (beyond_fourth.load()) {
        for (FaceId f = 0; f < faces; ++f) {
            for (std::uint32_t c = starts[f] + 4; c < starts[f + 1]; ++c, ++extra) {
                corner_slots_[c] = static_cast<std::uint32_t>(first_extra) + 2 * extra;
                extra_corners_.push_back(c);
            }
        }
    }
    const std::uint64_t slot_count = first_extra + 2 * std::uint64_t{extra};
    if (slot_count > UINT32_MAX) return fallback();
    halfedges_ = t.halfedge_count();
    block_faces_ = kNoBlocks;
    slots_ = static_cast<std::uint32_t>(slot_count);
    edges_ = edges;
    inner_ = static_cast<std::uint32_t>(inner);
    extra_ = static_cast<std::uint32_t>(first_extra);
}

}  // namespace tv::render
