// Seam state features: the cut's seam curves, charts, wedges (corners that
// share one UV vertex) and boundary loops, and the per-edge and global
// features the decoding step reads.

#include "inference/seam/seam_features.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::inference::seam {

// Turns the seam state of a graph into per-edge and global numbers. seam_state_features first
// groups seam edges into curves and faces into charts with union-find sets; the topology and
// global writers then read those tallies from the shared SeamFeatureWorkspace, so both analyses
// have to run before them. The local features need only the state, plus the degrees and neighbour
// counts, which depend on the graph's edges and not on the state. Workspace buffers keep their
// contents between calls, so the steps clear what they accumulate into before using it.
std::vector<float> vertex_degrees(const SeamGraph& graph) {
    std::vector<float> deg(graph.vertex_count(), 0.0f);
    for (const auto& [a, b] : graph.edges) {
        deg[a] += 1.0f;
        deg[b] += 1.0f;
    }
    for (float& d : deg) d = std::max(d, 1.0f);
    return deg;
}

std::vector<float> neighbour_edge_counts(std::span<const std::pair<std::uint32_t, std::uint32_t>> edges,
                                         std::span<const float> deg) {
    std::vector<float> cnt;
    cnt.reserve(edges.size());
    // The edge itself is counted in both degrees, hence the 2 taken off: degrees 3 and 4 leave 5
    // other edges. An edge without neighbours would give 0, and the floor of 1 keeps line_mean
    // from dividing by it.
    for (const auto& [a, b] : edges) cnt.push_back(std::max(deg[a] + deg[b] - 2.0f, 1.0f));
    return cnt;
}

// Goes through the vertices instead of pairing edges, so the cost is linear in the edge count: one
// pass totals the rows at each vertex, the next adds the totals of an edge's two endpoints. The
// edge's own row sits in both totals and is taken out twice. An edge without neighbours comes out
// as (x + x - 2x) / 1 = 0.
void line_mean(std::span<const std::pair<std::uint32_t, std::uint32_t>> edges, std::span<const float> cnt,
               std::span<const float> x, std::size_t d, std::span<float> sums, std::span<float> y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto [a, b] = edges[e];
        for (std::size_t i = 0; i < d; ++i) {
            sums[a * d + i] += x[e * d + i];
            sums[b * d + i] += x[e * d + i];
        }
    }
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto [a, b] = edges[e];
        for (std::size_t i = 0; i < d; ++i)
            y[e * d + i] = (sums[a * d + i] + sums[b * d + i] - 2.0f * x[e * d + i]) / cnt[e];
    }
}

SeamFeatureWorkspace::SeamFeatureWorkspace(const SeamGraph& graph) {
    const std::size_t n = graph.vertex_count();
    const std::size_t e = graph.edge_count();
    local.resize(e * kLocalFeatureCount);
    topology.resize(e * kTopologyFeatureCount);
    global.resize(kGlobalFeatureCount);
    seam.resize(e);
    seam_degree.resize(n);
    // Pairs of (edge, incidence), so that row e of sides lists one incidence for each face side on
    // edge e. This depends on connectivity alone and stays valid for any state.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_edge;
    for (std::uint64_t i = 0; i < graph.incidences.size(); ++i) by_edge.emplace_back(graph.incidences[i].edge, i);
    sides = internal::build_csr(by_edge, e);
    // One value per vertex is enough because write_local_features calls line_mean with d = 1;
    // wider rows would need n * d.
    line_sums.resize(n);
    line_first.resize(e);
    line_second.resize(e);
}

namespace {

// Step 1: seam degrees and the seam curves' components.
struct SeamCurves {
    // Vertices that no seam touches count in none of these, which is what lets edges + components
    // - vertices give the number of independent cycles.
    std::uint64_t edges = 0, vertices = 0, components = 0;
};

SeamCurves analyse_seam_curves(const SeamGraph& graph, std::span<const std::uint8_t> state, SeamFeatureWorkspace& ws) {
    const std::size_t n = graph.vertex_count();
    ws.seam_vertex_degree.assign(n, 0);
    ws.vertex_sets.reset(n);
    SeamCurves curves;
    for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        if (state[e] != 1) continue;
        const auto [a, b] = graph.edges[e];
        ++ws.seam_vertex_degree[a];
        ++ws.seam_vertex_degree[b];
        ws.vertex_sets.unite(a, b);
        ++curves.edges;
    }
    // Includes a set of one for each vertex without a seam, so this number sizes the per-label
    // table but is not the number of seam curves.
    const std::uint32_t components = ws.vertex_sets.dense_labels(ws.vertex_labels);
    ws.seam_vertices.assign(components, 0);
    for (std::size_t v = 0; v < n; ++v) {
        if (ws.seam_vertex_degree[v] == 0) continue;
        ++curves.vertices;
        // The first seam vertex met under a label finds its tally at 0 and counts the curve; later
        // ones only raise the tally. Two separate seam edges leave tallies of 2 and 2, and 2
        // components.
        if (ws.seam_vertices[ws.vertex_labels[v]]++ == 0) ++curves.components;
    }
    return curves;
}

// Steps 2 to 4: glue the faces across unseamed interior edges into charts,
// the corners into wedges, and count each chart's elements and loops.
std::uint32_t analyse_charts(const SeamGraph& graph, std::span<const std::uint8_t> state, SeamFeatureWorkspace& ws) {
    const std::size_t incidences = graph.incidences.size();
    ws.face_sets.reset(graph.face_count);
    ws.incidence_sets.reset(incidences);
    ws.glued.assign(graph.edge_count(), 0);
    for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        const auto [i, j] = graph.interior_pairs[e];
        // The pair is negative unless exactly two face sides meet at the edge, so mesh borders and
        // edges with three or more faces stay unglued just as seams do.
        if (i < 0 || state[e] != 0) continue;
        ws.glued[e] = 1;
        const Incidence& ci = graph.incidences[static_cast<std::size_t>(i)];
        const Incidence& cj = graph.incidences[static_cast<std::size_t>(j)];
        const auto ui = static_cast<std::uint32_t>(i);
        const auto uj = static_cast<std::uint32_t>(j);
        ws.face_sets.unite(static_cast<std::uint32_t>(ci.face), static_cast<std::uint32_t>(cj.face));
        // Faces with matching winding walk a shared edge in opposite directions: if one goes 3 to
        // 7 and the other 7 to 3, the first one's corner at 3 meets the second one's next corner.
        // If both go 3 to 7, the corners match directly. Swapping the two cases would merge
        // corners of different vertices.
        if (ci.vertex == cj.vertex) {
            ws.incidence_sets.unite(ui, uj);
            ws.incidence_sets.unite(static_cast<std::uint32_t>(ci.next), static_cast<std::uint32_t>(cj.next));
        } else {
            ws.incidence_sets.unite(ui, static_cast<std::uint32_t>(cj.next));
            ws.incidence_sets.unite(static_cast<std::uint32_t>(ci.next), uj);
        }
    }
    const std::uint32_t charts = ws.face_sets.dense_labels(ws.chart_of_face);
    const std::uint32_t wedges = ws.incidence_sets.dense_labels(ws.wedge_of_incidence);
    ws.chart_faces.assign(charts, 0);
    ws.chart_wedges.assign(charts, 0);
    ws.chart_uvedges.assign(charts, 0);
    ws.chart_simple.assign(charts, 0);
    ws.chart_complex.assign(charts, 0);
    ws.wedge_first.assign(wedges, -1);
    for (std::size_t f = 0; f < graph.face_count; ++f) ++ws.chart_faces[ws.chart_of_face[f]];
    for (std::size_t i = 0; i < incidences; ++i) {
        const std::uint32_t chart = ws.chart_of_face[graph.incidences[i].face];
        ++ws.chart_uvedges[chart];
        const std::uint32_t wedge = ws.wedge_of_incidence[i];
        // Corners are united only where their faces are too, so a wedge lies within one chart and
        // its first corner can stand for it. The -1 marks a wedge not seen yet, which makes it
        // count once.
        if (ws.wedge_first[wedge] < 0) {
            ws.wedge_first[wedge] = static_cast<std::int64_t>(i);
            ++ws.chart_wedges[chart];
        }
    }
    // The corner loop counted a glued edge once for each of its two sides, although it is a single
    // edge in UV. Two triangles glued along an edge have 3 + 3 - 1 = 5.
    for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        if (!ws.glued[e]) continue;
        const auto first = static_cast<std::size_t>(graph.interior_pairs[e].first);
        --ws.chart_uvedges[ws.chart_of_face[graph.incidences[first].face]];
    }

    ws.wedge_sets.reset(wedges);
    ws.boundary_degree.assign(wedges, 0);
    for (std::size_t i = 0; i < incidences; ++i) {
        const Incidence& c = graph.incidences[i];
        // What is left is chart boundary. A seam between two faces passes here once per side, each
        // time with that side's own wedges, and linking the two wedges gathers a boundary loop
        // into one set.
        if (ws.glued[c.edge]) continue;
        const std::uint32_t a = ws.wedge_of_incidence[i];
        const std::uint32_t b = ws.wedge_of_incidence[c.next];
        ws.wedge_sets.unite(a, b);
        ++ws.boundary_degree[a];
        ++ws.boundary_degree[b];
    }
    ws.loop_active.assign(wedges, 0);
    ws.loop_complex.assign(wedges, 0);
    // Flags are gathered at the set's root, so a single wedge with a degree other than 2 makes the
    // whole loop complex. Wedges inside a chart have degree 0 and were never linked, so their sets
    // stay inactive.
    for (std::uint32_t w = 0; w < wedges; ++w) {
        const std::uint32_t root = ws.wedge_sets.find(w);
        const std::uint32_t d = ws.boundary_degree[w];
        if (d > 0) ws.loop_active[root] = 1;
        if (d != 0 && d != 2) ws.loop_complex[root] = 1;
    }
    for (std::uint32_t w = 0; w < wedges; ++w) {
        // Visiting roots only counts a loop once. The root's chart is the chart of the whole loop,
        // since each boundary edge links two corners of the same face.
        if (ws.wedge_sets.find(w) != w || !ws.loop_active[w]) continue;
        const std::uint32_t chart =
            ws.chart_of_face[graph.incidences[static_cast<std::size_t>(ws.wedge_first[w])].face];
        ++(ws.loop_complex[w] ? ws.chart_complex : ws.chart_simple)[chart];
    }
    ws.chart_features.resize(4 * static_cast<std::size_t>(charts));
    for (std::uint32_t k = 0; k < charts; ++k) {
        // Euler characteristic: two glued triangles give 4 + 2 - 5 = 1, a disc, and a closed
        // tetrahedron without seams gives 4 + 4 - 6 = 2. It is signed because holes and handles
        // push it below zero.
        const std::int64_t chi = ws.chart_wedges[k] + ws.chart_faces[k] - ws.chart_uvedges[k];
        ws.chart_features[4 * k + 0] = static_cast<double>(ws.chart_faces[k]) / static_cast<double>(graph.face_count);
        // asinh compresses large values like a logarithm but accepts negative ones; a disc with
        // three holes has -2, where log1p would give NaN.
        ws.chart_features[4 * k + 1] = std::asinh(static_cast<double>(chi));
        ws.chart_features[4 * k + 2] = std::log1p(static_cast<double>(ws.chart_simple[k]));
        ws.chart_features[4 * k + 3] = ws.chart_complex[k] > 0 ? 1.0 : 0.0;
    }
    return charts;
}

void write_topology_features(const SeamGraph& graph, SeamFeatureWorkspace& ws) {
    const double n = static_cast<double>(graph.vertex_count());
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        const auto [a, b] = graph.edges[e];
        // A vertex off the seams is alone in its set with a tally of 0, so its share is 0.
        const double sa = static_cast<double>(ws.seam_vertices[ws.vertex_labels[a]]) / n;
        const double sb = static_cast<double>(ws.seam_vertices[ws.vertex_labels[b]]) / n;
        const std::uint64_t da = ws.seam_vertex_degree[a];
        const std::uint64_t db = ws.seam_vertex_degree[b];
        double t[kTopologyFeatureCount] = {};
        t[0] = (sa + sb) * 0.5;
        t[1] = std::abs(sa - sb);
        // Set when both endpoints already lie on the same seam curve, where turning an unseamed
        // edge into a seam would close a cycle.
        t[2] = da > 0 && db > 0 && ws.vertex_labels[a] == ws.vertex_labels[b] ? 1.0 : 0.0;
        t[3] = 0.5 * ((da == 1 ? 1 : 0) + (db == 1 ? 1 : 0));
        t[4] = 0.5 * ((da >= 3 ? 1 : 0) + (db >= 3 ? 1 : 0));
        double sum[4] = {}, low[4] = {kInf, kInf, kInf, kInf}, high[4] = {-kInf, -kInf, -kInf, -kInf};
        const auto sides = ws.sides.row(e);
        // Sides in charts with 30 and 20 of 50 faces give shares 0.6 and 0.4, so a mean of 0.5 and
        // a range of 0.2. Two sides in the same chart give a range of 0. build_seam_graph refuses
        // edges without a face, so the division by count is defined.
        for (std::uint64_t i : sides) {
            const std::uint32_t chart = ws.chart_of_face[graph.incidences[i].face];
            for (int q = 0; q < 4; ++q) {
                const double value = ws.chart_features[4 * chart + q];
                sum[q] += value;
                low[q] = std::min(low[q], value);
                high[q] = std::max(high[q], value);
            }
        }
        const double count = static_cast<double>(sides.size());
        for (int q = 0; q < 3; ++q) {
            t[5 + 2 * q] = sum[q] / count;
            t[6 + 2 * q] = high[q] - low[q];
        }
        t[11] = sum[3] / count;
        const auto [i, j] = graph.interior_pairs[e];
        // Without a pair both values stay 0; t[13] tells that case from an edge whose two sides
        // lie in one chart.
        if (i >= 0) {
            t[13] = 1.0;
            const std::uint32_t ci = ws.chart_of_face[graph.incidences[static_cast<std::size_t>(i)].face];
            const std::uint32_t cj = ws.chart_of_face[graph.incidences[static_cast<std::size_t>(j)].face];
            t[12] = ci != cj ? 1.0 : 0.0;
        }
        for (std::size_t k = 0; k < kTopologyFeatureCount; ++k)
            ws.topology[e * kTopologyFeatureCount + k] = static_cast<float>(t[k]);
    }
}

void write_global_features(const SeamGraph& graph, const SeamCurves& curves, std::uint32_t charts,
                           SeamFeatureWorkspace& ws) {
    const double n = static_cast<double>(graph.vertex_count());
    double ends = 0, branches = 0;
    for (std::uint64_t d : ws.seam_vertex_degree) {
        ends += d == 1 ? 1 : 0;
        branches += d >= 3 ? 1 : 0;
    }
    std::int64_t simple = 0, complex = 0, chi = 0;
    for (std::uint32_t k = 0; k < charts; ++k) {
        simple += ws.chart_simple[k];
        complex += ws.chart_complex[k];
        chi += ws.chart_wedges[k] + ws.chart_faces[k] - ws.chart_uvedges[k];
    }
    // Independent cycles of the seam curves: a closed square gives 4 + 1 - 4 = 1, an open path of
    // three edges 3 + 1 - 4 = 0.
    const auto cycles = static_cast<double>(curves.edges + curves.components) - static_cast<double>(curves.vertices);
    const double g[kGlobalFeatureCount] = {std::log1p(static_cast<double>(curves.components)),
                                           std::log1p(cycles),
                                           ends / n,
                                           branches / n,
                                           std::log1p(static_cast<double>(charts)),
                                           std::log1p(static_cast<double>(simple)),
                                           std::asinh(static_cast<double>(chi)),
                                           std::log1p(static_cast<double>(complex))};
    for (std::size_t k = 0; k < kGlobalFeatureCount; ++k) ws.global[k] = static_cast<float>(g[k]);
}

void write_local_features(const SeamGraph& graph, std::span<const float> deg, std::span<const float> cnt,
                          std::span<const std::uint8_t> state, SeamFeatureWorkspace& ws) {
    const std::size_t e_count = graph.edge_count();
    std::fill(ws.seam_degree.begin(), ws.seam_degree.end(), 0.0f);
    float total = 0.0f;
    for (std::size_t e = 0; e < e_count; ++e) {
        ws.seam[e] = static_cast<float>(state[e]);
        ws.seam_degree[graph.edges[e].first] += ws.seam[e];
        ws.seam_degree[graph.edges[e].second] += ws.seam[e];
        total += ws.seam[e];
    }
    // The second call averages the first call's means, which carries seam information one edge
    // further. Both share line_sums, which line_mean clears on entry.
    line_mean(graph.edges, cnt, ws.seam, 1, ws.line_sums, ws.line_first);
    line_mean(graph.edges, cnt, ws.line_first, 1, ws.line_sums, ws.line_second);
    for (std::size_t e = 0; e < e_count; ++e) {
        const auto [a, b] = graph.edges[e];
        const float ra = ws.seam_degree[a] / deg[a];
        const float rb = ws.seam_degree[b] / deg[b];
        float* l = &ws.local[e * kLocalFeatureCount];
        l[0] = ws.seam[e];
        // A sum and an absolute difference do not change when the endpoints swap, so the stored
        // order of a and b has no effect.
        l[1] = ra + rb;
        l[2] = std::abs(ra - rb);
        l[3] = ws.line_first[e];
        l[4] = ws.line_second[e];
        l[5] = total / static_cast<float>(e_count);
    }
}

}  // namespace

// ws has to be built from this same graph, because the writers index its fixed-size buffers by
// this graph's edges and vertices; state needs one entry per edge.
void seam_state_features(const SeamGraph& graph, std::span<const float> deg, std::span<const float> cnt,
                         std::span<const std::uint8_t> state, SeamFeatureWorkspace& ws) {
    const SeamCurves curves = analyse_seam_curves(graph, state, ws);
    const std::uint32_t charts = analyse_charts(graph, state, ws);
    write_topology_features(graph, ws);
    write_global_features(graph, curves, charts, ws);
    write_local_features(graph, deg, cnt, state, ws);
}

}  // namespace tv::inference::seam
