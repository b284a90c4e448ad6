// Triangle copies of a mesh for picking and snapping, and the ray query that
// reports a hit in mesh terms (face, half-edges).
//
// Quad diagonals. Three rules cut quads in this system, and on a non-planar
// quad they can disagree about which surface the quad has:
//   - picking (this file): always the diagonal from the handle's corner to
//     the third corner, with no look at the positions, so that a pick is
//     cheap and stable while a vertex is dragged;
//   - drawing: the display triangulation takes triangulate_quad_shorter_
//     diagonal's choice (the consistent diagonal, else the shorter one);
//   - "Triangulate Faces" and the triangulated export: Mesh::triangulate_faces
//     (the shorter diagonal of a convex quad, ear clipping otherwise).
// A pick near the fold of a strongly bent quad can therefore land a little
// off the drawn surface.

#include "editmesh/triangulated_mesh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include "base/assert.h"
#include "base/fresh_pages.h"
#include "base/index_loop.h"
#include "base/sort_unique.h"
#include "editmesh/face_loops.h"
#include "editmesh/moved_vertices.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/triangulate.h"

namespace tv::editmesh {

namespace {

// From this many faces the triangles are cut on the TBB pool, and from this
// many triangles the hierarchy of build_in_background is built on a thread
// of its own.
constexpr std::uint32_t kParallelFaces = 16384;
constexpr std::uint32_t kBackgroundTriangles = 65536;
constexpr std::uint32_t kGrain = 4096;
// Past these an update of a copy laid out by face slot builds its hierarchy
// again: the triangles kept beside its tree (MeshBvh::update) and the
// growth of its leaves' areas (MeshBvh::wear).
constexpr std::size_t kSideTriangles = 32768;
constexpr float kMostWear = 1.1f;

// What a face of three or four corners gives: up to two triangles, those of
// them whose corners all name a half-edge with a vertex (the BVH may only
// see indices below the position count).
struct QuickFace {
    std::array<std::array<HalfEdgeId, 3>, 2> triangles{};
    std::uint32_t count = 0;
};

bool names_vertices(const Topology& t, const std::array<HalfEdgeId, 3>& triangle) {
    const std::uint32_t vertex_count = t.vertex_count();
    for (const HalfEdgeId h : triangle)
        if (!t.is_halfedge(h) || t.hcon[h].vertex >= vertex_count) return false;
    return true;
}

// The triangles of face f when its loop is broken within its first three
// corners or closes after three or four: then true, and `out` holds them.
// False for a face that takes the general rule.
bool quick_face(const Topology& t, FaceId f, QuickFace& out) {
    out.count = 0;
    const auto put = [&](HalfEdgeId a, HalfEdgeId b, HalfEdgeId c) {
        const std::array<HalfEdgeId, 3> triangle{a, b, c};
        if (names_vertices(t, triangle)) out.triangles[out.count++] = triangle;
    };
    const HalfEdgeId h0 = t.fcon[f];
    if (!t.is_halfedge(h0)) return true;
    const HalfEdgeId h1 = t.hcon[h0].next;
    if (!t.is_halfedge(h1)) return true;
    const HalfEdgeId h2 = t.hcon[h1].next;
    if (!t.is_halfedge(h2)) return true;
    const HalfEdgeId h3 = t.hcon[h2].next;
    if (h3 == h0) {
        put(h0, h1, h2);
        return true;
    }
    if (!t.is_halfedge(h3)) return true;
    if (t.hcon[h3].next != h0) return false;
    put(h0, h1, h2);
    put(h0, h2, h3);
    return true;
}

// A face that the layout by face slot takes: a dead slot or a quad whose
// two triangles both name vertices. `or_smaller` takes every face of at
// most two triangles too (a triangle, a broken loop).
bool is_slot_face(const Topology& t, FaceId f, QuickFace& quick, bool or_smaller = false) {
    if (t.fcon[f] == kNone) return true;
    return quick_face(t, f, quick) && (or_smaller || quick.count == 2);
}

// The two triangles of face slot f, unused ones dead (their face kNone).
// Precondition: is_slot_face with or_smaller.
struct SlotTriangles {
    std::array<std::array<HalfEdgeId, 3>, 2> halfedges{};
    std::array<FaceId, 2> faces{kNone, kNone};
};

SlotTriangles slot_triangles(const Topology& t, FaceId f) {
    SlotTriangles out;
    out.halfedges.fill({kNone, kNone, kNone});
    QuickFace quick;
    if (t.fcon[f] == kNone || !quick_face(t, f, quick)) return out;
    for (std::uint32_t k = 0; k < quick.count; ++k) {
        out.halfedges[k] = quick.triangles[k];
        out.faces[k] = f;
    }
    return out;
}

std::uint32_t slot_index(const Topology& t, const SlotTriangles& slot, std::uint32_t k, std::size_t j,
                         VertexId dead_corner) {
    return slot.faces[k] == kNone ? dead_corner : t.hcon[slot.halfedges[k][j]].vertex;
}

// Writes the two triangles of face slot f.
void write_slot(const Topology& t, FaceId f, VertexId dead_corner, std::vector<std::uint32_t>& indices,
                TriangulatedMesh& out) {
    const SlotTriangles slot = slot_triangles(t, f);
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::size_t triangle = 2 * std::size_t{f} + k;
        for (std::size_t j = 0; j < 3; ++j) indices[3 * triangle + j] = slot_index(t, slot, k, j, dead_corner);
        out.triangle_faces[triangle] = slot.faces[k];
        out.triangle_halfedges[triangle] = slot.halfedges[k];
    }
}

// Whether face slot f of `copy` holds what write_slot writes for it now.
bool slot_holds(const Topology& t, FaceId f, const TriangulatedMesh& copy) {
    const SlotTriangles slot = slot_triangles(t, f);
    const std::vector<std::uint32_t>& indices = *copy.indices;
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::size_t triangle = 2 * std::size_t{f} + k;
        if (copy.triangle_faces[triangle] != slot.faces[k] || copy.triangle_halfedges[triangle] != slot.halfedges[k])
            return false;
        for (std::size_t j = 0; j < 3; ++j)
            if (indices[3 * triangle + j] != slot_index(t, slot, k, j, copy.dead_corner())) return false;
    }
    return true;
}

// The layout by face slot leaves a triangle's second triangle unused: it is
// taken while at most this share of the faces (one in `kSmallerShare`) has
// fewer than two triangles.
constexpr std::uint32_t kSmallerShare = 2;

bool takes_slot_layout(std::uint32_t faces, std::uint32_t smaller) {
    return std::uint64_t{smaller} * kSmallerShare <= faces;
}

// The positions of a copy laid out by face slot: the mesh's, then NaN for
// the room that later updates fill and for the dead corner.
std::size_t slot_positions(std::uint32_t vertex_count) { return std::size_t{vertex_count} + vertex_count / 16 + 2; }

struct Builder {
    const Mesh& mesh;
    std::vector<std::uint32_t>& indices;
    TriangulatedMesh& out;

    // Appends the triangle unless one of its targets has no vertex.
    void add(FaceId f, HalfEdgeId a, HalfEdgeId b, HalfEdgeId c) {
        const Topology& t = mesh.topology;
        if (!names_vertices(t, {a, b, c})) return;
        indices.insert(indices.end(), {t.hcon[a].vertex, t.hcon[b].vertex, t.hcon[c].vertex});
        out.triangle_faces.push_back(f);
        out.triangle_halfedges.push_back({a, b, c});
    }

    void add_face(FaceId f) {
        const Topology& t = mesh.topology;
        if (QuickFace quick; quick_face(t, f, quick)) {
            for (std::uint32_t i = 0; i < quick.count; ++i) {
                const auto& [a, b, c] = quick.triangles[i];
                add(f, a, b, c);
            }
            return;
        }
        const FaceHalfedges corners = t.face_halfedges(t.fcon[f]);
        const auto loop_closes = [&] {
            const HalfEdgeId last = corners.back();
            return t.is_halfedge(last) && t.hcon[last].next == t.fcon[f];
        };
        if (!loop_closes()) return;
        if (corners.size() == 3) {
            add(f, corners[0], corners[1], corners[2]);
            return;
        }
        out.cut_by_positions = true;
        if (corners.size() == 4) {
            // Reached only when the loop changed between the two walks above;
            // kept for completeness of the rule.
            std::array<std::uint32_t, 4> ids{corners[0], corners[1], corners[2], corners[3]};
            std::array<Vec3, 4> positions;
            for (std::size_t i = 0; i < 4; ++i) {
                const VertexId v = t.hcon[ids[i]].vertex;
                positions[i] = v < mesh.vdata.positions.size() ? mesh.vdata.positions[v] : Vec3{};
            }
            const auto tri = triangulate_quad_shorter_diagonal(ids, positions);
            add(f, tri[0], tri[1], tri[2]);
            add(f, tri[3], tri[4], tri[5]);
        } else {
            const auto triangles = triangulate_polygon(mesh, corners.span());
            if (!triangles) return;
            for (std::size_t i = 0; i + 2 < triangles->size(); i += 3)
                add(f, (*triangles)[i], (*triangles)[i + 1], (*triangles)[i + 2]);
        }
    }
};

// Storage for n elements: what `array` has when it is enough, else new
// storage with a sixteenth to spare, so that a copy cut again after a small
// edit still fits (reserving touches no page).
template <class T>
void reserve_with_slack(std::vector<T>& array, std::size_t n) {
    if (array.capacity() >= n) return;
    std::vector<T>().swap(array);
    array.reserve(n + n / 16);
}

void cut_serially(const Mesh& mesh, std::vector<std::uint32_t>& indices, TriangulatedMesh& out) {
    indices.reserve(std::size_t{mesh.face_count()} * 6);
    out.triangle_faces.reserve(std::size_t{mesh.face_count()} * 2);
    out.triangle_halfedges.reserve(std::size_t{mesh.face_count()} * 2);
    Builder builder{mesh, indices, out};
    for (FaceId f = 0; f < mesh.face_count(); ++f) builder.add_face(f);
}

// The layout by face slot, for a mesh whose faces all are slot faces. The
// per-triangle lists keep room for the faces later updates add.
void cut_by_face_slot(const Mesh& mesh, std::vector<std::uint32_t>& indices, TriangulatedMesh& out) {
    const Topology& t = mesh.topology;
    const std::uint32_t faces = t.face_count();
    const std::size_t triangles = 2 * std::size_t{faces};
    const VertexId dead_corner = static_cast<VertexId>(slot_positions(mesh.vertex_count()) - 1);
    reserve_with_slack(out.triangle_faces, triangles);
    reserve_with_slack(out.triangle_halfedges, triangles);
    indices.reserve(3 * (triangles + triangles / 16));
    tbb::parallel_invoke([&] { base::resize_faulted_in(indices, 3 * triangles); },
                         [&] { out.triangle_faces.resize(triangles); },
                         [&] { out.triangle_halfedges.resize(triangles); });
    base::for_each_index(base::Execution::Parallel, faces, kGrain,
                         [&](FaceId f) { write_slot(t, f, dead_corner, indices, out); });
    out.by_face_slot = true;
}

// The serial cut on the pool, for meshes whose faces all take the quick
// rule: each face's triangles go where the serial cut would append them.
// False, with nothing written, when some face does not.
bool cut_in_parallel(const Mesh& mesh, std::vector<std::uint32_t>& indices, TriangulatedMesh& out) {
    const Topology& t = mesh.topology;
    const std::uint32_t faces = t.face_count();
    std::vector<std::uint8_t> counts(faces);
    struct Kinds {
        bool quick = true;
        std::uint32_t smaller = 0;  // live faces of fewer than two triangles
    };
    const Kinds kinds = tbb::parallel_reduce(
        tbb::blocked_range<std::uint32_t>(0, faces, kGrain), Kinds{},
        [&](const tbb::blocked_range<std::uint32_t>& r, Kinds k) {
            QuickFace face;
            for (FaceId f = r.begin(); k.quick && f != r.end(); ++f) {
                k.quick = quick_face(t, f, face);
                counts[f] = static_cast<std::uint8_t>(face.count);
                if (t.fcon[f] != kNone && face.count < 2) ++k.smaller;
            }
            return k;
        },
        [](Kinds a, Kinds b) {
            return Kinds{a.quick && b.quick, a.smaller + b.smaller};
        });
    if (!kinds.quick) return false;
    if (takes_slot_layout(faces, kinds.smaller)) {
        cut_by_face_slot(mesh, indices, out);
        out.smaller_faces = kinds.smaller;
        return true;
    }
    // Per block of faces, its first triangle.
    const std::uint32_t blocks = (faces + kGrain - 1) / kGrain;
    std::vector<std::uint32_t> block_first(std::size_t{blocks} + 1, 0);
    base::for_each_index(base::Execution::Parallel, blocks, std::uint32_t{1}, [&](std::uint32_t b) {
        std::uint32_t sum = 0;
        for (FaceId f = b * kGrain; f < std::min(faces, (b + 1) * kGrain); ++f) sum += counts[f];
        block_first[b + 1] = sum;
    });
    for (std::uint32_t b = 0; b < blocks; ++b) block_first[b + 1] += block_first[b];
    const std::uint32_t triangles = block_first[blocks];
    reserve_with_slack(out.triangle_faces, triangles);
    reserve_with_slack(out.triangle_halfedges, triangles);
    tbb::parallel_invoke([&] { base::resize_faulted_in(indices, std::size_t{triangles} * 3); },
                         [&] { out.triangle_faces.resize(triangles); },
                         [&] { out.triangle_halfedges.resize(triangles); });
    base::for_each_index(base::Execution::Parallel, blocks, std::uint32_t{1}, [&](std::uint32_t b) {
        std::uint32_t next = block_first[b];
        QuickFace face;
        for (FaceId f = b * kGrain; f < std::min(faces, (b + 1) * kGrain); ++f) {
            quick_face(t, f, face);
            for (std::uint32_t i = 0; i < face.count; ++i, ++next) {
                const auto& triangle = face.triangles[i];
                for (std::size_t k = 0; k < 3; ++k) indices[3 * std::size_t{next} + k] = t.hcon[triangle[k]].vertex;
                out.triangle_faces[next] = f;
                out.triangle_halfedges[next] = triangle;
            }
        }
    });
    return true;
}

MeshBvhInput bvh_input(const TriangulatedMesh& mesh) {
    MeshBvhInput input;
    input.positions = mesh.positions;
    input.indices = mesh.indices;
    input.coarse_leaves = true;
    return input;
}

tbb::task_arena& background_arena() {
    static tbb::task_arena arena;
    return arena;
}

// The copy without its hierarchy; its per-triangle lists are written into
// the storage of `previous`'s when given.
TriangulatedMesh cut(const Mesh& mesh, TriangulatedMesh* previous = nullptr) {
    TriangulatedMesh out;
    if (previous != nullptr) {
        out.triangle_faces = std::move(previous->triangle_faces);
        out.triangle_halfedges = std::move(previous->triangle_halfedges);
        out.triangle_faces.clear();
        out.triangle_halfedges.clear();
    }
    out.mesh_revision = mesh.revision();
    const std::uint32_t vertex_count = mesh.vertex_count();
    const bool parallel = mesh.face_count() >= kParallelFaces;
    auto positions = std::make_shared<std::vector<Vec3>>();
    const std::size_t copied = std::min<std::size_t>(vertex_count, mesh.vdata.positions.size());
    auto indices = std::make_shared<std::vector<std::uint32_t>>();
    // Both arrays are new storage each cut (the old ones go with the old
    // hierarchy): their pages are faulted in on the pool, and the positions
    // are copied in without being zeroed first.
    const auto copy_positions = [&] {
        positions->reserve(parallel ? slot_positions(vertex_count) : vertex_count);
        base::fault_in_pages(positions->data(), std::size_t{vertex_count} * sizeof(Vec3));
        positions->assign(mesh.vdata.positions.begin(), mesh.vdata.positions.begin() + copied);
        positions->resize(vertex_count);
    };
    if (parallel) {
        bool cut_done = false;
        tbb::parallel_invoke(copy_positions, [&] { cut_done = cut_in_parallel(mesh, *indices, out); });
        if (!cut_done) cut_serially(mesh, *indices, out);
    } else {
        copy_positions();
        cut_serially(mesh, *indices, out);
    }
    if (out.by_face_slot) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        positions->resize(slot_positions(vertex_count), Vec3{nan, nan, nan});
    }
    out.positions = std::move(positions);
    out.indices = std::move(indices);
    return out;
}

}  // namespace

BackgroundBvh::State::~State() {
    if (building.valid()) building.wait();
}

// Rethrows what the build threw (allocation failure).
void BackgroundBvh::State::wait() const {
    if (building.valid()) building.get();
}

BackgroundBvh::BackgroundBvh(const BackgroundBvh& other) {
    if (other.has_value()) *this = other.get();
}

BackgroundBvh& BackgroundBvh::operator=(const BackgroundBvh& other) {
    if (this == &other) return *this;
    if (other.has_value()) {
        *this = other.get();
    } else {
        reset();
    }
    return *this;
}

BackgroundBvh& BackgroundBvh::operator=(MeshBvh bvh) {
    auto state = std::make_shared<State>();
    state->bvh = std::move(bvh);
    state_ = std::move(state);
    return *this;
}

void BackgroundBvh::build_in_background(MeshBvhInput input, std::shared_ptr<const void> retired, bool for_refit) {
    auto state = std::make_shared<State>();
    // The holder outlives the build: the state waits for it when it goes.
    State* target = state.get();
    state->building = std::async(std::launch::async, [target, for_refit, input = std::move(input),
                                                      retired = std::move(retired)]() mutable {
                          // An arena of its own: a thread waiting in the
                          // default arena (the update pass's next loops)
                          // never picks up a piece of this build.
                          background_arena().execute([&] {
                              target->bvh = MeshBvh::build(std::move(input));
                              if (for_refit) target->bvh.index_for_refit();
                          });
                          retired.reset();
                      }).share();
    state_ = std::move(state);
}

bool BackgroundBvh::ready() const {
    return !state_ || !state_->building.valid() ||
           state_->building.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

const MeshBvh& BackgroundBvh::get() const {
    TV_ASSERT(state_ != nullptr);
    state_->wait();
    return state_->bvh;
}

MeshBvh& BackgroundBvh::get() {
    TV_ASSERT(state_ != nullptr);
    state_->wait();
    return state_->bvh;
}

TriangulatedMesh TriangulatedMesh::build(const Mesh& mesh) {
    TriangulatedMesh out = cut(mesh);
    if (!out.triangle_faces.empty()) out.bvh = MeshBvh::build(bvh_input(out));
    return out;
}

TriangulatedMesh TriangulatedMesh::build_in_background(const Mesh& mesh, std::shared_ptr<const void> retired) {
    TriangulatedMesh out = cut(mesh);
    if (out.triangle_count() >= kBackgroundTriangles) {
        out.bvh.build_in_background(bvh_input(out), std::move(retired), out.by_face_slot);
    } else if (!out.triangle_faces.empty()) {
        out.bvh = MeshBvh::build(bvh_input(out));
    }
    return out;
}

TriangulatedMesh TriangulatedMesh::build_in_background(const Mesh& mesh, TriangulatedMesh&& previous) {
    TriangulatedMesh out = cut(mesh, &previous);
    auto retired = std::make_shared<const TriangulatedMesh>(std::move(previous));
    if (out.triangle_count() >= kBackgroundTriangles) {
        out.bvh.build_in_background(bvh_input(out), std::move(retired), out.by_face_slot);
    } else if (!out.triangle_faces.empty()) {
        out.bvh = MeshBvh::build(bvh_input(out));
    }
    return out;
}

bool TriangulatedMesh::refit(const Mesh& mesh, std::span<const std::uint32_t> entering_counts,
                             std::optional<std::span<const VertexId>> candidates) {
    const std::uint32_t vertex_count = mesh.vertex_count();
    const bool positions_fit =
        positions && (by_face_slot ? dead_corner() >= vertex_count : positions->size() == vertex_count);
    if (!bvh || cut_by_positions || mesh.revision() != mesh_revision || !positions_fit || !indices ||
        mesh.vdata.positions.size() != vertex_count || entering_counts.size() != vertex_count)
        return false;
    // Written in place: only this copy and its hierarchy may hold them (a
    // build in progress holds them too until it ends).
    bvh.get();
    if (positions.use_count() != 2 || indices.use_count() != 2) return false;
    const std::vector<VertexId> moved =
        find_moved(std::span<const Vec3>(*positions).first(vertex_count), mesh.vdata.positions, candidates);
    if (moved.size() > vertex_count / 8) return false;
    if (moved.empty()) return true;
    // The triangles naming a moved vertex are those of the faces of the
    // half-edges entering it; a face's triangles lie together.
    const Topology& t = mesh.topology;
    std::vector<HalfEdgeId> entering;
    for (const VertexId v : moved)
        if (!collect_entering_halfedges(t, v, entering_counts[v], entering)) return false;
    std::vector<std::uint32_t> touched;
    for (const HalfEdgeId h : entering) {
        const FaceId f = t.hcon[h].face;
        if (f == kNone) continue;
        if (by_face_slot) {
            if (2 * std::size_t{f} + 1 >= triangle_faces.size()) return false;
            touched.insert(touched.end(), {2 * f, 2 * f + 1});
            continue;
        }
        const auto [first, last] = std::equal_range(triangle_faces.begin(), triangle_faces.end(), f);
        for (auto it = first; it != last; ++it) touched.push_back(static_cast<std::uint32_t>(it - triangle_faces.begin()));
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    auto& written = const_cast<std::vector<Vec3>&>(*positions);
    std::vector<Vec3> before;
    before.reserve(moved.size());
    for (const VertexId v : moved) {
        before.push_back(written[v]);
        written[v] = mesh.vdata.positions[v];
    }
    const bool done = bvh->refit(touched);
    // A refusal leaves the copy as it was.
    if (!done)
        for (std::size_t i = 0; i < moved.size(); ++i) written[moved[i]] = before[i];
    return done;
}

namespace {

// The most triangles the hierarchy of a copy keeps beside its tree: the
// side hierarchy is built again with every update, so its size bounds the
// update's cost.
std::size_t side_limit(std::uint32_t triangles) {
    return std::min<std::size_t>(kSideTriangles, triangles / 16);
}

bool runs_fit(std::span<const SlotRun> runs, std::uint64_t slots) {
    return std::all_of(runs.begin(), runs.end(),
                       [&](const SlotRun& r) { return std::uint64_t{r.first} + r.count <= slots; });
}

template <class F>
void for_each_slot(std::span<const SlotRun> runs, F&& f) {
    for (const SlotRun& r : runs)
        for (std::uint32_t i = r.first; i < r.first + r.count; ++i) f(i);
}

}  // namespace

namespace {

// The rest of an update by face slot, once the faces to write again are
// known (sorted, every added face among them, each a slot face): positions
// compared among `candidates` and at the vertices of `compared`, the
// triangles written, the hierarchy updated or built again.
bool rewrite_faces(TriangulatedMesh& c, const Mesh& mesh, const std::vector<FaceId>& written,
                   std::span<const SlotRun> compared, std::span<const std::uint32_t> entering_counts,
                   std::optional<std::span<const VertexId>> candidates) {
    const Topology& t = mesh.topology;
    const std::uint32_t vertex_count = mesh.vertex_count();
    const std::uint32_t face_count = mesh.face_count();
    const std::uint32_t old_faces = c.triangle_count() / 2;
    c.bvh.get();
    if (c.positions.use_count() != 2 || c.indices.use_count() != 2) return false;

    // The vertices whose copied position differs, and the faces around them.
    const std::span<const Vec3> copied = std::span<const Vec3>(*c.positions).first(vertex_count);
    std::vector<VertexId> moved = find_moved(copied, mesh.vdata.positions, candidates);
    for_each_slot(compared, [&](VertexId v) {
        if (std::memcmp(&copied[v], &mesh.vdata.positions[v], sizeof(Vec3)) != 0) moved.push_back(v);
    });
    base::sort_unique(moved);
    if (moved.size() > vertex_count / 8) return false;
    std::vector<HalfEdgeId> entering;
    for (const VertexId v : moved)
        if (t.vcon[v] != kNone && !collect_entering_halfedges(t, v, entering_counts[v], entering)) return false;
    std::vector<FaceId> touched_faces = written;
    for (const HalfEdgeId h : entering)
        if (t.hcon[h].face < face_count) touched_faces.push_back(t.hcon[h].face);
    base::sort_unique(touched_faces);

    // Written in place: only this copy and its hierarchy hold the arrays.
    auto& point_array = const_cast<std::vector<Vec3>&>(*c.positions);
    auto& index_array = const_cast<std::vector<std::uint32_t>&>(*c.indices);
    const VertexId dead = c.dead_corner();
    const bool grown = face_count > old_faces;
    if (grown) {
        index_array.resize(6 * std::size_t{face_count}, dead);
        c.triangle_faces.resize(2 * std::size_t{face_count}, kNone);
        c.triangle_halfedges.resize(2 * std::size_t{face_count}, {kNone, kNone, kNone});
    }
    for (const VertexId v : moved) point_array[v] = mesh.vdata.positions[v];
    for (const FaceId f : written) write_slot(t, f, dead, index_array, c);
    c.mesh_revision = mesh.revision();

    std::vector<std::uint32_t> triangles;
    triangles.reserve(2 * touched_faces.size());
    for (const FaceId f : touched_faces) triangles.insert(triangles.end(), {2 * f, 2 * f + 1});
    if (c.bvh->wear() <= kMostWear && c.bvh->update(triangles, side_limit(c.triangle_count()))) {
        c.refit_since_build += static_cast<std::uint32_t>(triangles.size());
        return true;
    }
    c.refit_since_build = 0;
    if (c.triangle_count() >= kBackgroundTriangles) {
        // The old hierarchy (hundreds of megabytes for a large preview) is
        // freed on the build's thread.
        auto retired = std::make_shared<BackgroundBvh>(std::move(c.bvh));
        c.bvh.build_in_background(bvh_input(c), std::move(retired), true);
    } else {
        c.bvh = MeshBvh::build(bvh_input(c));
    }
    return true;
}

}  // namespace

bool TriangulatedMesh::update_slots(const Mesh& mesh, const RewrittenSlots& rewritten,
                                    std::span<const std::uint32_t> entering_counts,
                                    std::optional<std::span<const VertexId>> candidates) {
    const Topology& t = mesh.topology;
    const std::uint32_t vertex_count = mesh.vertex_count();
    const std::uint32_t face_count = mesh.face_count();
    const std::uint32_t old_faces = triangle_count() / 2;
    if (!by_face_slot || rewritten.whole || !bvh || !positions || !indices || dead_corner() < vertex_count ||
        face_count < old_faces || mesh.vdata.positions.size() != vertex_count ||
        entering_counts.size() != vertex_count || !runs_fit(rewritten.vertices, vertex_count) ||
        !runs_fit(rewritten.edges, mesh.edge_count()) || !runs_fit(rewritten.faces, face_count))
        return false;
    // A vertex count that shrank would leave copied positions past it.
    if (!std::isnan((*positions)[vertex_count].x)) return false;
    // The faces whose triangles are written again: those of the face runs and
    // those that the half-edges of the edge runs border.
    std::vector<FaceId> written;
    for_each_slot(rewritten.faces, [&](FaceId f) { written.push_back(f); });
    for_each_slot(rewritten.edges, [&](EdgeId e) {
        for (const HalfEdgeId h : {2 * e, 2 * e + 1})
            if (t.hcon[h].face < face_count) written.push_back(t.hcon[h].face);
    });
    base::sort_unique(written);
    QuickFace quick;
    for (const FaceId f : written)
        if (!is_slot_face(t, f, quick)) return false;
    // Added faces lie in the runs; any other would keep the dead triangles
    // the growth gives it and differ from a build.
    const auto added =
        static_cast<std::size_t>(written.end() - std::lower_bound(written.begin(), written.end(), old_faces));
    if (added != face_count - old_faces) return false;
    if (!rewrite_faces(*this, mesh, written, rewritten.vertices, entering_counts, candidates)) return false;
    smaller_faces = kNone;
    return true;
}

namespace {

// The face slots below `old_faces` whose triangles in `copy` are not those
// of `t` now, ascending, and how many live faces of `t` have fewer than two
// triangles; nothing when some face is not a slot face.
std::optional<std::vector<FaceId>> differing_slots(const Topology& t, const TriangulatedMesh& copy,
                                                   std::uint32_t old_faces, std::uint32_t& smaller) {
    const std::uint32_t faces = t.face_count();
    const std::uint32_t blocks = (faces + kGrain - 1) / kGrain;
    std::vector<std::vector<FaceId>> differ(blocks);
    std::vector<std::uint32_t> smaller_in(blocks, 0);
    std::vector<std::uint8_t> slot_faces(blocks, 1);
    base::for_each_index(base::Execution::Parallel, blocks, std::uint32_t{1}, [&](std::uint32_t b) {
        QuickFace quick;
        for (FaceId f = b * kGrain; f < std::min(faces, (b + 1) * kGrain); ++f) {
            if (!is_slot_face(t, f, quick, true)) {
                slot_faces[b] = 0;
                return;
            }
            if (t.fcon[f] != kNone && quick.count < 2) ++smaller_in[b];
            if (f < old_faces && !slot_holds(t, f, copy)) differ[b].push_back(f);
        }
    });
    if (std::find(slot_faces.begin(), slot_faces.end(), 0) != slot_faces.end()) return std::nullopt;
    smaller = 0;
    std::vector<FaceId> out;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        smaller += smaller_in[b];
        out.insert(out.end(), differ[b].begin(), differ[b].end());
    }
    return out;
}

}  // namespace

bool TriangulatedMesh::update_faces(const Mesh& mesh, std::span<const std::uint32_t> entering_counts) {
    const std::uint32_t vertex_count = mesh.vertex_count();
    const std::uint32_t face_count = mesh.face_count();
    const std::uint32_t old_faces = triangle_count() / 2;
    if (!by_face_slot || !bvh || !positions || !indices || dead_corner() < vertex_count || face_count < old_faces ||
        face_count < kParallelFaces || mesh.vdata.positions.size() != vertex_count ||
        entering_counts.size() != vertex_count || !std::isnan((*positions)[vertex_count].x))
        return false;
    std::uint32_t smaller = 0;
    std::optional<std::vector<FaceId>> written = differing_slots(mesh.topology, *this, old_faces, smaller);
    // Build would lay the mesh out otherwise.
    if (!written || !takes_slot_layout(face_count, smaller)) return false;
    for (FaceId f = old_faces; f < face_count; ++f) written->push_back(f);
    // An edit that renumbered many faces (a mirrored copy's faces follow
    // the cage's count) would pass the side hierarchy's limit: a build is
    // as quick, and nothing is written first.
    if (2 * written->size() > side_limit(2 * face_count)) return false;
    if (!rewrite_faces(*this, mesh, *written, {}, entering_counts, std::nullopt)) return false;
    smaller_faces = smaller;
    return true;
}

bool TriangulatedMesh::update_edited_faces(const Mesh& mesh, const RewrittenSlots& edited,
                                           std::span<const std::uint32_t> entering_counts) {
    const Topology& t = mesh.topology;
    const std::uint32_t vertex_count = mesh.vertex_count();
    const std::uint32_t face_count = mesh.face_count();
    const std::uint32_t old_faces = triangle_count() / 2;
    if (!by_face_slot || edited.whole || smaller_faces == kNone || !bvh || !positions || !indices ||
        dead_corner() < vertex_count || face_count < old_faces || face_count < kParallelFaces ||
        mesh.vdata.positions.size() != vertex_count || entering_counts.size() != vertex_count ||
        !std::isnan((*positions)[vertex_count].x) || !runs_fit(edited.vertices, vertex_count) ||
        !runs_fit(edited.edges, mesh.edge_count()) || !runs_fit(edited.faces, face_count))
        return false;
    std::vector<FaceId> written;
    for_each_slot(edited.faces, [&](FaceId f) { written.push_back(f); });
    for_each_slot(edited.edges, [&](EdgeId e) {
        for (const HalfEdgeId h : {2 * e, 2 * e + 1})
            if (t.hcon[h].face < face_count) written.push_back(t.hcon[h].face);
    });
    for (FaceId f = old_faces; f < face_count; ++f) written.push_back(f);
    base::sort_unique(written);
    // The count of smaller faces moves by the written slots' change.
    std::int64_t smaller = smaller_faces;
    QuickFace quick;
    for (const FaceId f : written) {
        if (!is_slot_face(t, f, quick, true)) return false;
        if (t.fcon[f] != kNone && quick.count < 2) ++smaller;
        if (f >= old_faces) continue;
        const FaceId first = triangle_faces[2 * std::size_t{f}], second = triangle_faces[2 * std::size_t{f} + 1];
        // No triangle: a dead slot or a broken loop, which the copy does not tell apart.
        if (first == kNone) return false;
        if (second == kNone) --smaller;
    }
    if (smaller < 0 || !takes_slot_layout(face_count, static_cast<std::uint32_t>(smaller))) return false;
    if (2 * written.size() > side_limit(2 * face_count)) return false;
    if (!rewrite_faces(*this, mesh, written, edited.vertices, entering_counts, std::nullopt)) return false;
    smaller_faces = static_cast<std::uint32_t>(smaller);
    return true;
}

std::optional<RaycastHit> MeshBvh::raycast(const TriangulatedMesh& mesh, Vec3 origin, Vec3 direction) {
    if (!mesh.bvh) return std::nullopt;
    const auto hit = mesh.bvh->traverse_ray(origin, direction, std::numeric_limits<float>::infinity());
    if (!hit) return std::nullopt;

    RaycastHit out;
    out.triangle = hit->triangle;
    out.point = hit->point;
    out.w0 = hit->w0;
    out.w1 = hit->w1;
    out.w2 = hit->w2;
    if (hit->triangle < mesh.triangle_faces.size()) out.face = mesh.triangle_faces[hit->triangle];
    if (hit->triangle < mesh.triangle_halfedges.size()) out.halfedges = mesh.triangle_halfedges[hit->triangle];

    const float dd = dot(direction, direction);
    out.distance = dd <= 1.1920929e-7f ? 0.0f : dot(direction, hit->point - origin) / dd;

    // The corners the query read: the same floats as the positions, without
    // a second trip through the index list.
    const auto [p0, p1, p2] = mesh.bvh->hit_corners(*hit);
    const Vec3 n = cross(p1 - p0, p2 - p0);
    const float r = 1.0f / std::sqrt(dot(n, n));
    if (std::isfinite(r) && r > 0.0f) out.normal = n * r;
    return out;
}

}  // namespace tv::editmesh
