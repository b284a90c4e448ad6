#pragma once

// The record of what edits wrote into a mesh since someone last took it
// (Mesh::take_edits, editmesh/mesh.h), so that data derived from the mesh
// can be redone around those elements instead of over the whole mesh.
//
// The log lists vertices, edges and faces by id, in the numbering of the
// mesh as it is when the log is taken, repeats allowed while it is open.
// An entry means "this element's own record or data may differ": a vertex
// its handle, position, cage offset or flags; an edge its two half-edge
// records (face, target, next, prev), its flags or the corner data of
// either half; a face its handle or data. Elements the mesh gained are
// listed. Whatever cannot be listed (compaction, a mesh replaced or copied,
// arrays written directly) sets `whole`: anything may differ, and so does
// a log that grows past a share of the mesh (then listing costs more than
// it saves). A fresh log is whole.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "editmesh/topology.h"

namespace tv::editmesh {

// A taken log: the lists sorted, without repeats; all three empty when
// `whole` is set. The counts are the mesh's when the log before it was
// taken, so that elements a shrinking edit dropped can be told (there is
// no such edit without `whole` today; the counts make the rule checkable).
struct MeshEdits {
    bool whole = true;
    std::vector<VertexId> vertices;
    std::vector<EdgeId> edges;
    std::vector<FaceId> faces;
    std::uint32_t vertex_count_before = 0;
    std::uint32_t edge_count_before = 0;
    std::uint32_t face_count_before = 0;

    bool empty() const { return !whole && vertices.empty() && edges.empty() && faces.empty(); }
    // Adds `other`'s entries (a later record of the same mesh) to these.
    void merge(const MeshEdits& other);

    friend bool operator==(const MeshEdits&, const MeshEdits&) = default;
};

class MeshEditLog {
public:
    // Below this many entries per kind the log never gives up listing.
    static constexpr std::uint32_t kMinimumLimit = 1024;

    void vertex(VertexId v) { push(vertices_, v); }
    void edge(EdgeId e) { push(edges_, e); }
    void face(FaceId f) { push(faces_, f); }
    void everything() {
        whole_ = true;
        vertices_.clear();
        edges_.clear();
        faces_.clear();
    }
    bool whole() const { return whole_; }
    bool empty() const { return !whole_ && vertices_.empty() && edges_.empty() && faces_.empty(); }

    // The record so far, and a new empty one for a mesh of these counts
    // (whose limit they set).
    MeshEdits take(std::uint32_t vertex_count, std::uint32_t edge_count, std::uint32_t face_count);

private:
    template <class Id>
    void push(std::vector<Id>& list, Id id) {
        if (whole_) return;
        if (list.size() >= limit_) return everything();
        list.push_back(id);
    }

    bool whole_ = true;
    std::uint32_t limit_ = kMinimumLimit;
    std::uint32_t vertex_count_ = 0, edge_count_ = 0, face_count_ = 0;
    std::vector<VertexId> vertices_;
    std::vector<EdgeId> edges_;
    std::vector<FaceId> faces_;
};

}  // namespace tv::editmesh
