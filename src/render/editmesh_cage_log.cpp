// The cage's corner records brought up to date from the update passes'
// record of cage edits (see internal/editmesh_cage_log.h).
//
// Why these records are enough. A record of half-edge h reads h's face and
// target, the target's position, offset and flags, h's normal, UV and
// flags, and its face's data and flags. An edit writes those through the
// elements it records (a half-edge through its edge), except the derived
// ones: normals, loop tags, island ids and selection. A corner normal at
// vertex u sums the faces around u, so it can change only when one of them
// changed its loop or holds a vertex that moved: such a face lies around
// a changed vertex (a recorded or moved one, an end of a recorded edge
// before or after, a vertex of a recorded face), and u is one of its
// vertices. So the records made again are those entering every vertex of
// the faces around the changed vertices, the halves of recorded edges and
// the corners of faces whose loop tags or island changed. The triangles
// and lists read what find_cage_changes names: the faces around changed
// vertices and the recorded ones, the recorded edges and those of recorded
// faces, the recorded vertices and the ends of recorded edges.

#include "render/internal/editmesh_cage_log.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <tbb/parallel_invoke.h>

#include "base/index_loop.h"
#include "base/sort_unique.h"
#include "document/object.h"
#include "editmesh/circulators.h"
#include "editmesh/moved_vertices.h"
#include "render/internal/editmesh_array_parts.h"

namespace tv::render::array_parts {

namespace {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::VertexId;

// Beyond this share of the cage's vertices changed the comparison is as
// quick; below kAlwaysFromLog changed vertices the record is followed.
constexpr std::size_t kCageMostChangedShare = 8;
constexpr std::size_t kAlwaysFromLog = 4096;
// Records far from the edit checked before anything is written.
constexpr std::uint32_t kSampledRecords = 256;

template <class T>
void take(std::span<const T> from, std::vector<T>& to) {
    to.assign(from.begin(), from.end());
}

// The ids of the record's passes from `serial` on, and those past the
// counts the arrays were made for; false when a pass is whole.
bool gather_logged(const document::CageEditLog& log, std::uint64_t serial, const editmesh::Topology& t,
                   const CageCopy& copy, CageLogState& state) {
    auto& vertices = state.logged_vertices;
    auto& edges = state.logged_edges;
    auto& faces = state.logged_faces;
    vertices.clear();
    edges.clear();
    faces.clear();
    for (std::uint64_t s = serial; s < log.end_serial(); ++s) {
        const editmesh::MeshEdits& pass = log.passes[s - log.first_serial];
        if (pass.whole) return false;
        vertices.insert(vertices.end(), pass.vertices.begin(), pass.vertices.end());
        edges.insert(edges.end(), pass.edges.begin(), pass.edges.end());
        faces.insert(faces.end(), pass.faces.begin(), pass.faces.end());
    }
    for (auto v = static_cast<VertexId>(copy.vcon.size()); v < t.vertex_count(); ++v) vertices.push_back(v);
    for (auto e = static_cast<EdgeId>(copy.hcon.size() / 2); e < t.edge_count(); ++e) edges.push_back(e);
    for (auto f = static_cast<FaceId>(copy.fcon.size()); f < t.face_count(); ++f) faces.push_back(f);
    // Ids past the mesh cannot be told apart from damage: the comparison
    // takes over.
    base::sort_unique(vertices);
    base::sort_unique(edges);
    base::sort_unique(faces);
    return (vertices.empty() || vertices.back() < t.vertex_count()) && (edges.empty() || edges.back() < t.edge_count()) &&
           (faces.empty() || faces.back() < t.face_count());
}

// Faces below the copies' length whose loop tags or island differ from
// them, ascending; blocks of faces are compared on the pool.
void find_data_changes(const Mesh& source, CageLogState& state) {
    const std::span<const std::uint16_t> tags = source.fdata.loop_tags, islands = source.fdata.uv_islands;
    const auto count = static_cast<std::uint32_t>(std::min(state.loop_tags.size(), state.uv_islands.size()));
    const std::span<std::vector<FaceId>> found = first_blocks(state.block_faces, block_count(count));
    base::for_each_index(execution_for(count), block_count(count), 1u, [&](std::uint32_t b) {
        std::vector<FaceId>& out = found[b];
        out.clear();
        const std::size_t last = std::min<std::size_t>(count, std::size_t{b + 1} * kGrain);
        for (std::size_t i = std::size_t{b} * kGrain; i < last; i += kCompareChunk) {
            const std::size_t n = std::min(kCompareChunk, last - i);
            if (std::memcmp(tags.data() + i, state.loop_tags.data() + i, n * sizeof(std::uint16_t)) == 0 &&
                std::memcmp(islands.data() + i, state.uv_islands.data() + i, n * sizeof(std::uint16_t)) == 0)
                continue;
            for (std::size_t f = i; f < i + n; ++f)
                if (tags[f] != state.loop_tags[f] || islands[f] != state.uv_islands[f])
                    out.push_back(static_cast<FaceId>(f));
        }
    });
    state.data_faces.clear();
    for (const std::vector<FaceId>& block : found) state.data_faces.insert(state.data_faces.end(), block.begin(), block.end());
}

class ChangedCage {
public:
    ChangedCage(const Mesh& source, const CageCopy& copy, CageLogState& state, PreviewLocalWork& local)
        : t_(source.topology), copy_(copy), state_(state), local_(local) {}

    // The changed vertices, the faces around them and the records, faces,
    // edges and vertices that the update writes; false on a damaged mesh.
    bool find() {
        changed_vertices();
        if (too_many()) return false;
        auto& around = state_.around;
        around.clear();
        for (const VertexId v : state_.changed)
            if (!editmesh::for_each_leaving_checked(t_, v, [&](HalfEdgeId h) { note_face(around, t_.hcon[h].face); }))
                return false;
        base::sort_unique(around);
        return records() && lists();
    }

private:
    void note_face(std::vector<FaceId>& faces, FaceId f) const {
        if (f < t_.face_count()) faces.push_back(f);
    }
    bool face_loop(FaceId f, const auto& visit) const {
        return f >= t_.face_count() || editmesh::for_each_face_halfedge_checked(t_, f, visit);
    }

    void changed_vertices() {
        auto& changed = state_.changed;
        changed.assign(state_.logged_vertices.begin(), state_.logged_vertices.end());
        changed.insert(changed.end(), state_.moved.begin(), state_.moved.end());
        for (const EdgeId e : state_.logged_edges) {
            for (const HalfEdgeId h : {2 * e, 2 * e + 1}) {
                changed.push_back(t_.hcon[h].vertex);
                if (h < copy_.hcon.size()) changed.push_back(copy_.hcon[h].vertex);
            }
        }
        // The faces whose loops an edit wrote, before and after.
        std::vector<FaceId>& faces = local_.triangle_faces;
        faces.assign(state_.logged_faces.begin(), state_.logged_faces.end());
        for (const EdgeId e : state_.logged_edges) {
            for (const HalfEdgeId h : {2 * e, 2 * e + 1}) {
                note_face(faces, t_.hcon[h].face);
                if (h < copy_.hcon.size()) note_face(faces, copy_.hcon[h].face);
            }
        }
        base::sort_unique(faces);
        for (const FaceId f : faces) loops_closed_ = face_loop(f, [&](HalfEdgeId h) { changed.push_back(t_.hcon[h].vertex); }) && loops_closed_;
        changed.erase(std::remove_if(changed.begin(), changed.end(), [&](VertexId v) { return v >= t_.vertex_count(); }),
                      changed.end());
        base::sort_unique(changed);
    }

    bool too_many() const {
        const std::size_t n = state_.changed.size();
        return !loops_closed_ || (n > kAlwaysFromLog && n * kCageMostChangedShare > t_.vertex_count());
    }

    // The half-edges entering every vertex of the faces around the changed
    // vertices, the halves of recorded edges and the corners of faces whose
    // data changed.
    bool records() {
        auto& corners = state_.corners;
        corners.clear();
        std::vector<VertexId>& ring = state_.ring;
        ring.clear();
        for (const FaceId f : state_.around)
            if (!face_loop(f, [&](HalfEdgeId h) { ring.push_back(t_.hcon[h].vertex); })) return false;
        ring.insert(ring.end(), state_.changed.begin(), state_.changed.end());
        base::sort_unique(ring);
        for (const VertexId v : ring)
            if (!editmesh::for_each_leaving_checked(t_, v, [&](HalfEdgeId h) { corners.push_back(editmesh::twin(h)); }))
                return false;
        for (const EdgeId e : state_.logged_edges) {
            corners.push_back(2 * e);
            corners.push_back(2 * e + 1);
        }
        for (const FaceId f : state_.data_faces)
            if (!face_loop(f, [&](HalfEdgeId h) { corners.push_back(h); })) return false;
        base::sort_unique(corners);
        return true;
    }

    // What the cage's triangles and lists read (PreviewLocalWork's found
    // changes).
    bool lists() {
        std::vector<FaceId>& faces = local_.triangle_faces;
        faces.insert(faces.end(), state_.around.begin(), state_.around.end());
        base::sort_unique(faces);
        std::vector<EdgeId>& edges = local_.list_edges;
        edges.assign(state_.logged_edges.begin(), state_.logged_edges.end());
        for (const FaceId f : state_.logged_faces)
            if (!face_loop(f, [&](HalfEdgeId h) { edges.push_back(h >> 1); })) return false;
        base::sort_unique(edges);
        std::vector<VertexId>& vertices = local_.list_vertices;
        vertices.assign(state_.logged_vertices.begin(), state_.logged_vertices.end());
        for (const EdgeId e : state_.logged_edges) {
            for (const HalfEdgeId h : {2 * e, 2 * e + 1}) {
                vertices.push_back(t_.hcon[h].vertex);
                if (h < copy_.hcon.size()) vertices.push_back(copy_.hcon[h].vertex);
            }
        }
        vertices.erase(std::remove_if(vertices.begin(), vertices.end(),
                                      [&](VertexId v) { return v >= t_.vertex_count(); }),
                       vertices.end());
        base::sort_unique(vertices);
        return true;
    }

    const editmesh::Topology& t_;
    const CageCopy& copy_;
    CageLogState& state_;
    PreviewLocalWork& local_;
    bool loops_closed_ = true;
};

// Whether records spread over the cage, away from those about to be made
// again, still hold what the cage gives now: a change the record does not
// explain (the update pass's normals made under other rules, say) makes
// the comparison take over before anything is written.
bool far_records_agree(const Mesh& source, std::span<const HalfEdgeId> remade, std::span<const StorageVertex> records) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(records.size(), source.halfedge_count()));
    const std::uint32_t stride = std::max<std::uint32_t>(1, count / kSampledRecords);
    const CornerRecordMaker record(source);
    for (HalfEdgeId h = stride / 2; h < count; h += stride) {
        if (std::binary_search(remade.begin(), remade.end(), h)) continue;
        const StorageVertex made = record(h);
        if (std::memcmp(&made, &records[h], sizeof made) != 0) return false;
    }
    return true;
}

// The kept copy of the cage brought to the cage at the recorded elements.
void follow_copy(const Mesh& source, const CageLogState& state, CageCopy& copy) {
    const editmesh::Topology& t = source.topology;
    const auto flag = [](const std::vector<std::uint8_t>& flags, std::size_t i) -> std::uint8_t {
        return i < flags.size() ? flags[i] : 0;
    };
    reserve_for_blocks(copy.hcon, t.halfedge_count());
    reserve_for_blocks(copy.vcon, t.vertex_count());
    reserve_for_blocks(copy.fcon, t.face_count());
    copy.hcon.resize(t.halfedge_count());
    copy.vcon.resize(t.vertex_count());
    copy.fcon.resize(t.face_count());
    copy.vertex_flags.resize(t.vertex_count());
    copy.edge_flags.resize(t.edge_count());
    copy.face_flags.resize(t.face_count());
    for (const EdgeId e : state.logged_edges) {
        copy.hcon[2 * e] = t.hcon[2 * e];
        copy.hcon[2 * e + 1] = t.hcon[2 * e + 1];
        copy.edge_flags[e] = flag(source.edata.flags, e);
    }
    for (const VertexId v : state.logged_vertices) {
        copy.vcon[v] = t.vcon[v];
        copy.vertex_flags[v] = flag(source.vdata.flags, v);
    }
    for (const FaceId f : state.logged_faces) {
        copy.fcon[f] = t.fcon[f];
        copy.face_flags[f] = flag(source.fdata.flags, f);
    }
}

}  // namespace

void remember_cage_log(const Mesh& source, const document::CageEditLog* log, const PreviewLocalWork& local,
                       CageLogState& state) {
    state.built = log != nullptr && local.over != PreviewOverCage::None && local.source_revision == source.revision();
    if (!state.built) return;
    state.serial = log->end_serial();
    take(std::span<const std::uint16_t>(source.fdata.loop_tags), state.loop_tags);
    take(std::span<const std::uint16_t>(source.fdata.uv_islands), state.uv_islands);
    take(std::span<const std::uint8_t>(source.fdata.islands), state.islands);
}

bool update_cage_from_log(const Mesh& source, const document::CageEditLog& log, std::vector<StorageVertex>& records,
                          RenderArraySource& built, CageLogState& state, PreviewLocalWork& local, Runs& record_runs) {
    const editmesh::Topology& t = source.topology;
    CageCopy& copy = local.cage;
    const std::uint32_t vertices = t.vertex_count(), faces = t.face_count();
    const auto old_vertices = static_cast<std::uint32_t>(copy.vcon.size());
    const auto old_halfedges = static_cast<std::uint32_t>(copy.hcon.size());
    const auto old_faces = static_cast<std::uint32_t>(copy.fcon.size());
    const std::span<const std::uint8_t> islands = source.fdata.islands;
    if (!state.built || local.over == PreviewOverCage::None || state.serial < log.first_serial ||
        state.serial > log.end_serial() || vertices < old_vertices || t.halfedge_count() < old_halfedges ||
        faces < old_faces || records.size() != old_halfedges || built.positions.size() != old_vertices ||
        source.vdata.positions.size() != vertices || source.fdata.loop_tags.size() != faces ||
        source.fdata.uv_islands.size() != faces || state.loop_tags.size() != old_faces ||
        state.uv_islands.size() != old_faces || !std::ranges::equal(islands, state.islands) ||
        !gather_logged(log, state.serial, t, copy, state))
        return false;
    tbb::parallel_invoke(
        [&] { editmesh::find_moved_vertices(built.positions, source.vdata.positions, state.moved_blocks, state.moved); },
        [&] { find_data_changes(source, state); });
    if (ChangedCage changes(source, copy, state, local); !changes.find()) return false;
    if (!far_records_agree(source, state.corners, records)) return false;

    const CornerRecordMaker record(source);
    reserve_for_blocks(records, t.halfedge_count());
    records.resize(t.halfedge_count());
    record_runs.clear();
    for (const HalfEdgeId h : state.corners) {
        const StorageVertex made = record(h);
        write_differing(std::span<const StorageVertex>(&made, 1), records, h, old_halfedges, record_runs);
    }
    reserve_for_blocks(built.positions, vertices);
    built.positions.resize(vertices);
    const std::span<const base::Vec3> positions = source.vdata.positions;
    for (const VertexId v : state.moved) built.positions[v] = positions[v];
    for (const VertexId v : state.logged_vertices) built.positions[v] = positions[v];
    follow_copy(source, state, copy);
    state.loop_tags.resize(faces);
    state.uv_islands.resize(faces);
    for (const auto* list : {&state.data_faces, &state.logged_faces}) {
        for (const FaceId f : *list) {
            state.loop_tags[f] = source.fdata.loop_tags[f];
            state.uv_islands[f] = source.fdata.uv_islands[f];
        }
    }
    built.revision = source.revision();
    built.normals_revision = source.normals_revision();
    built.vertex_corner_counts.clear();
    local.source_revision = source.revision();
    local.found = true;
    local.old_face_count = old_faces;
    local.old_edge_count = old_halfedges / 2;
    local.old_vertex_count = old_vertices;
    state.serial = log.end_serial();
    return true;
}

}  // namespace tv::render::array_parts
