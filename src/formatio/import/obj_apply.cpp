// The pooled apply of an OBJ file read ahead, and the pooled numbering of a
// mesh's positions (internal/obj_parse.h). Each piece is counted first; the
// counts before a piece give where its values go and how many positions,
// texture coordinates and normals its faces may refer to, so that every
// piece is applied on its own: the values first, then the faces, which may
// refer to values of the pieces before them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "base/fresh_pages.h"
#include "formatio/import/internal/obj_parse.h"

namespace tv::formatio::obj::pooled {
namespace {

// What one piece adds, and what the pooled apply must know of its faces and
// groups.
struct PieceCounts {
    std::size_t vertices = 0;
    std::size_t uvs = 0;
    std::size_t normals = 0;
    std::size_t faces = 0;
    std::size_t corners = 0;
    bool color = false;
    bool face_with_uv = false;
    bool face_without_uv = false;
    bool face_with_normal = false;
    bool face_without_normal = false;
    bool group = false;
    bool group_after_face = false;
    // The piece's last group name, when it has one.
    std::string_view name;
};

PieceCounts count_piece(const AheadPiece& piece) {
    PieceCounts n;
    for (const AheadLine& line : piece.lines) {
        switch (line.kind) {
            case AheadKind::Vertex:
                ++n.vertices;
                n.color = n.color || line.color;
                break;
            case AheadKind::Uv: ++n.uvs; break;
            case AheadKind::Normal: ++n.normals; break;
            case AheadKind::Face:
                ++n.faces;
                n.corners += line.count;
                (line.uv ? n.face_with_uv : n.face_without_uv) = true;
                (line.normal ? n.face_with_normal : n.face_without_normal) = true;
                break;
            case AheadKind::Group:
                n.group = true;
                n.group_after_face = n.group_after_face || n.faces > 0;
                n.name = piece.names[line.first];
                break;
        }
    }
    return n;
}

// Meshes of at least this many corners are numbered on the pool, in chunks
// of kChunk corners.
constexpr std::size_t kPooledCorners = std::size_t{1} << 16;
constexpr std::size_t kChunk = std::size_t{1} << 14;

// Where a piece's additions start: the totals of the pieces before it.
struct Offsets {
    std::size_t vertices = 0;
    std::size_t uvs = 0;
    std::size_t normals = 0;
    std::size_t faces = 0;
    std::size_t corners = 0;
};

}  // namespace

bool apply_on_pool(ParseState& state, std::span<const AheadPiece> pieces) {
    std::vector<PieceCounts> counts(pieces.size());
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) { counts[i] = count_piece(pieces[i]); });
    std::vector<Offsets> at(pieces.size() + 1);
    bool face_seen = false;
    bool with_uv = false, without_uv = false, with_normal = false, without_normal = false, color = false;
    std::string_view name;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PieceCounts& n = counts[i];
        // A group after a face closes a mesh: the pass in file order does that.
        if (pieces[i].stop || n.group_after_face || (n.group && face_seen)) return false;
        if (n.group) name = n.name;
        face_seen = face_seen || n.faces > 0;
        with_uv = with_uv || n.face_with_uv;
        without_uv = without_uv || n.face_without_uv;
        with_normal = with_normal || n.face_with_normal;
        without_normal = without_normal || n.face_without_normal;
        color = color || n.color;
        at[i + 1] = {at[i].vertices + n.vertices, at[i].uvs + n.uvs, at[i].normals + n.normals, at[i].faces + n.faces,
                     at[i].corners + n.corners};
    }
    if ((with_uv && without_uv) || (with_normal && without_normal)) return false;
    const Offsets& total = at[pieces.size()];

    ParseState out;
    // Sizing clears each array on one thread; they are sized side by side,
    // their fresh pages faulted in on the pool first.
    tbb::parallel_invoke([&] { base::resize_faulted_in(out.positions, total.vertices); },
                         [&] { base::resize_faulted_in(out.colors, total.vertices); },
                         [&] { base::resize_faulted_in(out.uvs, total.uvs); },
                         [&] { base::resize_faulted_in(out.normals, total.normals); },
                         [&] { base::resize_faulted_in(out.corners, total.corners); },
                         [&] { base::resize_faulted_in(out.face_sizes, total.faces); },
                         [&] {
                             if (with_uv) base::resize_faulted_in(out.corner_uvs, total.corners);
                         },
                         [&] {
                             if (with_normal) base::resize_faulted_in(out.corner_normals, total.corners);
                         });
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
        const AheadPiece& piece = pieces[i];
        Offsets next = at[i];
        for (const AheadLine& line : piece.lines) {
            const float* v = piece.values.data() + line.first;
            switch (line.kind) {
                case AheadKind::Vertex:
                    out.positions[next.vertices] = {v[0], v[1], v[2]};
                    if (line.color) out.colors[next.vertices] = Vec3{v[3], v[4], v[5]};
                    ++next.vertices;
                    break;
                case AheadKind::Uv: out.uvs[next.uvs++] = {v[0], v[1]}; break;
                case AheadKind::Normal: out.normals[next.normals++] = {v[0], v[1], v[2]}; break;
                case AheadKind::Face:
                case AheadKind::Group: break;
            }
        }
    });
    std::atomic<bool> out_of_range{false};
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
        const AheadPiece& piece = pieces[i];
        // Counts read so far, which the faces' indices resolve against.
        Offsets seen = at[i];
        for (const AheadLine& line : piece.lines) {
            switch (line.kind) {
                case AheadKind::Vertex: ++seen.vertices; break;
                case AheadKind::Uv: ++seen.uvs; break;
                case AheadKind::Normal: ++seen.normals; break;
                case AheadKind::Group: break;
                case AheadKind::Face:
                    for (std::size_t k = 0; k < line.count; ++k) {
                        const auto position = resolved(piece.positions[line.first + k], seen.vertices);
                        const auto uv = line.uv ? resolved(piece.uvs[line.uv_first + k], seen.uvs) : 0u;
                        const auto normal =
                            line.normal ? resolved(piece.normals[line.normal_first + k], seen.normals) : 0u;
                        if (!position || !uv || !normal) {
                            out_of_range.store(true, std::memory_order_relaxed);
                            return;
                        }
                        out.corners[seen.corners + k] = *position;
                        if (line.uv) out.corner_uvs[seen.corners + k] = out.uvs[*uv];
                        if (line.normal) out.corner_normals[seen.corners + k] = out.normals[*normal];
                    }
                    out.face_sizes[seen.faces++] = static_cast<std::uint16_t>(line.count);
                    seen.corners += line.count;
                    break;
            }
        }
    });
    if (out_of_range.load()) return false;
    out.any_color = color;
    out.has_faces = total.faces > 0;
    if (!name.empty()) out.name = std::string(name);
    if (with_normal && total.corners > 0) out.normal_ranges.push_back({0, total.corners});
    state = std::move(out);
    return true;
}

std::vector<std::uint32_t> number_by_first_use(std::span<const std::uint32_t> corners,
                                               std::vector<std::uint32_t>& local, std::span<std::uint32_t> indices) {
    std::vector<std::uint32_t> file_indices;
    // First corners are held in 32 bits, below kUnused.
    if (corners.size() < kPooledCorners || corners.size() >= kUnused) {
        for (std::size_t c = 0; c < corners.size(); ++c) {
            std::uint32_t& number = local[corners[c]];
            if (number == kUnused) {
                number = static_cast<std::uint32_t>(file_indices.size());
                file_indices.push_back(corners[c]);
            }
            indices[c] = number;
        }
        for (const std::uint32_t i : file_indices) local[i] = kUnused;
        return file_indices;
    }
    // Each position's first corner (the smallest), then the first corners
    // numbered in corner order, chunk by chunk.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corners.size(), kChunk),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t c = r.begin(); c < r.end(); ++c) {
                              std::atomic_ref<std::uint32_t> first(local[corners[c]]);
                              std::uint32_t held = first.load(std::memory_order_relaxed);
                              while (c < held &&
                                     !first.compare_exchange_weak(held, std::uint32_t(c), std::memory_order_relaxed)) {
                              }
                          }
                      });
    const std::size_t chunks = (corners.size() + kChunk - 1) / kChunk;
    const auto chunk_end = [&](std::size_t k) { return std::min(corners.size(), (k + 1) * kChunk); };
    std::vector<std::size_t> firsts(chunks + 1, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t k) {
        std::size_t count = 0;
        for (std::size_t c = k * kChunk; c < chunk_end(k); ++c) count += local[corners[c]] == c;
        firsts[k + 1] = count;
    });
    for (std::size_t k = 0; k < chunks; ++k) firsts[k + 1] += firsts[k];
    file_indices.resize(firsts[chunks]);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t k) {
        std::size_t next = firsts[k];
        for (std::size_t c = k * kChunk; c < chunk_end(k); ++c)
            if (local[corners[c]] == c) file_indices[next++] = corners[c];
    });
    // Only now, with every first corner found, do the positions take their
    // numbers.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, file_indices.size(), kChunk),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t k = r.begin(); k < r.end(); ++k) local[file_indices[k]] = std::uint32_t(k);
                      });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corners.size(), kChunk),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t c = r.begin(); c < r.end(); ++c) indices[c] = local[corners[c]];
                      });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, file_indices.size(), kChunk),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t k = r.begin(); k < r.end(); ++k) local[file_indices[k]] = kUnused;
                      });
    return file_indices;
}

}  // namespace tv::formatio::obj::pooled
