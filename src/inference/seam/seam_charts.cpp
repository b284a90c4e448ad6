// Charts of a seam piece, whether they flatten, and the normal-chart cut
// (see the header). Works on the piece's half-edges: edge e holds
// half-edges 2e and 2e + 1, a half-edge's head is the vertex it points to.

#include "inference/seam/seam_charts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <queue>
#include <unordered_map>

#include "editmesh/circulators.h"
#include "inference/seam/seam_face_geometry.h"

namespace tv::inference::seam {
namespace {

using editmesh::kNone;
using internal::corner_angle;
using internal::Dvec;
using internal::face_normal;

constexpr double kMaxChartCurvature = 2.5 * std::numbers::pi;

Dvec to_d(base::Vec3 p) { return {p.x, p.y, p.z}; }
Dvec sub(Dvec a, Dvec b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(Dvec a, Dvec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::uint32_t find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

// Whether the edge borders charts: a boundary edge, a user seam or cut.
bool is_border(const SeamMesh& mesh, std::span<const std::uint8_t> cut, std::uint32_t e) {
    const auto& h = mesh.topology.hcon;
    return h[2 * e].face == kNone || h[2 * e + 1].face == kNone || mesh.edges[e].seam_mark != 0 ||
           (e < cut.size() && cut[e] != 0);
}

// Floods faces from each unlabelled seed across non-border edges while
// `joins(seed, from, face)` holds.
template <class Joins>
std::vector<std::uint32_t> flood(const SeamMesh& mesh, std::span<const std::uint8_t> cut, Joins joins) {
    const std::uint32_t faces = mesh.topology.face_count();
    const auto& hcon = mesh.topology.hcon;
    std::vector<std::uint32_t> label(faces, kNone), queue;
    std::uint32_t next = 0;
    for (std::uint32_t seed = 0; seed < faces; ++seed) {
        if (label[seed] != kNone) continue;
        label[seed] = next;
        queue.assign(1, seed);
        for (std::size_t i = 0; i < queue.size(); ++i) {
            editmesh::for_each_face_halfedge_checked(mesh.topology, queue[i], [&](std::uint32_t h) {
                if (is_border(mesh, cut, h / 2)) return;
                const std::uint32_t g = hcon[h ^ 1u].face;
                if (label[g] != kNone || !joins(seed, queue[i], g)) return;
                label[g] = next;
                queue.push_back(g);
            });
        }
        ++next;
    }
    return label;
}

// Opens a chart that is not a disk: edges inside it that a spanning tree of
// its faces does not cross, less the branches that end inside the chart.
void open_chart(const SeamMesh& mesh, const std::vector<std::uint32_t>& label, std::uint32_t chart,
                std::span<const std::uint32_t> chart_faces, EdgeCut& cut, std::vector<std::uint32_t>& group) {
    const auto& hcon = mesh.topology.hcon;
    std::vector<std::uint8_t> in_tree(mesh.edges.size(), 0), reached(mesh.topology.face_count(), 0);
    std::vector<std::uint32_t> queue{chart_faces.front()};
    reached[chart_faces.front()] = 1;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, queue[i], [&](std::uint32_t h) {
            if (is_border(mesh, cut, h / 2)) return;
            const std::uint32_t g = hcon[h ^ 1u].face;
            if (reached[g] || label[g] != chart) return;
            reached[g] = 1;
            in_tree[h / 2] = 1;
            queue.push_back(g);
        });
    }
    std::vector<std::uint8_t> candidate(mesh.edges.size(), 0), on_border(mesh.positions.size(), 0);
    std::vector<std::uint32_t> degree(mesh.positions.size(), 0);
    for (const std::uint32_t f : chart_faces) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t e = h / 2, a = hcon[h].vertex, b = hcon[h ^ 1u].vertex;
            if (is_border(mesh, cut, e)) {
                on_border[a] = on_border[b] = 1;
            } else if (!in_tree[e] && !candidate[e]) {
                candidate[e] = 1;
                ++degree[a];
                ++degree[b];
            }
        });
    }
    // Prune leaves inside the chart until none is left.
    std::vector<std::uint32_t> leaves;
    for (std::uint32_t v = 0; v < degree.size(); ++v)
        if (degree[v] == 1 && !on_border[v]) leaves.push_back(v);
    while (!leaves.empty()) {
        const std::uint32_t v = leaves.back();
        leaves.pop_back();
        if (degree[v] != 1) continue;
        for (std::uint32_t h = mesh.topology.vcon[v], guard = 0; h != kNone && guard < hcon.size(); ++guard) {
            const std::uint32_t e = h / 2;
            if (candidate[e]) {
                candidate[e] = 0;
                const std::uint32_t w = hcon[h].vertex;
                --degree[v];
                if (--degree[w] == 1 && !on_border[w]) leaves.push_back(w);
                break;
            }
            h = hcon[h ^ 1u].next;  // the next outgoing half-edge around v
            if (h == mesh.topology.vcon[v]) break;
        }
    }
    for (std::size_t e = 0; e < candidate.size(); ++e) {
        if (!candidate[e]) continue;
        cut[e] = 1;
        group[e] = chart;
    }
}

// The Euler characteristic F - E + V of the faces of charts `a` and `b`
// together (roots under `parent`; a == b for one chart) and the angle
// defects of their inner vertices. A vertex that meets the chart in two
// fans counts once, so a chart pinched at a vertex can look like a disk;
// the whole cut's check (cut_flattens) catches it.
struct ChartShape {
    std::int64_t euler = 0;
    double curvature = 0.0;
};

ChartShape chart_shape(const SeamMesh& mesh, const std::vector<std::uint32_t>& label,
                       std::vector<std::uint32_t>& parent, const std::vector<std::vector<std::uint32_t>>& faces,
                       std::uint32_t a, std::uint32_t b) {
    const auto& hcon = mesh.topology.hcon;
    const EdgeCut none(0);
    const auto inside = [&](std::uint32_t f) {
        if (f == kNone) return false;
        const std::uint32_t root = find(parent, label[f]);
        return root == a || root == b;
    };
    std::vector<std::uint32_t> touched;
    std::unordered_map<std::uint32_t, std::pair<double, bool>> vertex;  // angle sum, on the chart's border
    std::int64_t face_count = 0, edge_sides = 0, inner_sides = 0;
    for (std::uint32_t c = 0; c < faces.size(); ++c) {
        if (find(parent, c) != a && find(parent, c) != b) continue;
        for (const std::uint32_t f : faces[c]) {
            ++face_count;
            editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
                const std::uint32_t e = h / 2;
                const bool inner = !is_border(mesh, none, e) && inside(hcon[h ^ 1u].face);
                ++edge_sides;
                if (inner) ++inner_sides;
                vertex[hcon[h].vertex].first += corner_angle(mesh, h);
                if (inner) return;
                vertex[hcon[h].vertex].second = true;
                vertex[hcon[h ^ 1u].vertex].second = true;
            });
        }
    }
    // An inner edge has two sides in the chart, a border edge one.
    const std::int64_t edges = edge_sides - inner_sides / 2;
    ChartShape shape{face_count - edges + static_cast<std::int64_t>(vertex.size()), 0.0};
    for (const auto& [v, sum_and_border] : vertex)
        if (!sum_and_border.second) shape.curvature += 2.0 * std::numbers::pi - sum_and_border.first;
    return shape;
}

// The curvature a join may bring inside a chart (the angle defects of the
// vertices along the two charts' shared border): a sliver on a smooth
// surface brings little, joining round a cube's corner brings pi / 2 and
// would unwrap the corner with much distortion.
constexpr double kMaxJoinCurvature = std::numbers::pi / 4;

// Which joins of small charts are made: all of them (the whole cut is
// checked afterwards), or one by one those where the two charts together
// hold at most kMaxChartCurvature, the join brings at most
// kMaxJoinCurvature, and they form a disk (Euler characteristic 1) or also
// a chart its opening turns into one (at most 1).
enum class Joins { All, IntoDisks, IntoOpenable };

bool join_flattens(const SeamMesh& mesh, const std::vector<std::uint32_t>& label, std::vector<std::uint32_t>& parent,
                   const std::vector<std::vector<std::uint32_t>>& faces, std::uint32_t a, std::uint32_t b,
                   Joins joins) {
    if (joins == Joins::All) return true;
    const ChartShape joined = chart_shape(mesh, label, parent, faces, a, b);
    if (joined.euler > 1 || (joins == Joins::IntoDisks && joined.euler != 1)) return false;
    if (std::fabs(joined.curvature) > kMaxChartCurvature) return false;
    const double added = joined.curvature - chart_shape(mesh, label, parent, faces, a, a).curvature -
                         chart_shape(mesh, label, parent, faces, b, b).curvature;
    return std::fabs(added) <= kMaxJoinCurvature;
}

// Joins every chart of fewer faces than a 32nd of the piece (at least 3)
// to the neighbour it shares the most edges with (the lowest-numbered on a
// tie), smallest first, where `joins` allows (else to the next neighbour,
// see join_flattens), and numbers the charts again from 0 in face order.
// A join judged alone leaves the others' joins standing when one chart
// cannot join.
void join_small_charts(const SeamMesh& mesh, std::vector<std::uint32_t>& label, Joins joins) {
    const std::uint32_t kSmallChart = std::max<std::uint32_t>(3, mesh.topology.face_count() / 32);
    const auto& hcon = mesh.topology.hcon;
    const std::uint32_t charts = label.empty() ? 0 : *std::max_element(label.begin(), label.end()) + 1;
    std::vector<std::vector<std::uint32_t>> faces(charts);
    for (std::uint32_t f = 0; f < label.size(); ++f) faces[label[f]].push_back(f);
    std::vector<std::uint32_t> parent(charts), size(charts), order(charts);
    for (std::uint32_t c = 0; c < charts; ++c) size[c] = static_cast<std::uint32_t>(faces[c].size());
    std::iota(parent.begin(), parent.end(), 0u);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return size[a] < size[b]; });
    const EdgeCut none(mesh.edges.size(), 0);
    for (const std::uint32_t c : order) {
        const std::uint32_t root = find(parent, c);
        if (size[root] >= kSmallChart) continue;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> shared;  // (neighbour, edges)
        for (std::uint32_t member = 0; member < charts; ++member) {
            if (find(parent, member) != root) continue;
            for (const std::uint32_t f : faces[member]) {
                editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
                    if (is_border(mesh, none, h / 2)) return;
                    const std::uint32_t other = find(parent, label[hcon[h ^ 1u].face]);
                    if (other == root) return;
                    auto it =
                        std::find_if(shared.begin(), shared.end(), [&](const auto& p) { return p.first == other; });
                    if (it == shared.end()) shared.emplace_back(other, 1);
                    else ++it->second;
                });
            }
        }
        std::stable_sort(shared.begin(), shared.end(), [](const auto& a, const auto& b) {
            return a.second > b.second || (a.second == b.second && a.first < b.first);
        });
        for (const auto& [neighbour, edges] : shared) {
            if (!join_flattens(mesh, label, parent, faces, root, neighbour, joins)) continue;
            parent[root] = neighbour;
            size[neighbour] += size[root];
            break;
        }
    }
    std::vector<std::uint32_t> number(charts, kNone);
    std::uint32_t next = 0;
    for (std::uint32_t& l : label) {
        const std::uint32_t root = find(parent, l);
        if (number[root] == kNone) number[root] = next++;
        l = number[root];
    }
}

// The normal-chart cut for the given face labels.
EdgeCut cut_of_charts(const SeamMesh& mesh, const std::vector<std::uint32_t>& label,
                      std::vector<std::uint32_t>& group) {
    const auto& hcon = mesh.topology.hcon;
    EdgeCut cut(mesh.edges.size(), 0);
    group.assign(mesh.edges.size(), 0);
    for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
        const std::uint32_t a = hcon[2 * e].face, b = hcon[2 * e + 1].face;
        if (a == kNone || b == kNone || mesh.edges[e].seam_mark || label[a] == label[b]) continue;
        cut[e] = 1;
        group[e] = std::min(label[a], label[b]);
    }
    const std::uint32_t charts = label.empty() ? 0 : *std::max_element(label.begin(), label.end()) + 1;
    std::vector<std::vector<std::uint32_t>> chart_faces(charts);
    for (std::uint32_t f = 0; f < label.size(); ++f) chart_faces[label[f]].push_back(f);
    for (std::uint32_t c = 0; c < charts; ++c) open_chart(mesh, label, c, chart_faces[c], cut, group);
    return cut;
}

// Splitting a chart in two: each face goes to the nearer of two faces far
// apart across the chart, by paths over the faces' centres. Crossing an
// edge costs its centres' distance times 1 + kCreaseCost (1 - cos of the
// normals' angle), so where the chart bends sharply the two halves meet
// along the bend. The cost was chosen for the fewest charts at the least
// distortion (the seam model card gives the figures).
constexpr double kCreaseCost = 64.0;

struct FaceFrames {
    std::vector<Dvec> centre, normal;
};

FaceFrames face_frames(const SeamMesh& mesh) {
    const std::uint32_t faces = mesh.topology.face_count();
    const auto& hcon = mesh.topology.hcon;
    FaceFrames out{std::vector<Dvec>(faces, Dvec{0, 0, 0}), std::vector<Dvec>(faces)};
    for (std::uint32_t f = 0; f < faces; ++f) {
        // A flat face's normal is rounding noise: it turns nowhere.
        out.normal[f] = internal::is_flat_face(mesh, f) ? Dvec{0, 0, 0} : face_normal(mesh, f);
        double corners = 0.0;
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const Dvec p = to_d(mesh.positions[hcon[h].vertex]);
            for (int i = 0; i < 3; ++i) out.centre[f][i] += p[i];
            corners += 1.0;
        });
        for (int i = 0; i < 3; ++i) out.centre[f][i] /= corners;
    }
    return out;
}

// Distances within the chart of `chart_faces` from `sources`, and per face
// the source it lies nearest; gives the farthest face reached.
std::uint32_t grow_distances(const SeamMesh& mesh, const ChartLabels& label, const FaceFrames& frames,
                             std::span<const std::uint32_t> chart_faces, std::span<const std::uint32_t> sources,
                             std::vector<double>& distance, std::vector<std::uint32_t>& nearest) {
    const auto& hcon = mesh.topology.hcon;
    const EdgeCut none(0);
    for (const std::uint32_t f : chart_faces) distance[f] = std::numeric_limits<double>::infinity();
    using Entry = std::pair<double, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (const std::uint32_t s : sources) {
        distance[s] = 0.0;
        nearest[s] = s;
        queue.emplace(0.0, s);
    }
    std::uint32_t farthest = sources.front();
    while (!queue.empty()) {
        const auto [d, f] = queue.top();
        queue.pop();
        if (d > distance[f]) continue;
        if (d > distance[farthest]) farthest = f;
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            if (is_border(mesh, none, h / 2)) return;
            const std::uint32_t g = hcon[h ^ 1u].face;
            if (label[g] != label[f]) return;
            const Dvec step = sub(frames.centre[g], frames.centre[f]);
            const bool turns = dot(frames.normal[f], frames.normal[f]) > 0.0 && dot(frames.normal[g], frames.normal[g]) > 0.0;
            const double crease = turns ? 1.0 - dot(frames.normal[f], frames.normal[g]) : 0.0;
            const double through = d + std::sqrt(dot(step, step)) * (1.0 + kCreaseCost * crease);
            if (!(through < distance[g])) return;
            distance[g] = through;
            nearest[g] = nearest[f];
            queue.emplace(through, g);
        });
    }
    return farthest;
}

}  // namespace

namespace internal {

// Unit normal of a face (Newell); zero for a degenerate face.
Dvec face_normal(const SeamMesh& mesh, std::uint32_t f) {
    Dvec n{0, 0, 0};
    const auto& hcon = mesh.topology.hcon;
    editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
        const Dvec a = to_d(mesh.positions[hcon[hcon[h].prev].vertex]);
        const Dvec b = to_d(mesh.positions[hcon[h].vertex]);
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    });
    const double length = std::sqrt(dot(n, n));
    if (!(length > 1e-30)) return {0, 0, 0};
    return {n[0] / length, n[1] / length, n[2] / length};
}

// The corner angle at the head of `h` in its face.
double corner_angle(const SeamMesh& mesh, std::uint32_t h) {
    const auto& hcon = mesh.topology.hcon;
    const Dvec v = to_d(mesh.positions[hcon[h].vertex]);
    const Dvec a = sub(to_d(mesh.positions[hcon[hcon[h].prev].vertex]), v);
    const Dvec b = sub(to_d(mesh.positions[hcon[hcon[h].next].vertex]), v);
    const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
    if (!(la > 0.0) || !(lb > 0.0)) return 0.0;
    return std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0));
}

}  // namespace internal

std::vector<std::uint32_t> chart_labels(const SeamMesh& mesh, std::span<const std::uint8_t> cut) {
    return flood(mesh, cut, [](std::uint32_t, std::uint32_t, std::uint32_t) { return true; });
}

std::vector<std::uint8_t> unflattened_faces(const SeamMesh& mesh, std::span<const std::uint8_t> cut) {
    const auto& hcon = mesh.topology.hcon;
    const std::vector<std::uint32_t> label = chart_labels(mesh, cut);
    const std::uint32_t charts = label.empty() ? 0 : *std::max_element(label.begin(), label.end()) + 1;
    // Euler characteristic per chart with its border split open: faces,
    // minus edges (an inner edge once, a border side once per side), plus
    // vertex wedges (a vertex's corners joined across inner edges). A disk
    // has 1.
    std::vector<std::int64_t> euler(charts, 0);
    std::vector<double> curvature(charts, 0.0);
    std::vector<std::uint32_t> wedge(hcon.size());
    std::iota(wedge.begin(), wedge.end(), 0u);
    std::vector<std::uint8_t> vertex_on_border(mesh.positions.size(), 0);
    for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
        if (!is_border(mesh, cut, e)) continue;
        vertex_on_border[hcon[2 * e].vertex] = vertex_on_border[hcon[2 * e + 1].vertex] = 1;
    }
    std::vector<double> angle_sum(mesh.positions.size(), 0.0);
    std::vector<std::uint32_t> vertex_chart(mesh.positions.size(), kNone);
    // Counted twice over: a face twice, a half-edge of an inner edge once.
    for (std::uint32_t f = 0; f < label.size(); ++f) {
        euler[label[f]] += 2;
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t n = hcon[h].next;
            const bool border = is_border(mesh, cut, n / 2);
            euler[label[f]] -= border ? 2 : 1;
            if (!border) wedge[find(wedge, h)] = find(wedge, n ^ 1u);
            angle_sum[hcon[h].vertex] += corner_angle(mesh, h);
            vertex_chart[hcon[h].vertex] = label[f];
        });
    }
    for (std::uint32_t f = 0; f < label.size(); ++f) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            if (find(wedge, h) == h) euler[label[f]] += 2;
        });
    }
    for (std::uint32_t v = 0; v < mesh.positions.size(); ++v) {
        if (vertex_on_border[v] || vertex_chart[v] == kNone) continue;
        curvature[vertex_chart[v]] += 2.0 * std::numbers::pi - angle_sum[v];
    }
    std::vector<std::uint8_t> out(label.size(), 0);
    for (std::uint32_t f = 0; f < label.size(); ++f)
        out[f] = euler[label[f]] != 2 || std::fabs(curvature[label[f]]) > kMaxChartCurvature;
    return out;
}

bool cut_flattens(const SeamMesh& mesh, std::span<const std::uint8_t> cut) {
    const std::vector<std::uint8_t> failed = unflattened_faces(mesh, cut);
    return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

std::vector<ChartLabels> normal_chart_labelings(const SeamMesh& mesh, double cone_cosine) {
    const std::uint32_t faces = mesh.topology.face_count();
    std::vector<Dvec> normal(faces);
    for (std::uint32_t f = 0; f < faces; ++f) normal[f] = face_normal(mesh, f);
    const EdgeCut none(mesh.edges.size(), 0);
    const ChartLabels label = flood(mesh, none, [&](std::uint32_t seed, std::uint32_t, std::uint32_t g) {
        return dot(normal[seed], normal[g]) >= cone_cosine || dot(normal[g], normal[g]) == 0.0;
    });
    // Slivers left between the cones join a neighbour when the charts
    // still flatten: all of them where the whole cut then flattens; one by
    // one, joins into disks; then also joins that leave a chart to be
    // opened (fewer charts, but an opened chart that joined across a fold
    // unwraps with more distortion, as on the CGAL cow); the charts as
    // grown last.
    std::vector<ChartLabels> labelings;
    for (const Joins joins : {Joins::All, Joins::IntoDisks, Joins::IntoOpenable}) {
        ChartLabels joined = label;
        join_small_charts(mesh, joined, joins);
        if (std::find(labelings.begin(), labelings.end(), joined) != labelings.end()) continue;
        if (cut_flattens(mesh, cut_along_charts(mesh, joined).cut)) labelings.push_back(std::move(joined));
    }
    if (std::find(labelings.begin(), labelings.end(), label) == labelings.end()) labelings.push_back(label);
    return labelings;
}

ChartLabels crease_labels(const SeamMesh& mesh, double crease_cosine) {
    const std::uint32_t faces = mesh.topology.face_count();
    std::vector<Dvec> normal(faces);
    for (std::uint32_t f = 0; f < faces; ++f) normal[f] = face_normal(mesh, f);
    const EdgeCut none(mesh.edges.size(), 0);
    return flood(mesh, none, [&](std::uint32_t, std::uint32_t from, std::uint32_t g) {
        return dot(normal[from], normal[g]) >= crease_cosine || dot(normal[from], normal[from]) == 0.0 ||
               dot(normal[g], normal[g]) == 0.0;
    });
}

ChartCut cut_along_charts(const SeamMesh& mesh, const ChartLabels& labels) {
    ChartCut out;
    out.cut = cut_of_charts(mesh, labels, out.group);
    return out;
}

EdgeCut normal_chart_cut(const SeamMesh& mesh, std::vector<std::uint32_t>& group, double cone_cosine) {
    ChartCut first = cut_along_charts(mesh, normal_chart_labelings(mesh, cone_cosine).front());
    group = std::move(first.group);
    return std::move(first.cut);
}

ChartLabels split_charts(const SeamMesh& mesh, const ChartLabels& labels, std::span<const std::uint8_t> split_faces) {
    const std::uint32_t charts = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
    std::vector<std::vector<std::uint32_t>> faces(charts);
    std::vector<std::uint8_t> flagged(charts, 0);
    for (std::uint32_t f = 0; f < labels.size(); ++f) {
        faces[labels[f]].push_back(f);
        flagged[labels[f]] |= split_faces[f];
    }
    const FaceFrames frames = face_frames(mesh);
    std::vector<double> distance(labels.size(), 0.0);
    std::vector<std::uint32_t> nearest(labels.size(), kNone);
    ChartLabels split = labels;
    std::uint32_t next = charts;
    for (std::uint32_t c = 0; c < charts; ++c) {
        if (!flagged[c] || faces[c].size() < 2) continue;
        // Two faces far apart: the farthest from any face, and the farthest
        // from that one.
        const std::uint32_t from = faces[c].front();
        const std::uint32_t a = grow_distances(mesh, labels, frames, faces[c], std::span(&from, 1), distance, nearest);
        const std::uint32_t b = grow_distances(mesh, labels, frames, faces[c], std::span(&a, 1), distance, nearest);
        if (a == b) continue;
        const std::array<std::uint32_t, 2> ends{a, b};
        grow_distances(mesh, labels, frames, faces[c], ends, distance, nearest);
        for (const std::uint32_t f : faces[c])
            if (nearest[f] == b) split[f] = next;
        ++next;
    }
    // Numbered again in face order.
    std::vector<std::uint32_t> number(next, kNone);
    std::uint32_t count = 0;
    for (std::uint32_t& l : split) {
        if (number[l] == kNone) number[l] = count++;
        l = number[l];
    }
    return split;
}

}  // namespace tv::inference::seam
