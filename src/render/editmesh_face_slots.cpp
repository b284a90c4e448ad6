// The preview's triangles in face slots (RenderArraySource::face_slots),
// compared and written in place one face slot at a time, and put back as
// they were when the list cannot stay in face slots.

#include <algorithm>
#include <array>
#include <atomic>
#include <span>

#include "base/index_loop.h"
#include "editmesh/triangulate.h"
#include "render/internal/editmesh_array_writes.h"

namespace tv::render::array_parts {

namespace {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;

// Undoes write_differing calls made with `overwritten`, block by block,
// and gives `target` its old size again.
template <class T>
void restore_overwritten(std::span<const Runs> block_runs, std::span<const std::vector<T>> overwritten,
                         std::vector<T>& target, std::size_t old_size) {
    for (std::size_t b = 0; b < block_runs.size(); ++b) {
        auto from = overwritten[b].begin();
        for (const ElementRun& run : block_runs[b]) {
            if (run.first >= old_size) break;
            const std::size_t n = std::min<std::size_t>(run.first + run.count, old_size) - run.first;
            std::copy(from, from + static_cast<std::ptrdiff_t>(n), target.begin() + run.first);
            from += static_cast<std::ptrdiff_t>(n);
        }
    }
    target.resize(old_size);
}

// What an earlier list in face slots leaves for a quad to keep its
// triangles by: they stand at the same face slot, were made from the same
// handle, and none of the quad's records changed since.
struct FaceSlotReuse {
    std::span<const std::uint32_t> triangles;     // empty unless the earlier list was in face slots
    std::span<const std::uint32_t> handle_slots;  // TriangleWork::earlier_handle_slots
    std::span<const std::uint8_t> changed;        // per record now
};

bool reuse_face_slot(const FaceSlotReuse& reuse, std::uint32_t q, const std::array<std::uint32_t, 4>& corners,
                     std::uint32_t* out) {
    const std::size_t start = std::size_t{q} * array_parts::kFaceSlotEntries;
    if (q >= reuse.handle_slots.size() || reuse.handle_slots[q] != corners[0] ||
        start + array_parts::kFaceSlotEntries > reuse.triangles.size())
        return false;
    for (const std::uint32_t s : corners)
        if (s >= reuse.changed.size() || reuse.changed[s] != 0) return false;
    const std::array<std::uint32_t, 6> diagonal_02{corners[0], corners[1], corners[2],
                                                   corners[0], corners[2], corners[3]};
    const std::array<std::uint32_t, 6> diagonal_13{corners[1], corners[2], corners[3],
                                                   corners[1], corners[3], corners[0]};
    const std::span<const std::uint32_t> earlier = reuse.triangles.subspan(start, 6);
    if (!std::ranges::equal(earlier, diagonal_02) && !std::ranges::equal(earlier, diagonal_13)) return false;
    std::ranges::copy(earlier, out);
    return true;
}

// Writes the entries of face slot q to `out` (kFaceSlotEntries of them):
// -1 when its face has more than fit, else how many of them are real
// triangle corners. `scratch` takes the triangles of faces other than
// quads.
int make_face_slot(const Mesh& mesh, const CornerSlots& slots, std::uint32_t q, const FaceSlotReuse& reuse,
                   std::uint32_t* out, List& scratch, std::uint32_t& handle_slot, RenderArraySource* built) {
    handle_slot = kNone;
    const FaceId f = slots.face_at_slot(q);
    scratch.clear();
    if (f != kNone) {
        if (built != nullptr) {
            built->face_triangle_starts[f] = q * array_parts::kFaceSlotEntries;
            built->face_quad_handles[f] = kNone;
        }
        std::array<HalfEdgeId, 4> ids;
        if ((at_or_zero(mesh.fdata.flags, f) & editmesh::kFaceHidden) == 0 && quad_corners(mesh.topology, f, ids)) {
            if (built != nullptr) built->face_quad_handles[f] = ids[0];
            std::array<std::uint32_t, 4> corners;
            for (std::size_t i = 0; i < 4; ++i) corners[i] = slots.slot(ids[i]);
            handle_slot = corners[0];
            if (!reuse_face_slot(reuse, q, corners, out)) {
                std::array<base::Vec3, 4> positions;
                for (std::size_t i = 0; i < 4; ++i)
                    positions[i] = at_or_zero(mesh.vdata.positions, mesh.topology.hcon[ids[i]].vertex);
                std::ranges::copy(editmesh::triangulate_quad_shorter_diagonal(corners, positions), out);
            }
            return static_cast<int>(array_parts::kFaceSlotEntries);
        }
        append_triangles(mesh, f, f + 1, scratch, {}, {}, nullptr, &slots);
    }
    const auto made = static_cast<int>(scratch.size());
    if (!array_parts::fill_face_slot(scratch, 0)) return -1;
    std::ranges::copy(scratch, out);
    return made;
}

// Face slots made on the stack before they are compared with the list.
constexpr std::uint32_t kFaceSlotsAtOnce = 64;

}  // namespace

// The triangles in face slots, made in place: face slot q's entries stand
// at 6q in the list before and after, so each block compares and writes
// its own part. False, with the list as it was, when a face does not fit
// its slot or no face is drawn (a list without triangles is empty, as the
// plain one is).
bool update_face_slot_triangles(const Mesh& mesh, const CornerSlots& slots, List& triangles, RenderArraySource& built,
                                TriangleWork& triangle_work, bool earlier_in_slots, std::vector<Runs>& block_runs,
                                std::vector<List>& pieces, std::vector<List>& scratch, Runs& runs) {
    const std::uint32_t count = slots.face_slot_count();
    std::swap(triangle_work.handle_slots, triangle_work.earlier_handle_slots);
    reserve_for_blocks(triangle_work.handle_slots, count);
    triangle_work.handle_slots.resize(count);
    const std::size_t old_size = triangles.size();
    const std::size_t size = std::size_t{count} * array_parts::kFaceSlotEntries;
    if (size > old_size) triangles.resize(size);
    const FaceSlotReuse reuse{earlier_in_slots
                                  ? std::span<const std::uint32_t>(triangles).first(std::min(old_size, size))
                                  : std::span<const std::uint32_t>(),
                              triangle_work.earlier_handle_slots, triangle_work.changed_records};
    const std::uint32_t blocks = block_count(count);
    const std::span<Runs> found = first_blocks(block_runs, blocks);
    const std::span<List> overwritten = first_blocks(pieces, blocks);
    const std::span<List> scratches = first_blocks(scratch, blocks);
    std::atomic<bool> fits = true;
    std::atomic<std::uint32_t> drawn = 0;
    base::for_each_index(execution_for(count), blocks, 1u, [&](std::uint32_t b) {
        found[b].clear();
        overwritten[b].clear();
        std::array<std::uint32_t, std::size_t{kFaceSlotsAtOnce} * array_parts::kFaceSlotEntries> made;
        const std::uint32_t last = std::min(count, (b + 1) * kGrain);
        std::uint32_t any = 0;
        for (std::uint32_t q = b * kGrain; q < last; q += kFaceSlotsAtOnce) {
            // A face that does not fit anywhere sends the list back to face
            // order: the other blocks stop early.
            if (!fits.load(std::memory_order_relaxed)) return;
            const std::uint32_t n = std::min(kFaceSlotsAtOnce, last - q);
            for (std::uint32_t i = 0; i < n; ++i) {
                const int entries = make_face_slot(mesh, slots, q + i, reuse, &made[i * array_parts::kFaceSlotEntries],
                                                   scratches[b], triangle_work.handle_slots[q + i], &built);
                if (entries < 0) {
                    fits.store(false, std::memory_order_relaxed);
                    return;
                }
                any += entries > 0 ? 1u : 0u;
            }
            write_differing(std::span<const std::uint32_t>(made.data(), std::size_t{n} * array_parts::kFaceSlotEntries),
                            triangles, std::size_t{q} * array_parts::kFaceSlotEntries, old_size, found[b],
                            &overwritten[b]);
        }
        drawn.fetch_add(any, std::memory_order_relaxed);
    });
    if (!fits.load() || drawn.load() == 0) {
        restore_overwritten<std::uint32_t>(found, overwritten, triangles, old_size);
        return false;
    }
    triangles.resize(size);
    join_runs(found, runs);
    built.face_triangle_starts[mesh.face_count()] = static_cast<std::uint32_t>(size);
    triangle_work.drawn_face_slots = drawn.load();
    return true;
}

namespace {

// A face slot draws something unless its six entries are one corner.
bool draws(std::span<const std::uint32_t> entries) {
    return !std::ranges::all_of(entries, [&](std::uint32_t s) { return s == entries[0]; });
}

}  // namespace

bool update_face_slots_locally(const Mesh& mesh, const CornerSlots& slots, List& triangles, RenderArraySource& built,
                               TriangleWork& triangle_work, std::span<const FaceId> cage_faces,
                               FaceSlotScratch kept, Runs& runs) {
    List& made = kept.made;
    std::vector<std::uint32_t>& new_handles = kept.handle_slots;
    List& scratch = kept.triangles;
    const std::uint32_t count = slots.face_slot_count();
    const std::size_t old_size = triangles.size();
    const std::size_t size = std::size_t{count} * kFaceSlotEntries;
    std::vector<std::uint32_t>& handle_slots = triangle_work.handle_slots;
    const std::size_t old_slots = handle_slots.size();
    if (old_slots * kFaceSlotEntries != old_size) return false;
    // Every face slot of the listed cage faces is made before the list is
    // written, so that a face that no longer fits leaves it as it was.
    made.resize(cage_faces.size() * 4 * kFaceSlotEntries);
    std::array<std::uint32_t, 4> handles;  // of one cage face's slots
    new_handles.assign(cage_faces.size() * 4, kNone);
    std::int64_t drawn = triangle_work.drawn_face_slots;
    for (std::size_t i = 0; i < cage_faces.size(); ++i) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t q = 4 * cage_faces[i] + k;
            std::uint32_t* out = &made[(4 * i + k) * kFaceSlotEntries];
            if (q < old_slots && draws(std::span<const std::uint32_t>(triangles).subspan(q * kFaceSlotEntries,
                                                                                      kFaceSlotEntries)))
                --drawn;
            if (q >= count) continue;
            const int entries = make_face_slot(mesh, slots, q, FaceSlotReuse{}, out, scratch, handles[k], nullptr);
            if (entries < 0) return false;
            drawn += entries > 0 ? 1 : 0;
            new_handles[4 * i + k] = handles[k];
        }
    }
    if (drawn <= 0) return false;
    triangle_work.drawn_face_slots = static_cast<std::uint32_t>(drawn);
    if (size > old_size) triangles.resize(size);
    handle_slots.resize(count, kNone);
    runs.clear();
    for (std::size_t i = 0; i < cage_faces.size(); ++i) {
        const std::uint32_t first = 4 * cage_faces[i];
        if (first >= count) break;
        const std::uint32_t n = std::min<std::uint32_t>(4, count - first);
        write_differing(std::span<const std::uint32_t>(made).subspan(4 * i * kFaceSlotEntries, n * kFaceSlotEntries),
                        triangles, std::size_t{first} * kFaceSlotEntries, old_size, runs);
        std::copy_n(new_handles.begin() + 4 * i, n, handle_slots.begin() + first);
    }
    triangles.resize(size);
    built.face_triangle_starts.resize(std::size_t{mesh.face_count()} + 1);
    built.face_quad_handles.resize(mesh.face_count());
    // The preview's face ids shift with every cage face before them whose
    // corner count changed: their starts and handles follow the slots.
    base::for_each_index(execution_for(count), block_count(count), 1u, [&](std::uint32_t b) {
        const std::uint32_t last = std::min(count, (b + 1) * kGrain);
        for (std::uint32_t q = b * kGrain; q < last; ++q) {
            const FaceId f = slots.face_at_slot(q);
            if (f == kNone) continue;
            built.face_triangle_starts[f] = q * kFaceSlotEntries;
            built.face_quad_handles[f] = handle_slots[q] == kNone ? kNone : slots.halfedge(handle_slots[q]);
        }
    });
    built.face_triangle_starts[mesh.face_count()] = static_cast<std::uint32_t>(size);
    return true;
}

bool update_block_face_slots(const Mesh& mesh, const CornerSlots& slots, List& triangles, RenderArraySource& built,
                             TriangleWork& triangle_work, std::span<const FaceId> faces, FaceSlotScratch kept,
                             Runs& runs) {
    List& made = kept.made;
    std::vector<std::uint32_t>& new_handles = kept.handle_slots;
    const std::uint32_t count = slots.face_slot_count();
    std::vector<std::uint32_t>& handle_slots = triangle_work.handle_slots;
    const std::size_t old_slots = handle_slots.size();
    const std::size_t old_size = triangles.size();
    const std::uint32_t faces_now = mesh.face_count();
    if (!slots.is_in_blocks() || old_slots * kFaceSlotEntries != old_size || count < old_slots ||
        built.face_triangle_starts.empty() || built.face_triangle_starts.size() > std::size_t{faces_now} + 1)
        return false;
    const std::size_t old_faces = built.face_triangle_starts.size() - 1;
    // Everything is made before the list is written, so that a face that
    // no longer fits leaves it as it was.
    made.resize(faces.size() * kFaceSlotEntries);
    new_handles.resize(faces.size());
    std::int64_t drawn = triangle_work.drawn_face_slots;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const FaceId q = faces[i];
        if (q >= count) return false;
        if (q < old_slots && draws(std::span<const std::uint32_t>(triangles).subspan(q * kFaceSlotEntries,
                                                                                  kFaceSlotEntries)))
            --drawn;
        const int entries = make_face_slot(mesh, slots, q, FaceSlotReuse{}, &made[i * kFaceSlotEntries],
                                           kept.triangles, new_handles[i], nullptr);
        if (entries < 0) return false;
        drawn += entries > 0 ? 1 : 0;
    }
    if (drawn <= 0) return false;
    triangle_work.drawn_face_slots = static_cast<std::uint32_t>(drawn);
    reserve_for_blocks(triangles, std::size_t{count} * kFaceSlotEntries);
    reserve_for_blocks(handle_slots, count);
    reserve_for_blocks(built.face_triangle_starts, std::size_t{faces_now} + 1);
    reserve_for_blocks(built.face_quad_handles, faces_now);
    triangles.resize(std::size_t{count} * kFaceSlotEntries);
    handle_slots.resize(count, kNone);
    built.face_triangle_starts.resize(std::size_t{faces_now} + 1);
    built.face_quad_handles.resize(faces_now, kNone);
    for (std::size_t f = old_faces; f < faces_now; ++f)
        built.face_triangle_starts[f] = static_cast<std::uint32_t>(f * kFaceSlotEntries);
    built.face_triangle_starts[faces_now] = static_cast<std::uint32_t>(std::size_t{count} * kFaceSlotEntries);
    runs.clear();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const FaceId q = faces[i];
        write_differing(std::span<const std::uint32_t>(made).subspan(i * kFaceSlotEntries, kFaceSlotEntries),
                        triangles, std::size_t{q} * kFaceSlotEntries, old_size, runs);
        handle_slots[q] = new_handles[i];
        if (q < faces_now) built.face_quad_handles[q] = new_handles[i];  // records lie by half-edge
    }
    return true;
}

}  // namespace tv::render::array_parts
