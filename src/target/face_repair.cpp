// Vertex merge and face repair of imported polygon meshes.
//
// repair_faces builds new corner and face arrays next to the old ones and
// swaps them in only on success, so a refused mesh stays as it was. Faces
// that need it are re-triangulated by contour_triangulation.cpp; duplicate
// faces are found by a canonical key (the vertex cycle read from its
// smallest vertex towards the smaller neighbour), so that a face, its
// rotations and its reversal share one key.

#include "target/face_repair.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/assert.h"
#include "base/saturate.h"
#include "base/small_vector.h"
#include "target/internal/contour_triangulation.h"
#include "target/mesh_validation.h"

namespace tv::target {
namespace {

// --- Vertex merge ---------------------------------------------------------------

struct VertexKey {
    // Position x, y, z in slots 0 to 2 and the four colour channels in 3 to 6; without colours
    // those last four stay 0.
    std::array<std::int64_t, 7> values{};
    bool has_color = false;

    friend bool operator==(const VertexKey&, const VertexKey&) = default;
};

struct VertexKeyHash {
    std::size_t operator()(const VertexKey& key) const {
        // The flag only varies the seed; equality compares the flag and all seven values, so a
        // hash collision can't merge two vertices.
        std::uint64_t h = key.has_color ? 0x9e3779b97f4a7c15ull : 0;
        for (const std::int64_t v : key.values) h = (h ^ std::uint64_t(v)) * 0x100000001b3ull + (h >> 29);
        return std::size_t(h);
    }
};

// Rounds to a whole multiple of 1e-9, so nearly equal floats share a key and -0.0 matches 0.0. The
// cast saturates because a large coordinate times 1e9 doesn't fit in 64 bits.
std::int64_t scaled(float value) { return base::saturating_cast<std::int64_t>(std::round(value * 1e9f)); }

VertexKey vertex_key(const MeshArrays& mesh, std::uint32_t v) {
    VertexKey key;
    const base::Vec3 p = mesh.positions[v];
    key.values[0] = scaled(p.x);
    key.values[1] = scaled(p.y);
    key.values[2] = scaled(p.z);
    if (mesh.colors) {
        key.has_color = true;
        for (int i = 0; i < 4; ++i) key.values[3 + i] = scaled((*mesh.colors)[v][i]);
    }
    return key;
}

// Narrows a vector size to the 32-bit index type and panics rather than wrap round to an existing
// vertex.
std::uint32_t checked_index(std::size_t index) {
    if (index > std::numeric_limits<std::uint32_t>::max()) base::panic("scene index overflow");
    return std::uint32_t(index);
}

// --- Face repair ------------------------------------------------------------------

using CornerList = base::SmallVector<std::uint64_t, 16>;

// Canonical keys of emitted faces, stored end to end in one pool.
class FaceKeySet {
public:
    // True when the key was new.
    bool insert(std::span<const std::uint32_t> key) {
        const std::size_t offset = pool_.size();
        // The key is appended before the lookup because hash and equality read keys through
        // offsets into the pool. A duplicate is cut off again, so the pool holds the accepted keys
        // only.
        pool_.insert(pool_.end(), key.begin(), key.end());
        if (set_.insert(Ref{offset, key.size()}).second) return true;
        pool_.resize(offset);
        return false;
    }

private:
    // An offset rather than a pointer, so that it stays valid when the pool grows and reallocates.
    struct Ref {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    struct Hash {
        const std::vector<std::uint32_t>* pool;
        std::size_t operator()(const Ref& r) const {
            std::uint64_t h = r.length;
            for (std::size_t i = 0; i < r.length; ++i) h = (h ^ (*pool)[r.offset + i]) * 0x100000001b3ull;
            return std::size_t(h);
        }
    };
    struct Equal {
        const std::vector<std::uint32_t>* pool;
        bool operator()(const Ref& a, const Ref& b) const {
            return a.length == b.length && std::equal(pool->begin() + std::ptrdiff_t(a.offset),
                                                      pool->begin() + std::ptrdiff_t(a.offset + a.length),
                                                      pool->begin() + std::ptrdiff_t(b.offset));
        }
    };
    std::vector<std::uint32_t> pool_;
    // Hash and equality point at this object's own pool, so a copied or moved set would still read
    // the pool of its source. Keep the object in place.
    std::unordered_set<Ref, Hash, Equal> set_{16, Hash{&pool_}, Equal{&pool_}};
};

// Indices, uvs, normals and tangents have one entry per corner, face_sizes and material_indices
// one per face. Whatever emits a face must extend them together.
struct RepairedArrays {
    std::vector<std::uint32_t> indices;
    std::vector<std::uint16_t> face_sizes;
    std::optional<std::vector<std::uint32_t>> material_indices;
    std::optional<std::vector<base::Vec2>> uvs;
    std::optional<std::vector<base::Vec3>> normals;
    std::optional<std::vector<Tangent>> tangents;
};

template <class T>
void start_like(std::optional<std::vector<T>>& out, const std::optional<std::vector<T>>& in, std::size_t capacity) {
    if (!in) return;
    out.emplace();
    out->reserve(capacity);
}

template <class T>
void carry(std::optional<std::vector<T>>& out, const std::optional<std::vector<T>>& in, std::uint64_t corner) {
    if (in) out->push_back((*in)[corner]);
}

class FaceRepair {
public:
    explicit FaceRepair(const MeshArrays& mesh) : mesh_(mesh) {
        out_.indices.reserve(mesh.indices.size());
        out_.face_sizes.reserve(mesh.face_sizes.size());
        start_like(out_.material_indices, mesh.material_indices, mesh.face_sizes.size());
        start_like(out_.uvs, mesh.uvs, mesh.indices.size());
        start_like(out_.normals, mesh.normals, mesh.indices.size());
        start_like(out_.tangents, mesh.tangents, mesh.indices.size());
    }

    // Corners are stored face after face, so the running sum of sizes gives each face's first
    // corner. It advances by the original size, however many corners the repair keeps. The first
    // failing face ends the run and is reported by its index.
    std::expected<void, FaceRepairError> run() {
        std::uint64_t first = 0;
        for (std::size_t f = 0; f < mesh_.face_sizes.size(); ++f) {
            const std::uint64_t size = mesh_.face_sizes[f];
            if (auto r = repair_face(f, first, size); !r) {
                return std::unexpected(FaceRepairError{mesh_.name, f, r.error()});
            }
            first += size;
        }
        return {};
    }

    // Moves the result out, so call it once, after run has succeeded.
    RepairedArrays take() { return std::move(out_); }

private:
    std::uint32_t vertex(std::uint64_t corner) const { return mesh_.indices[corner]; }
    bool agree(std::uint64_t a, std::uint64_t b) const { return corners_agree(mesh_, a, b); }

    // Works on corner indices, not vertex indices, so the attributes stay reachable. Returning
    // success without emitting anything is how a degenerate face gets dropped.
    std::expected<void, FaceRepairErrorKind> repair_face(std::size_t f, std::uint64_t first, std::uint64_t size) {
        CornerList list;
        bool conflicting = false;
        for (std::uint64_t c = first; c < first + size; ++c) {
            // Collapses a run of the same vertex to its first corner and remembers whether a
            // dropped corner carried different attributes. Vertices 5 5 7 9 5 become 5 7 9 5 here,
            // and the closing check below then removes the last 5.
            if (!list.empty() && vertex(list.back()) == vertex(c)) {
                conflicting = conflicting || !agree(list.back(), c);
                continue;
            }
            list.push_back(c);
        }
        // One pop is enough: neighbours in the list already differ, so the new last corner can't
        // match the front.
        if (list.size() > 1 && vertex(list.front()) == vertex(list.back())) {
            conflicting = conflicting || !agree(list.front(), list.back());
            list.pop_back();
        }
        if (list.size() < 3) return {};
        if (auto r = reduce_to_one_turn(list); !r) return r;
        // Checked again because the reduction can leave two corners: a b a b becomes a b.
        if (list.size() < 3) return {};
        const bool repeated = has_repeated_vertex(list);
        // The collapse picked one of several differing corners arbitrarily. The full corner list
        // is restored so that the triangulation can choose a corner for each triangle by angle, or
        // refuse the face.
        if (conflicting) {
            list.clear();
            for (std::uint64_t c = first; c < first + size; ++c) list.push_back(c);
        }
        // Distinct vertices and no lost attributes: the polygon is emitted as it is, without being
        // triangulated.
        if (!conflicting && !repeated) {
            push_face(list, f);
            return {};
        }
        return triangulate(list, f);
    }

    // A face that runs n times around one cycle becomes one turn of it.
    std::expected<void, FaceRepairErrorKind> reduce_to_one_turn(CornerList& list) const {
        // The period is the distance to the first return of the starting vertex. 1 2 3 1 2 3 gives
        // 3 and is cut to 1 2 3; 1 2 1 3 gives 2, fails the comparison at the last corner and
        // stays unchanged.
        std::size_t period = 0;
        for (std::size_t i = 1; i < list.size() && period == 0; ++i) {
            if (vertex(list[i]) == vertex(list[0])) period = i;
        }
        if (period == 0 || list.size() % period != 0) return {};
        for (std::size_t i = period; i < list.size(); ++i) {
            if (vertex(list[i]) != vertex(list[i % period])) return {};
        }
        // Runs only once the vertices are known to repeat fully, so differing attributes are an
        // error just for a true multiple turn.
        for (std::size_t i = period; i < list.size(); ++i) {
            if (!agree(list[i], list[i % period])) return std::unexpected(ConflictingCornerAttributes{});
        }
        list.resize(period);
        return {};
    }

    bool has_repeated_vertex(const CornerList& list) {
        // Up to 16 corners, at most 120 comparisons replace the hash set.
        if (list.size() <= 16) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                for (std::size_t j = i + 1; j < list.size(); ++j) {
                    if (vertex(list[i]) == vertex(list[j])) return true;
                }
            }
            return false;
        }
        seen_.clear();
        for (const std::uint64_t c : list) {
            if (!seen_.insert(vertex(c)).second) return true;
        }
        return false;
    }

    std::expected<void, FaceRepairErrorKind> triangulate(const CornerList& list, std::size_t f) {
        if (!workspace_) workspace_.emplace();
        positions_.clear();
        for (const std::uint64_t c : list) positions_.push_back(mesh_.positions[vertex(c)]);
        // The result refers to storage in the workspace and lasts until the next call. Its entries
        // are positions in list, hence the mapping back through list below. An empty result, as
        // for collinear corners, drops the face.
        auto triangles = triangulate_contour(*workspace_, positions_, mesh_, std::span(list.data(), list.size()));
        if (!triangles) return std::unexpected(triangles.error());
        for (const ContourTriangle& t : *triangles) {
            const CornerList corners{list[t[0]], list[t[1]], list[t[2]]};
            push_face(corners, f);
        }
        return {};
    }

    // Emits the face unless an earlier face has the same canonical key.
    bool push_face(const CornerList& corners, std::size_t f) {
        if (corners.empty()) base::panic("repaired faces have at least three corners");
        // The first face with a key wins, with its attributes and material; later ones are dropped
        // even if theirs differ.
        if (!keys_.insert(canonical_key(corners))) return false;
        // The cast can't truncate: a face never gains corners, and its original size was 16 bits
        // wide.
        out_.face_sizes.push_back(std::uint16_t(corners.size()));
        for (const std::uint64_t c : corners) {
            out_.indices.push_back(vertex(c));
            carry(out_.uvs, mesh_.uvs, c);
            carry(out_.normals, mesh_.normals, c);
            carry(out_.tangents, mesh_.tangents, c);
        }
        // Indexed by the source face, so all triangles cut from one polygon inherit its material.
        if (mesh_.material_indices) out_.material_indices->push_back((*mesh_.material_indices)[f]);
        return true;
    }

    // Corners 7 2 9 4 start at 2, whose neighbours are 9 and 7, so the key runs backwards: 2 7 4
    // 9. The reversed face 4 9 2 7 gives the same key. The span refers to key_ and is valid until
    // the next call.
    std::span<const std::uint32_t> canonical_key(const CornerList& corners) {
        const std::size_t n = corners.size();
        std::size_t start = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (vertex(corners[i]) < vertex(corners[start])) start = i;
        }
        const bool forward = vertex(corners[(start + 1) % n]) < vertex(corners[(start + n - 1) % n]);
        key_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = forward ? (start + i) % n : (start + n - i) % n;
            key_.push_back(vertex(corners[at]));
        }
        return std::span(key_.data(), key_.size());
    }

    const MeshArrays& mesh_;
    RepairedArrays out_;
    FaceKeySet keys_;
    base::SmallVector<std::uint32_t, 16> key_;
    std::unordered_set<std::uint32_t> seen_;
    std::vector<base::Vec3> positions_;
    std::optional<ContourWorkspace> workspace_;
};

}  // namespace

// Renumbers vertices in order of first use, so indices 4 2 4 become 0 1 0 when the two vertices
// differ. Vertices that no face uses disappear, and a merged vertex keeps the unrounded position
// and colour of its first use. Every index must be within the positions.
void merge_duplicate_vertices(MeshArrays& mesh) {
    std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> first_use;
    first_use.reserve(mesh.positions.size());
    std::vector<base::Vec3> positions;
    std::optional<std::vector<Rgba>> colors;
    if (mesh.colors) colors.emplace();
    for (std::uint32_t& index : mesh.indices) {
        const auto [it, inserted] = first_use.try_emplace(vertex_key(mesh, index), 0);
        if (inserted) {
            it->second = checked_index(positions.size());
            positions.push_back(mesh.positions[index]);
            if (colors) colors->push_back((*mesh.colors)[index]);
        }
        index = it->second;
    }
    // Replaced only after the loop, since the keys are read from the old arrays through the old
    // indices.
    mesh.positions = std::move(positions);
    mesh.colors = std::move(colors);
}

void prepare_faces(MeshArrays& mesh) { merge_duplicate_vertices(mesh); }

// Compares vertices by index alone, so coincident vertices count as one in the duplicate checks
// only if they were merged beforehand. Positions and colours are left untouched.
std::expected<void, FaceRepairError> repair_faces(MeshArrays& mesh) {
    FaceRepair repair(mesh);
    if (auto r = repair.run(); !r) return r;
    RepairedArrays out = repair.take();
    // The repair object reads the mesh by reference, so overwriting it has to wait until run has
    // finished.
    mesh.indices = std::move(out.indices);
    mesh.face_sizes = std::move(out.face_sizes);
    mesh.material_indices = std::move(out.material_indices);
    mesh.uvs = std::move(out.uvs);
    mesh.normals = std::move(out.normals);
    mesh.tangents = std::move(out.tangents);
    return {};
}

}  // namespace tv::target
