#pragma once

// What the whole build of the edit-mesh arrays (editmesh_arrays.cpp) and
// the refresh after vertex moves (editmesh_arrays_refresh.cpp) make alike:
// one corner record and the display triangles of a range of faces. Private
// to this folder.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/execution.h"
#include "render/corner_slots.h"
#include "render/editmesh_arrays.h"

namespace tv::render::array_parts {

// Elements per block of the parallel passes.
inline constexpr std::uint32_t kGrain = 8192;

inline base::Execution execution_for(std::uint64_t count) {
    return count > kGrain ? base::Execution::Parallel : base::Execution::Serial;
}

// Makes corner records of one mesh: the record of half-edge h (all zero
// without a face), tangents zero. Holds views of the mesh's arrays, so
// that a pass over many corners reads each array's extent once.
class CornerRecordMaker {
public:
    explicit CornerRecordMaker(const editmesh::Mesh& mesh)
        : hcon_(mesh.topology.hcon),
          positions_(mesh.vdata.positions),
          cage_offsets_(mesh.vdata.cage_offsets),
          vertex_flags_(mesh.vdata.flags),
          normals_(mesh.hdata.normal),
          uvs_(mesh.hdata.uvs),
          corner_flags_(mesh.hdata.flags),
          uv_islands_(mesh.fdata.uv_islands),
          loop_tags_(mesh.fdata.loop_tags),
          face_flags_(mesh.fdata.flags),
          islands_(mesh.fdata.islands) {}

    StorageVertex operator()(editmesh::HalfEdgeId h) const {
        const editmesh::HalfEdge& record = hcon_[h];
        if (record.face == editmesh::kNone) return StorageVertex{};
        const std::uint32_t v = record.vertex;
        const editmesh::FaceId f = record.face;
        const std::uint32_t island = at_or_zero(uv_islands_, f);
        std::uint32_t selection = 0;
        if (at_or_zero(face_flags_, f) & editmesh::kFaceSelected) selection |= kCornerFaceSelected;
        if (at_or_zero(vertex_flags_, v) & editmesh::kVertexSelected) selection |= kCornerVertexSelected;
        if (at_or_zero(corner_flags_, h) & editmesh::kCornerSelected) selection |= kCornerUvSelected;
        if (at_or_zero(islands_, island) == 1) selection |= kCornerIslandSelected;
        StorageVertex corner{};
        corner.position = at_or_zero(positions_, v);
        corner.cage_offset = at_or_zero(cage_offsets_, v);
        corner.normal = at_or_zero(normals_, h);
        corner.uv = at_or_zero(uvs_, h);
        corner.data = std::uint32_t{at_or_zero(loop_tags_, f)} | (island << 16);
        corner.data2 = selection;
        return corner;
    }

private:
    template <class T>
    static T at_or_zero(std::span<const T> values, std::size_t i) {
        return i < values.size() ? values[i] : T{};
    }

    std::span<const editmesh::HalfEdge> hcon_;
    std::span<const base::Vec3> positions_;
    std::span<const float> cage_offsets_;
    std::span<const std::uint8_t> vertex_flags_;
    std::span<const base::Vec2> normals_;
    std::span<const base::Vec2> uvs_;
    std::span<const std::uint8_t> corner_flags_;
    std::span<const std::uint16_t> uv_islands_;
    std::span<const std::uint16_t> loop_tags_;
    std::span<const std::uint8_t> face_flags_;
    std::span<const std::uint8_t> islands_;
};

// The preview's wires of slot pair p: pair p holds the halves 2p, 2p + 1
// of one edge or nothing (under the identity, edge p). The entries are
// slots: (slot of prev(h), slot of h), at most four a pair. In blocks
// every pair takes all four, so that no entry moves when edges come and
// go: a side not drawn is (2p, 2p), a line of no length, which draws
// nothing.
class EvalWireMaker {
public:
    EvalWireMaker(const editmesh::Mesh& mesh, const CornerSlots& slots)
        : slots_(slots), hcon_(mesh.topology.hcon), edge_flags_(mesh.edata.flags) {}

    // Writes pair p's entries from `out` on and returns their end.
    std::uint32_t* operator()(std::uint32_t p, std::uint32_t* out) const {
        if (!slots_.is_in_blocks()) return sides(p, out);
        std::uint32_t* const end = sides(p, out);
        std::fill(end, out + kMostPerPair, 2 * p);
        return out + kMostPerPair;
    }

    static constexpr std::uint32_t kMostPerPair = 4;

private:
    std::uint32_t* sides(std::uint32_t p, std::uint32_t* out) const {
        const auto halfedges = static_cast<std::uint32_t>(hcon_.size());
        const editmesh::HalfEdgeId even = slots_.halfedge(2 * p);
        if (even == editmesh::kNone || even + 1 >= halfedges) return out;
        const bool even_face = hcon_[even].face != editmesh::kNone;
        const bool odd_face = hcon_[even + 1].face != editmesh::kNone;
        if (!even_face && !odd_face) return out;
        const auto side = [&](editmesh::HalfEdgeId h, std::uint32_t at) {
            const editmesh::HalfEdgeId prev = hcon_[h].prev;
            *out++ = prev < halfedges ? slots_.slot(prev) : at;
            *out++ = at;
        };
        const std::uint32_t at_even = 2 * p, at_odd = 2 * p + 1;
        even_face ? side(even, at_even) : side(even + 1, at_odd);
        const std::uint32_t e = even >> 1;
        if (e < edge_flags_.size() && (edge_flags_[e] & editmesh::kEdgeSeam))
            odd_face ? side(even + 1, at_odd) : side(even, at_even);
        return out;
    }

    const CornerSlots& slots_;
    std::span<const editmesh::HalfEdge> hcon_;
    std::span<const std::uint8_t> edge_flags_;
};

// What an earlier build left that lets a quad keep its triangles: they were
// made by the quad path from the same handle, and none of its corners'
// records changed since, so neither did the positions its diagonal was
// chosen by.
struct QuadReuse {
    std::span<const std::uint32_t> triangles;   // the earlier list
    std::span<const std::uint32_t> starts;      // its face starts
    std::span<const editmesh::HalfEdgeId> handles;  // its quad handles (see RenderArraySource)
    std::span<const std::uint8_t> changed;      // per record now: 1 when it was rewritten
};

// Entries of one face slot (RenderArraySource::face_slots): the two
// triangles of a quad.
inline constexpr std::uint32_t kFaceSlotEntries = 6;

// Fills what one face appended to `out` from `before` on up to a face slot
// with degenerate triangles; false (nothing filled) when it appended more.
inline bool fill_face_slot(std::vector<std::uint32_t>& out, std::size_t before) {
    if (out.size() - before > kFaceSlotEntries) return false;
    out.resize(before + kFaceSlotEntries, out.size() > before ? out[before] : 0u);
    return true;
}

// Appends the display triangles of faces [first, last) to `out`, as the
// slots of their corners when `slots` is given (else as half-edges).
// `starts`, when given, receives where each face's triangles begin in
// `out`; `handles`, when given, each face's quad handle; with `reuse`, quads
// that qualify copy their earlier triangles, which the quad path would make
// again (its `changed` is then per slot).
void append_triangles(const editmesh::Mesh& mesh, editmesh::FaceId first, editmesh::FaceId last,
                      std::vector<std::uint32_t>& out, std::span<std::uint32_t> starts = {},
                      std::span<editmesh::HalfEdgeId> handles = {}, const QuadReuse* reuse = nullptr,
                      const CornerSlots* slots = nullptr);

}  // namespace tv::render::array_parts
