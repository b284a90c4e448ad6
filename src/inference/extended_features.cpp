// The extended face features: the basic rows widened by four corner slots
// and by statistics of the edge rings (chains of quads joined at opposite
// sides) that run through each face. Computed in f64, stored as f32.

#include <algorithm>
#include <cmath>
#include <limits>

#include "inference/fill_scoring.h"
#include "inference/internal/fill_mesh.h"

namespace tv::inference {
namespace {

using internal::Point2;

struct RingRecord {
    double closed = 0.0;
    double lambda = 0.0;
    double area = 0.0;
    double mean_radius = 0.0;
    double spread = 0.0;
};

// Points centred on the boundary's area centroid and scaled by 1/sqrt(area).
std::vector<Point2> normalise_by_area_centroid(const FillMeshView& fill) {
    const auto at = [&](std::uint8_t v) { return Point2{fill.points[v].x, fill.points[v].y}; };
    const Point2 origin = at(fill.boundary_loop[0]);
    Point2 weighted;
    double twice_area = 0.0;
    const std::size_t count = fill.boundary_loop.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Point2 u = at(fill.boundary_loop[i]) - origin;
        const Point2 w = at(fill.boundary_loop[(i + 1) % count]) - origin;
        const double s = internal::cross(u, w);
        weighted = weighted + (u + w) * s;
        twice_area += s;
    }
    const Point2 centroid = origin + weighted * (1.0 / (3.0 * twice_area));
    const double scale = std::sqrt(std::abs(twice_area) / 2.0);
    std::vector<Point2> points;
    points.reserve(fill.points.size());
    for (const base::Vec2 p : fill.points) points.push_back((Point2{p.x, p.y} - centroid) * (1.0 / scale));
    return points;
}

std::vector<double> boundary_distances(const FillMeshView& fill, const std::vector<Point2>& points) {
    std::vector<double> distances(points.size(), std::numeric_limits<double>::infinity());
    const std::size_t count = fill.boundary_loop.size();
    for (std::size_t v = 0; v < points.size(); ++v) {
        for (std::size_t i = 0; i < count; ++i) {
            const Point2 a = points[fill.boundary_loop[i]];
            const Point2 b = points[fill.boundary_loop[(i + 1) % count]];
            const Point2 ab = b - a;
            const double t =
                std::clamp(internal::dot(points[v] - a, ab) / std::max(internal::dot(ab, ab), 1e-12), 0.0, 1.0);
            distances[v] = std::min(distances[v], internal::length(points[v] - (a + ab * t)));
        }
    }
    return distances;
}

using Links = std::vector<std::vector<std::uint32_t>>;

Links link_opposite_edges(const FillMeshView& fill, const internal::FaceEdges& table) {
    Links links(table.edges.size());
    for (std::size_t face = 0; face < fill.face_sizes.size(); ++face) {
        if (fill.face_sizes[face] != 4) continue;
        const std::uint32_t* e = &table.face_edges[table.face_offsets[face]];
        links[e[0]].push_back(e[2]);
        links[e[2]].push_back(e[0]);
        links[e[1]].push_back(e[3]);
        links[e[3]].push_back(e[1]);
    }
    return links;
}

// The edge midpoints along the ring in walk order, or none when an open
// ring has no end to start from.
std::optional<std::vector<Point2>> walk_ring(const std::vector<std::uint32_t>& ring, const Links& links, bool closed,
                                             const internal::FaceEdges& table, const std::vector<Point2>& points) {
    std::uint32_t start = ring.front();
    if (!closed) {
        std::optional<std::uint32_t> end;
        for (const std::uint32_t e : ring) {
            if (links[e].size() < 2 && (!end || e < *end)) end = e;
        }
        if (!end) return std::nullopt;
        start = *end;
    }
    std::vector<Point2> midpoints;
    std::optional<std::uint32_t> previous;
    std::uint32_t current = start;
    while (true) {
        const internal::FaceEdges::Edge& edge = table.edges[current];
        midpoints.push_back((points[edge.a] + points[edge.b]) * 0.5);
        if (midpoints.size() == ring.size()) break;
        const auto next = std::ranges::find_if(links[current], [&](std::uint32_t e) { return e != previous; });
        if (next == links[current].end()) break;
        previous = current;
        current = *next;
    }
    return midpoints;
}

RingRecord ring_statistics(const std::vector<Point2>& midpoints, bool closed, std::size_t ring_size) {
    RingRecord record;
    const double count = static_cast<double>(midpoints.size());
    for (const Point2 m : midpoints) record.mean_radius += internal::length(m);
    record.mean_radius /= count;
    for (const Point2 m : midpoints) {
        const double d = internal::length(m) - record.mean_radius;
        record.spread += d * d;
    }
    record.spread = std::sqrt(record.spread / count);
    if (closed) {
        double twice_area = 0.0;
        for (std::size_t i = 0; i < midpoints.size(); ++i) {
            twice_area += internal::cross(midpoints[i], midpoints[(i + 1) % midpoints.size()]);
        }
        record.closed = 1.0;
        record.area = 0.5 * std::abs(twice_area);
    }
    record.lambda = 0.25 * std::log(1.0 + static_cast<double>(ring_size));
    return record;
}

// One record per edge, shared by every edge of its ring.
std::optional<std::vector<RingRecord>> edge_ring_records(const internal::FaceEdges& table, const Links& links,
                                                         const std::vector<Point2>& points) {
    std::vector<RingRecord> records(table.edges.size());
    std::vector<std::uint8_t> visited(table.edges.size(), 0);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t first = 0; first < table.edges.size(); ++first) {
        if (visited[first] != 0) continue;
        std::vector<std::uint32_t> ring;
        stack.assign(1, first);
        while (!stack.empty()) {
            const std::uint32_t e = stack.back();
            stack.pop_back();
            if (visited[e] != 0) continue;
            visited[e] = 1;
            ring.push_back(e);
            stack.insert(stack.end(), links[e].begin(), links[e].end());
        }
        const bool closed =
            ring.size() >= 3 && std::ranges::all_of(ring, [&](std::uint32_t e) { return links[e].size() == 2; });
        const std::optional<std::vector<Point2>> midpoints = walk_ring(ring, links, closed, table, points);
        if (!midpoints) return std::nullopt;
        const RingRecord record = ring_statistics(*midpoints, closed, ring.size());
        for (const std::uint32_t e : ring) records[e] = record;
    }
    return records;
}

void write_corner_slots(float* row, std::span<const std::uint8_t> vertices, const std::vector<Point2>& points,
                        const internal::FaceEdges& table, std::span<const std::uint8_t> on_boundary,
                        const std::vector<double>& distances) {
    const std::size_t n = vertices.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Point2 q = points[vertices[k]];
        const Point2 previous = points[vertices[(k + n - 1) % n]];
        const Point2 next = points[vertices[(k + 1) % n]];
        const double to_previous = internal::length(previous - q);
        const double to_next = internal::length(next - q);
        float* slot = row + 23 + 8 * k;
        slot[0] = 1.0f;
        slot[1] = static_cast<float>(0.125 * table.vertex_edge_counts[vertices[k]]);
        slot[2] = static_cast<float>(on_boundary[vertices[k]]);
        slot[3] = static_cast<float>(internal::corner_cosine(previous, q, next));
        slot[4] = static_cast<float>(std::min(to_previous, to_next));
        slot[5] = static_cast<float>(std::max(to_previous, to_next));
        slot[6] = static_cast<float>(internal::length(q));
        slot[7] = static_cast<float>(distances[vertices[k]]);
    }
}

void write_ring_columns(float* row, std::span<const std::uint32_t> edges, const std::vector<RingRecord>& records) {
    const double n = static_cast<double>(edges.size());
    double closed = 0.0, lambda = 0.0, area = 0.0, radius = 0.0, spread = 0.0;
    double lambda_min = std::numeric_limits<double>::infinity();
    double lambda_max = -std::numeric_limits<double>::infinity();
    for (const std::uint32_t e : edges) {
        const RingRecord& r = records[e];
        closed += r.closed;
        lambda += r.lambda;
        lambda_min = std::min(lambda_min, r.lambda);
        lambda_max = std::max(lambda_max, r.lambda);
        area += r.area;
        radius += r.mean_radius;
        spread += r.spread;
    }
    row[55] = static_cast<float>(closed / n);
    row[56] = static_cast<float>(lambda / n);
    row[57] = static_cast<float>(lambda_min);
    row[58] = static_cast<float>(lambda_max);
    row[59] = static_cast<float>(area / n);
    row[60] = static_cast<float>(radius / n);
    row[61] = static_cast<float>(spread / n);
}

}  // namespace

std::optional<RowMatrix> compute_extended_face_features(const FillMeshView& fill, const RowMatrix& face_features) {
    const std::optional<internal::FaceEdges> table = internal::build_face_edges(fill);
    if (!table) return std::nullopt;
    const std::vector<Point2> points = normalise_by_area_centroid(fill);
    const std::vector<double> distances = boundary_distances(fill, points);
    std::vector<std::uint8_t> on_boundary(fill.points.size(), 0);
    for (const std::uint8_t b : fill.boundary_loop) on_boundary[b] = 1;
    const Links links = link_opposite_edges(fill, *table);
    const std::optional<std::vector<RingRecord>> records = edge_ring_records(*table, links, points);
    if (!records) return std::nullopt;

    const auto face_count = static_cast<Eigen::Index>(fill.face_sizes.size());
    RowMatrix rows = RowMatrix::Zero(face_count, kExtendedFaceFeatureCount);
    for (Eigen::Index f = 0; f < face_count; ++f) {
        float* row = rows.row(f).data();
        std::copy_n(face_features.row(f).data(), kFaceFeatureCount, row);
        const std::uint32_t begin = table->face_offsets[static_cast<std::size_t>(f)];
        const std::uint32_t n = fill.face_sizes[static_cast<std::size_t>(f)];
        const auto vertices = fill.corners.subspan(begin, n);
        Point2 centre;
        for (const std::uint8_t v : vertices) centre = centre + points[v];
        row[19] = static_cast<float>(internal::length(centre * (1.0 / n)));
        write_corner_slots(row, vertices, points, *table, on_boundary, distances);
        write_ring_columns(row, std::span(table->face_edges).subspan(begin, n), *records);
    }
    if (!rows.allFinite()) return std::nullopt;
    return rows;
}

}  // namespace tv::inference
