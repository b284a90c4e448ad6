#pragma once

// Straightening the borders between a seam piece's charts. Charts grown or
// split face by face meet along borders that stair-step over the faces, a
// tooth of one chart poking into the next at every other triangle; no
// artist cuts there. A border costs its length, less along a crease, and
// least along a concave one, where the seam hides in a fold (under a limb,
// inside an ear).
//
// Teeth: a face of chart A whose every edge but one borders chart B, at
// corners that B surrounds, goes over to B when the border costs less for
// it: its one edge instead of the others. Both charts stay disks if they
// were.
//
// Rerouting: each run of border between two charts, end to end (where a
// third chart, the piece's border or a user's seam meets it), is laid again
// along the path between its ends, through the two charts' faces near it,
// that costs least with a penalty at every turn: the edge path closest to
// a straight line over the surface. The faces between the old run and the
// new change chart; a reroute that changes either chart's connectivity or
// Euler characteristic is dropped. A chart's curvature does change, so the
// caller checks the charts' unwrap again.

#include "inference/seam/seam_charts.h"

namespace tv::inference::seam {

// `labels` with the teeth flipped, a bounded number of sweeps over the
// faces. Chart numbers stay; no chart loses its last face. Faces on the
// piece's border or the user's seams stay where they are.
ChartLabels flip_chart_teeth(const SeamMesh& mesh, ChartLabels labels);

// `charts` (the cut along `labels`) with each slit that opens a chart that
// is not a disk laid again the way runs are, between its ends through its
// chart, clear of every other cut edge; the caller checks the charts
// again.
void straighten_chart_slits(const SeamMesh& mesh, ChartLabels labels, ChartCut& charts);

// `labels` with the teeth flipped, the runs rerouted, and the teeth that
// left flipped again.
ChartLabels straighten_chart_borders(const SeamMesh& mesh, ChartLabels labels);

}  // namespace tv::inference::seam
