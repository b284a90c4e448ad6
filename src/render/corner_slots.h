#pragma once

// Where the corner records of the evaluated mesh lie in the array the
// renderer uploads. For most meshes record h sits at slot h. A one-level
// subdivision of the cage renumbers most of its half-edges whenever the
// cage gains or loses an edge or a face changes its corner count (see the
// numbering in editmesh/subdivision.h), so its records get a layout keyed
// by the cage elements they come from instead, which an edit of a few
// faces leaves in place:
//
//   halves of cage edge e     slots 4e .. 4e + 3 (edge e's pair, then E + e's)
//   inner edge of corner k    slots inner + 8f + 2k, + 1 (k < 4 of cage face f)
//   further corners (k >= 4)  slots extra + 2r, + 1 (r counts them face after face)
//
// inner and extra start on whole granules, so that a few more edges or
// faces seldom move them; slots between the regions and those of corners a
// face does not have hold zero records. Only the slots change, not what is
// drawn: the index lists name slots, in their usual order, except the
// wires, which follow the slots (each edge holds one pair). While no cage
// face has more than four corners the sub-faces also have face slots
// (4f + k), which the triangle list follows (RenderArraySource::face_slots).
//
// The layout is a function of the evaluated mesh alone (an edit of the cage
// moves no record before the preview is built again), chosen whenever that
// mesh reads as one level over some cage, and a bijection from half-edges
// into slots whatever the mesh holds.
//
// A preview laid out in blocks (editmesh/preview_blocks.h) keeps its ids
// across edits already: its records lie by half-edge and its sub-faces
// have face slots by id (in_blocks), the dead slots among them holding
// zero records and degenerate entries. The slot counts are rounded up to a
// multiple of a sixteenth of the count (a power of two of at least
// kGranule), so that the arrays keep their length over the many edits
// that add a few blocks: a GPU buffer past its binding limit grows by
// exactly what it needs, and each growth copies it whole.

#include <cstdint>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::render {

class CornerSlots {
public:
    // The granule of the region starts, in slots.
    static constexpr std::uint32_t kGranule = 4096;

    // Record h at slot h, for `halfedges` half-edges.
    static CornerSlots identity(std::uint32_t halfedges);
    // Record h at slot h and face f at face slot f, for a preview in blocks.
    static CornerSlots in_blocks(const editmesh::Mesh& evaluated);
    // The same without rounding the counts up, for the cage: its triangles
    // lie in face slots too, so that a face whose triangle count changes
    // moves no other face's triangles, and its records stay one a half-edge.
    static CornerSlots by_face(const editmesh::Mesh& mesh);
    // Takes the layout above when `evaluated` reads as one level over some
    // cage, else the identity; the storage is kept for the next choice.
    void choose(const editmesh::Mesh& evaluated);

    // Record h at slot h (in blocks too).
    bool is_identity() const { return face_corner_starts_.empty(); }
    bool is_in_blocks() const { return block_faces_ != kNoBlocks; }
    // The count of slots for `count` elements in blocks (see above).
    static std::uint32_t rounded_for_blocks(std::uint32_t count);
    std::uint32_t slot_count() const { return slots_; }
    std::uint32_t halfedge_count() const { return halfedges_; }

    // The slot of half-edge h (h < halfedge_count()).
    std::uint32_t slot(editmesh::HalfEdgeId h) const {
        if (is_identity()) return h;
        const std::uint32_t edge = h >> 1, side = h & 1u;
        if (edge < edges_) return 4 * edge + side;
        if (edge < 2 * edges_) return 4 * (edge - edges_) + 2 + side;
        return corner_slots_[edge - 2 * edges_] + side;
    }
    // The half-edge at slot s, kNone for a slot that holds none.
    editmesh::HalfEdgeId halfedge(std::uint32_t s) const {
        if (is_identity()) return s < halfedges_ ? s : editmesh::kNone;
        if (s < 4 * edges_) {
            const std::uint32_t edge = s >> 2, within = s & 3u;
            return 2 * (edge + (within >> 1) * edges_) + (within & 1u);
        }
        return halfedge_of_inner_slot(s);
    }

    // The cage the layout reads back (zero under the identity), and where
    // its regions start: a layout with the same starts keeps every slot of
    // the elements both cages have.
    std::uint32_t cage_edge_count() const { return edges_; }
    std::uint32_t cage_face_count() const {
        return is_identity() ? 0 : static_cast<std::uint32_t>(face_corner_starts_.size() - 1);
    }
    std::uint32_t inner_start() const { return inner_; }
    std::uint32_t extra_start() const { return extra_; }
    // The first slot of the inner edges of cage face f's corners (eight
    // slots a face).
    std::uint32_t face_inner_slots(editmesh::FaceId f) const { return inner_ + 8 * f; }

    // Face slots, while no cage face has more than four corners: the
    // sub-face of corner k of cage face f at 4f + k, in the faces' order.
    // In blocks, face f at face slot f.
    bool has_face_slots() const { return is_in_blocks() || (!is_identity() && extra_corners_.empty()); }
    std::uint32_t face_slot_count() const {
        if (is_in_blocks()) return block_face_slots_;
        return is_identity() ? 0 : 4 * static_cast<std::uint32_t>(face_corner_starts_.size() - 1);
    }
    // The sub-face at face slot q (q < face_slot_count()), kNone for a slot
    // that holds none (in blocks, a dead face is its face slot's still).
    editmesh::FaceId face_at_slot(std::uint32_t q) const {
        if (is_in_blocks()) return q < block_faces_ ? q : editmesh::kNone;
        const std::uint32_t corner = face_corner_starts_[q >> 2] + (q & 3u);
        return corner < face_corner_starts_[(q >> 2) + 1] ? corner : editmesh::kNone;
    }

private:
    editmesh::HalfEdgeId halfedge_of_inner_slot(std::uint32_t s) const {
        std::uint32_t corner = 0;
        if (s < inner_) return editmesh::kNone;
        if (s < extra_) {
            const std::uint32_t q = (s - inner_) >> 1;
            const std::size_t f = q >> 2;
            if (f + 1 >= face_corner_starts_.size()) return editmesh::kNone;
            corner = face_corner_starts_[f] + (q & 3u);
            if (corner >= face_corner_starts_[f + 1]) return editmesh::kNone;
        } else {
            const std::uint32_t r = (s - extra_) >> 1;
            if (r >= extra_corners_.size()) return editmesh::kNone;
            corner = extra_corners_[r];
        }
        return 2 * (2 * edges_ + corner) + (s & 1u);
    }

    static constexpr std::uint32_t kNoBlocks = UINT32_MAX;

    std::uint32_t halfedges_ = 0;
    std::uint32_t slots_ = 0;
    std::uint32_t block_faces_ = kNoBlocks;  // the face count in blocks
    std::uint32_t block_face_slots_ = 0;
    std::uint32_t edges_ = 0;        // E of the cage
    std::uint32_t inner_ = 0;        // first slot of the inner edges
    std::uint32_t extra_ = 0;        // first slot of the further corners
    // Per cage face, its first corner, one entry more than faces; per
    // corner, the first slot of its inner edge; per further corner, its
    // corner number.
    std::vector<std::uint32_t> face_corner_starts_;
    std::vector<std::uint32_t> corner_slots_;
    std::vector<std::uint32_t> extra_corners_;
};

}  // namespace tv::render
