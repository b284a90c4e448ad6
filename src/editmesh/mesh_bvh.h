#pragma once

// MeshBvh: a bounding volume hierarchy over the triangles of an indexed
// triangle set, answering "where does this ray first hit" and "which surface
// point is nearest". Picking, snapping onto the target, vertex constraints and
// the bake all query it.
//
// Glossary
//   node      32-byte box record; count = 0 marks an inner node whose
//             children are nodes first and first + 1, count > 0 a leaf over
//             the triangle-order entries first .. first + count - 1.
//   order     one u32 per triangle t holding 3 * t (the position of t's
//             first index); leaves own contiguous ranges of it.
//   F         leaf size: ranges of at most F triangles become leaves.
//
// Build: the tree is the one a level-by-level build makes, every node of a
// level finished by split_node (binned SAH, mesh_bvh_build.cpp) and numbered
// in level order; MeshBvh::build (mesh_bvh_build_tree.cpp) reaches the same
// bytes depth-first on the TBB pool. The tree depends only on the input: the
// serial and the parallel path write the same bytes. Queries
// (mesh_bvh_query.cpp) only read and may run on any number of threads at
// once.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "base/execution.h"
#include "base/vec.h"
#include "editmesh/topology.h"

namespace tv::editmesh {

struct TriangulatedMesh;
namespace internal {
struct WideNode;
struct RefitIndex;
}

// 32-byte aligned so that no node straddles two cache lines.
struct alignas(32) BvhNode {
    Vec3 bounds_min;          // box minimum
    Vec3 bounds_max;          // box maximum
    std::uint32_t first = 0;  // leaf: first order entry; inner: first child node
    std::uint32_t count = 0;  // leaf: triangle count (> 0); inner: 0

    friend constexpr bool operator==(const BvhNode&, const BvhNode&) = default;
};
static_assert(sizeof(BvhNode) == 32 && alignof(BvhNode) == 32 && std::is_trivially_copyable_v<BvhNode>);

// Build work record, one per triangle: where its centroid lies and which
// triangle it is. The build reorders these in place. MeshBvh::build takes
// as a triangle's centroid the sum of its box's corners (min + max, twice
// the box centre).
struct CentroidRecord {
    Vec3 centroid;
    std::uint32_t triangle = 0;
};
static_assert(sizeof(CentroidRecord) == 16 && std::is_trivially_copyable_v<CentroidRecord>);

// Build work record, one per triangle, indexed by triangle: its box.
struct BoundsRecord {
    Vec3 min;
    Vec3 max;
};
static_assert(sizeof(BoundsRecord) == 24 && std::is_trivially_copyable_v<BoundsRecord>);

// One node of the level being built: its slice of the centroid records and
// the matching slice of the triangle order (same length), where that slice
// starts in the whole array, and whether it is split (then its children are
// nodes first_child and first_child + 1).
struct SplitTask {
    std::span<CentroidRecord> centroids;
    std::span<std::uint32_t> order;
    std::uint32_t start = 0;
    std::uint32_t node = 0;
    bool is_split = false;
    std::uint32_t first_child = 0;
    // A large range may scan its records on the TBB pool; the outcome is the
    // same either way.
    bool may_run_in_parallel = false;
};

struct SplitResult {
    BvhNode node;
    // Absolute split position m when the node was split: the children cover
    // [start, m) and [m, end). Absent when the node became a leaf.
    std::optional<std::uint32_t> split;
};

struct MiddleSplit {
    BvhNode bounds;                      // node bounds only; first/count zero
    std::optional<std::uint32_t> split;  // relative to the range; absent = no split
    std::uint32_t axis = 0;              // the widest centroid axis
};

// What exists of a MeshBvh before its build.
struct MeshBvhInput {
    // Largest triangle count of a leaf; absent = 24 with coarse leaves, else
    // 8. Zero is raised to 1.
    std::optional<std::uint64_t> leaf_size;
    std::shared_ptr<const std::vector<Vec3>> positions;
    // Three per triangle; one or two trailing indices are ignored. Every
    // index must be below the position count (asserted).
    std::shared_ptr<const std::vector<std::uint32_t>> indices;
    // Splits cut at the middle of the widest centroid extent instead of by
    // SAH: faster builds, slower queries; meant for meshes rebuilt often.
    bool coarse_leaves = false;
    bool triangle_normals = false;
};

// A hit of MeshBvh::traverse_ray.
struct RayHit {
    Vec3 point;
    std::uint32_t triangle = 0;
    // Barycentric weights of the triangle's first, second and third corner;
    // w0 = 1 - w1 - w2.
    float w0 = 0.0f;
    float w1 = 0.0f;
    float w2 = 0.0f;
    float t = 0.0f;  // ray parameter: point = origin + direction * t
    // The hit's triangle-order entry, where MeshBvh::hit_corners finds its
    // corners.
    std::uint32_t entry = 0;
};

// A hit of MeshBvh::raycast on a triangulated mesh copy.
struct RaycastHit {
    std::uint32_t triangle = 0;
    Vec3 point;
    Vec3 normal;  // geometric unit normal; zero for a degenerate triangle
    FaceId face = kNone;
    std::array<HalfEdgeId, 3> halfedges{kNone, kNone, kNone};
    float w0 = 0.0f;
    float w1 = 0.0f;
    float w2 = 0.0f;
    // Along the direction, in units of its length: d·(hit − o) / |d|².
    float distance = 0.0f;
};

struct ClosestPoint {
    Vec3 point;
    std::uint32_t triangle = 0;
};

class MeshBvh {
public:
    // An empty hierarchy: every query answers nothing.
    MeshBvh() = default;

    // Builds the hierarchy (and the triangle normals when asked) over the
    // input's triangles. Cost: O(N log N) for N triangles, on the TBB pool;
    // besides the nodes and the order it keeps, for the queries, a copy of
    // each triangle's corners in triangle order (40 bytes per triangle) and
    // two more layouts of the nodes (together about twice the node array).
    // Thread-safe with respect to other builds. Automatic runs the centroid
    // pass serially below 16384 triangles and the levels on the TBB pool;
    // Serial and Parallel force one path throughout and give the same tree.
    static MeshBvh build(MeshBvhInput input, base::Execution execution = base::Execution::Automatic);

    // --- Queries --------------------------------------------------------------
    //
    // The member queries read the corner copy made by build; the static ones
    // go through the order and the index list. Both give the same answers.

    // The first hit along origin + direction * t for 0 < t < max_t, both
    // facings. Watertight: a ray through a shared edge or vertex hits one of
    // the triangles there. A ray with a NaN or infinite component or a zero
    // direction hits nothing. Among hits at equal t the first one met stays.
    std::optional<RayHit> traverse_ray(Vec3 origin, Vec3 direction, float max_t) const;
    static std::optional<RayHit> traverse_ray(std::span<const BvhNode> nodes, std::span<const std::uint32_t> order,
                                              std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                                              Vec3 origin, Vec3 direction, float max_t);

    // A hit along origin + direction * t for 0 < t < max_t, not necessarily
    // the nearest: the walk stops in the first leaf where it finds one, for
    // a caller that asks only whether anything lies before max_t. Wherever
    // traverse_ray finds a hit this finds one; it may also find one within
    // a few ulps of max_t that traverse_ray's box test leaves out. The hit's
    // fields are traverse_ray's for that triangle.
    std::optional<RayHit> any_hit(Vec3 origin, Vec3 direction, float max_t) const;

    // any_hit for many rays from one origin, walked together
    // (mesh_bvh_ray_batch.cpp): each box is read once for all the rays that
    // enter it, which for neighbouring rays saves most of the cache misses
    // of one walk per ray. Ray i counts when first_hits[i] is NaN on entry;
    // afterwards it holds a hit distance exactly when any_hit(origin,
    // directions[i], max_ts[i]) finds a hit, though perhaps that of another
    // triangle, and stays NaN otherwise. Rays that come with a distance are
    // left alone, so that a batch over several hierarchies skips what an
    // earlier one answered. The spans are used up to the shortest one.
    void any_hits(Vec3 origin, std::span<const Vec3> directions, std::span<const float> max_ts,
                  std::span<float> first_hits) const;

    // The corners of a hit's triangle (p0, p1, p2 of its index triple), read
    // where the ray query read them: for a caller that needs more of the
    // triangle than the hit, without a second trip through the index list.
    // Precondition: `hit` came from this hierarchy's traverse_ray or any_hit
    // (asserted).
    std::array<Vec3, 3> hit_corners(const RayHit& hit) const;

    // The nearest surface point to p and its triangle, best-first. Nothing
    // for an empty hierarchy or a point with a NaN component. Among equally
    // near triangles the first one met stays.
    std::optional<ClosestPoint> closest_point(Vec3 p) const;
    static std::optional<ClosestPoint> closest_point(std::span<const BvhNode> nodes,
                                                     std::span<const std::uint32_t> order,
                                                     std::span<const Vec3> positions,
                                                     std::span<const std::uint32_t> indices, Vec3 p);

    // traverse_ray without limit on `mesh`'s BVH, completed with the hit
    // triangle's face, half-edges and unit normal. Nothing when the mesh has
    // no BVH or the ray misses. Defined in triangulated_mesh.cpp.
    static std::optional<RaycastHit> raycast(const TriangulatedMesh& mesh, Vec3 origin, Vec3 direction);

    // --- Build steps (exposed for the texture bake's builder and for tests) ----

    // Finishes one node of a level: a leaf writes its order slice, a split
    // reorders its centroid slice so that the two children's ranges are
    // contiguous. `bounds` is indexed by triangle.
    static SplitResult split_node(const SplitTask& task, std::span<const BoundsRecord> bounds, std::uint32_t leaf_size,
                                  bool coarse_leaves);

    // Splits `centroids` at the middle of its widest centroid extent: records
    // below the middle first. No split when every centroid coincides.
    static MiddleSplit middle_split(std::span<CentroidRecord> centroids, std::span<const BoundsRecord> bounds);

    // --- Refit ----------------------------------------------------------------

    // After the shared positions of `triangles` (ids below the triangle
    // count, in any order, repeats allowed) were written in place: copies
    // their corners again and redoes the boxes of their leaves and of the
    // nodes above them; the tree keeps its shape. Queries then answer with
    // the same points and distances as a hierarchy built on the new
    // positions; among equally near triangles the one reported may differ.
    // The first refit of a hierarchy first indexes its tree (linear in its
    // size). False, with nothing changed, when another copy of this
    // hierarchy shares its arrays or it keeps triangle normals.
    // A triangle in the side hierarchy (see update) is refit there.
    bool refit(std::span<const std::uint32_t> triangles);
    // After the shared indices of `triangles` (ids below the index count,
    // in any order, repeats allowed) were written again, and perhaps more
    // triangles appended past those of the build: a triangle whose new box
    // stays near its leaf's box is refit in place; any other, and every
    // triangle appended since the build, is taken out of the tree (its
    // corners there become NaN, which no ray meets and no box holds) and
    // kept in a small side hierarchy, built again by each update. Queries
    // then answer as after refit, the side hierarchy's triangles included.
    // False, with nothing changed, as refit, when triangles went away (the
    // indices shrank), or when the side hierarchy would pass `side_limit`
    // triangles: then a build is due.
    bool update(std::span<const std::uint32_t> triangles, std::size_t side_limit);
    // Triangles that updates moved into the side hierarchy.
    std::size_t side_triangle_count() const { return side_triangles_.size(); }
    // How far refits and updates have let the tree's leaves grow: the sum
    // of their boxes' areas over that sum when first refit (1 before). A
    // ray meets leaves about in proportion to it.
    float wear() const;
    // Makes the index the first refit makes, for a caller that will refit
    // and would rather pay for it on another thread (the background build
    // of a copy that updates refit). No effect without nodes.
    void index_for_refit();

    // --- Contents ---------------------------------------------------------------

    std::span<const Vec3> positions() const { return positions_ ? *positions_ : std::span<const Vec3>{}; }
    std::span<const std::uint32_t> indices() const { return indices_ ? *indices_ : std::span<const std::uint32_t>{}; }
    // The box of every triangle, the side hierarchy's too (update); absent
    // without nodes.
    std::optional<BvhNode> bounds() const;
    // The tree of the build; the static queries that take it, and its
    // root box, leave out the side hierarchy's triangles (update).
    std::span<const BvhNode> nodes() const { return {nodes_.get(), nodes_ ? node_count_ : 0}; }
    std::span<const std::uint32_t> triangle_order() const { return {order_.get(), order_ ? order_count_ : 0}; }
    // One unit normal per triangle (zero when degenerate); empty unless the
    // build was asked for them.
    std::span<const Vec3> triangle_normals() const { return normals_ ? *normals_ : std::span<const Vec3>{}; }
    bool has_triangle_normals() const { return normals_ != nullptr; }
    std::uint32_t leaf_size() const { return leaf_size_; }
    bool has_coarse_leaves() const { return coarse_leaves_; }

    // The shared arrays themselves, for holders that keep them alive.
    const std::shared_ptr<const std::vector<Vec3>>& shared_positions() const { return positions_; }
    const std::shared_ptr<const std::vector<std::uint32_t>>& shared_indices() const { return indices_; }

private:
    std::shared_ptr<const std::vector<Vec3>> positions_;
    std::shared_ptr<const std::vector<std::uint32_t>> indices_;
    // Laid out so that sibling pairs share a cache line (absent without
    // triangles).
    std::shared_ptr<const BvhNode[]> nodes_;
    std::size_t node_count_ = 0;
    // The same tree with its sibling pairs in depth-first order, which the
    // member closest-point query walks: fewer scattered reads, the same
    // answers.
    std::shared_ptr<const BvhNode[]> walk_nodes_;
    std::size_t walk_node_count_ = 0;
    // The same tree with up to eight children per node
    // (internal/bvh_walk_layouts.h), which the member ray query walks: one
    // vector test decides four boxes, or all eight with AVX2
    // (editmesh/ray_walk_isa.h).
    std::shared_ptr<const internal::WideNode[]> wide_nodes_;
    std::size_t wide_node_count_ = 0;
    std::shared_ptr<const std::uint32_t[]> order_;
    std::size_t order_count_ = 0;
    std::shared_ptr<const std::vector<Vec3>> normals_;
    // The corners of each triangle-order entry, nine floats per entry in
    // blocks of eight entries (internal/bvh_corners.h): a leaf's triangles
    // are read contiguously, four or eight at a time, rather than through the order,
    // the index list and three scattered positions. Copies of the
    // positions, so the queries' answers do not change; absent for a
    // hierarchy without nodes.
    std::shared_ptr<const float[]> corners_;
    std::size_t corner_count_ = 0;  // entries (nine floats each) in corners_
    std::uint32_t leaf_size_ = 8;
    bool coarse_leaves_ = false;
    // Made by the first refit: where each triangle, node and box lies in
    // the arrays above (mesh_bvh_refit.cpp).
    std::shared_ptr<internal::RefitIndex> refit_index_;
    // The triangles that updates took out of the tree or appended after its
    // build, sorted, and the hierarchy over them, whose triangle i is
    // side_triangles_[i] (absent while there are none). Its hits report
    // order entries from order_count_ on.
    std::shared_ptr<MeshBvh> side_;
    std::vector<std::uint32_t> side_triangles_;

    // A hit of side_, in this hierarchy's numbers.
    RayHit from_side(RayHit hit) const;
    bool arrays_unshared() const;
    bool in_side(std::uint32_t triangle) const;
    bool stays_in_leaf(std::uint32_t triangle) const;
    void build_side();
    void refit_tree(std::span<const std::uint32_t> triangles, std::span<const std::uint32_t> taken_out);
};

// One unit normal per complete index triple: normalize((p1 − p0) × (p2 − p0)),
// or zero when the reciprocal length is not a positive finite number.
// Precondition: indices below the position count (asserted).
std::vector<Vec3> compute_triangle_normals(std::span<const Vec3> positions, std::span<const std::uint32_t> indices);

// Squared distance from p to the box (0 inside). Precondition: min <= max on
// every axis (asserted).
float point_box_distance_squared(Vec3 p, const BvhNode& box);

// The point of triangle (a, b, c) nearest to p, by its Voronoi regions
// (Ericson, Real-Time Collision Detection, 5.1.5), in single precision. A
// degenerate triangle answers the nearest point of its three sides.
Vec3 closest_point_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c);

// The triangle BVH of one target part: shared positions and indices, leaf
// size 8, no triangle normals. The builder only records the settings; build
// runs the build of MeshBvh::build.
class TriangleMeshBuilder {
public:
    static TriangleMeshBuilder create(std::shared_ptr<const std::vector<Vec3>> positions,
                                      std::shared_ptr<const std::vector<std::uint32_t>> indices);

    MeshBvh build(base::Execution execution = base::Execution::Automatic) &&;

private:
    MeshBvhInput input_;
};

}  // namespace tv::editmesh
