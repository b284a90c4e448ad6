// The cut kept for one seam piece (seam_piece_cut.h), and the normal-chart
// fallback behind it: charts split until their unwrap is flat.
#include "inference/seam/seam_piece_cut.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/log.h"
#include "inference/seam/seam_chart_borders.h"
#include "inference/seam/seam_unwrap_check.h"

namespace tv::inference::seam {
namespace {

bool is_cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The request's cancel flag and the caller's view of the splitting rounds,
// handed down together; it reads as the flag wherever one is wanted.
struct CutRun {
    const std::atomic<bool>& flag;
    const SplitRoundHook& after_round;
    operator const std::atomic<bool>&() const { return flag; }
};

bool cuts_any(const EdgeCut& cut) { return std::find(cut.begin(), cut.end(), 1) != cut.end(); }

// Rounds of splitting at most: each round halves every failing chart, so
// this allows far more charts than a piece of the request's size needs.
constexpr int kMaxSplitRounds = 24;

// The most conformal or area distortion (area-weighted over the chart, 1 is
// none) any chart the program cuts may keep, whoever cut it: a chart over it
// is split like one that folds. Charts that stay over it after
// kMaxSplitRounds (or are single faces) are kept, and the log says so.
constexpr double kChartDistortionBound = 1.3;

// A fallback cut: its charts, how well they unwrap, and where they started.
struct FallbackCut {
    enum Unwrap { kFolds, kUnfolded, kFlat };
    ChartCut charts;
    Unwrap unwrap = kFolds;
    std::uint32_t chart_count = 0;
    // The program's unwrap under the cut, when it is unfolded (seam_unwrap_check.h).
    double conformal = kDistortionCap;
    double area_distortion = kDistortionCap;
    bool from_cone = false;
};

std::uint32_t count_charts(const SeamMesh& mesh, const EdgeCut& cut) {
    const std::vector<std::uint32_t> labels = chart_labels(mesh, cut);
    return labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
}

// The flat charts `out` of `labels` with their borders straightened
// (seam_chart_borders.h), where the straightened charts still unwrap flat
// within `distortion_bound`; where some do not, their faces (and those
// that left them) go back to `labels` and the rest are tried once more,
// with the slits as the charts' cut graphs leave them.
void straighten(const SeamMesh& mesh, const ChartLabels& labels, FallbackCut& out, double distortion_bound,
                const CutRun& cancel) {
    ChartLabels straight = straighten_chart_borders(mesh, labels);
    for (int attempt = 0; attempt < 2 && !is_cancelled(cancel); ++attempt) {
        ChartCut charts = cut_along_charts(mesh, straight);
        // Slits are straightened on the first attempt only.
        if (attempt == 0) straighten_chart_slits(mesh, straight, charts);
        if (charts.cut == out.charts.cut) return;
        std::vector<std::uint8_t> failed = unflattened_faces(mesh, charts.cut);
        if (std::find(failed.begin(), failed.end(), 1) == failed.end()) {
            UnwrapCheck check = check_unwrap(mesh, charts.cut, cancel, true, distortion_bound);
            if (check.flat) {
                out.charts = std::move(charts);
                out.conformal = check.conformal;
                out.area_distortion = check.area_distortion;
                return;
            }
            failed = std::move(check.failed_faces);
        }
        // Chart numbers are the same in both labellings.
        std::vector<std::uint8_t> failed_chart(*std::max_element(labels.begin(), labels.end()) + 1, 0);
        for (std::uint32_t f = 0; f < failed.size(); ++f)
            if (failed[f]) failed_chart[straight[f]] = 1;
        for (std::uint32_t f = 0; f < straight.size(); ++f)
            if (failed_chart[straight[f]] || failed_chart[labels[f]]) straight[f] = labels[f];
    }
}

// From `labels`, round by round: the charts' teeth flipped
// (seam_chart_borders.h), then each chart that does not flatten, folds,
// lies over itself or distorts more than `distortion_bound` is cut in two
// (split_charts) and the charts unwrapped again, until they pass; passing
// charts get their borders straightened (straighten). When they never
// pass, the first charts that fold nothing and keep within the bound, else
// the last that fold nothing, else the last.
FallbackCut split_until_flat(const SeamMesh& mesh, ChartLabels labels, bool from_cone, double distortion_bound,
                             const CutRun& cancel) {
    std::optional<ChartCut> unfolded;
    bool unfolded_within_bound = false;
    FallbackCut out{.from_cone = from_cone};
    for (int round = 0;; ++round) {
        labels = flip_chart_teeth(mesh, std::move(labels));
        out.charts = cut_along_charts(mesh, labels);
        if (is_cancelled(cancel)) return out;
        std::vector<std::uint8_t> failed = unflattened_faces(mesh, out.charts.cut), refused;
        if (std::find(failed.begin(), failed.end(), 1) == failed.end()) {
            UnwrapCheck check = check_unwrap(mesh, out.charts.cut, cancel, true, distortion_bound);
            if (check.flat) {
                out.unwrap = FallbackCut::kFlat;
                out.conformal = check.conformal;
                out.area_distortion = check.area_distortion;
                straighten(mesh, labels, out, distortion_bound, cancel);
                out.chart_count = count_charts(mesh, out.charts.cut);
                return out;
            }
            if (check.unfolded && (!unfolded || !unfolded_within_bound)) {
                unfolded = out.charts;
                unfolded_within_bound = check.within_bound;
                out.conformal = check.conformal;
                out.area_distortion = check.area_distortion;
            }
            failed = std::move(check.failed_faces);
            refused = std::move(check.refused_faces);
        }
        if (cancel.after_round) cancel.after_round(round);
        if (round == kMaxSplitRounds) break;
        // Charts the unwrap refused split first where flat faces join them;
        // the others that fail are cut in two.
        const std::vector<std::uint8_t> was_refused = refused;
        ChartLabels at_flat = split_at_flat_faces(mesh, labels, refused);
        for (std::uint32_t f = 0; f < refused.size(); ++f) failed[f] = failed[f] && !(was_refused[f] && !refused[f]);
        ChartLabels split = split_charts(mesh, at_flat, failed);
        if (split == labels) break;
        labels = std::move(split);
    }
    if (unfolded) {
        out.charts = std::move(*unfolded);
        out.unwrap = FallbackCut::kUnfolded;
    }
    out.chart_count = count_charts(mesh, out.charts.cut);
    return out;
}

// The normal-chart fallback: split until flat from the widest cone's
// charts (kChartConeCosine, the fewest of its joins) and from the whole piece as
// one chart; the one that unwraps better, else the one with fewer charts,
// the cone's on a tie as its charts bend less. Neither start alone makes
// as few charts (the seam model card gives the figures).
// `distortion_bound`: the most conformal or area distortion a chart may
// keep (kDistortionCap: any).
FallbackCut chart_fallback_cut(const SeamMesh& mesh, double distortion_bound, const CutRun& cancel) {
    FallbackCut best =
        split_until_flat(mesh, normal_chart_labelings(mesh, kChartConeCosine).front(), true, distortion_bound, cancel);
    if (is_cancelled(cancel)) return best;
    FallbackCut whole =
        split_until_flat(mesh, ChartLabels(mesh.topology.face_count(), 0), false, distortion_bound, cancel);
    if (whole.unwrap > best.unwrap || (whole.unwrap == best.unwrap && whole.chart_count < best.chart_count))
        return whole;
    return best;
}

// The walk's cut against the fallback's where both unwrap without a fold:
// the walk's is kept unless it makes more than kWalkChartRatio times the
// fallback's charts while the fallback's charts are flat and their
// conformal and area distortions are within kDistortionTolerance of the
// walk's. The walk over-cuts some real meshes into near-conformal slivers,
// whose charts are a little truer to angles than the fallback's: hence the
// tolerance. The ratio leaves the walk's cut where its count is near the
// teacher's (the seam model card gives the meshes and figures).
constexpr double kWalkChartRatio = 3.0;
constexpr double kDistortionTolerance = 0.12;

// An over-cut gives way only to a cut: where the normal charts would leave
// the piece whole, the walk's flat, unfolded cut stays, so that a disk the
// network cuts still gets a suggestion.
bool fallback_beats_walk(std::uint32_t walk_charts, const UnwrapCheck& walk, const FallbackCut& fallback) {
    return fallback.unwrap == FallbackCut::kFlat && cuts_any(fallback.charts.cut) &&
           walk_charts > kWalkChartRatio * fallback.chart_count &&
           fallback.conformal <= walk.conformal * (1.0 + kDistortionTolerance) &&
           fallback.area_distortion <= walk.area_distortion * (1.0 + kDistortionTolerance);
}

// A piece that is one disk and unwraps flat with no cut is still cut when
// its unwrap distorts angles or areas more than this (area-weighted, 1 is
// none), and then split until no chart does. A piece left whole should lay
// out no worse than the charts the program cuts elsewhere. A hemisphere
// stays whole, as does any developable sheet (a flat grid, a folded strip);
// an open box is cut. The seam model card says how the bound was checked.
constexpr double kWholeChartDistortion = 1.10;

// The bound a piece's fallback charts are held to: kWholeChartDistortion
// where the piece is one disk that unwraps flat whole but too distorted,
// kChartDistortionBound elsewhere.
double fallback_bound(const SeamMesh& mesh, const CutRun& cancel) {
    const EdgeCut none(mesh.edges.size(), 0);
    if (!cut_flattens(mesh, none)) return kChartDistortionBound;
    const UnwrapCheck whole = check_unwrap(mesh, none, cancel, true);
    if (!whole.flat || std::max(whole.conformal, whole.area_distortion) <= kWholeChartDistortion)
        return kChartDistortionBound;
    base::log_info("[SeamInference] A piece of {} faces unwraps whole with distortion {:.3f} / {:.3f}; its charts "
                   "are split until none exceeds {:.2f}",
                   mesh.topology.face_count(), whole.conformal, whole.area_distortion, kWholeChartDistortion);
    return kWholeChartDistortion;
}

// The normal-chart cut of a piece, whichever way the fallback was reached:
// that the walk over-cut a disk says nothing about whether the disk may
// stay whole.
FallbackCut fallback_cut(const SeamMesh& mesh, const CutRun& cancel) {
    return chart_fallback_cut(mesh, fallback_bound(mesh, cancel), cancel);
}

// A piece that would stay whole is still cut along its creases, where its
// faces turn by more than this, when the regions between them unwrap flat:
// a hard edge inside one chart bakes badly, so artists split UVs there. 60
// degrees is the crease of the dihedral cut graph the seam gate compares
// with (tools/ml/eval/baselines.py).
constexpr double kCreaseDegrees = 60.0;

// The cut along the piece's creases, its regions split as the fallback's
// charts are until they unwrap flat; none where it has no crease or the
// regions never unwrap flat.
std::optional<ChartCut> crease_cut(const SeamMesh& mesh, const CutRun& cancel) {
    ChartLabels labels = crease_labels(mesh, std::cos(kCreaseDegrees * std::numbers::pi / 180.0));
    if (std::find_if(labels.begin(), labels.end(), [](std::uint32_t l) { return l != 0; }) == labels.end()) {
        return std::nullopt;
    }
    FallbackCut cut = split_until_flat(mesh, std::move(labels), false, kChartDistortionBound, cancel);
    if (cut.unwrap != FallbackCut::kFlat || !cuts_any(cut.charts.cut)) return std::nullopt;
    return std::move(cut.charts);
}

// The walk's cut with each chart over kChartDistortionBound split until none
// is, as the fallback splits its charts; `check` becomes the result's (not
// unfolded when the split charts never unwrap flat, so the fallback cuts).
void bound_walk(const SeamMesh& mesh, EdgeCut& walked, std::vector<std::uint32_t>& group, UnwrapCheck& check,
                const CutRun& cancel) {
    FallbackCut split =
        split_until_flat(mesh, chart_labels(mesh, walked), false, kChartDistortionBound, cancel);
    base::log_info("[SeamInference] The walk's charts of a piece of {} faces distort {:.3f} / {:.3f}; split over "
                   "{:.2f}: {} charts{}",
                   mesh.topology.face_count(), check.conformal, check.area_distortion, kChartDistortionBound,
                   split.chart_count, split.unwrap == FallbackCut::kFlat ? "" : ", not flat everywhere");
    if (split.unwrap != FallbackCut::kFlat) {
        check.unfolded = false;
        return;
    }
    walked = std::move(split.charts.cut);
    group = std::move(split.charts.group);
    check.conformal = split.conformal;
    check.area_distortion = split.area_distortion;
    check.within_bound = true;
}

void log_fallback(std::uint32_t faces, const char* walk, const FallbackCut& charts) {
    base::log_info(
        "[SeamInference] The walk's cut of a piece of {} faces {}; normal charts cut it instead "
        "({} charts split from {}{})",
        faces, walk, charts.chart_count, charts.from_cone ? "the widest normal cone's charts" : "the whole piece",
        charts.unwrap == FallbackCut::kFlat ? "" : ", not flat everywhere");
}

// The cut kept (piece_cut), whatever a cancel left of it.
EdgeCut piece_cut_of(const SeamMesh& mesh, EdgeCut walked, std::vector<std::uint32_t>& group, const CutRun& cancel) {
    const bool walked_any = cuts_any(walked);
    const std::uint32_t faces = mesh.topology.face_count();
    if (walked_any && cut_flattens(mesh, walked)) {
        UnwrapCheck check = check_unwrap(mesh, walked, cancel, false, kChartDistortionBound);
        if (check.unfolded && !check.within_bound && !is_cancelled(cancel)) bound_walk(mesh, walked, group, check, cancel);
        if (check.unfolded) {
            const std::uint32_t walk_charts = count_charts(mesh, walked);
            // No fallback, of one chart at least, could make few enough.
            if (walk_charts <= kWalkChartRatio) return walked;
            FallbackCut charts = fallback_cut(mesh, cancel);
            if (is_cancelled(cancel) || !fallback_beats_walk(walk_charts, check, charts)) return walked;
            base::log_info("[SeamInference] The walk's cut of a piece of {} faces makes {} charts (distortion "
                           "{:.3f} / {:.3f}); normal charts make {} ({:.3f} / {:.3f}) and cut it instead",
                           faces, walk_charts, check.conformal, check.area_distortion, charts.chart_count,
                           charts.conformal, charts.area_distortion);
            group = std::move(charts.charts.group);
            return std::move(charts.charts.cut);
        }
    }
    FallbackCut charts = fallback_cut(mesh, cancel);
    const char* walk = walked_any ? "does not unwrap flat" : "is empty";
    if (!cuts_any(charts.charts.cut)) {
        if (std::optional<ChartCut> creases = is_cancelled(cancel) ? std::nullopt : crease_cut(mesh, cancel)) {
            base::log_info("[SeamInference] A piece of {} faces that unwraps whole is cut along its creases", faces);
            group = std::move(creases->group);
            return std::move(creases->cut);
        }
        base::log_info("[SeamInference] The walk's cut of a piece of {} faces {}; normal charts need no cut there",
                       faces, walk);
        group = std::move(charts.charts.group);
        return std::move(charts.charts.cut);
    }
    group = std::move(charts.charts.group);
    log_fallback(faces, walk, charts);
    return std::move(charts.charts.cut);
}

}  // namespace

EdgeCut piece_cut(const SeamMesh& mesh, EdgeCut walked, std::vector<std::uint32_t>& group,
                  const std::atomic<bool>& flag, const SplitRoundHook& after_round) {
    const CutRun cancel{flag, after_round};
    EdgeCut kept = piece_cut_of(mesh, std::move(walked), group, cancel);
    if (!is_cancelled(flag)) return kept;
    // A cancelled run keeps nothing it found on the way.
    std::fill(kept.begin(), kept.end(), 0);
    group.assign(kept.size(), 0);
    return kept;
}

}  // namespace tv::inference::seam
