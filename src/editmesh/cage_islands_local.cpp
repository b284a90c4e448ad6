// Island ids around an edit (internal/cage_snapshot.h).
//
// Why the numbering stays exact. Faces are joined across edges that are not
// seams; with whole face loops a face's neighbours are read from its own
// loop and the relation is symmetric. A face outside the reached set D (the
// faces of changed half-edges and their twins, before and after, of changed
// seams and handles, and new faces) has the same loop and the same
// neighbours as before, so the old and new graphs differ only in edges at
// D. When every join that D lost still links its two faces in the new graph
// (a short search finds a path), each old island lies inside one new
// island, and the new islands are the old ones joined by D's new edges:
// a union of island labels. Numbers go by each island's lowest face; a
// joined island keeps its lowest label's number, later numbers close up,
// and islands of new faces only (whose faces all come after every old one)
// follow in the order of their lowest face.

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "editmesh/internal/cage_snapshot.h"

namespace tv::editmesh::internal {

namespace {

// A face this many faces away from a lost join is no longer looked for: the
// whole pass decides.
constexpr std::size_t kMostSearchedFaces = 512;

// Face loops and seams of the snapshot or of the mesh.
struct Loops {
    std::span<const HalfEdge> hcon;
    std::span<const HalfEdgeId> fcon;
    const Mesh* mesh = nullptr;                       // seams from the mesh, or
    std::span<const std::uint8_t> snapshot_seams;     // from the snapshot

    bool seam(HalfEdgeId h) const {
        return mesh != nullptr ? is_seam_edge(*mesh, edge_of(h))
                               : edge_of(h) < snapshot_seams.size() && snapshot_seams[edge_of(h)] != 0;
    }
    // The loop's length when it closes within the half-edge count, naming
    // f throughout, as the whole-loop check requires; else 0.
    std::uint32_t whole_length(FaceId f) const {
        const HalfEdgeId start = fcon[f];
        HalfEdgeId h = start;
        std::uint32_t length = 0;
        do {
            if (h >= hcon.size() || hcon[h].face != f || length + 1 >= hcon.size()) return 0;
            ++length;
            h = hcon[h].next;
        } while (h != start);
        return length;
    }
    // The faces across f's loop edges that are not seams, as the flood
    // fill reads them. Precondition: f's loop is whole.
    void neighbours(FaceId f, std::vector<FaceId>& out) const {
        out.clear();
        const HalfEdgeId start = fcon[f];
        HalfEdgeId h = start;
        do {
            if (!seam(h) && twin(h) < hcon.size()) {
                const FaceId g = hcon[twin(h)].face;
                if (g != kNone && g < fcon.size()) out.push_back(g);
            }
            h = hcon[h].next;
        } while (h != start);
    }
};

std::vector<FaceId> reached_faces(const Loops& now, const Loops& old, const CageChanges& changes) {
    std::vector<FaceId> faces(changes.faces);
    const auto add = [&](HalfEdgeId x) {
        if (x < now.hcon.size() && now.hcon[x].face < now.fcon.size()) faces.push_back(now.hcon[x].face);
        if (x < old.hcon.size() && old.hcon[x].face < old.fcon.size()) faces.push_back(old.hcon[x].face);
    };
    for (const HalfEdgeId h : changes.halfedges) {
        add(h);
        add(twin(h));
    }
    for (const EdgeId e : changes.seam_edges) {
        add(2 * e);
        add(2 * e + 1);
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

// Whether the loops stay whole: every reached loop is, and together they
// hold every half-edge that names a face (the others are as before).
bool loops_stay_whole(const Loops& now, const Loops& old, const CageChanges& changes,
                      std::span<const FaceId> reached) {
    std::int64_t in_loops = 0;
    for (const FaceId f : reached) {
        const std::uint32_t length = now.whole_length(f);
        if (length == 0) return false;
        in_loops += length;
        if (f < old.fcon.size()) in_loops -= old.whole_length(f);
    }
    std::int64_t with_face = 0;
    for (const HalfEdgeId h : changes.halfedges) {
        with_face += now.hcon[h].face != kNone ? 1 : 0;
        if (h < old.hcon.size()) with_face -= old.hcon[h].face != kNone ? 1 : 0;
    }
    return in_loops == with_face;
}

// Whether a and b are joined in the new graph within the search's reach.
bool still_joined(const Loops& now, FaceId a, FaceId b, std::vector<FaceId>& scratch) {
    std::unordered_set<FaceId> seen{a};
    std::vector<FaceId> frontier{a};
    for (std::size_t i = 0; i < frontier.size() && seen.size() <= kMostSearchedFaces; ++i) {
        now.neighbours(frontier[i], scratch);
        for (const FaceId g : scratch) {
            if (g == b) return true;
            if (seen.insert(g).second) frontier.push_back(g);
        }
    }
    return false;
}

// Union of island labels, the lowest label of a set as its root.
struct LabelSets {
    std::unordered_map<std::uint64_t, std::uint64_t> parent;

    std::uint64_t root(std::uint64_t x) {
        auto it = parent.find(x);
        if (it == parent.end()) return x;
        if (it->second == x) return x;
        const std::uint64_t r = root(it->second);
        parent[x] = r;
        return r;
    }
    void join(std::uint64_t a, std::uint64_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        if (a > b) std::swap(a, b);
        parent.emplace(a, a);
        parent[b] = a;
    }
};

}  // namespace

bool update_islands_locally(const Mesh& mesh, const CageSnapshot& old_snapshot, const CageChanges& changes,
                            std::vector<std::uint32_t>& island_of, std::uint64_t& island_count) {
    const Topology& t = mesh.topology;
    const Loops now{t.hcon, t.fcon, &mesh, {}};
    const Loops old{old_snapshot.hcon, old_snapshot.fcon, nullptr, old_snapshot.seams};
    const auto old_faces = static_cast<FaceId>(old_snapshot.fcon.size());
    if (island_of.size() != old_faces) return false;
    const std::vector<FaceId> reached = reached_faces(now, old, changes);
    if (!loops_stay_whole(now, old, changes, reached)) return false;

    const std::uint64_t old_count = island_count;
    const auto label = [&](FaceId f) -> std::uint64_t {
        return f < old_faces ? std::uint64_t{island_of[f]} : old_count + (f - old_faces);
    };
    LabelSets sets;
    std::vector<FaceId> before, after, scratch;
    for (const FaceId f : reached) {
        now.neighbours(f, after);
        if (f < old_faces) {
            old.neighbours(f, before);
            for (const FaceId g : before)
                if (std::find(after.begin(), after.end(), g) == after.end() && !still_joined(now, f, g, scratch))
                    return false;
        }
        sets.parent.emplace(label(f), label(f));
        for (const FaceId g : after) sets.join(label(f), label(g));
    }

    // Old labels joined under a lower one, and the roots of islands made of
    // new faces alone, ascending.
    std::vector<std::uint64_t> joined_away, new_roots;
    for (const auto& [x, p] : sets.parent) {
        const std::uint64_t r = sets.root(x);
        if (x < old_count && r != x) joined_away.push_back(x);
        if (x >= old_count && r == x) new_roots.push_back(x);
    }
    std::sort(joined_away.begin(), joined_away.end());
    std::sort(new_roots.begin(), new_roots.end());
    const std::uint64_t kept = old_count - joined_away.size();
    const auto number = [&](std::uint64_t x) -> std::uint64_t {
        const std::uint64_t r = sets.root(x);
        if (r < old_count)
            return r - static_cast<std::uint64_t>(std::lower_bound(joined_away.begin(), joined_away.end(), r) -
                                                  joined_away.begin());
        return kept + static_cast<std::uint64_t>(std::lower_bound(new_roots.begin(), new_roots.end(), r) -
                                                 new_roots.begin());
    };

    if (!joined_away.empty()) {
        // Old numbers close up over the joined ones, which take their root's.
        std::vector<std::uint32_t> renumbered(old_count);
        std::size_t below = 0;
        for (std::uint64_t x = 0; x < old_count; ++x) {
            if (below < joined_away.size() && joined_away[below] == x) ++below;
            renumbered[x] = static_cast<std::uint32_t>(x - below);
        }
        for (const std::uint64_t x : joined_away) renumbered[x] = renumbered[sets.root(x)];
        for (FaceId f = 0; f < old_faces; ++f) island_of[f] = renumbered[island_of[f]];
    }
    island_of.resize(t.face_count());
    for (FaceId f = old_faces; f < t.face_count(); ++f) island_of[f] = static_cast<std::uint32_t>(number(label(f)));
    island_count = kept + new_roots.size();
    return true;
}

}  // namespace tv::editmesh::internal
