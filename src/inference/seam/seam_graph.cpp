// Building the seam graph of one mesh piece: edge order, incidences,
// normalised geometry, node and edge features, then the loop and ring
// groups (seam_groups.cpp) and the self-check (seam_graph_check.cpp).

#include "inference/seam/seam_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>

#include "inference/seam/seam_graph_parts.h"

namespace tv::inference::seam {
namespace {

using internal::CompressedRows;

// Turns a half-edge mesh into the graph with float features that the seam network reads.
// validate_seam_mesh flattens the faces into corner lists and passes them to build_seam_graph,
// which settles connectivity first, because the list of incidences per edge decides what is
// border, interior or non-manifold in the later steps. Geometry is then normalised, so that the
// features do not depend on the mesh's place or size. Failures and a set cancel flag, polled in
// the longer loops, come back as error values. The mesh's edge records are written before the
// group passes and the final check, which can still fail.
bool is_cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The geometry steps work in double precision, and values are narrowed to float only when they are
// appended as features.
struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;
};
Vec3d sub(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d cross(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec3d a) { return std::sqrt(dot(a, a)); }

// The edges sorted by vertex pair; graph_to_mesh[i] is the mesh edge of
// graph edge i.
struct EdgeOrder {
    // Strictly ascending, with the smaller vertex first in each pair; make_incidences relies on
    // this for its binary search.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::vector<std::uint32_t> graph_to_mesh;
};

// Mesh edge e owns half-edges 2e and 2e + 1, whose vertices are its two ends. Ordering each pair
// makes the key independent of direction: ends 7 and 3 become (3, 7). The mesh index travels along
// as the third element to give graph_to_mesh.
SeamResult<EdgeOrder> sort_edges(const SeamMesh& mesh, const std::atomic<bool>& cancel) {
    const auto& hcon = mesh.topology.hcon;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> keys;
    keys.reserve(hcon.size() / 2);
    for (std::uint32_t e = 0; e < hcon.size() / 2; ++e) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        const std::uint32_t a = hcon[2 * e].vertex;
        const std::uint32_t b = hcon[2 * e + 1].vertex;
        // Checked before the pair is stored, since later steps use these values to index the
        // positions directly.
        if (!mesh.topology.is_vertex(a) || !mesh.topology.is_vertex(b) || a >= mesh.positions.size() ||
            b >= mesh.positions.size())
            return std::unexpected(
                SeamError::message(std::string(editmesh::message(editmesh::TopologyError::InvalidHandle))));
        keys.emplace_back(std::min(a, b), std::max(a, b), e);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& l, const auto& r) {
        return std::tie(std::get<0>(l), std::get<1>(l)) < std::tie(std::get<0>(r), std::get<1>(r));
    });
    EdgeOrder order;
    for (const auto& [a, b, e] : keys) {
        // Sorting puts equal pairs side by side, so comparing with the last accepted edge finds
        // any duplicate. Two edges with one key would leave the lookup by vertex pair ambiguous.
        if (!order.edges.empty() && order.edges.back() == std::pair(a, b))
            return std::unexpected(SeamError::message("emesh has duplicate source edges"));
        order.edges.emplace_back(a, b);
        order.graph_to_mesh.push_back(e);
    }
    return order;
}

// Adds one incidence per face corner in corner order, so an incidence has the same index as its
// entry in face_corners. face_offsets must hold one entry more than there are faces.
SeamResult<std::vector<Incidence>> make_incidences(const SeamPolygons& polygons, const EdgeOrder& order,
                                                   const std::atomic<bool>& cancel) {
    std::vector<Incidence> incidences;
    incidences.reserve(polygons.face_corners.size());
    const std::size_t faces = polygons.face_offsets.size() - 1;
    for (std::size_t f = 0; f < faces; ++f) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        const std::uint64_t begin = polygons.face_offsets[f];
        const std::uint64_t n = polygons.face_offsets[f + 1] - begin;
        const std::uint64_t base = incidences.size();
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint32_t v = polygons.face_corners[begin + k];
            const std::uint32_t w = polygons.face_corners[begin + (k + 1) % n];
            const std::pair key(std::min(v, w), std::max(v, w));
            const auto it = std::lower_bound(order.edges.begin(), order.edges.end(), key);
            if (it == order.edges.end() || *it != key)
                return std::unexpected(SeamError::message("Corner/edge mismatch"));
            // next is an index into the whole list and wraps within the face: a triangle whose
            // first incidence is 6 gets 7, 8 and 6.
            incidences.push_back({v, f, static_cast<std::uint64_t>(it - order.edges.begin()), base + (k + 1) % n});
        }
    }
    return incidences;
}

// Positions centred and scaled to a total face area of 1, and the faces'
// unit normals and area shares.
struct NormalisedGeometry {
    std::vector<Vec3d> positions;
    std::vector<Vec3d> face_normals;
    std::vector<double> face_areas;
};

SeamResult<NormalisedGeometry> normalise(const SeamPolygons& polygons) {
    NormalisedGeometry geometry;
    auto& p = geometry.positions;
    for (const base::Vec3& v : polygons.positions) p.push_back({v.x, v.y, v.z});
    Vec3d centroid;
    for (const Vec3d& v : p) centroid = {centroid.x + v.x, centroid.y + v.y, centroid.z + v.z};
    const double n = static_cast<double>(p.size());
    centroid = {centroid.x / n, centroid.y / n, centroid.z / n};
    // Starts at minus infinity so that bad input fails the check below. With no vertices it stays
    // there. A NaN coordinate makes the centroid and hence the distances NaN, which fmax passes
    // over, and an infinite coordinate never yields a finite radius.
    double radius = -std::numeric_limits<double>::infinity();
    for (Vec3d& v : p) {
        v = sub(v, centroid);
        radius = std::fmax(radius, length(v));
    }
    if (!std::isfinite(radius) || radius <= 0.0)
        return std::unexpected(SeamError::message("Zero-size/nonfinite geometry"));
    // Bringing the farthest vertex to distance 1 first gives the small absolute thresholds below
    // the same meaning for tiny and huge meshes.
    for (Vec3d& v : p) v = {v.x / radius, v.y / radius, v.z / radius};
    const std::size_t faces = polygons.face_offsets.size() - 1;
    double total = 0.0;
    for (std::size_t f = 0; f < faces; ++f) {
        const std::uint64_t begin = polygons.face_offsets[f];
        const std::uint64_t count = polygons.face_offsets[f + 1] - begin;
        // The cross products around the polygon add up to a vector along the normal with twice the
        // face's area as its length, for any corner count and also for concave flat faces.
        Vec3d normal;
        for (std::uint64_t k = 0; k < count; ++k) {
            const Vec3d c =
                cross(p[polygons.face_corners[begin + k]], p[polygons.face_corners[begin + (k + 1) % count]]);
            normal = {normal.x + c.x, normal.y + c.y, normal.z + c.z};
        }
        const double area = length(normal) / 2.0;
        // The floor keeps a face without area from dividing by zero; its normal then comes out as
        // zero, not unit length.
        const double scale = std::max(2.0 * area, 1e-30);
        geometry.face_normals.push_back({normal.x / scale, normal.y / scale, normal.z / scale});
        geometry.face_areas.push_back(area);
        total += area;
    }
    if (total <= 1e-15) return std::unexpected(SeamError::message("Zero-area mesh"));
    // Areas grow with the square of lengths, so positions are divided by the root and areas by the
    // total itself. With a total of 4, positions are halved and a face of area 1 becomes 0.25.
    const double root = std::sqrt(total);
    for (Vec3d& v : p) v = {v.x / root, v.y / root, v.z / root};
    for (double& a : geometry.face_areas) a /= total;
    return geometry;
}

// Running totals with one zero-initialised slot per vertex. The edge loop in build_seam_graph
// fills the counts, flags and length sums, corner_pass fills the rest, and append_node_features
// may read them only after both.
struct VertexSums {
    std::vector<std::uint32_t> edges;
    std::vector<std::uint8_t> boundary;
    std::vector<std::uint8_t> non_manifold;
    std::vector<double> length_sum, squared_sum, angle_sum, area_sum, corner_size_sum;
    std::vector<std::uint32_t> corners;

    explicit VertexSums(std::size_t n)
        : edges(n),
          boundary(n),
          non_manifold(n),
          length_sum(n),
          squared_sum(n),
          angle_sum(n),
          area_sum(n),
          corner_size_sum(n),
          corners(n) {}
};

void corner_pass(const SeamPolygons& polygons, const NormalisedGeometry& g, VertexSums& sums, std::size_t f) {
    const std::uint64_t begin = polygons.face_offsets[f];
    const std::uint64_t n = polygons.face_offsets[f + 1] - begin;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint32_t v = polygons.face_corners[begin + k];
        const Vec3d at = g.positions[v];
        // The previous corner is reached by adding n - 1, because k is unsigned and k - 1 would
        // wrap at the first corner.
        const Vec3d u = sub(g.positions[polygons.face_corners[begin + (k + n - 1) % n]], at);
        const Vec3d w = sub(g.positions[polygons.face_corners[begin + (k + 1) % n]], at);
        // If a neighbour coincides with the vertex, the floor turns 0 / 0 into a cosine of 0,
        // which counts as a right angle.
        const double cosine = dot(u, w) / std::max(length(u) * length(w), 1e-30);
        // Rounding can push the cosine slightly past 1, where acos returns NaN. The result lies
        // between 0 and pi, so a reflex corner adds its smaller angle.
        sums.angle_sum[v] += std::acos(std::clamp(cosine, -1.0, 1.0));
        sums.area_sum[v] += g.face_areas[f];
        sums.corner_size_sum[v] += static_cast<double>(n);
        sums.corners[v] += 1;
    }
}

// Appends eight values for vertex v. The edge count must not be zero, since the means divide by
// it; build_seam_graph rejects such vertices beforehand.
void append_node_features(const VertexSums& s, std::size_t v, std::vector<float>& out) {
    const double d = s.edges[v];
    const double mean = s.length_sum[v] / d;
    // Standard deviation relative to the mean: lengths 1 and 3 have mean 2 and mean square 5, so
    // variance 1 and a spread of 0.5. The inner max stops rounding from putting a negative number
    // under the root.
    const double spread = std::sqrt(std::max(s.squared_sum[v] / d - mean * mean, 0.0)) / std::max(mean, 1e-12);
    // The angle missing from a flat surround, in units of pi. A flat interior vertex gives 0, and
    // a cube corner with three right angles gives 2 - 1.5 = 0.5. A saddle gives a negative value.
    const double turn =
        ((s.boundary[v] ? std::numbers::pi : 2.0 * std::numbers::pi) - s.angle_sum[v]) / std::numbers::pi;
    const double k = std::max<double>(s.corners[v], 1.0);
    const double values[] = {std::log1p(d), s.boundary[v] ? 1.0 : 0.0, s.non_manifold[v] ? 1.0 : 0.0, mean, spread,
                             turn,          s.area_sum[v] / k,         s.corner_size_sum[v] / k / 4.0};
    for (double x : values) out.push_back(static_cast<float>(x));
}

// Zero lengths are left out so that collapsed edges do not drag the median down. The two middle
// indices coincide for an odd count; for 1, 2, 4 and 8 they pick 2 and 4, giving 3.
SeamResult<double> median_length(std::span<const double> lengths) {
    std::vector<double> positive;
    for (double l : lengths)
        if (l > 0.0) positive.push_back(l);
    if (positive.empty()) return std::unexpected(SeamError::message("Zero-length edges"));
    std::sort(positive.begin(), positive.end());
    const std::size_t m = positive.size();
    return std::max((positive[(m - 1) / 2] + positive[m / 2]) / 2.0, 1e-12);
}

void append_edge_features(const SeamPolygons& polygons, const NormalisedGeometry& g,
                          std::span<const Incidence> incidences, std::span<const std::uint64_t> row, double l,
                          double median, std::vector<float>& out) {
    const double k = static_cast<double>(row.size());
    Vec3d sum;
    double squares = 0.0;
    double smallest = std::numeric_limits<double>::infinity(), largest = -smallest;
    double fewest = smallest, most = -smallest;
    for (std::uint64_t i : row) {
        const std::uint64_t f = incidences[i].face;
        const Vec3d n = g.face_normals[f];
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        squares += dot(n, n);
        smallest = std::min(smallest, g.face_areas[f]);
        largest = std::max(largest, g.face_areas[f]);
        const auto corners = static_cast<double>(polygons.face_offsets[f + 1] - polygons.face_offsets[f]);
        fewest = std::min(fewest, corners);
        most = std::max(most, corners);
    }
    // Mean dot product over pairs of different face normals: the squared length of the sum minus
    // the squares leaves only the mixed terms, k * (k - 1) of them. Two coplanar faces give (4 -
    // 2) / 2 = 1, faces at a right angle (2 - 2) / 2 = 0. A single face has no pair and would
    // divide by zero, so it is set to 1.
    const double bend = row.size() == 1 ? 1.0 : std::clamp((dot(sum, sum) - squares) / (k * (k - 1.0)), -1.0, 1.0);
    const double values[] = {l,
                             std::log1p(l / median),
                             bend,
                             smallest,
                             largest,
                             (largest - smallest) / std::max(largest, 1e-12),
                             fewest / 4.0,
                             most / 4.0,
                             row.size() == 1 ? 1.0 : 0.0,
                             row.size() > 2 ? 1.0 : 0.0};
    for (double x : values) out.push_back(static_cast<float>(x));
}

}  // namespace

// Expects polygons to describe the same faces and vertices as mesh. On the way it overwrites
// graph_edge and interior_mark in the mesh's edge records and takes the existing seam marks from
// them.
SeamResult<SeamGraph> build_seam_graph(const SeamPolygons& polygons, SeamMesh& mesh, const std::atomic<bool>& cancel) {
    auto order = sort_edges(mesh, cancel);
    if (!order) return std::unexpected(order.error());
    auto incidences = make_incidences(polygons, *order, cancel);
    if (!incidences) return std::unexpected(incidences.error());

    SeamGraph graph;
    const std::size_t n = polygons.positions.size();
    const std::size_t e_count = order->edges.size();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_edge;
    for (std::uint64_t i = 0; i < incidences->size(); ++i) by_edge.emplace_back((*incidences)[i].edge, i);
    const CompressedRows rows = internal::build_csr(by_edge, e_count);
    for (std::size_t e = 0; e < e_count; ++e) {
        const auto row = rows.row(e);
        // An edge without a face has nothing to average in append_edge_features and in the
        // topology features, so it is refused here.
        if (row.empty()) return std::unexpected(SeamError::message("emesh contains unused wire edges"));
        graph.interior_pairs.push_back(
            row.size() == 2 ? std::pair(static_cast<std::int32_t>(row[0]), static_cast<std::int32_t>(row[1]))
                            : std::pair(-1, -1));
    }

    auto geometry = normalise(polygons);
    if (!geometry) return std::unexpected(geometry.error());
    VertexSums sums(n);
    std::vector<double> lengths;
    for (std::size_t e = 0; e < e_count; ++e) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        const auto [a, b] = order->edges[e];
        const double l = length(sub(geometry->positions[a], geometry->positions[b]));
        lengths.push_back(l);
        const std::size_t k = rows.row(e).size();
        // An edge with one face marks both endpoints as boundary, one with three or more marks
        // both as non-manifold; a vertex can carry both flags.
        for (std::uint32_t v : {a, b}) {
            sums.edges[v] += 1;
            sums.boundary[v] |= k == 1 ? 1 : 0;
            sums.non_manifold[v] |= k >= 3 ? 1 : 0;
            sums.length_sum[v] += l;
            sums.squared_sum[v] += l * l;
        }
    }
    const std::size_t faces = polygons.face_offsets.size() - 1;
    for (std::size_t f = 0; f < faces; ++f) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        corner_pass(polygons, *geometry, sums, f);
    }
    // Has to come before the node features, which divide by this count.
    for (std::size_t v = 0; v < n; ++v) {
        if (sums.edges[v] == 0) return std::unexpected(SeamError::message("Unused vertices: compact mesh first"));
    }
    for (std::size_t v = 0; v < n; ++v) append_node_features(sums, v, graph.node_features);
    const auto median = median_length(lengths);
    if (!median) return std::unexpected(median.error());
    for (std::size_t e = 0; e < e_count; ++e) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        append_edge_features(polygons, *geometry, *incidences, rows.row(e), lengths[e], *median, graph.edge_features);
        graph.interior.push_back(rows.row(e).size() == 2 ? 1 : 0);
    }
    graph.seam.assign(e_count, 0);
    for (std::size_t e = 0; e < e_count; ++e) {
        // Graph edges are in sorted order, mesh edges are not, so records are reached through
        // graph_to_mesh. If mesh edge 5 sorts first, graph edge 0 reads the mark of record 5, and
        // that record gets graph_edge 0.
        SeamEdgeRecord& record = mesh.edges[order->graph_to_mesh[e]];
        graph.seam[e] |= record.seam_mark;
        record.graph_edge = e;
        record.interior_mark = graph.interior[e];
    }

    graph.positions = polygons.positions;
    graph.face_offsets = polygons.face_offsets;
    graph.face_corners = polygons.face_corners;
    // Moved only now because the loops above still read both lists; graph_to_mesh stays behind in
    // order for the group passes.
    graph.edges = std::move(order->edges);
    graph.incidences = std::move(*incidences);
    graph.face_count = faces;
    // Sized before the group passes, which work on the graph and come after its edges and
    // incidences are in place.
    graph.edge_context.assign(e_count * kEdgeContextCount, 0.0f);
    for (const auto pass : {internal::GroupPass::Loop, internal::GroupPass::Ring}) {
        auto filled =
            internal::fill_edge_groups(pass, graph, mesh, order->graph_to_mesh, rows, lengths, sums.edges, cancel);
        if (!filled) return std::unexpected(filled.error());
    }
    if (auto checked = check_seam_graph(graph); !checked)
        return std::unexpected(SeamError::message(std::move(checked.error())));
    return graph;
}

SeamResult<SeamGraph> validate_seam_mesh(SeamMesh& mesh, const std::atomic<bool>& cancel) {
    if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
    const editmesh::Topology& topology = mesh.topology;
    if (topology.vertex_count() == 0 || topology.halfedge_count() < 2 || topology.face_count() == 0)
        return std::unexpected(SeamError::message("Empty mesh"));
    SeamPolygons polygons;
    polygons.positions = mesh.positions;
    // The leading 0 lets face f span face_offsets[f] to face_offsets[f + 1] without a special case
    // for the first face.
    polygons.face_offsets.push_back(0);
    for (std::uint32_t f = 0; f < topology.face_count(); ++f) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        for (editmesh::HalfEdgeId h : topology.face_halfedges(topology.fcon[f])) {
            // Tested before the handle is used as an index into hcon.
            if (!topology.is_halfedge(h))
                return std::unexpected(
                    SeamError::message(std::string(editmesh::message(editmesh::TopologyError::InvalidHandle))));
            polygons.face_corners.push_back(topology.hcon[h].vertex);
        }
        polygons.face_offsets.push_back(polygons.face_corners.size());
    }
    return build_seam_graph(polygons, mesh, cancel);
}

}  // namespace tv::inference::seam
