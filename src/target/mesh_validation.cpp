// Validation of outside mesh arrays. Every length is compared, never summed
// past what was checked, so hostile counts cannot overflow a check.

#include "target/mesh_validation.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "target/internal/parallel_chunks.h"

namespace tv::target {
namespace {

bool is_finite(const base::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

template <class T>
bool has_length(const std::optional<std::vector<T>>& values, std::size_t length) {
    return !values || values->size() == length;
}

// Face sizes summed in 64 bits; a u16 per face cannot overflow 64 bits for
// any array that fits in memory, but the sum is compared, not trusted.
bool face_sizes_cover(const MeshArrays& mesh) {
    std::uint64_t sum = 0;
    for (const std::uint16_t size : mesh.face_sizes) {
        sum += size;
        if (sum > mesh.indices.size()) return false;
    }
    return sum == mesh.indices.size();
}

template <class T, std::size_t N>
bool equal_bits(const std::array<T, N>& a, const std::array<T, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

}  // namespace

std::expected<void, FaceRepairError> validate(const MeshArrays& mesh) {
    const std::size_t vertices = mesh.positions.size();
    const std::size_t corners = mesh.indices.size();
    bool ok = face_sizes_cover(mesh) && has_length(mesh.colors, vertices) &&
              has_length(mesh.material_indices, mesh.face_sizes.size()) && has_length(mesh.uvs, corners) &&
              has_length(mesh.normals, corners) && has_length(mesh.tangents, corners);
    // Chunks on the pool; the answer is whether any check failed.
    std::atomic<bool> bad{false};
    if (ok) {
        internal::for_each_chunk(corners, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                if (mesh.indices[c] >= vertices) return bad.store(true, std::memory_order_relaxed);
        });
    }
    if (ok && !bad.load()) {
        internal::for_each_chunk(vertices, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t v = begin; v < end; ++v)
                if (!is_finite(mesh.positions[v])) return bad.store(true, std::memory_order_relaxed);
        });
    }
    ok = ok && !bad.load();
    if (ok) return {};
    return std::unexpected(FaceRepairError{mesh.name, std::nullopt, InvalidMesh{}});
}

bool corners_agree(const MeshArrays& mesh, std::uint64_t c1, std::uint64_t c2) {
    if (mesh.indices[c1] != mesh.indices[c2]) return false;
    if (mesh.uvs) {
        const base::Vec2 a = (*mesh.uvs)[c1];
        const base::Vec2 b = (*mesh.uvs)[c2];
        if (!(a.x == b.x && a.y == b.y)) return false;
    }
    if (mesh.normals) {
        const base::Vec3 a = (*mesh.normals)[c1];
        const base::Vec3 b = (*mesh.normals)[c2];
        if (!(a.x == b.x && a.y == b.y && a.z == b.z)) return false;
    }
    return !mesh.tangents || equal_bits((*mesh.tangents)[c1], (*mesh.tangents)[c2]);
}

std::expected<void, std::string> check_counts(const MeshArrays& mesh) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (mesh.positions.size() > kMax) return std::unexpected("too many mesh vertices");
    if (mesh.indices.size() > kMax) return std::unexpected("too many mesh corners");
    if (!face_sizes_cover(mesh)) return std::unexpected("face sizes must cover all corners");
    return {};
}

}  // namespace tv::target
