#pragma once

// The triangle copy of a mesh that picking and the preview snap query: every
// face cut into triangles that remember their face and half-edges, with a
// MeshBvh over them. The hierarchy of a large copy may be built on a thread
// of its own (TriangulatedMesh::build_in_background), so that the update
// pass after a topology edit does not wait for it; whoever reads it first
// waits for the build, and the hierarchy is the one build makes.

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {

struct RewrittenSlots;  // editmesh/preview_blocks.h

// Where a triangle copy's hierarchy is: absent, built, or being built on a
// thread of its own. It reads like std::optional<MeshBvh>; reading the
// hierarchy (operator->, operator*, get) waits for a build in progress.
// Concurrent reads are safe; a copy waits and takes its own copy of the
// hierarchy, so a refit of one never reaches the other. Destroying or
// replacing a holder whose build runs waits for that build.
class BackgroundBvh {
public:
    BackgroundBvh() = default;
    BackgroundBvh(const BackgroundBvh& other);
    BackgroundBvh& operator=(const BackgroundBvh& other);
    BackgroundBvh(BackgroundBvh&&) noexcept = default;
    BackgroundBvh& operator=(BackgroundBvh&&) noexcept = default;
    ~BackgroundBvh() = default;

    BackgroundBvh& operator=(MeshBvh bvh);
    // Starts MeshBvh::build(input) on a new thread (its parallel parts on the
    // TBB pool) and returns at once. `retired` is let go on that thread once
    // the hierarchy is built: what it holds (an older copy) is freed off the
    // calling thread, and only after the new arrays exist. `for_refit`
    // also makes the index of the first refit there (MeshBvh::index_for_refit).
    void build_in_background(MeshBvhInput input, std::shared_ptr<const void> retired = {}, bool for_refit = false);
    void reset() { state_.reset(); }

    bool has_value() const { return state_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Whether reading would not wait; true without a hierarchy.
    bool ready() const;

    // Preconditions: has_value(). Wait for a build in progress.
    const MeshBvh& get() const;
    MeshBvh& get();
    const MeshBvh& operator*() const { return get(); }
    MeshBvh& operator*() { return get(); }
    const MeshBvh* operator->() const { return &get(); }
    MeshBvh* operator->() { return &get(); }

private:
    struct State {
        MeshBvh bvh;
        // Valid while a build was started and not yet waited for.
        std::shared_future<void> building;
        ~State();
        void wait() const;
    };
    std::shared_ptr<State> state_;
};

struct TriangulatedMesh {
    // One per mesh vertex (zero for a vertex without position). Shared with
    // the BVH; refit writes it in place, so only build makes it. Laid out by
    // face slot, more follow (see by_face_slot).
    std::shared_ptr<const std::vector<Vec3>> positions;
    // Three vertex ids per triangle: the targets of its half-edges. Shared
    // with the BVH.
    std::shared_ptr<const std::vector<std::uint32_t>> indices;
    std::vector<FaceId> triangle_faces;                         // per triangle
    std::vector<std::array<HalfEdgeId, 3>> triangle_halfedges;  // per triangle
    // Built with coarse leaves and without triangle normals; absent when
    // there is no triangle.
    BackgroundBvh bvh;
    // The revision of the mesh it was built from (editmesh/mesh.h): the
    // same revision has the same faces, so only positions can differ.
    std::uint64_t mesh_revision = 0;
    // Some face was cut by a rule that looks at positions (faces of more
    // than four corners); moving its corners may cut it otherwise.
    bool cut_by_positions = false;
    // Triangles 2f and 2f + 1 are face slot f's, so that an update that
    // rewrote some slots of a block preview (editmesh/preview_blocks.h)
    // rewrites only their triangles: build lays a large mesh out so when
    // every face is a quad, a triangle or a dead slot (fcon kNone), and at
    // most half of them are triangles. A dead slot's two triangles, and a
    // triangle's second one, name vertex dead_corner() three times, whose
    // position is NaN: no box holds it and no ray meets it. The
    // positions past the vertex count up to dead_corner() are NaN as well,
    // room for the vertices later updates add.
    bool by_face_slot = false;
    // Triangles that updates brought up to date in place since the
    // hierarchy was built.
    std::uint32_t refit_since_build = 0;
    // By face slot: the live faces of fewer than two triangles, which
    // decide whether a build keeps the layout; kNone when not known (after
    // update_slots).
    std::uint32_t smaller_faces = kNone;

    std::uint32_t triangle_count() const { return static_cast<std::uint32_t>(triangle_faces.size()); }

    // Triangulates every face in id order. Quads are cut along the diagonal
    // from their handle's corner to the third corner; larger faces go through
    // triangulate_polygon. A face whose loop is broken or that refers to a
    // vertex out of range adds nothing. A mesh of at least 16384 faces, each
    // a quad, a triangle or a dead slot, at most half of them triangles, is
    // laid out by face slot instead (by_face_slot): the same triangles for
    // its faces, unreachable ones for the rest of each slot's two.
    // Linear in the mesh plus the BVH build.
    static TriangulatedMesh build(const Mesh& mesh);
    // The same copy, with the hierarchy of a large mesh built on a thread of
    // its own: the triangles are there on return, the hierarchy when first
    // read. `retired` (the copy this one replaces) is let go as
    // BackgroundBvh::build_in_background says.
    static TriangulatedMesh build_in_background(const Mesh& mesh, std::shared_ptr<const void> retired = {});
    // The same, replacing `previous`: its per-triangle lists lend their
    // storage to the new copy's (after a small edit it fits, so no fresh
    // pages are written), and the rest of it is retired.
    static TriangulatedMesh build_in_background(const Mesh& mesh, TriangulatedMesh&& previous);

    // Brings the copy up to date with `mesh` when only vertex positions
    // differ: the moved vertices are written into the positions and the
    // hierarchy is refit over their faces' triangles (MeshBvh::refit).
    // `entering_counts` holds how many half-edges enter each vertex of
    // `mesh` (count_entering_halfedges), to tell a rotation that misses
    // some. The triangles, faces and half-edges are those build gives; the
    // queries answer as after build, but for which of equally near
    // triangles wins. False, with the copy as it was, when a rebuild is due:
    // another revision or vertex count, faces cut by positions, a rotation
    // that misses half-edges, arrays shared with a copy of this one, or so
    // many moves (an eighth of the vertices) that a build is as quick.
    // `candidates`, when given, holds every vertex whose position may differ
    // from the copy's (editmesh/moved_vertices.h, find_moved_among).
    bool refit(const Mesh& mesh, std::span<const std::uint32_t> entering_counts,
               std::optional<std::span<const VertexId>> candidates = std::nullopt);

    // The vertex named by the triangles of dead face slots (by_face_slot).
    VertexId dead_corner() const { return positions ? static_cast<VertexId>(positions->size() - 1) : 0; }

    // Brings a copy laid out by face slot up to date after `mesh` changed,
    // since the copy was made or last brought up to date, only inside the
    // runs of `rewritten` (the copy's face slots and vertex slots the runs
    // name, and the faces of the half-edges in its edge runs) and in the
    // positions of `candidates` (every vertex when absent). The result is
    // what build makes of `mesh`, triangle for triangle; the hierarchy
    // takes the triangles that changed or were added (MeshBvh::update), and
    // is built again on a thread of its own (build_in_background) once its
    // side hierarchy would pass 32768 triangles or a sixteenth of all, or
    // its leaves have grown by a tenth in area (MeshBvh::wear).
    // `entering_counts` as for refit, for `mesh`. False, with the copy
    // unchanged, when it is not laid out by face slot, the runs grow a
    // kind past its room, a face in the runs is neither a quad nor dead,
    // the runs ask for a whole rebuild, the arrays are shared with a copy
    // of this one, or a rotation misses half-edges: then build is due.
    bool update_slots(const Mesh& mesh, const RewrittenSlots& rewritten, std::span<const std::uint32_t> entering_counts,
                      std::optional<std::span<const VertexId>> candidates = std::nullopt);

    // The same after any edit of `mesh` while the copy is laid out by face
    // slot, without a list of what changed: every face's triangles are cut
    // again and compared with the slot's (linear in the faces, on the TBB
    // pool, but no triangle written or hierarchy touched beyond those that
    // differ), and every position is compared. The result is what build
    // makes of `mesh`, triangle for triangle. False, with the copy
    // unchanged, when build would lay `mesh` out otherwise (a face of more
    // than four corners, too few quads, fewer than 16384 faces), faces or
    // vertices went away, the vertices grew past the room, or as
    // update_slots; then build is due.
    bool update_faces(const Mesh& mesh, std::span<const std::uint32_t> entering_counts);

    // update_faces when what changed is known: the faces of `edited`'s face
    // runs and those its edge runs' half-edges border (an edit log, which
    // lists every face whose loop or handle changed and the faces it added)
    // are cut again, and every position is compared. The same result;
    // false, with the copy unchanged, as update_faces, for a whole record,
    // when smaller_faces is not known, or when a listed face slot held no
    // triangle.
    bool update_edited_faces(const Mesh& mesh, const RewrittenSlots& edited,
                             std::span<const std::uint32_t> entering_counts);
};

}  // namespace tv::editmesh
