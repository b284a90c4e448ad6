#pragma once

// A document object: a named retopology mesh over an optional dense target,
// with its snapping options and the index of its texture set, plus the
// run-time state that no file holds.

#include <array>
#include <concepts>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/edit_mesh.h"
#include "document/enums.h"
#include "document/property.h"
#include "editmesh/cage_passes.h"
#include "editmesh/edit_log.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/mesh_stats.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision_cache.h"
#include "editmesh/symmetry.h"
#include "editmesh/triangulated_mesh.h"
#include "target/target.h"

namespace tv::document {

// Snapping options of one object. Each field carries a property id; a
// default record draws 6 ids in field order.
struct SnapSettings {
    Property<bool> rt_target{true};    // 3D editing snaps to the target
    Property<bool> rt_symmetry{true};  // 3D editing snaps to the symmetry plane
    Property<SnapTargetGeomety> rt_target_geometry{SnapTargetGeomety::Face};
    Property<bool> uv2d_grid{false};
    Property<bool> uv2d_pixel{false};
    Property<SnapUVPixel> uv2d_pixel_mode{SnapUVPixel::Corner};

    friend bool operator==(const SnapSettings&, const SnapSettings&) = default;
};

inline constexpr std::array<std::string_view, 6> kSnapSettingsFieldNames = {"rt_target",          "rt_symmetry",
                                                                            "rt_target_geometry", "uv2d_grid",
                                                                            "uv2d_pixel",         "uv2d_pixel_mode"};

// How the import that made an object moved file coordinates into object
// space: p -> (p - centre) / extent ("Normalize Scale"). A later import of
// the object's edit mesh or target maps its file the same way, so that the
// two share one space whichever came first. An object without one holds
// file coordinates as they are.
struct ImportFrame {
    Vec3 centre{};
    float extent = 1.0f;
    friend bool operator==(const ImportFrame&, const ImportFrame&) = default;
};

// The identity of an object across edits: made afresh for every new or read
// object, shared by clones, compared by address. Inference requests carry
// it to find their object again.
struct ObjectToken {};

// What the renderer and the preview pass must refresh. A new or read object
// has every mark raised.
struct ObjectChanges {
    bool topology_changed = true;
    bool positions_changed = true;
    bool attributes_changed = true;
    bool preview_stale = true;  // the next model update rebuilds the derived data
    bool render_data_stale = true;
    bool build_points_stale = true;  // the renderer re-reads EditMesh::build_points

    friend bool operator==(const ObjectChanges&, const ObjectChanges&) = default;
};

struct InferencePreview;  // document/fill_preview.h
struct TargetBuild;       // document/update/target_build.h

// A prediction that the inference side holds in a form not yet ready for
// display; its payload belongs to the inference service.
struct InferencePending {
    std::shared_ptr<const void> payload;
};

// The fill-prediction slot of an object: empty, a preview ready for display
// (never null), or the inference side's pending form. Picking and patch
// acceptance act only on a ready preview.
using InferencePreviewSlot = std::variant<std::monostate, std::shared_ptr<const InferencePreview>, InferencePending>;

// One cache of the preview's draw data. The renderer owns the contents and
// raises `in_use` while it reads them; an emptied cache is rebuilt from the
// object's preview on the next frame.
struct PreviewDrawCache {
    bool in_use = false;
    std::shared_ptr<const void> data;
};

// Learned-inference bookkeeping of an object (the result itself belongs to
// the inference service).
struct ObjectInferenceState {
    std::uint64_t generation = 0;         // raised whenever the result is replaced or dropped
    std::uint8_t seam_request_sent = 0;   // a seam request was submitted or answered
    std::uint8_t seam_request_asked = 0;  // the seam controls ask for a new request
    std::uint8_t seam_unanswered = 0;     // the last seam request failed or was refused: nothing to suggest
    std::uint8_t result_changed = 0;      // for the views that draw predictions
    InferencePreviewSlot preview;         // fill_preview.h
    std::array<PreviewDrawCache, 2> preview_draw_caches;
    std::uint8_t request_pending = 0;  // a fill request for the object is outstanding
    std::uint8_t inputs_changed = 1;   // the object's inference inputs changed since the last request
};

// A polyline that guides the learned fill prediction (object space). Guides
// live only in memory and in undo snapshots, never in document files.
struct GuidePoint {
    Vec3 position;
    friend bool operator==(const GuidePoint&, const GuidePoint&) = default;
};

struct Guide {
    std::vector<GuidePoint> points;
    friend bool operator==(const Guide&, const Guide&) = default;
};

// What the object update pass (update_pass.h) must redo. Edits raise them;
// the pass clears each one once the data is current. A new object has every
// flag raised.
struct ObjectUpdateFlags {
    bool topology_dirty = true;       // UV island ids, UV vertices, loop tags, preview
    bool geometry_dirty = true;       // preview
    bool loop_tags_dirty = true;      // loop tags, preview
    bool preview_dirty = true;        // preview
    bool stats_dirty = true;          // MeshStats
    bool normals_dirty = true;        // corner normals of the edit and preview meshes
    bool triangles_dirty = true;      // triangulated copies
    bool texture_tiles_dirty = true;  // used UDIM tiles of the old and new texture set

    friend bool operator==(const ObjectUpdateFlags&, const ObjectUpdateFlags&) = default;
};

// What the update pass last computed one mesh's corner normals from, so
// that after vertex moves alone it redoes them only around the moved
// vertices (document/update/derived_refresh.h). Run-time only.
struct DerivedMeshBasis {
    std::uint64_t revision = 0;  // editmesh/mesh.h; 0: none taken
    std::vector<editmesh::Vec3> positions;
    std::vector<std::uint32_t> corner_counts;  // half-edges entering each vertex
    // Scratch of the whole normal pass, kept so that its pages are not
    // faulted in again with every topology edit.
    std::vector<editmesh::Vec3> face_normals;
};

// The vertices that whoever wrote a mesh's positions says may have moved
// since some derived data last caught up with them: listed (repeats
// allowed), or, while not listed, any vertex. Lets a refresh compare those
// alone instead of every position.
struct MoveMarks {
    bool listed = false;
    std::vector<std::uint32_t> vertices;
};

// The first serial of a new pass log: every log numbers its passes from a
// start of its own, far from every other log's, so that a reader who kept
// a serial of another log (another object's, or one an undo or a load
// replaced) finds it outside this one and redoes everything.
std::uint64_t fresh_pass_log_start();

// The last passes' entries of a log kept for readers that catch up now and
// then, numbered by serial: passes[i] has serial first_serial + i. A serial
// below first_serial or above end_serial() is not this log's to answer.
template <class Entry>
struct PassLog {
    static constexpr std::size_t kKeptPasses = 16;
    std::uint64_t first_serial = fresh_pass_log_start();  // the serial of passes.front()
    std::deque<Entry> passes;

    bool knows(std::uint64_t serial) const { return serial >= first_serial && serial <= end_serial(); }

    std::uint64_t end_serial() const { return first_serial + passes.size(); }
    void append(Entry entry) {
        passes.push_back(std::move(entry));
        while (passes.size() > kKeptPasses) {
            passes.pop_front();
            ++first_serial;
        }
    }
};

// The preview slots that update passes rewrote in Object::preview_mesh,
// pass after pass, for readers that keep their own copy of the preview's
// derived data (the viewport's arrays) and would rather redo only those.
// A pass that changes the preview's topology appends one entry: the runs
// its block update wrote (editmesh/preview_blocks.h), or `whole` when the
// preview was built afresh or is not laid out in blocks. Passes that only
// move vertices append nothing; readers find moved positions themselves.
// A reader remembers end_serial() once it has caught up; when its serial
// is older than first_serial, entries it needed were dropped, and when it
// is none of this log's (PassLog), it was another log's: either way it
// redoes everything.
struct PreviewRewriteLog : PassLog<editmesh::RewrittenSlots> {
    // preview_mesh is a BlockPreview's mesh, whose ids keep across passes.
    bool in_blocks = false;
};

// What edits wrote into the edit mesh (editmesh/edit_log.h), pass after
// pass: the update pass takes the mesh's own log at the start of each
// object's step and appends it here (a pass after which nothing was
// written appends nothing), so that every reader after it (the pass's own
// refreshes, the viewport) can redo only what those elements reach. The
// record covers what edits wrote, not what the pass itself derives from the
// mesh afterwards (UV island ids, UV vertices, loop tags, corner normals),
// nor moved positions, which readers find from the moves' own marks. A
// document action that raises topology_changed or attributes_changed
// without writing through the logging operations must have called
// Mesh::note_change(); the pass makes attributes_changed whole itself, as
// selection, seam and UV edits write the arrays directly. A reader
// remembers end_serial() once it has caught up and asks edits_since; a
// serial older than first_serial (entries dropped) or another log's
// (PassLog) gets a whole record.
struct CageEditLog : PassLog<editmesh::MeshEdits> {
    // The union of the passes from `serial` on: empty when there are none,
    // whole when some of them were dropped or the serial is another log's.
    editmesh::MeshEdits edits_since(std::uint64_t serial) const {
        editmesh::MeshEdits joined;
        if (!knows(serial)) return joined;
        joined.whole = false;
        for (std::uint64_t s = serial; s < end_serial(); ++s) joined.merge(passes[s - first_serial]);
        return joined;
    }
};

// The preview build's state between update passes: only the update pass
// reads it (document/update/preview_build_state.h). An object owns it
// without its definition; the deleter comes from where the state is made
// (std::make_unique there), where the type is whole.
struct PreviewBuildState;
struct PreviewBuildStateDeleter {
    void (*destroy)(PreviewBuildState*) = nullptr;
    PreviewBuildStateDeleter() = default;
    template <class D>
        requires std::same_as<D, std::default_delete<PreviewBuildState>>
    PreviewBuildStateDeleter(D) : destroy([](PreviewBuildState* state) { D{}(state); }) {}
    void operator()(PreviewBuildState* state) const { destroy(state); }
};

struct DerivedDataBasis {
    DerivedMeshBasis edit;
    DerivedMeshBasis preview;
    // What moved in the preview (which only the update pass writes) since
    // its corner normals and since its triangle copy were last refreshed.
    MoveMarks preview_normals_moves;
    MoveMarks preview_triangle_moves;
    // The same since the viewport's arrays last caught up with the preview
    // (the renderer lists them again once it has).
    MoveMarks preview_viewport_moves;
    // The statistics and the two revisions they were counted for; they do
    // not depend on positions.
    editmesh::MeshStats stats;
    std::uint64_t stats_edit_revision = 0;
    std::uint64_t stats_preview_revision = 0;
    // The live slots of a block preview, which a count after a block update
    // redoes only where the update wrote (derived_refresh.h).
    editmesh::PreviewCensus preview_census;
    // Where in Object::preview_rewrites the statistics, the corner normals
    // and the triangle copy of the preview last caught up (0: never).
    std::uint64_t stats_log_serial = 0;
    std::uint64_t normals_log_serial = 0;
    std::uint64_t triangles_log_serial = 0;
    // The edit mesh's figures per element, recounted around what edits
    // wrote, and the revision they were counted for.
    editmesh::CageCensus cage_census;
    std::uint64_t cage_census_revision = 0;
    // Where the edit mesh's normals, triangle copy and statistics caught up
    // with Object::cage_edits.
    std::uint64_t cage_normals_serial = 0;
    std::uint64_t cage_triangles_serial = 0;
    std::uint64_t cage_stats_serial = 0;
};

// The UV snapping steps of the object's texture set, as of the last update
// pass; zero (no snapping) until a pass finds a texture set. The symmetry
// frame the vertex constraints use is Object::working_symmetry.
struct ConstraintCache {
    Vec2 uv_grid_step;   // 2^-divisions per axis; +inf from 32 divisions on
    Vec2 uv_pixel_size;  // 1 / resolution per axis
};

// The triangle hierarchy of one target piece over its visible triangles,
// with the arrays it was built from: it answers for the piece only while the
// piece still shares them (a visibility change replaces the clusters). Its
// triangle numbers are the hierarchy's own: with triangles hidden they index
// bvh.indices(), not the piece's indices.
struct TargetInterior;  // document/update/target_interior.h

struct TargetPieceBvh {
    target::SharedArray<Vec3> positions;
    target::SharedArray<std::uint32_t> indices;
    target::SharedArray<target::TargetCluster> clusters;
    editmesh::MeshBvh bvh;
    // The voxels wholly inside the piece when its triangles are closed,
    // made with the hierarchy: occlusion rays that reach them are hidden
    // without a walk.
    std::shared_ptr<const TargetInterior> interior;
};

// The Edge Marker's anchor: the half-edge whose edge was acted on last and
// which of its ends is the anchor vertex. It belongs to the object, not to
// a tool, so that it survives tool switches; undo leaves it alone.
struct EdgeAnchor {
    bool has_anchor = false;
    std::uint32_t anchor_halfedge = 0;
    bool last_action_cleared = false;  // the last action cleared flags (else it set them)
    bool anchor_at_tail = false;       // the anchor vertex is the tail (else the head)
};

struct Object {
    // --- Stored fields, in file order ---------------------------------------------
    std::string name = "Object";
    bool visibility_mute = false;  // hidden by the user
    bool visibility_solo = false;  // soloed by the user
    EditMesh editmesh;
    std::optional<target::Target> target;
    SnapSettings snap_settings;
    std::optional<std::uint64_t> texture_set_index;  // index into Model::texture_sets
    // Written only when present (map key "import_frame", a trailing array
    // element), so that files of objects without one keep their seven fields.
    std::optional<ImportFrame> import_frame;

    // --- Run-time state -------------------------------------------------------
    std::shared_ptr<const ObjectToken> token = std::make_shared<const ObjectToken>();
    // Derived from the mute and solo flags of all objects by each model
    // update: not muted, and soloed whenever any object is soloed.
    bool effective_visibility = true;
    ObjectChanges changes;
    // Working copy of the edit mesh's symmetry, refreshed by each model
    // update.
    Symmetry working_symmetry = default_symmetry();
    ObjectInferenceState inference;
    std::vector<Guide> inference_guides;  // run-time only; undo keeps them (document/recorders.h)
    // Set by the renderer while it holds the object's render cache; edits
    // then leave changes.render_data_stale and build_points_stale alone.
    bool render_cache_in_use = false;
    // Seconds the selection highlight still shows; the frame update counts
    // it down.
    float highlight_time = 0.0f;
    std::array<std::uint8_t, 4> highlight_color{};  // red, green, blue, alpha
    EdgeAnchor edge_anchor;
    // Raised by every change of a seam flag, for views that track seams.
    std::uint64_t seam_revision = 0;

    // --- Derived meshes, kept current by Model::update_object_meshes -----------
    // None of these is copied by clone(): a copy starts with every flag
    // raised and rebuilds them on its first update.
    ObjectUpdateFlags update_flags;
    ConstraintCache constraint_cache;
    // What the last UV island and UV vertex pass saw of the edit mesh, so
    // that the next one redoes only what an edit reached.
    editmesh::CagePasses cage_passes;
    editmesh::Mesh preview_mesh;  // mirrored, subdivided, snapped
    // How preview_mesh was built, for rebuilds after vertex moves alone;
    // null when the last build could not be cached.
    std::unique_ptr<editmesh::SubdivisionCache> preview_cache;
    std::unique_ptr<PreviewBuildState, PreviewBuildStateDeleter> preview_build;
    // Replaced as a whole while anyone else holds it; refit in place otherwise.
    std::shared_ptr<const editmesh::TriangulatedMesh> edit_triangles;
    editmesh::TriangulatedMesh preview_triangles;
    editmesh::MeshStats stats;
    DerivedDataBasis derived_basis;
    PreviewRewriteLog preview_rewrites;
    CageEditLog cage_edits;
    std::optional<std::uint64_t> previous_texture_set_index;  // at the last tile refresh
    // Per target piece, in piece order; a piece without a matching entry is
    // pending (update_pass.h).
    std::vector<TargetPieceBvh> target_bvhs;
    // The hierarchies and draw levels of pending pieces being built off the
    // window's thread (document/update/target_build.h); null when none is.
    std::shared_ptr<TargetBuild> target_build;

    // A new object: "Object", visible, an empty edit mesh, no target, no
    // texture set, every change mark raised.
    Object() = default;
    Object(Object&&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() = default;

    // A deep copy of the edit mesh; the target's arrays and regions are
    // shared (target::TargetGeometry copy rules); the settings draw fresh
    // property ids; the token is shared.
    Object clone() const;

    // Puts the run-time state where a freshly read object starts: a new
    // token, every change mark raised, the default working symmetry, no
    // inference state, no highlight, and effective visibility false until
    // the next model update derives it.
    void reset_after_read();

    // Compares the stored fields only.
    friend bool operator==(const Object& a, const Object& b) {
        return a.name == b.name && a.visibility_mute == b.visibility_mute && a.visibility_solo == b.visibility_solo &&
               a.editmesh == b.editmesh && a.target == b.target && a.snap_settings == b.snap_settings &&
               a.texture_set_index == b.texture_set_index && a.import_frame == b.import_frame;
    }
};

inline constexpr std::array<std::string_view, 8> kObjectFieldNames = {
    "name",   "visibility_mute", "visibility_solo",   "editmesh",
    "target", "snap_settings",   "texture_set_index", "import_frame"};
inline constexpr std::array<std::string_view, 2> kImportFrameFieldNames = {"centre", "extent"};

}  // namespace tv::document
