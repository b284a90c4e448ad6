#include "editmesh/edit_log.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tv::editmesh {
namespace {

template <class Id>
std::vector<Id> sorted_unique(std::vector<Id> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

template <class Id>
void unite(std::vector<Id>& into, const std::vector<Id>& other) {
    std::vector<Id> joined;
    joined.reserve(into.size() + other.size());
    std::set_union(into.begin(), into.end(), other.begin(), other.end(), std::back_inserter(joined));
    into = std::move(joined);
}

}  // namespace

void MeshEdits::merge(const MeshEdits& other) {
    whole = whole || other.whole;
    if (whole) {
        vertices.clear();
        edges.clear();
        faces.clear();
        return;
    }
    unite(vertices, other.vertices);
    unite(edges, other.edges);
    unite(faces, other.faces);
}

MeshEdits MeshEditLog::take(std::uint32_t vertex_count, std::uint32_t edge_count, std::uint32_t face_count) {
    MeshEdits taken;
    taken.whole = whole_;
    taken.vertices = sorted_unique(std::exchange(vertices_, {}));
    taken.edges = sorted_unique(std::exchange(edges_, {}));
    taken.faces = sorted_unique(std::exchange(faces_, {}));
    taken.vertex_count_before = vertex_count_;
    taken.edge_count_before = edge_count_;
    taken.face_count_before = face_count_;
    whole_ = false;
    vertex_count_ = vertex_count;
    edge_count_ = edge_count;
    face_count_ = face_count;
    limit_ = std::max(kMinimumLimit, std::max({vertex_count, edge_count, face_count}) / 8);
    return taken;
}

}  // namespace tv::editmesh
