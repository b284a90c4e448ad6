// After tracing, the planar map's corners sit on pixel corners. Corners
// closer than the merge distance along an edge become one, and corners on
// the edit mesh's open boundary move onto its visible boundary vertices, so
// that the solver reuses those vertices instead of making new ones.

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/union_find.h"
#include "inference/segmentation/internal/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

using base::Vec2;
using solver::kNone;
using solver::MapAnchoring;
using solver::PlanarMapErrorKind;
using solver::RegionMap;

// Rejects both NaN and infinities; callers rely on it before rounding a point to a pixel or
// storing a position.
bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The surviving half-edges of one old face loop, renumbered; bounded by the
// half-edge count.
std::expected<std::vector<std::uint32_t>, PatchSolverError> remap_loop(const RegionMap& old_map, std::uint32_t face,
                                                                       std::uint32_t first,
                                                                       const std::vector<std::uint32_t>& edge_remap) {
    std::vector<std::uint32_t> loop;
    std::uint32_t h = first;
    // The step bound ends a walk whose links never lead back to `first`; such a loop is reported
    // as corrupt instead of running on.
    for (std::size_t steps = 0;; ++steps) {
        if (steps > old_map.halfedges.size() || h >= old_map.halfedges.size() || old_map.halfedges[h].face != face)
            return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::TopologyCorruption));
        // Checks that the next half-edge points back to this one, so a one-sided link is caught
        // before it is copied into the new map.
        const std::uint32_t next = old_map.halfedges[h].next;
        if (next >= old_map.halfedges.size() || old_map.halfedges[next].prev != h)
            return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::TopologyCorruption));
        // The low bit keeps the side of the edge: if edge 3 becomes edge 1, half-edge 7 becomes 2
        // * 1 + 1 = 3. Merged edges are skipped, so the result may be empty.
        if (edge_remap[h / 2] != kNone) loop.push_back(2 * edge_remap[h / 2] + (h & 1u));
        h = next;
        if (h == first) return loop;
    }
}

// A visible boundary vertex that a corner may move to. `point` is in pixels, `labels` are the
// regions seen close to it, and `vertex` is its id in the edit mesh.
struct AnchorCandidate {
    Vec2 point;
    std::vector<std::uint16_t> labels;  // ascending
    std::uint32_t vertex;
};

// Keeps the set ascending and free of duplicates, which the binary search in `contains` depends
// on.
void insert_sorted(std::vector<std::uint16_t>& set, std::uint16_t id) {
    auto at = std::lower_bound(set.begin(), set.end(), id);
    if (at == set.end() || *at != id) set.insert(at, id);
}

bool contains(const std::vector<std::uint16_t>& set, std::uint16_t id) { return std::binary_search(set.begin(), set.end(), id); }

std::vector<AnchorCandidate> anchor_candidates(const RegionSegmentation& seg, std::int64_t r1) {
    std::vector<AnchorCandidate> candidates;
    for (const ProjectedBoundaryLoop& loop : seg.loops)
        for (std::size_t i = 0; i < std::min(loop.vertices.size(), loop.points.size()); ++i) {
            const std::uint32_t v = loop.vertices[i];
            if (v >= seg.projection.classes.size()) continue;
            if (seg.projection.classes[v] != ProjectedClass::Boundary && seg.projection.classes[v] != ProjectedClass::MirrorBoundary)
                continue;
            const Vec2 p = loop.points[i];
            if (!finite(p)) continue;
            const auto cx = static_cast<std::int64_t>(std::round(p.x)), cy = static_cast<std::int64_t>(std::round(p.y));
            std::vector<std::uint16_t> labels;
            for (std::int64_t dy = -r1; dy <= r1; ++dy)
                for (std::int64_t dx = -r1; dx <= r1; ++dx) {
                    const std::int64_t x = cx + dx, y = cy + dy;
                    // Limits the square to a disc: with r1 = 1 the diagonal neighbours (1 + 1 > 1)
                    // drop out and five pixels remain.
                    if (static_cast<float>(dx * dx + dy * dy) > static_cast<float>(r1 * r1)) continue;
                    if (x < 0 || y < 0 || x >= seg.width || y >= seg.height) continue;
                    const std::uint16_t id = seg.regions[static_cast<std::size_t>(y * seg.width + x)];
                    // The mesh's own region is left out, because corners are matched by the region
                    // on the other side of the boundary.
                    if (id != kFaceRegion) insert_sorted(labels, id);
                }
            // Without a label the vertex could not share one with any corner, so it is dropped
            // here.
            if (!labels.empty()) candidates.push_back({p, std::move(labels), v});
        }
    return candidates;
}

// The region beside an edge that runs along the edit mesh: the label of the
// face opposite the one the mesh covers; none otherwise.
std::optional<std::uint16_t> edge_label(const RegionMap& map, std::uint32_t e) {
    // Half-edges 2e and 2e + 1 are the two sides of edge e.
    const std::uint32_t fa = map.halfedges[2 * e].face, fb = map.halfedges[2 * e + 1].face;
    if (fa >= map.faces.size() || fb >= map.faces.size()) return std::nullopt;
    const std::uint16_t ra = map.faces[fa].region, rb = map.faces[fb].region;
    // Exactly one side must be the mesh; an edge between two other regions, or with the mesh on
    // both sides, gets no label.
    if ((ra == kFaceRegion) == (rb == kFaceRegion)) return std::nullopt;
    return ra == kFaceRegion ? rb : ra;
}

// The boundary path from a to b within one loop, every vertex between them
// bordering region `label`; empty when there is none.
std::vector<std::uint32_t> walk_loop(const ProjectedBoundaryLoop& loop, std::uint32_t a, std::uint32_t b, bool closed,
                                     auto&& borders) {
    const auto start = std::find(loop.vertices.begin(), loop.vertices.end(), a);
    if (start == loop.vertices.end()) return {};
    const std::size_t n = loop.vertices.size();
    std::vector<std::uint32_t> path{a};
    // Walks forward only and wraps at the end. In the loop [5, 8, 9, 2], going from 8 to 2 gives
    // 8, 9, 2, and from 2 to 8 gives 2, 5, 8.
    for (std::size_t k = 1; k <= n; ++k) {
        const std::uint32_t v = loop.vertices[(static_cast<std::size_t>(start - loop.vertices.begin()) + k) % n];
        // A closed walk has a == b and may end only after the full turn, at k == n; from 5 in that
        // loop it gives 5, 8, 9, 2, 5. The end is accepted before the border test, so only the
        // vertices between are tested.
        if (v == b && (!closed || k == n)) {
            path.push_back(v);
            return path;
        }
        if (!borders(v)) return {};
        path.push_back(v);
    }
    return {};
}

}  // namespace

std::expected<RegionMap, PatchSolverError> merge_close_corners(const RegionMap& map, double distance, std::int32_t width,
                                                               std::int32_t height) {
    // The distance is in pixels. The negated finite test also turns away NaN, which would
    // otherwise pass the comparison with zero.
    if (!std::isfinite(distance) || distance < 0.0 || map.halfedges.size() != 2 * map.edge_points.size())
        return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidArguments));
    const std::size_t vertex_count = map.vertices.size();
    base::UnionFind groups(vertex_count);
    std::vector<std::uint8_t> removed(map.edge_points.size(), 0);
    for (std::uint32_t e = 0; e < map.edge_points.size(); ++e) {
        // An edge starts at the head of its second half-edge and ends at the head of its first.
        const std::uint32_t a = map.halfedges[2 * e + 1].head, b = map.halfedges[2 * e].head;
        if (a >= vertex_count || b >= vertex_count) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidHandle));
        if (a == b) continue;
        const Vec2 d = map.vertices[a].position - map.vertices[b].position;
        // Positions are fractions of the image, so each axis is scaled by its own size before the
        // length is measured.
        const double dx = static_cast<double>(d.x) * width, dy = static_cast<double>(d.y) * height;
        // Lengths use the old positions, so a chain can join corners further apart than the
        // distance: at 0, 2 and 4 pixels with a distance of 2, all three merge. An edge whose ends
        // are already joined is kept, so a triangle of short edges loses two and keeps the third
        // as a loop on the merged corner.
        if (std::sqrt(dx * dx + dy * dy) > distance || !groups.unite(a, b)) continue;
        removed[e] = 1;
    }
    RegionMap merged;
    std::vector<std::uint32_t> new_vertex(vertex_count, kNone), root_vertex(vertex_count, kNone);
    std::vector<std::array<double, 3>> sums;
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        const std::uint32_t root = groups.find(v);
        // Groups are numbered by their lowest old vertex, which makes the new ids independent of
        // which member is the root.
        if (root_vertex[root] == kNone) {
            root_vertex[root] = static_cast<std::uint32_t>(sums.size());
            sums.push_back({0, 0, 0});
        }
        new_vertex[v] = root_vertex[root];
        // Each new corner is the plain mean of all its old ones, summed in double precision: x
        // values 0.10 and 0.12 give 0.11.
        auto& s = sums[new_vertex[v]];
        s[0] += map.vertices[v].position.x;
        s[1] += map.vertices[v].position.y;
        s[2] += 1;
    }
    for (const auto& s : sums) {
        const Vec2 p{static_cast<float>(s[0] / s[2]), static_cast<float>(s[1] / s[2])};
        if (!finite(p)) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidGeometry, "vertex position must be finite"));
        merged.vertices.push_back({p});
    }
    // Faces keep their indices, so `f` means the same face in both maps when the loops are linked.
    for (const auto& face : map.faces) merged.faces.push_back({{}, face.region});
    std::vector<std::uint32_t> edge_remap(map.edge_points.size(), kNone);
    // Surviving edges are packed without gaps and their half-edges pushed in pairs, which keeps
    // sides 2e and 2e + 1 together.
    for (std::uint32_t e = 0; e < map.edge_points.size(); ++e) {
        if (removed[e]) continue;
        edge_remap[e] = static_cast<std::uint32_t>(merged.edge_points.size());
        merged.edge_points.push_back(map.edge_points[e]);
        merged.boundary.push_back({});
        merged.halfedges.push_back({.head = new_vertex[map.halfedges[2 * e].head]});
        merged.halfedges.push_back({.head = new_vertex[map.halfedges[2 * e + 1].head]});
    }
    // Linking waits until all new half-edges exist, since a loop may refer to any of them.
    for (std::uint32_t f = 0; f < map.faces.size(); ++f)
        for (std::uint32_t first : map.faces[f].loops) {
            auto loop = remap_loop(map, f, first, edge_remap);
            if (!loop) return std::unexpected(loop.error());
            // A loop that ran along both sides of a single merged edge has nothing left and
            // disappears.
            if (loop->empty()) continue;
            if (auto linked = link_face_loop(merged, f, *loop); !linked) return std::unexpected(linked.error());
        }
    return merged;
}

std::expected<MapAnchoring, PatchSolverError> anchor_corners(RegionMap& map, const RegionSegmentation& seg,
                                                             const SegmentationParams& params) {
    const std::int64_t r1 = std::max<std::int64_t>(params.anchor_label_radius, 1);
    // The search reaches at least twice the label radius: a label radius of 3 with a search radius
    // of 4 searches 6 pixels.
    const std::int64_t r2 = std::max<std::int64_t>(params.anchor_search_radius, 2 * r1);
    const std::vector<AnchorCandidate> candidates = anchor_candidates(seg, r1);
    if (map.halfedges.size() != 2 * map.edge_points.size())
        return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::TopologyCorruption));
    // Per corner, the regions beside its edges that run along the mesh. A corner with none is left
    // where it is.
    std::vector<std::vector<std::uint16_t>> corner_labels(map.vertices.size());
    std::vector<std::optional<std::uint16_t>> labels(map.edge_points.size());
    for (std::uint32_t e = 0; e < map.edge_points.size(); ++e) {
        labels[e] = edge_label(map, e);
        if (!labels[e]) continue;
        for (std::uint32_t corner : {map.halfedges[2 * e + 1].head, map.halfedges[2 * e].head}) {
            if (corner >= map.vertices.size()) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidHandle));
            insert_sorted(corner_labels[corner], *labels[e]);
        }
    }
    MapAnchoring anchoring;
    anchoring.corners.resize(map.vertices.size());
    anchoring.edge_paths.resize(map.edge_points.size());
    // A mesh vertex entry is given to one corner at most. Corners choose in index order, so an
    // earlier one can take the entry that a later one lies closer to.
    std::vector<std::uint8_t> used(candidates.size(), 0);
    // Map positions are fractions of the image while candidates are in pixels; the comparison is
    // made in pixels.
    const Vec2 scale{static_cast<float>(seg.width), static_cast<float>(seg.height)};
    for (std::uint32_t c = 0; c < map.vertices.size(); ++c) {
        if (corner_labels[c].empty()) continue;
        const Vec2 p{map.vertices[c].position.x * scale.x, map.vertices[c].position.y * scale.y};
        std::size_t best = candidates.size();
        float best_d2 = 0.0f;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const AnchorCandidate& cand = candidates[k];
            const bool shares = std::any_of(cand.labels.begin(), cand.labels.end(),
                                            [&](std::uint16_t id) { return contains(corner_labels[c], id); });
            const Vec2 d = p - cand.point;
            const float d2 = d.x * d.x + d.y * d.y;
            // Written as a negated comparison so that a NaN distance counts as out of reach.
            if (used[k] || !shares || !(d2 <= static_cast<float>(r2 * r2))) continue;
            // Equal distances go to the lower mesh vertex, so the choice does not hang on the
            // order of the loops.
            if (best == candidates.size() || d2 < best_d2 || (d2 == best_d2 && cand.vertex < candidates[best].vertex)) {
                best = k;
                best_d2 = d2;
            }
        }
        if (best == candidates.size()) continue;
        used[best] = 1;
        const Vec2 moved{candidates[best].point.x / scale.x, candidates[best].point.y / scale.y};
        if (!finite(moved)) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidGeometry, "vertex position must be finite"));
        // The anchor is recorded both in the returned anchoring and in the map's vertex, and the
        // two must agree.
        anchoring.corners[c] = {true, candidates[best].vertex};
        map.vertices[c] = {moved, true, candidates[best].vertex};
    }
    for (std::uint32_t e = 0; e < map.edge_points.size(); ++e) {
        const std::uint32_t first = map.halfedges[2 * e + 1].head, second = map.halfedges[2 * e].head;
        // The label test has to come first: only labelled edges had their corner indices checked
        // above, and those indices are used right after it.
        if (!labels[e] || !anchoring.corners[first].anchored || !anchoring.corners[second].anchored) continue;
        const std::uint32_t a = anchoring.corners[first].mesh_vertex, b = anchoring.corners[second].mesh_vertex;
        // A vertex may be a candidate more than once, so one entry that carries this edge's label
        // is enough.
        auto borders = [&](std::uint32_t v) {
            return std::any_of(candidates.begin(), candidates.end(),
                               [&](const AnchorCandidate& cand) { return cand.vertex == v && contains(cand.labels, *labels[e]); });
        };
        std::vector<std::uint32_t> path;
        for (const ProjectedBoundaryLoop& loop : seg.loops) {
            // An edge that returns to its own corner must follow a whole boundary loop; the first
            // loop holding the vertex decides, whether or not its walk succeeds.
            if (first == second) {
                if (std::find(loop.vertices.begin(), loop.vertices.end(), a) == loop.vertices.end()) continue;
                path = walk_loop(loop, a, a, true, borders);
                break;
            }
            std::vector<std::uint32_t> found = walk_loop(loop, a, b, false, borders);
            // walk_loop cannot go backwards, so the other direction is walked from b and reversed,
            // which keeps the path running from `first` to `second`. It is tried only when the
            // forward walk fails.
            if (found.empty()) {
                found = walk_loop(loop, b, a, false, borders);
                std::reverse(found.begin(), found.end());
            }
            // Over all loops the path with the fewest vertices wins; on a tie the earlier loop
            // keeps its place.
            if (!found.empty() && (path.empty() || found.size() < path.size())) path = std::move(found);
        }
        // Without a boundary path the edge keeps its traced points and its edge path stays empty.
        if (path.size() < 2) continue;
        std::vector<Vec2> points;
        // The end vertices are left out because the corners already hold them: path 4, 5, 6 yields
        // one point, and a path of two neighbours yields none, a straight edge.
        for (std::size_t i = 1; i + 1 < path.size(); ++i) {
            // A vertex without a projected point becomes NaN, so the finite test below reports it
            // together with bad coordinates.
            const Vec2 q = path[i] < seg.projection.points.size() ? seg.projection.points[path[i]] : Vec2{NAN, NAN};
            const Vec2 n{q.x / scale.x, q.y / scale.y};
            if (!finite(n)) return std::unexpected(PatchSolverError::from_planar_map(PlanarMapErrorKind::InvalidGeometry, "edge path points must be finite"));
            points.push_back(n);
        }
        map.edge_points[e] = std::move(points);
        anchoring.edge_paths[e] = std::move(path);
    }
    return anchoring;
}

}  // namespace tv::inference::segmentation
