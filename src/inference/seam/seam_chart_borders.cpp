// Chart borders straightened by flipping teeth (seam_chart_borders.h).

#include "inference/seam/seam_chart_borders.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <queue>
#include <unordered_map>
#include <utility>

#include "editmesh/circulators.h"
#include "inference/seam/seam_face_geometry.h"

namespace tv::inference::seam {
namespace {

using editmesh::kNone;

// Sweeps over the faces at most: each flip shortens the border, so a few
// sweeps clear a stair-step without eating into a chart further than that.
constexpr int kSweeps = 4;
// How much cheaper a border is along a crease, per unit of 1 - cos of the
// faces' turn: a convex crease (a sharp edge) and, more so, a concave one.
constexpr double kConvexCreaseDiscount = 2.0;
constexpr double kConcaveCreaseDiscount = 6.0;
// A corner the flip takes inside a chart may hold at most this angle defect
// (radians): a tooth's corner on a smooth surface holds next to none, a
// box's corner pi / 2, which would leave the chart a corner to flatten.
constexpr double kMaxDefectTaken = 0.2;

double length(base::Vec3 v) { return std::sqrt(double(base::dot(v, v))); }

base::Vec3 face_centre(const SeamMesh& mesh, std::uint32_t f) {
    base::Vec3 sum{0, 0, 0};
    float corners = 0.0f;
    editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
        sum = sum + mesh.positions[mesh.topology.hcon[h].vertex];
        corners += 1.0f;
    });
    return corners > 0.0f ? sum * (1.0f / corners) : sum;
}

// Per edge, what a border along it costs: its length over one plus the
// crease discount.
std::vector<double> border_costs(const SeamMesh& mesh) {
    const auto& hcon = mesh.topology.hcon;
    const std::uint32_t faces = mesh.topology.face_count();
    std::vector<base::Vec3> normal(faces), centre(faces);
    for (std::uint32_t f = 0; f < faces; ++f) {
        const internal::Dvec n = internal::face_normal(mesh, f);
        normal[f] = {float(n[0]), float(n[1]), float(n[2])};
        centre[f] = face_centre(mesh, f);
    }
    std::vector<double> cost(mesh.edges.size(), 0.0);
    for (std::uint32_t e = 0; e < cost.size(); ++e) {
        const base::Vec3 a = mesh.positions[hcon[2 * e].vertex], b = mesh.positions[hcon[2 * e + 1].vertex];
        cost[e] = length(a - b);
        const std::uint32_t f = hcon[2 * e].face, g = hcon[2 * e + 1].face;
        if (f == kNone || g == kNone) continue;
        const double turn = 1.0 - std::clamp(double(base::dot(normal[f], normal[g])), -1.0, 1.0);
        // Concave: each face's centre lies above the other's plane.
        const bool concave = base::dot(normal[f], centre[g] - a) > 0.0f;
        cost[e] /= 1.0 + turn * (concave ? kConcaveCreaseDiscount : kConvexCreaseDiscount);
    }
    return cost;
}

// Per vertex, |2 pi - its corner angles| (only meant for vertices off the
// piece's border).
std::vector<double> angle_defects(const SeamMesh& mesh) {
    std::vector<double> sum(mesh.positions.size(), 0.0);
    for (std::uint32_t f = 0; f < mesh.topology.face_count(); ++f) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t v = mesh.topology.hcon[h].vertex;
            if (v < sum.size()) sum[v] += internal::corner_angle(mesh, h);
        });
    }
    for (double& s : sum) s = std::abs(2.0 * std::numbers::pi - s);
    return sum;
}

// Per vertex, the faces round it.
std::vector<std::vector<std::uint32_t>> vertex_faces(const SeamMesh& mesh) {
    std::vector<std::vector<std::uint32_t>> out(mesh.positions.size());
    for (std::uint32_t f = 0; f < mesh.topology.face_count(); ++f) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t v = mesh.topology.hcon[h].vertex;
            if (v < out.size()) out[v].push_back(f);
        });
    }
    return out;
}

struct Borders {
    const SeamMesh& mesh;
    std::vector<double> cost;
    std::vector<std::vector<std::uint32_t>> around;
    std::vector<double> defect;
    std::vector<std::uint32_t> size;  // faces per chart

    // The chart f's teeth go to, or kNone: every edge of f but one borders
    // that one chart, f's corners between those edges have no face of
    // another chart round them, and the one edge costs less as a border.
    std::uint32_t flip_to(const ChartLabels& labels, std::uint32_t f) const {
        const auto& hcon = mesh.topology.hcon;
        const std::uint32_t own = labels[f];
        std::uint32_t other = kNone, inner_edge = kNone, steps = 0;
        double outer_cost = 0.0;
        bool ok = true;
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t e = h >> 1, g = hcon[h ^ 1u].face;
            ++steps;
            if (!ok || g == kNone || mesh.edges[e].seam_mark) {
                ok = false;
                return;
            }
            if (labels[g] == own) {
                ok = ok && inner_edge == kNone;
                inner_edge = h;
                return;
            }
            ok = ok && (other == kNone || other == labels[g]);
            other = labels[g];
            outer_cost += cost[e];
        });
        if (!ok || inner_edge == kNone || other == kNone || steps < 3 || size[own] < 2) return kNone;
        if (!(cost[inner_edge >> 1] < outer_cost)) return kNone;
        // The corners away from the inner edge: surrounded by `other`, and
        // flat enough to go inside it.
        for (std::uint32_t h = hcon[inner_edge].next; h != hcon[inner_edge].prev; h = hcon[h].next) {
            if (defect[hcon[h].vertex] > kMaxDefectTaken) return kNone;
            for (const std::uint32_t g : around[hcon[h].vertex])
                if (g != f && labels[g] != other) return kNone;
        }
        return other;
    }
};

// Rerouting a border: each run of border edges between two charts, from
// where a third chart (or the piece's border, or a user's seam) meets it to
// where one meets it again, is laid again along the cheapest path between
// its ends through the faces of the two charts near it. The path pays the
// border's cost of each edge and, at each vertex, kTurnPenalty times
// (1 - cos) of its turn in units of the run's mean edge length, so it runs
// straight where it can instead of zigzagging along the triangulation. The
// faces between the old run and the new go over; a reroute that changes
// either chart's connectivity or Euler characteristic is dropped.
constexpr int kBandRings = 3;
constexpr double kTurnPenalty = 1.0;
// A new path must cost less than this share of the old one.
constexpr double kRerouteGain = 0.98;
constexpr std::size_t kShortestRun = 3;  // edges

struct Rerouter {
    const SeamMesh& mesh;
    const Borders& borders;
    ChartLabels& labels;
    std::vector<std::vector<std::uint32_t>> out;  // per vertex its outgoing half-edges
    std::vector<std::uint8_t> on_piece_border;    // per vertex: on a boundary or a user's seam
    std::vector<std::uint32_t> band_stamp, blocked, component;
    std::uint32_t stamp = 0;
    // Vertices a path may not pass: those whose `blocked` entry is
    // block_mark (0: none, as the entries start at kNone).
    std::uint32_t block_mark = 0, block_rounds = 0;

    std::uint32_t head(std::uint32_t h) const { return mesh.topology.hcon[h].vertex; }
    std::uint32_t tail(std::uint32_t h) const { return mesh.topology.hcon[h ^ 1u].vertex; }
    std::uint32_t face(std::uint32_t h) const { return mesh.topology.hcon[h].face; }

    // The two charts edge e borders, or nothing.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pair_of(std::uint32_t e) const {
        const std::uint32_t f = face(2 * e), g = face(2 * e + 1);
        if (f == kNone || g == kNone || mesh.edges[e].seam_mark || labels[f] == labels[g]) return std::nullopt;
        return std::pair(std::min(labels[f], labels[g]), std::max(labels[f], labels[g]));
    }

    // Where runs end: a third chart round the vertex, or the piece's border.
    bool is_junction(std::uint32_t v) const {
        if (on_piece_border[v]) return true;
        std::uint32_t first = kNone, second = kNone;
        for (const std::uint32_t f : borders.around[v]) {
            const std::uint32_t l = labels[f];
            if (l == first || l == second) continue;
            if (first == kNone) first = l;
            else if (second == kNone) second = l;
            else return true;
        }
        return false;
    }

    // The run through edge e: its vertices in order (ends first and last);
    // empty for a closed run.
    std::vector<std::uint32_t> run_through(std::uint32_t e, std::pair<std::uint32_t, std::uint32_t> pair,
                                           std::vector<std::uint8_t>& used) const {
        std::vector<std::uint32_t> halves[2];
        bool closed = false;
        for (int side = 0; side < 2; ++side) {
            std::uint32_t h = 2 * e + side;
            halves[side].push_back(head(h));
            while (!is_junction(head(h))) {
                std::uint32_t next = kNone, count = 0;
                for (const std::uint32_t g : out[head(h)]) {
                    if ((g >> 1) == (h >> 1) || pair_of(g >> 1) != pair) continue;
                    next = g;
                    ++count;
                }
                if (count != 1) break;
                if ((next >> 1) == e) {
                    closed = true;
                    break;
                }
                used[next >> 1] = 1;
                h = next;
                halves[side].push_back(head(h));
            }
        }
        if (closed) return {};
        std::vector<std::uint32_t> run(halves[1].rbegin(), halves[1].rend());
        run.insert(run.end(), halves[0].begin(), halves[0].end());
        return run;
    }

    double turn(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
        const base::Vec3 u = mesh.positions[b] - mesh.positions[a], w = mesh.positions[c] - mesh.positions[b];
        const double lu = length(u), lw = length(w);
        return lu > 0.0 && lw > 0.0 ? 1.0 - std::clamp(double(base::dot(u, w)) / (lu * lw), -1.0, 1.0) : 0.0;
    }
    std::uint32_t edge_between(std::uint32_t a, std::uint32_t b) const {
        for (const std::uint32_t h : out[a])
            if (head(h) == b) return h >> 1;
        return kNone;
    }
    double path_cost(const std::vector<std::uint32_t>& run, double unit) const {
        double total = 0.0;
        for (std::size_t i = 0; i + 1 < run.size(); ++i) total += borders.cost[edge_between(run[i], run[i + 1])];
        for (std::size_t i = 1; i + 1 < run.size(); ++i) total += kTurnPenalty * unit * turn(run[i - 1], run[i], run[i + 1]);
        return total;
    }

    // Marks the faces of the two charts within kBandRings of the run.
    std::vector<std::uint32_t> band_of(const std::vector<std::uint32_t>& run,
                                       std::pair<std::uint32_t, std::uint32_t> pair) {
        ++stamp;
        std::vector<std::uint32_t> band;
        const auto take = [&](std::uint32_t v) {
            for (const std::uint32_t f : borders.around[v]) {
                if (band_stamp[f] == stamp || (labels[f] != pair.first && labels[f] != pair.second)) continue;
                band_stamp[f] = stamp;
                band.push_back(f);
            }
        };
        for (const std::uint32_t v : run) take(v);
        for (int ring = 1, from = 0; ring < kBandRings; ++ring) {
            const int to = int(band.size());
            for (int i = from; i < to; ++i)
                editmesh::for_each_face_halfedge_checked(mesh.topology, band[i], [&](std::uint32_t h) { take(head(h)); });
            from = to;
        }
        return band;
    }

    bool in_band(std::uint32_t f) const { return f != kNone && band_stamp[f] == stamp; }
    bool inside_band(std::uint32_t v) const {
        if (on_piece_border[v] || blocked[v] == block_mark) return false;
        for (const std::uint32_t f : borders.around[v])
            if (!in_band(f)) return false;
        return true;
    }

    // The cheapest path from the run's first vertex to its last through the
    // band's inner vertices, by half-edges (a state knows the way it came).
    std::vector<std::uint32_t> cheapest(const std::vector<std::uint32_t>& run, double unit) const {
        const std::uint32_t from = run.front(), to = run.back();
        const auto usable = [&](std::uint32_t h) {
            const std::uint32_t v = head(h);
            return !mesh.edges[h >> 1].seam_mark && in_band(face(h)) && in_band(face(h ^ 1u)) &&
                   (v == to || inside_band(v));
        };
        std::unordered_map<std::uint32_t, std::pair<double, std::uint32_t>> best;  // half-edge: cost, came by
        using Entry = std::pair<double, std::uint32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        for (const std::uint32_t h : out[from]) {
            if (!usable(h)) continue;
            best[h] = {borders.cost[h >> 1], kNone};
            queue.emplace(borders.cost[h >> 1], h);
        }
        while (!queue.empty()) {
            const auto [d, h] = queue.top();
            queue.pop();
            if (d > best[h].first) continue;
            if (head(h) == to) {
                std::vector<std::uint32_t> path{to};
                for (std::uint32_t g = h; g != kNone; g = best[g].second) path.push_back(tail(g));
                std::reverse(path.begin(), path.end());
                return path;
            }
            for (const std::uint32_t g : out[head(h)]) {
                if ((g >> 1) == (h >> 1) || !usable(g) || head(g) == from) continue;
                const double next = d + borders.cost[g >> 1] + kTurnPenalty * unit * turn(tail(h), head(h), head(g));
                const auto found = best.find(g);
                if (found != best.end() && found->second.first <= next) continue;
                best[g] = {next, h};
                queue.emplace(next, g);
            }
        }
        return {};
    }

    // Connected parts and Euler characteristic of chart c's faces.
    std::pair<std::uint32_t, std::int64_t> shape(std::uint32_t c, const std::vector<std::uint32_t>& faces) {
        std::unordered_map<std::uint32_t, std::uint8_t> vertices, edges;
        std::uint32_t parts = 0;
        ++stamp;
        std::vector<std::uint32_t> queue;
        for (const std::uint32_t f0 : faces) {
            if (component[f0] == stamp) continue;
            ++parts;
            component[f0] = stamp;
            queue.assign(1, f0);
            while (!queue.empty()) {
                const std::uint32_t f = queue.back();
                queue.pop_back();
                editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
                    vertices[head(h)] = 1;
                    edges[h >> 1] = 1;
                    const std::uint32_t g = face(h ^ 1u);
                    if (g == kNone || labels[g] != c || component[g] == stamp) return;
                    component[g] = stamp;
                    queue.push_back(g);
                });
            }
        }
        return {parts, std::int64_t(vertices.size()) - std::int64_t(edges.size()) + std::int64_t(faces.size())};
    }

    std::vector<std::uint32_t> faces_of(std::uint32_t c) const {
        std::vector<std::uint32_t> out_faces;
        for (std::uint32_t f = 0; f < labels.size(); ++f)
            if (labels[f] == c) out_faces.push_back(f);
        return out_faces;
    }

    // The band's faces split by `path` into two sides, each given the chart
    // most of its faces held; false (and nothing changed) unless there are
    // two sides, each mostly one of the charts, and both charts keep their
    // shape.
    bool relabel(const std::vector<std::uint32_t>& band, const std::vector<std::uint32_t>& path,
                 std::pair<std::uint32_t, std::uint32_t> pair) {
        const std::uint32_t band_mark = stamp;
        std::unordered_map<std::uint32_t, std::uint8_t> cut;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) cut[edge_between(path[i], path[i + 1])] = 1;
        std::unordered_map<std::uint32_t, std::uint32_t> side;
        std::vector<std::array<std::uint32_t, 2>> counts;  // per side: faces of pair.first, of pair.second
        for (const std::uint32_t f0 : band) {
            if (side.count(f0)) continue;
            const std::uint32_t s = std::uint32_t(counts.size());
            counts.push_back({0, 0});
            std::vector<std::uint32_t> queue{f0};
            side[f0] = s;
            while (!queue.empty()) {
                const std::uint32_t f = queue.back();
                queue.pop_back();
                ++counts[s][labels[f] == pair.first ? 0 : 1];
                editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
                    const std::uint32_t g = face(h ^ 1u);
                    if (g == kNone || band_stamp[g] != band_mark || cut.count(h >> 1) || mesh.edges[h >> 1].seam_mark ||
                        side.count(g))
                        return;
                    side[g] = s;
                    queue.push_back(g);
                });
            }
        }
        if (counts.size() != 2) return false;
        const bool first_is_a = counts[0][0] * (counts[1][0] + counts[1][1]) > counts[1][0] * (counts[0][0] + counts[0][1]);
        const std::uint32_t chart_of[2] = {first_is_a ? pair.first : pair.second, first_is_a ? pair.second : pair.first};
        if (counts[first_is_a ? 0 : 1][0] == 0 || counts[first_is_a ? 1 : 0][1] == 0) return false;
        const auto before_a = shape(pair.first, faces_of(pair.first));
        const auto before_b = shape(pair.second, faces_of(pair.second));
        const ChartLabels kept = labels;
        for (const std::uint32_t f : band) labels[f] = chart_of[side[f]];
        const std::vector<std::uint32_t> a = faces_of(pair.first), b = faces_of(pair.second);
        if (!a.empty() && !b.empty() && shape(pair.first, a) == before_a && shape(pair.second, b) == before_b)
            return true;
        labels = kept;
        return false;
    }

    // Slits: cut edges inside one chart (the cut graph that opens a chart
    // that is not a disk), in runs between where they branch or meet the
    // chart's border.
    bool is_slit(const EdgeCut& cut, std::uint32_t e) const {
        const std::uint32_t f = face(2 * e), g = face(2 * e + 1);
        return cut[e] && f != kNone && g != kNone && !mesh.edges[e].seam_mark && labels[f] == labels[g];
    }
    bool slit_end(const EdgeCut& cut, std::uint32_t v) const {
        if (on_piece_border[v]) return true;
        std::uint32_t slits = 0;
        for (const std::uint32_t h : out[v]) {
            if (!cut[h >> 1]) continue;
            if (!is_slit(cut, h >> 1)) return true;
            ++slits;
        }
        return slits != 2;
    }
    std::vector<std::uint32_t> slit_run(const EdgeCut& cut, std::uint32_t e, std::vector<std::uint8_t>& used) const {
        std::vector<std::uint32_t> halves[2];
        for (int side = 0; side < 2; ++side) {
            std::uint32_t h = 2 * e + side;
            halves[side].push_back(head(h));
            while (!slit_end(cut, head(h))) {
                std::uint32_t next = kNone;
                for (const std::uint32_t g : out[head(h)])
                    if ((g >> 1) != (h >> 1) && cut[g >> 1]) next = g;
                if (next == kNone || (next >> 1) == e) return {};
                used[next >> 1] = 1;
                h = next;
                halves[side].push_back(head(h));
            }
        }
        std::vector<std::uint32_t> run(halves[1].rbegin(), halves[1].rend());
        run.insert(run.end(), halves[0].begin(), halves[0].end());
        return run;
    }

    // One slit run laid again along the cheapest path between its ends
    // through its chart, clear of every other cut edge.
    void reroute_slit(EdgeCut& cut, std::vector<std::uint32_t>& group, const std::vector<std::uint32_t>& run,
                      std::uint32_t chart) {
        ++stamp;  // the band: every face of the chart
        for (std::uint32_t f = 0; f < labels.size(); ++f)
            if (labels[f] == chart) band_stamp[f] = stamp;
        std::vector<std::uint32_t> own;
        for (std::size_t i = 0; i + 1 < run.size(); ++i) own.push_back(edge_between(run[i], run[i + 1]));
        block_mark = ++block_rounds;
        for (std::uint32_t e = 0; e < cut.size(); ++e) {
            if (!cut[e] || std::find(own.begin(), own.end(), e) != own.end()) continue;
            blocked[head(2 * e)] = blocked[head(2 * e + 1)] = block_mark;
        }
        for (const std::uint32_t v : {run.front(), run.back()}) blocked[v] = kNone;
        double unit = 0.0;
        for (const std::uint32_t e : own) unit += borders.cost[e];
        unit /= double(own.size());
        const std::vector<std::uint32_t> path = cheapest(run, unit);
        block_mark = 0;
        if (path.size() < 2 || !(path_cost(path, unit) < kRerouteGain * path_cost(run, unit))) return;
        for (const std::uint32_t e : own) cut[e] = 0;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const std::uint32_t e = edge_between(path[i], path[i + 1]);
            cut[e] = 1;
            group[e] = chart;
        }
    }

    void reroute_slits(EdgeCut& cut, std::vector<std::uint32_t>& group) {
        std::vector<std::uint8_t> used(mesh.edges.size(), 0);
        for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
            if (used[e] || !is_slit(cut, e)) continue;
            used[e] = 1;
            const std::vector<std::uint32_t> run = slit_run(cut, e, used);
            if (run.size() < kShortestRun + 1 || run.front() == run.back()) continue;
            reroute_slit(cut, group, run, labels[face(2 * e)]);
        }
    }

    void reroute_all() {
        std::vector<std::uint8_t> used(mesh.edges.size(), 0);
        for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
            const auto pair = pair_of(e);
            if (used[e] || !pair) continue;
            used[e] = 1;
            const std::vector<std::uint32_t> run = run_through(e, *pair, used);
            if (run.size() < kShortestRun + 1 || run.front() == run.back()) continue;
            double unit = 0.0;
            for (std::size_t i = 0; i + 1 < run.size(); ++i)
                unit += length(mesh.positions[run[i + 1]] - mesh.positions[run[i]]);
            unit /= double(run.size() - 1);
            const std::vector<std::uint32_t> band = band_of(run, *pair);
            const std::vector<std::uint32_t> path = cheapest(run, unit);
            if (path.size() < 2 || !(path_cost(path, unit) < kRerouteGain * path_cost(run, unit))) continue;
            relabel(band, path, *pair);
        }
    }
};

Rerouter make_rerouter(const SeamMesh& mesh, const Borders& borders, ChartLabels& labels) {
    const auto& hcon = mesh.topology.hcon;
    Rerouter r{mesh,
               borders,
               labels,
               std::vector<std::vector<std::uint32_t>>(mesh.positions.size()),
               std::vector<std::uint8_t>(mesh.positions.size(), 0),
               std::vector<std::uint32_t>(labels.size(), 0),
               std::vector<std::uint32_t>(mesh.positions.size(), kNone),
               std::vector<std::uint32_t>(labels.size(), 0)};
    for (std::uint32_t h = 0; h < hcon.size(); ++h) {
        const std::uint32_t from = hcon[h ^ 1u].vertex;
        if (from >= r.out.size()) continue;
        r.out[from].push_back(h);
        if (hcon[h].face == kNone || hcon[h ^ 1u].face == kNone || mesh.edges[h >> 1].seam_mark)
            r.on_piece_border[from] = r.on_piece_border[hcon[h].vertex] = 1;
    }
    return r;
}

}  // namespace

namespace {

// The teeth flipped, sweep by sweep (flip_to).
void flip_teeth(Borders& borders, ChartLabels& labels) {
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        bool flipped = false;
        for (std::uint32_t f = 0; f < labels.size(); ++f) {
            const std::uint32_t to = borders.flip_to(labels, f);
            if (to == kNone) continue;
            --borders.size[labels[f]];
            ++borders.size[to];
            labels[f] = to;
            flipped = true;
        }
        if (!flipped) break;
    }
}

Borders borders_of(const SeamMesh& mesh, const ChartLabels& labels) {
    Borders borders{mesh, border_costs(mesh), vertex_faces(mesh), angle_defects(mesh), {}};
    borders.size.assign(*std::max_element(labels.begin(), labels.end()) + 1, 0);
    for (const std::uint32_t l : labels) ++borders.size[l];
    return borders;
}

bool usable(const SeamMesh& mesh, const ChartLabels& labels) {
    return labels.size() == mesh.topology.face_count() && !labels.empty();
}

}  // namespace

ChartLabels flip_chart_teeth(const SeamMesh& mesh, ChartLabels labels) {
    if (!usable(mesh, labels)) return labels;
    Borders borders = borders_of(mesh, labels);
    flip_teeth(borders, labels);
    return labels;
}

void straighten_chart_slits(const SeamMesh& mesh, ChartLabels labels, ChartCut& charts) {
    if (!usable(mesh, labels) || charts.cut.size() != mesh.edges.size()) return;
    Borders borders = borders_of(mesh, labels);
    make_rerouter(mesh, borders, labels).reroute_slits(charts.cut, charts.group);
}

ChartLabels straighten_chart_borders(const SeamMesh& mesh, ChartLabels labels) {
    if (!usable(mesh, labels)) return labels;
    Borders borders = borders_of(mesh, labels);
    flip_teeth(borders, labels);
    make_rerouter(mesh, borders, labels).reroute_all();
    std::fill(borders.size.begin(), borders.size.end(), 0);
    for (const std::uint32_t l : labels) ++borders.size[l];
    flip_teeth(borders, labels);
    return labels;
}

}  // namespace tv::inference::seam
