// Loop tags for the ring display. A ring is scanned forwards from its marked
// edge to find one end, then walked back from there, tagging every face it
// crosses once per edge (a visited mark per edge makes a second marked edge
// on the same ring add nothing).

#include "editmesh/loop_tags.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tv::editmesh {

namespace {

constexpr std::uint32_t kMaxLoopSteps = 999;

// Whether h's face loop closes after exactly four steps (walks give up
// after 999). False for an id out of range.
bool is_quad_loop(const Topology& t, HalfEdgeId h) {
    HalfEdgeId c = h;
    for (std::uint32_t steps = 1; steps <= kMaxLoopSteps; ++steps) {
        if (!t.is_halfedge(c)) return false;
        c = t.hcon[c].next;
        if (c == h) return steps == 4;
    }
    return false;
}

bool has_face(const Topology& t, HalfEdgeId h) { return t.is_halfedge(h) && t.hcon[h].face != kNone; }

// twin(next(next(h))), or kNone when an id on the way is out of range.
HalfEdgeId across_quad(const Topology& t, HalfEdgeId h) {
    const HalfEdgeId a = t.hcon[h].next;
    if (!t.is_halfedge(a)) return kNone;
    const HalfEdgeId b = t.hcon[a].next;
    if (!t.is_halfedge(b)) return kNone;
    return twin(b);
}

enum class Walk : std::uint8_t { Done, Stop };

Walk tag_ring(Mesh& mesh, EdgeId c, std::vector<std::uint8_t>& visited) {
    const Topology& t = mesh.topology;
    const std::uint32_t max_steps = t.halfedge_count() + 1;
    const HalfEdgeId first = 2 * c + 1;

    // Forward scan to the ring's far end (or once around a closed ring).
    HalfEdgeId g = first;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps > max_steps) return Walk::Stop;
        if (!has_face(t, g) || !is_quad_loop(t, g)) break;
        const HalfEdgeId next = across_quad(t, g);
        if (!t.is_halfedge(next)) return Walk::Stop;
        if (next == first) break;
        g = next;
    }
    const HalfEdgeId start = twin(g);
    if (!t.is_halfedge(start)) return Walk::Stop;

    const auto tag = static_cast<std::uint16_t>(c % 255 + 1);
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps > max_steps) return Walk::Stop;
        HalfEdgeId next = kNone;
        if (has_face(t, h) && is_quad_loop(t, h)) {
            next = across_quad(t, h);
            if (!t.is_halfedge(next)) return Walk::Stop;
        }
        const EdgeId e = edge_of(h);
        if (!visited[e]) {
            visited[e] = 1;
            const FaceId f = t.hcon[h].face;
            if (f != kNone) {
                if (f >= mesh.fdata.loop_tags.size()) return Walk::Stop;
                std::uint16_t& tags = mesh.fdata.loop_tags[f];
                if ((tags & 0x00FFu) == 0) {
                    tags = static_cast<std::uint16_t>(tags | tag);
                } else if ((tags & 0xFF00u) == 0) {
                    tags = static_cast<std::uint16_t>(tags | (tag << 8));
                } else {
                    return Walk::Stop;
                }
            }
        }
        if (next == kNone || next == start) return Walk::Done;
        h = next;
    }
}

}  // namespace

void compute_loop_tags(Mesh& mesh) {
    // Derived from the rest after the edit log is taken: not logged.
    mesh.note_logged_change();
    mesh.fdata.loop_tags.assign(mesh.face_count(), 0);
    const EdgeId edge_total = mesh.edge_count();
    const EdgeId marked_total = std::min<EdgeId>(edge_total, static_cast<EdgeId>(mesh.edata.flags.size()));
    const std::uint8_t* flags = mesh.edata.flags.data();
    // Most meshes carry no ring mark: the visited marks are made only once
    // one is found.
    const std::uint8_t* first_mark =
        std::find_if(flags, flags + marked_total, [](std::uint8_t f) { return (f & kEdgeRingMark) != 0; });
    if (first_mark == flags + marked_total) return;
    std::vector<std::uint8_t> visited(edge_total, 0);
    for (auto c = static_cast<EdgeId>(first_mark - flags); c < marked_total; ++c) {
        if ((flags[c] & kEdgeRingMark) == 0) continue;
        if (tag_ring(mesh, c, visited) == Walk::Stop) return;
    }
}

}  // namespace tv::editmesh
