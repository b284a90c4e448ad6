#pragma once

// Straightening the borders between a seam piece's charts. Charts grown or
// split face by face meet along borders that stair-step over the faces, a
// tooth of one chart poking into the next at every other triangle; no
// artist cuts there. A face of chart A whose every edge but one borders
// chart B, at corners that B surrounds, goes over to B when the border
// costs less for it: its one edge instead of the others. A border costs its
// length, less along a crease, and least along a concave one, where the
// seam hides in a fold (under a limb, inside an ear). Both charts stay
// disks if they were; the charts' unwrap is checked after as before.

#include "inference/seam/seam_charts.h"

namespace tv::inference::seam {

// `labels` with the teeth flipped, a bounded number of sweeps over the
// faces. Chart numbers stay; no chart loses its last face. Faces on the
// piece's border or the user's seams stay where they are.
ChartLabels straighten_chart_borders(const SeamMesh& mesh, ChartLabels labels);

}  // namespace tv::inference::seam
