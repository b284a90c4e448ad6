// The basic features of a candidate fill: per face 23 values, the
// row-normalised face adjacency and 5 values for the whole fill. Computed in
// f64 from the f32 layout points, stored as f32.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "inference/fill_scoring.h"
#include "inference/internal/fill_mesh.h"

namespace tv::inference {
namespace internal {

// Turns one candidate fill mesh into per-face rows, a face adjacency matrix and whole-fill values,
// or into nothing when the mesh is refused. compute_fill_scoring_inputs drives the work: it checks
// sizes and index ranges, centres and scales the points by the boundary loop, builds the edge
// table here, then writes one row per face from those results. The order matters, because the
// later steps index points and corners without checking them again. Adjacency, open edges and
// vertex valences are all read from the one edge table.
std::optional<FaceEdges> build_face_edges(const FillMeshView& fill) {
    FaceEdges table;
    table.vertex_edge_counts.assign(fill.points.size(), 0);
    table.face_edges.reserve(fill.corners.size());
    std::unordered_map<std::uint32_t, std::uint32_t> index_of;
    std::uint32_t offset = 0;
    for (std::uint32_t face = 0; face < fill.face_sizes.size(); ++face) {
        table.face_offsets.push_back(offset);
        const std::uint32_t n = fill.face_sizes[face];
        const auto vertices = fill.corners.subspan(offset, n);
        for (std::uint32_t k = 0; k < n; ++k) {
            // A repeated vertex is refused, which rules out an edge from a vertex to itself and a
            // face that lists one edge twice.
            if (std::find(vertices.begin(), vertices.begin() + k, vertices[k]) != vertices.begin() + k) {
                return std::nullopt;
            }
            const std::uint8_t a = std::min(vertices[k], vertices[(k + 1) % n]);
            const std::uint8_t b = std::max(vertices[k], vertices[(k + 1) % n]);
            // The smaller index comes first, so both faces beside an edge reach the same key
            // whichever way they run along it. Indices fit in 8 bits, so keys stay distinct:
            // corners 5 and 2 give 2 << 8 | 5 = 517. For a known edge try_emplace returns the
            // stored entry and leaves it unchanged.
            const auto [it, added] =
                index_of.try_emplace(std::uint32_t{a} << 8 | b, static_cast<std::uint32_t>(table.edges.size()));
            if (added) {
                table.edges.push_back({.a = a, .b = b});
                // Counted only when the edge is new, so a vertex shared by two faces does not
                // count their common edge twice.
                ++table.vertex_edge_counts[a];
                ++table.vertex_edge_counts[b];
            }
            FaceEdges::Edge& edge = table.edges[it->second];
            if (edge.face_count == 2) return std::nullopt;
            edge.faces[edge.face_count++] = face;
            // Runs parallel to fill.corners: entry offset + k is the edge from corner k to the
            // next corner, so the caller can cut both arrays with the same offset and size.
            table.face_edges.push_back(it->second);
        }
        offset += n;
    }
    table.face_offsets.push_back(offset);
    return table;
}

}  // namespace internal

namespace {

using internal::Point2;

// Establishes what the later steps rely on: finite points, faces that fit the four-slot arrays of
// write_face_row, a corner list exactly as long as the face sizes add up to (sizes 3 and 4 need 7
// corners), and indices that name a point.
bool fill_is_well_formed(const FillMeshView& fill) {
    const std::size_t v = fill.points.size();
    if (v < 1 || v > 256 || fill.face_sizes.empty() || fill.boundary_loop.size() < 3) return false;
    for (const base::Vec2 p : fill.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    std::size_t corner_total = 0;
    for (const std::uint8_t n : fill.face_sizes) {
        if (n != 3 && n != 4) return false;
        corner_total += n;
    }
    if (corner_total != fill.corners.size()) return false;
    const auto in_range = [v](std::uint8_t index) { return index < v; };
    return std::ranges::all_of(fill.corners, in_range) && std::ranges::all_of(fill.boundary_loop, in_range);
}

struct BoundaryFrame {
    std::vector<Point2> points;  // every vertex, centred on the boundary mean and scaled by 1/sqrt(area)
    std::vector<std::uint8_t> on_boundary;
    double shape_ratio = 0.0;  // perimeter / sqrt(area)
};

// Mean and area come from the loop vertices, but interior points go through the same transform. A
// 2 x 2 square has perimeter 8 and area 4, so its points are halved and shape_ratio is 8 / 2 = 4,
// as for a square of another size.
std::optional<BoundaryFrame> normalise_by_boundary(const FillMeshView& fill) {
    BoundaryFrame frame;
    frame.on_boundary.assign(fill.points.size(), 0);
    std::vector<Point2> raw(fill.points.size());
    std::ranges::transform(fill.points, raw.begin(), [](base::Vec2 p) { return Point2{p.x, p.y}; });
    Point2 sum;
    for (const std::uint8_t b : fill.boundary_loop) {
        // A loop that visits a vertex twice is refused; the vertex would also weigh double in the
        // mean.
        if (frame.on_boundary[b] != 0) return std::nullopt;
        frame.on_boundary[b] = 1;
        sum = sum + raw[b];
    }
    const std::size_t count = fill.boundary_loop.size();
    const Point2 mean = sum * (1.0 / static_cast<double>(count));
    double perimeter = 0.0;
    double signed_sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const Point2 a = raw[fill.boundary_loop[i]];
        const Point2 b = raw[fill.boundary_loop[(i + 1) % count]];
        perimeter += internal::length(b - a);
        signed_sum += internal::cross(a - mean, b - mean);
    }
    const double area = std::abs(signed_sum) / 2.0;
    // The square root of the area is a divisor below, so a loop that encloses nothing has no
    // frame.
    if (area == 0.0 || !std::isfinite(area)) return std::nullopt;
    const double scale = std::sqrt(area);
    frame.shape_ratio = perimeter / scale;
    frame.points.reserve(raw.size());
    for (const Point2 p : raw) frame.points.push_back((p - mean) * (1.0 / scale));
    return frame;
}

// Sorts the first n values ascending by the total order and writes them to
// `row` from `at`; the slots up to 4 stay 0.
void put_sorted(float* row, std::size_t at, std::array<double, 4> values, std::size_t n) {
    // Insertion sort: at most four values (std::sort draws a false bounds
    // warning from g++ 12 on so short an array).
    for (std::size_t i = 1; i < n; ++i) {
        // strong_order ranks NaN and signed zeros too, so the order is defined for whatever values
        // arrive.
        for (std::size_t j = i; j > 0 && std::strong_order(values[j], values[j - 1]) < 0; --j) {
            std::swap(values[j], values[j - 1]);
        }
    }
    for (std::size_t k = 0; k < n; ++k) row[at + k] = static_cast<float>(values[k]);
}

// Expects a zeroed row: a triangle leaves its fourth side, cosine and valence slots and both
// diagonal slots untouched. Sorted groups keep the row independent of the corner at which the face
// starts.
void write_face_row(float* row, std::span<const std::uint8_t> vertices, std::span<const std::uint32_t> edges,
                    const BoundaryFrame& frame, const internal::FaceEdges& table, double face_count,
                    double neighbour_count) {
    const std::size_t n = vertices.size();
    std::array<Point2, 4> q{};
    for (std::size_t k = 0; k < n; ++k) q[k] = frame.points[vertices[k]];
    std::array<double, 4> sides{}, cosines{}, valences{};
    double twice_area = 0.0, perimeter = 0.0, boundary_corners = 0.0, open_edges = 0.0;
    Point2 centre;
    for (std::size_t k = 0; k < n; ++k) {
        const Point2 previous = q[(k + n - 1) % n];
        const Point2 next = q[(k + 1) % n];
        sides[k] = internal::length(next - q[k]);
        perimeter += sides[k];
        twice_area += internal::cross(q[k], next);
        cosines[k] = internal::corner_cosine(previous, q[k], next);
        valences[k] = 0.125 * table.vertex_edge_counts[vertices[k]];
        boundary_corners += frame.on_boundary[vertices[k]];
        open_edges += table.edges[edges[k]].face_count == 1 ? 1.0 : 0.0;
        centre = centre + q[k];
    }
    const double area = std::abs(twice_area) / 2.0;
    const double dn = static_cast<double>(n);
    row[0] = n == 3 ? 1.0f : 0.0f;
    // Areas are fractions of the boundary's area, so a face with exactly an equal share gives
    // log(1) = 0, such as 0.25 among 4 faces. The floor keeps a degenerate face away from log(0).
    row[1] = static_cast<float>(std::log(std::max(area * face_count, 1e-8)));
    row[2] = static_cast<float>(perimeter);
    put_sorted(row, 3, sides, n);
    put_sorted(row, 7, cosines, n);
    if (n == 4) {
        put_sorted(row, 11, {internal::length(q[0] - q[2]), internal::length(q[1] - q[3]), 0.0, 0.0}, 2);
    }
    put_sorted(row, 13, valences, n);
    row[17] = static_cast<float>(boundary_corners / dn);
    row[18] = static_cast<float>(open_edges / dn);
    // The frame's origin is the boundary mean, so this is the face centre's distance from it.
    row[19] = static_cast<float>(internal::length(centre * (1.0 / dn)));
    row[20] = static_cast<float>(0.25 * neighbour_count);
    // Compactness: 1 for a circle, pi / 4 or about 0.785 for a square, near 0 for a sliver.
    row[21] = static_cast<float>(4.0 * std::numbers::pi * area / std::max(perimeter * perimeter, 1e-12));
    row[22] = static_cast<float>(area);
}

bool all_finite(const RowMatrix& m) { return m.allFinite(); }

}  // namespace

std::optional<FillScoringInputs> compute_fill_scoring_inputs(const FillMeshView& fill) {
    if (!fill_is_well_formed(fill)) return std::nullopt;
    const std::optional<BoundaryFrame> frame = normalise_by_boundary(fill);
    if (!frame) return std::nullopt;
    const std::optional<internal::FaceEdges> table = internal::build_face_edges(fill);
    if (!table) return std::nullopt;

    const std::size_t face_count = fill.face_sizes.size();
    FillScoringInputs inputs;
    RowMatrix adjacency = RowMatrix::Zero(static_cast<Eigen::Index>(face_count), static_cast<Eigen::Index>(face_count));
    for (const internal::FaceEdges::Edge& edge : table->edges) {
        // An open edge joins no second face. Entries are set, not added, so two faces that share
        // two edges still count as one neighbour.
        if (edge.face_count != 2) continue;
        adjacency(edge.faces[0], edge.faces[1]) = 1.0f;
        adjacency(edge.faces[1], edge.faces[0]) = 1.0f;
    }
    inputs.face_features = RowMatrix::Zero(static_cast<Eigen::Index>(face_count), kFaceFeatureCount);
    std::size_t triangles = 0;
    for (std::size_t face = 0; face < face_count; ++face) {
        const auto f = static_cast<Eigen::Index>(face);
        // Taken before the division, because the face row needs the plain neighbour count. With 3
        // neighbours each entry then becomes 1/3; a face with none divides by 1 and keeps a row of
        // zeros.
        const float neighbours = adjacency.row(f).sum();
        adjacency.row(f) /= std::max(neighbours, 1.0f);
        const std::uint32_t begin = table->face_offsets[face];
        const std::uint32_t n = fill.face_sizes[face];
        triangles += n == 3 ? 1 : 0;
        write_face_row(inputs.face_features.row(f).data(), fill.corners.subspan(begin, n),
                       std::span(table->face_edges).subspan(begin, n), *frame, *table, static_cast<double>(face_count),
                       neighbours);
    }
    inputs.face_adjacency = std::move(adjacency);
    const double q = frame->shape_ratio;
    inputs.global_features = {
        static_cast<float>(std::log(1.0 + static_cast<double>(face_count))),
        static_cast<float>(std::log(1.0 + static_cast<double>(fill.points.size()))),
        static_cast<float>(std::log(1.0 + static_cast<double>(fill.boundary_loop.size()))),
        static_cast<float>(static_cast<double>(triangles) / static_cast<double>(face_count)),
        static_cast<float>(4.0 * std::numbers::pi / std::max(q * q, 1e-12)),
    };
    // Checked after narrowing, so an f64 value too large for f32 is refused as well.
    if (!all_finite(inputs.face_features)) return std::nullopt;
    if (!std::ranges::all_of(inputs.global_features, [](float v) { return std::isfinite(v); })) return std::nullopt;
    return inputs;
}

}  // namespace tv::inference
