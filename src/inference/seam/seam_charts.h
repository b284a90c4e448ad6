#pragma once

// Charts of a seam piece under a cut, and the non-learned cut the worker
// falls back to when the network's walk gives a piece no cut that
// flattens.
//
// A chart is a set of faces joined across interior edges that are neither
// cut nor the user's seams. It flattens when it is a topological disk
// (Euler characteristic 1 once its border is split open) and its interior
// vertices' angle defects sum to at most 2.5 pi in magnitude: a hemisphere
// holds 2 pi, a closed surface with one slit nearly 4 pi, and the latter's
// unwrap folds.
//
// The fallback cut: charts grown from seed faces over edges to faces whose
// normal lies within a cone round the seed's, bordered by the user's
// seams; small charts (under a 32nd of the faces) join the neighbour
// they share the most edges with when every chart still flattens (all at
// once, or one by one where the pair flattens); then
// each chart that is not a disk is opened along the edges left over by a
// spanning tree of its faces, with dangling branches pruned (a cut graph),
// so every chart becomes a disk. A chart that still does not flatten, or
// whose unwrap folds or lies over itself, is cut in two along one path
// (split_charts), as often as needed; one the unwrap refuses is first
// split where its flat faces join it (split_at_flat_faces).

#include <cstdint>
#include <span>
#include <vector>

#include "inference/seam/seam_graph.h"

namespace tv::inference::seam {

// Per piece edge: non-zero where the edge is cut. The user's seams
// (`SeamEdgeRecord::seam_mark`) always border charts.
using EdgeCut = std::vector<std::uint8_t>;

// Per face: its chart, numbered from 0 in face order.
std::vector<std::uint32_t> chart_labels(const SeamMesh& mesh, std::span<const std::uint8_t> cut);

// Whether every chart of the piece under `cut` flattens (see above).
bool cut_flattens(const SeamMesh& mesh, std::span<const std::uint8_t> cut);

// Per face: non-zero where its chart under `cut` does not flatten.
std::vector<std::uint8_t> unflattened_faces(const SeamMesh& mesh, std::span<const std::uint8_t> cut);

// A fallback cut and its seam group label per cut edge.
struct ChartCut {
    EdgeCut cut;
    std::vector<std::uint32_t> group;
};

// Per face: its chart.
using ChartLabels = std::vector<std::uint32_t>;

// The fallback's charts of the piece within the cone whose half-angle has
// cosine `cone_cosine`, fewest charts first: the small charts' joins whose
// cut flattens (all at once, then one by one), then the charts as grown.
std::vector<ChartLabels> normal_chart_labelings(const SeamMesh& mesh, double cone_cosine);

// The cut along the borders of the charts, each chart that is not a disk
// opened along a pruned cut graph; no edge when the piece is one chart that
// is a disk already.
ChartCut cut_along_charts(const SeamMesh& mesh, const ChartLabels& labels);

// `labels` with each chart that holds a face flagged in `split_faces` cut
// in two along one path: its faces go to the nearer of two faces far apart
// across it (by paths over the faces that cost more across creases, so the
// path follows a crease where the chart has one). Charts numbered again in
// face order; a chart of one face stays whole.
ChartLabels split_charts(const SeamMesh& mesh, const ChartLabels& labels, std::span<const std::uint8_t> split_faces);

// `labels` with each chart flagged in `refused` (per face: the unwrap
// refused its chart) split where its flat faces (uv/flat_triangle.h) join
// it: into the parts its other faces make across their shared edges, each
// flat face with the part across its longest edge to a face that is not
// flat (its own chart's first, else a neighbour's), and flat faces with
// none as strips of their own. The unwrap leaves flat faces out, so a
// chart that only they hold together is refused however often it is cut
// in two. `refused` is cleared on the charts that split or gave faces
// away. Charts numbered again in face order.
ChartLabels split_at_flat_faces(const SeamMesh& mesh, const ChartLabels& labels, std::vector<std::uint8_t>& refused);

// Per face: its region between the piece's creases, the interior edges
// across which the faces' normals turn by more than the angle whose cosine
// is `crease_cosine`. Numbered from 0 in face order.
ChartLabels crease_labels(const SeamMesh& mesh, double crease_cosine);

// The cut along the first of normal_chart_labelings; `group` receives its
// seam group labels.
EdgeCut normal_chart_cut(const SeamMesh& mesh, std::vector<std::uint32_t>& group, double cone_cosine);

// The cosine of the half-angle of the cone the worker's charts start from,
// about 84 degrees: with the small chart joins, the fewest charts at
// distortions well within the teacher's (the seam model card gives the
// figures). Charts whose unwrap fails are split rather than grown again in
// narrower cones.
inline constexpr double kChartConeCosine = 0.1;

}  // namespace tv::inference::seam
