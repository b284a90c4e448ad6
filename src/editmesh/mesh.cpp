/*
 * Keeps the per-element attribute arrays in step with the topology's ids, builds and words mesh
 * errors, and manages what identifies a mesh's contents when it is edited, moved or cloned. A
 * revision of 0 means no number has been drawn yet; revision() draws one on first request. Moving
 * hands the number over and leaves 0 behind, while cloning makes both meshes share one. Edit logs
 * never travel with the contents.
 */
#include "editmesh/mesh.h"

#include <atomic>
#include <utility>

#include <fmt/format.h>

namespace tv::editmesh {

// One id indexes all these arrays, so they must share one length; an array added to the container
// has to be resized here too.
void VertexDataContainer::resize(std::size_t n) {
    positions.resize(n);
    flags.resize(n);
    cage_offsets.resize(n);
}

void FaceDataContainer::resize(std::size_t n) {
    loop_tags.resize(n);
    uv_islands.resize(n);
    flags.resize(n);
}

void HalfedgeDataContainer::resize(std::size_t n) {
    uvs.resize(n);
    normal.resize(n);
    flags.resize(n);
}

// splice_corner uses this when one half-edge takes another's place in a loop, so the corner data
// there survives the fold.
void HalfedgeDataContainer::swap(HalfEdgeId a, HalfEdgeId b) {
    std::swap(uvs[a], uvs[b]);
    std::swap(normal[a], normal[b]);
    std::swap(flags[a], flags[b]);
}

// Only the payload belonging to the kind is filled in, and message() reads only that one.
MeshError MeshError::topology(TopologyError error) {
    MeshError e;
    e.kind = MeshErrorKind::Topology;
    e.topology_error = error;
    return e;
}

MeshError MeshError::invalid_topology(std::string text) {
    MeshError e;
    e.kind = MeshErrorKind::InvalidTopology;
    e.validation_text = std::move(text);
    return e;
}

MeshError MeshError::isolated_or_wire() {
    MeshError e;
    e.kind = MeshErrorKind::IsolatedOrWire;
    return e;
}

MeshError MeshError::element_count_overflow() {
    MeshError e;
    e.kind = MeshErrorKind::ElementCountOverflow;
    return e;
}

std::string message(const MeshError& error) {
    switch (error.kind) {
        case MeshErrorKind::Topology: return fmt::format("mesh error: {}", message(error.topology_error));
        case MeshErrorKind::InvalidTopology: return fmt::format("invalid topology: {}", error.validation_text);
        case MeshErrorKind::IsolatedOrWire: return "isolated vertices and wire edges are unsupported";
        case MeshErrorKind::ElementCountOverflow: return "subdivision element count overflow";
    }
    // Reached only if kind holds a value without a case above.
    return "unknown mesh error";
}

namespace {

// Revisions and normals revisions come from one counter and are never
// reused.
std::uint64_t draw_revision_number() {
    static std::atomic<std::uint64_t> last{0};
    // The first number is 0 + 1 = 1, which keeps 0 free for "not drawn". Relaxed order is enough,
    // as only uniqueness matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

std::uint64_t Mesh::revision() const {
    std::uint64_t current = revision_.load(std::memory_order_relaxed);
    if (current != 0) return current;
    // If two readers draw 7 and 8 and 7 is stored first, the other exchange fails, loads 7 into
    // current and returns it; 8 is dropped.
    const std::uint64_t drawn = draw_revision_number();
    // Two readers may draw at once: the first number stored wins.
    return revision_.compare_exchange_strong(current, drawn, std::memory_order_relaxed) ? drawn : current;
}

Mesh::Mesh(Mesh&& other) noexcept
    : topology(std::move(other.topology)),
      vdata(std::move(other.vdata)),
      edata(std::move(other.edata)),
      fdata(std::move(other.fdata)),
      hdata(std::move(other.hdata)),
      revision_(other.revision_.exchange(0, std::memory_order_relaxed)),
      normals_revision_(std::exchange(other.normals_revision_, 0)) {
    other.edit_log_.everything();
}

void Mesh::note_normals_change() { normals_revision_ = draw_revision_number(); }

Mesh& Mesh::operator=(Mesh&& other) noexcept {
    if (this == &other) return *this;
    topology = std::move(other.topology);
    vdata = std::move(other.vdata);
    edata = std::move(other.edata);
    fdata = std::move(other.fdata);
    hdata = std::move(other.hdata);
    revision_.store(other.revision_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    normals_revision_ = std::exchange(other.normals_revision_, 0);
    edit_log_.everything();
    other.edit_log_.everything();
    return *this;
}

Mesh Mesh::clone() const {
    Mesh copy;
    clone_into(copy);
    return copy;
}

void Mesh::clone_into(Mesh& out) const {
    if (&out == this) return;
    out.topology = topology;
    out.vdata = vdata;
    out.edata = edata;
    out.fdata = fdata;
    out.hdata = hdata;
    // Calls revision() rather than copying the field: a copied 0 would let two equal meshes draw
    // different numbers later.
    out.revision_.store(revision(), std::memory_order_relaxed);
    out.normals_revision_ = normals_revision_;
    out.edit_log_.everything();
}

void Mesh::log_face_ring(FaceId f) {
    if (edit_log_.whole()) return;
    log_face(f);
    const Topology& t = topology;
    if (!t.is_face(f) || !t.is_halfedge(t.fcon[f])) return note_change();
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    // A closed loop visits at most halfedge_count() half-edges, a triangle returning at step 2.
    // Without the bound, a chain running into a cycle that misses start would never end.
    for (std::uint32_t steps = 0;; ++steps) {
        // A loop that leaves the arrays or does not close cannot be listed.
        if (steps >= t.halfedge_count() || !t.is_halfedge(h)) return note_change();
        log_halfedge(h);
        log_vertex(t.hcon[h].vertex);
        h = t.hcon[h].next;
        if (h == start) return;
    }
}

std::expected<void, MeshError> Mesh::check_subdividable() const {
    if (auto valid = topology.validate(); !valid) return std::unexpected(MeshError::invalid_topology(valid.error()));
    for (const HalfEdgeId h : topology.vcon) {
        if (h == kNone) return std::unexpected(MeshError::isolated_or_wire());
    }
    for (EdgeId e = 0; e < topology.edge_count(); ++e) {
        // Edge 3 owns half-edges 6 and 7; a boundary edge, with a face on one side, passes.
        if (topology.hcon[2 * e].face == kNone && topology.hcon[2 * e + 1].face == kNone) {
            return std::unexpected(MeshError::isolated_or_wire());
        }
    }
    return {};
}

}  // namespace tv::editmesh
