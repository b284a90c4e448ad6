#pragma once

// The writing of the edit-mesh arrays in place that the whole build
// (editmesh_arrays.cpp) and the triangles in face slots
// (editmesh_face_slots.cpp) share: block pieces, runs of rewritten
// elements, writes of the entries that differ. Private to this folder.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/index_loop.h"
#include "render/corner_slots.h"
#include "render/editmesh_arrays.h"
#include "render/internal/editmesh_array_parts.h"

namespace tv::render::array_parts {

using Runs = std::vector<ElementRun>;
using List = std::vector<std::uint32_t>;

template <class T>
T at_or_zero(const std::vector<T>& values, std::size_t i) {
    return i < values.size() ? values[i] : T{};
}

inline std::uint32_t block_count(std::uint64_t count) {
    return static_cast<std::uint32_t>((count + kGrain - 1) / kGrain);
}

// Grows `blocks` to at least `count` entries and never shrinks it, so that
// their storage is kept for the next call.
template <class T>
std::span<T> first_blocks(std::vector<T>& blocks, std::uint32_t count) {
    if (blocks.size() < count) blocks.resize(count);
    return std::span(blocks).first(count);
}

// Gives `values` room for `count` elements and an eighth more, unless it
// has room already: the arrays of a preview in blocks grow by a few blocks
// an edit, and growing them by doubling would copy hundreds of megabytes
// at one edit and hold twice their size.
template <class T>
void reserve_for_blocks(std::vector<T>& values, std::size_t count) {
    if (values.capacity() < count) values.reserve(count + count / 8);
}

// Notes elements [first, first + count) as rewritten, joining them to the
// last run when they follow it.
inline void note_rewritten(Runs& runs, std::size_t first, std::size_t count) {
    if (!runs.empty() && runs.back().first + runs.back().count == first) {
        runs.back().count += static_cast<std::uint32_t>(count);
    } else {
        runs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)});
    }
}

// The blocks' runs in block order, with runs that touch across a block
// border joined.
inline void join_runs(std::span<const Runs> blocks, Runs& runs) {
    runs.clear();
    for (const Runs& block : blocks) {
        for (const ElementRun& run : block) {
            if (!runs.empty() && runs.back().first + runs.back().count == run.first) {
                runs.back().count += run.count;
            } else {
                runs.push_back(run);
            }
        }
    }
}

// Entries compared as one before single ones are.
inline constexpr std::size_t kCompareChunk = 256;

// Writes `values` over `target` from `at` on where their bytes differ and
// notes the entries written; entries from `old_size` on are new and always
// written. `target` is already long enough. With `overwritten`, the
// entries written below `old_size` first append what they held, in the
// order of the runs, so that restore_overwritten can put them back.
template <class T>
void write_differing(std::span<const T> values, std::vector<T>& target, std::size_t at, std::size_t old_size,
                     Runs& runs, std::vector<T>* overwritten = nullptr) {
    for (std::size_t i = 0; i < values.size(); i += kCompareChunk) {
        const std::size_t n = std::min(kCompareChunk, values.size() - i);
        const std::size_t position = at + i;
        if (position + n <= old_size && std::memcmp(values.data() + i, target.data() + position, n * sizeof(T)) == 0)
            continue;
        const auto differs = [&](std::size_t j) {
            return position + j >= old_size || std::memcmp(&values[i + j], &target[position + j], sizeof(T)) != 0;
        };
        // Stretches of differing entries are copied and noted whole.
        for (std::size_t j = 0; j < n;) {
            while (j < n && !differs(j)) ++j;
            const std::size_t first = j;
            while (j < n && differs(j)) ++j;
            if (j == first) break;
            const auto begin = target.begin() + static_cast<std::ptrdiff_t>(position + first);
            if (overwritten != nullptr && position + first < old_size)
                overwritten->insert(overwritten->end(), begin,
                                    begin + static_cast<std::ptrdiff_t>(std::min(position + j, old_size) -
                                                                        (position + first)));
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(i + first),
                      values.begin() + static_cast<std::ptrdiff_t>(i + j), begin);
            note_rewritten(runs, position + first, j - first);
        }
    }
}

// Joins pieces into `list` when only those marked in `remade` may differ
// from what they held when the list was last joined from them at
// `offsets`: a piece that kept its place and was not remade is left alone,
// every other is compared and written. `offsets` receives the new starts;
// `old_offsets` is scratch.
inline void merge_remade_pieces(std::span<const List> pieces, std::span<const std::uint8_t> remade, List& list,
                                std::vector<std::size_t>& offsets, std::vector<std::size_t>& old_offsets,
                                std::vector<Runs>& block_runs, Runs& runs) {
    old_offsets.assign(offsets.begin(), offsets.end());
    const auto blocks = static_cast<std::uint32_t>(pieces.size());
    offsets.resize(std::size_t{blocks} + 1);
    offsets[0] = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) offsets[b + 1] = offsets[b] + pieces[b].size();
    const std::size_t old_size = list.size();
    if (offsets.back() > old_size) list.resize(offsets.back());
    const std::span<Runs> found = first_blocks(block_runs, blocks);
    base::for_each_index(execution_for(offsets.back()), blocks, 1u, [&](std::uint32_t b) {
        found[b].clear();
        const bool kept = !remade[b] && std::size_t{b} + 1 < old_offsets.size() && offsets[b] == old_offsets[b] &&
                          offsets[b + 1] == old_offsets[b + 1];
        if (!kept) write_differing(std::span<const std::uint32_t>(pieces[b]), list, offsets[b], old_size, found[b]);
    });
    list.resize(offsets.back());
    join_runs(found, runs);
}

// A triangle list's earlier starts and quad handles, kept while the list
// is made again, and which records the update rewrote.
struct TriangleWork {
    std::vector<std::uint32_t> earlier_starts;
    std::vector<editmesh::HalfEdgeId> earlier_handles;
    std::vector<std::uint8_t> changed_records;
    // In face slots: per slot, the record slot of its quad's handle (kNone
    // for any other face), now and at the last update.
    std::vector<std::uint32_t> handle_slots;
    std::vector<std::uint32_t> earlier_handle_slots;
    // In face slots: how many of them draw something.
    std::uint32_t drawn_face_slots = 0;
};

// The corners of face f when its loop is exactly four valid corners, as
// the general face walk would give them.
bool quad_corners(const editmesh::Topology& t, editmesh::FaceId f, std::array<editmesh::HalfEdgeId, 4>& ids);

// The triangles of `mesh` in the face slots of `slots`, written into
// `triangles` in place (editmesh_face_slots.cpp). `block_runs`, `pieces`
// and `scratch` are kept between calls for their storage.
bool update_face_slot_triangles(const editmesh::Mesh& mesh, const CornerSlots& slots, List& triangles,
                                RenderArraySource& built, TriangleWork& triangle_work, bool earlier_in_slots,
                                std::vector<Runs>& block_runs, std::vector<List>& pieces, std::vector<List>& scratch,
                                Runs& runs);

// Brings triangles in face slots up to date when only the face slots of
// `cage_faces` (ascending, without repeats; ids past the cage may name
// faces that went) can differ: those are made again and compared, every
// other slot stays, and the starts and quad handles of every preview face
// follow. False, with the list as it was, when a face no longer fits its
// slot or nothing would be drawn.
struct FaceSlotScratch {
    List& made;
    std::vector<std::uint32_t>& handle_slots;
    List& triangles;
};
bool update_face_slots_locally(const editmesh::Mesh& mesh, const CornerSlots& slots, List& triangles,
                               RenderArraySource& built, TriangleWork& triangle_work,
                               std::span<const editmesh::FaceId> cage_faces, FaceSlotScratch scratch, Runs& runs);

// The same for a preview in blocks (CornerSlots::in_blocks), where face
// slot q holds face q: only the face slots `faces` (ascending, without
// repeats, every face and every slot past the earlier counts among them)
// can differ.
bool update_block_face_slots(const editmesh::Mesh& mesh, const CornerSlots& slots, List& triangles,
                             RenderArraySource& built, TriangleWork& triangle_work,
                             std::span<const editmesh::FaceId> faces, FaceSlotScratch scratch, Runs& runs);

}  // namespace tv::render::array_parts
