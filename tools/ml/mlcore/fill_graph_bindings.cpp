// The fill graph model's training data from the program's own fill request:
// a view of a target with an edit mesh around a hole is segmented and routed
// into a region layout as the worker does it, the sampled search draws its
// plans, a recording model keeps every region's features as the search hands
// them to the model, and each distinct region is then solved with the
// shipped templates. The tree search alone runs on the same layout for
// comparison. Also the program's loader and forward pass for exported files.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base/muted_stdout.h"
#include "binding_inputs.h"
#include "inference/fill_graph_model.h"
#include "inference/fill_model_search.h"
#include "inference/fill_scoring.h"
#include "inference/patch/patch_stages.h"
#include "models/patch_template.h"
#include "solver/patch_problem.h"
#include "solver/patch_solver.h"

namespace py = pybind11;
namespace solver = tv::solver;
namespace patch = tv::inference::patch;
using tv::inference::FillCandidateFeatures;

namespace {

using mlcore::edit_mesh_of;
using mlcore::FloatArray;
using mlcore::vec3_of;

// The solver's own key of a region under a plan: its edges' states.
using RegionKey = std::pair<std::uint64_t, std::vector<std::uint16_t>>;

// Packs each edge's state into 16 bits, points in the high byte and variant in the low one: 3
// interior points with variant 2 give 3 * 256 + 2 = 770. An edge with status 0 becomes 0xFFFF
// whatever its other fields hold. Values follow the order of region.edges, and the region index
// leads the key, so two regions with equal edge states stay distinct.
RegionKey region_key(const solver::FillRegion& region, std::span<const solver::EdgeState> states) {
    RegionKey key{region.index, {}};
    for (const solver::EdgeUse& use : region.edges) {
        const solver::EdgeState& s = states[use.edge];
        key.second.push_back(s.status == 0 ? 0xFFFF : static_cast<std::uint16_t>(s.interior_points * 256 + s.variant));
    }
    return key;
}

// One region of one recorded plan. Plans that share a region under the same edge states point at
// the same problem, so it is solved once however often it is drawn.
struct RecordedRegion {
    std::size_t problem = 0;  // index into the distinct problems
    bool rectangle = false;
};

// A region's problem is kept by value, while settings is a borrowed pointer: what it points at
// must still be alive when draw_and_solve solves the problem after the search. Empty features mark
// a region the model cannot read; it keeps its place in the list, so indices stay valid, but is
// not solved.
struct DistinctProblem {
    solver::PatchProblem problem;
    const solver::PatchSolverSettings* settings = nullptr;
    std::optional<FillCandidateFeatures> features;
};

// Keeps what the sampled search hands to its model: each plan that reaches
// the model, with its regions in the order the model scores them.
class RecordingModel final : public solver::FillModel {
public:
    explicit RecordingModel(float corner_angle) : corner_angle_(corner_angle) {}

    // Reporting no obstacle lets the search treat the recorder as a usable model.
    std::optional<std::string> unavailable() const override { return std::nullopt; }

    // Called region by region ahead of predict. Regions are gathered in pending_ and become a plan
    // only when predict arrives, so the edge states are what tells one plan's regions from the
    // next one's.
    std::unique_ptr<const solver::FillModelInput> read_region(const solver::FillModelRegion& r) override {
        const std::vector<solver::EdgeState> states(r.edge_states.begin(), r.edge_states.end());
        // Different edge states mean a new plan has begun. Regions still pending then belong to a
        // plan that never reached predict, for example one dropped after an unreadable region, and
        // must not leak into this one. Both actions hang on the if through the comma.
        if (states != pending_states_) pending_.clear(), pending_states_ = states;
        RegionKey key = region_key(r.region, r.edge_states);
        auto it = index_.find(key);
        // Features are computed only the first time a key is seen; later plans reuse the entry.
        // The index is the position in problems, which only grows, so stored indices never move.
        if (it == index_.end()) {
            problems.push_back({r.problem, &r.settings, tv::inference::fill_model_region_features(r)});
            it = index_.emplace(std::move(key), problems.size() - 1).first;
        }
        // The check comes after the problem is stored, so an unreadable region still shows up in
        // problems, and its key spares a second feature computation. It is not added to the
        // pending plan.
        if (!problems[it->second].features) return nullptr;
        // The flag can be true only when complex patches are off and the boundary reads as a grid
        // rectangle at the given corner angle, in radians.
        const bool rectangle = !r.settings.generate_complex_patches &&
                               solver::grid_rectangle_sides(r.problem.plane_points, corner_angle_).has_value();
        pending_.push_back({it->second, rectangle});
        // The input is an empty token: it tells the search that the region was read, while the
        // data itself stays in the recorder.
        return std::make_unique<solver::FillModelInput>();
    }

    std::expected<std::vector<float>, std::string> predict(
        const std::vector<const solver::FillModelInput*>& regions) override {
        // One predict call closes one plan. Regions and edge states are pushed together, so
        // plans[k] and plan_states[k] describe the same plan; fill_request_plans relies on this
        // when it pairs deviations with plans.
        plans.push_back(std::move(pending_));
        plan_states.push_back(std::move(pending_states_));
        // A moved-from vector has an unspecified value, so both are cleared explicitly. With empty
        // states the next read_region starts afresh even when the next plan repeats this one's
        // edge states.
        pending_.clear();
        pending_states_.clear();
        // Each region gets the same score, one per input, so the recorder itself favours no region
        // over another.
        return std::vector<float>(regions.size(), 0.5f);
    }

    // These three lists are the recorder's result and are read once the search has returned.
    // Entries of plans index into problems.
    std::vector<DistinctProblem> problems;
    std::vector<std::vector<RecordedRegion>> plans;
    std::vector<std::vector<solver::EdgeState>> plan_states;

private:
    float corner_angle_;
    std::map<RegionKey, std::size_t> index_;
    std::vector<RecordedRegion> pending_;
    std::vector<solver::EdgeState> pending_states_;
};

// The request's view of the target, segmented and routed as the worker does
// it (no learned borders); none when the view has nothing to fill.
std::optional<solver::PatchLayout> request_layout(const tv::editmesh::Mesh& mesh,
                                                  const tv::inference::requests::FillRequestParameters& parameters,
                                                  const patch::PatchPipelineParams& params,
                                                  const std::vector<tv::document::Guide>& guides) {
    // Each stage needs the one before: the fitted view feeds the segmentation, whose layout is
    // then routed. A failure in either of the first two ends in an empty result, without the
    // reason.
    auto view = patch::fitted_request_view(parameters, mesh, guides, params);
    if (!view) return std::nullopt;
    // The flag is constant and never set, so the segmentation runs to its end.
    const std::atomic<bool> cancel{false};
    auto regions = tv::inference::segmentation::segment_view(*view, params.segmentation, std::nullopt, cancel);
    if (!regions) return std::nullopt;
    // Routing takes over the segmented layout by move; regions->layout must not be read
    // afterwards.
    return solver::route_patch_edge_paths(std::move(regions->layout), params.solver);
}

// Sum over the layout's open edges of how far the plan moved each from its
// preferred subdivision: the search's deviation of the plan.
std::uint32_t plan_deviation(const std::vector<solver::EdgeState>& before, const std::vector<solver::EdgeState>& plan) {
    std::uint32_t sum = 0;
    // The bound is the shorter list, so a plan of another length is compared only over the edges
    // both have.
    for (std::size_t e = 0; e < before.size() && e < plan.size(); ++e) {
        // The status before the search decides which edges count; the plan's own status is not
        // looked at.
        if (before[e].status != 1) continue;
        // The subtraction is done in int so that a smaller plan value gives a negative difference
        // and not a wrapped one. An edge going from 3 points, variant 0 to 5 points, variant 1
        // adds 2 + 1 = 3.
        sum += static_cast<std::uint32_t>(std::abs(int{plan[e].interior_points} - before[e].interior_points) +
                                          std::abs(int{plan[e].variant} - before[e].variant));
    }
    return sum;
}

// Gives the flat feature buffers their numpy shapes: [n, 36], [4, n, n] and [27]. The copies use
// the buffers' own sizes, so these must match the shapes; for n = 3 that is 108 and 36 floats. It
// creates Python objects and so needs the GIL.
py::dict features_dict(const FillCandidateFeatures& f) {
    const auto n = static_cast<py::ssize_t>(f.nodes);
    py::array_t<float> nodes({n, py::ssize_t{36}}), maps({py::ssize_t{4}, n, n}), globals(py::ssize_t{27});
    std::memcpy(nodes.mutable_data(), f.node_features.data(), f.node_features.size() * sizeof(float));
    std::memcpy(maps.mutable_data(), f.maps.data(), f.maps.size() * sizeof(float));
    std::memcpy(globals.mutable_data(), f.global_features.data(), 27 * sizeof(float));
    return py::dict(py::arg("nodes") = nodes, py::arg("maps") = maps, py::arg("globals") = globals);
}

// ok tells whether the search returned a completion. The other numbers are gathered either way, so
// a failed run can still report filled slots and solves.
struct TreeOutcome {
    bool ok = false;
    std::uint64_t filled = 0, solves = 0;
    float quality = 0.0f;
    double seconds = 0.0;
};

// The tree search alone on the layout; quality is 0.5 * (mean + minimum)
// of the fills' scores.
TreeOutcome tree_search_outcome(solver::PatchLayout layout, const solver::PatchSolverFn& solve,
                                solver::PatchInferenceParams params) {
    // params and layout are the function's own copies, so neither this switch nor the fills
    // written to the layout reach the caller.
    params.tree_search_only = true;
    TreeOutcome out;
    // Wraps the solver only to count its calls; arguments and result pass through unchanged. It
    // captures out by reference and so must not be used after this function returns.
    const solver::PatchSolverFn counted = [&](const solver::PatchProblem& p, const solver::PatchSolverSettings& s,
                                              const solver::CancelFlag& c) {
        ++out.solves;
        return solve(p, s, c);
    };
    const solver::CancelFlag cancel{false};
    const auto started = std::chrono::steady_clock::now();
    out.ok = solver::greedy_completion(layout, counted, nullptr, params, cancel).has_value();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    float sum = 0.0f, lo = 0.0f;
    // The fills are read back from the layout, which the search completes in place. Slots that are
    // not filled or hold no solution are left out of the mean and the minimum.
    for (const solver::RegionSlot& slot : layout.state.slots) {
        if (slot.kind != solver::SlotKind::Filled || !slot.solution) continue;
        // The first fill seeds the minimum; compared with the initial 0 it would stay at 0 for
        // positive scores. This has to run before filled is incremented.
        lo = out.filled == 0 ? slot.solution->score : std::fmin(lo, slot.solution->score);
        sum += slot.solution->score;
        ++out.filled;
    }
    // Scores 0.8 and 0.6 have mean 0.7 and minimum 0.6, hence quality 0.65. With no fill the
    // quality is 0 and the division is avoided.
    out.quality = out.filled ? 0.5f * (sum / static_cast<float>(out.filled) + lo) : 0.0f;
    return out;
}

// solved, score and cost run parallel to recorder->problems, and deviations parallel to
// recorder->plans. tree stays empty unless the comparison was asked for.
struct RequestPlans {
    std::size_t layout_regions = 0;
    std::unique_ptr<RecordingModel> recorder;
    std::vector<std::uint8_t> solved;
    std::vector<float> score, cost;
    std::vector<std::uint32_t> deviations;
    std::optional<TreeOutcome> tree;
};

// Draws the plans, solves every distinct region they hold and, when asked,
// runs the tree search alone; none when the view gives no layout.
std::optional<RequestPlans> draw_and_solve(const tv::editmesh::Mesh& mesh,
                                           const tv::inference::requests::FillRequestParameters& parameters,
                                           const std::vector<tv::document::Guide>& guides, std::uint64_t sample_budget,
                                           bool tree_search) {
    // Loaded on the first call and kept for the life of the process. A failed load is kept too, so
    // each later call throws again without another attempt.
    static const auto library = tv::models::load_template_library();
    if (!library) throw std::runtime_error("the template library did not load");
    tv::base::MutedStdout muted;
    patch::PatchPipelineParams params = patch::pipeline_params(parameters);
    tv::inference::use_learned_fill_ranking(params.solver);
    params.solver.sample_budget = sample_budget;
    params.solver.shortlist_size = 1;
    auto layout = request_layout(mesh, parameters, params, guides);
    if (!layout) return std::nullopt;
    const solver::PatchSolverFn solve = solver::template_patch_solver(*library);
    RequestPlans out;
    out.layout_regions = layout->regions.size();
    // The setting is in degrees and the recorder wants radians, so it is multiplied by pi / 180:
    // 45 degrees become about 0.785.
    out.recorder = std::make_unique<RecordingModel>(params.solver.corner_angle_degrees * 0.017453292f);
    const solver::CancelFlag cancel{false};
    {
        // The search works on a copy because the untouched layout is needed twice more: as the
        // baseline of the deviations and as the start of the tree search. Its return value is
        // dropped, since what counts is what the recorder gathered.
        solver::PatchLayout drawn = *layout;
        (void)solver::fill_candidate_search(drawn, solve, out.recorder.get(), params.solver,
                                            solver::SearchStop(cancel, params.solver.work_budget));
    }
    const auto& problems = out.recorder->problems;
    // Sized only now, when the search has found its last distinct problem. The zeros stay in place
    // for problems that are skipped or fail.
    out.solved.assign(problems.size(), 0);
    out.score.assign(problems.size(), 0.0f);
    out.cost.assign(problems.size(), 0.0f);
    for (std::size_t i = 0; i < problems.size(); ++i) {
        if (!problems[i].features) continue;
        auto s = solve(problems[i].problem, *problems[i].settings, cancel);
        // A fill with a NaN or infinite score or cost counts as unsolved, so the arrays handed to
        // Python hold finite numbers only.
        if (!s || !std::isfinite(s->score) || !std::isfinite(s->cost)) continue;
        out.solved[i] = 1, out.score[i] = s->score, out.cost[i] = s->cost;
    }
    for (const auto& states : out.recorder->plan_states)
        out.deviations.push_back(plan_deviation(layout->state.edge_states, states));
    // Copies the layout once more, so the tree search starts from the same edge states as the
    // sampled search did.
    if (tree_search) out.tree = tree_search_outcome(*layout, solve, params.solver);
    return out;
}

// Everything the fill graph model's training and gate read of one request.
py::object fill_request_plans(FloatArray mesh_positions, const std::vector<std::vector<std::uint32_t>>& mesh_faces,
                              FloatArray target_positions, const std::vector<std::uint32_t>& target_triangles,
                              const std::vector<float>& eye, const std::vector<float>& forward,
                              const std::vector<float>& up, float fov, float depth_tolerance, int viewport,
                              const std::vector<std::vector<std::vector<float>>>& guide_strokes,
                              std::uint64_t sample_budget, bool tree_search) {
    // Sized up front, one guide per stroke. A stroke without points gives a guide without points,
    // and a point that does not have three values throws.
    std::vector<tv::document::Guide> guides(guide_strokes.size());
    for (std::size_t g = 0; g < guide_strokes.size(); ++g)
        for (const auto& point : guide_strokes[g]) guides[g].points.push_back({vec3_of(point)});
    // "Predict ahead" off: the layout is segmented without learned borders.
    tv::inference::requests::FillRequestParameters parameters =
        mlcore::request_of(target_positions, target_triangles, eye, forward, up, fov, viewport, depth_tolerance);
    parameters.skip_learned_fields = true;
    const tv::editmesh::Mesh mesh = edit_mesh_of(mesh_positions, mesh_faces);
    std::optional<RequestPlans> run;
    {
        // Python arrays and lists were turned into C++ values above, so the long run touches no
        // Python object and other Python threads can proceed. If it throws, the GIL is taken back
        // during unwinding, before the exception is translated.
        py::gil_scoped_release released;
        run = draw_and_solve(mesh, parameters, guides, sample_budget, tree_search);
    }
    if (!run) return py::none();
    py::list problems, plans;
    for (std::size_t i = 0; i < run->recorder->problems.size(); ++i) {
        const auto& p = run->recorder->problems[i];
        // The explicit py::object gives both branches of the conditional a common type. Problems
        // are appended in recorder order, which is what makes the region indices below valid in
        // Python.
        problems.append(py::dict(py::arg("features") = p.features ? py::object(features_dict(*p.features)) : py::none(),
                                 py::arg("solved") = bool(run->solved[i]), py::arg("score") = run->score[i],
                                 py::arg("cost") = run->cost[i], py::arg("boundary") = p.problem.boundary.size()));
    }
    for (std::size_t k = 0; k < run->recorder->plans.size(); ++k) {
        py::list regions, rectangles;
        for (const RecordedRegion& r : run->recorder->plans[k])
            regions.append(r.problem), rectangles.append(r.rectangle);
        plans.append(py::dict(py::arg("regions") = regions, py::arg("rectangles") = rectangles,
                              py::arg("deviation") = run->deviations[k]));
    }
    py::object tree = py::none();
    if (run->tree)
        tree = py::dict(py::arg("ok") = run->tree->ok, py::arg("filled") = run->tree->filled,
                        py::arg("quality") = run->tree->quality, py::arg("solves") = run->tree->solves,
                        py::arg("seconds") = run->tree->seconds);
    return py::dict(py::arg("problems") = problems, py::arg("plans") = plans, py::arg("tree") = tree,
                    py::arg("layout_regions") = run->layout_regions);
}

// Scores records (dicts of nodes, maps, globals) with the program's loader
// and forward pass over a configuration and weights image.
std::vector<float> fill_model_forward(const std::string& config, const py::bytes& weights, const py::list& records) {
    // A copy of the Python bytes; the span passed to the loader points into it, so it has to live
    // through the call.
    const std::string bytes = weights;
    auto model = tv::inference::load_fill_model(config, std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (!model) throw std::runtime_error(model.error());
    std::vector<FillCandidateFeatures> batch;
    for (const py::handle& item : records) {
        const py::dict record = py::reinterpret_borrow<py::dict>(item);
        // The cast to FloatArray converts other element types and strided arrays to contiguous
        // row-major float32, which is what allows the flat copies from data() below.
        FloatArray nodes = record["nodes"].cast<FloatArray>(), maps = record["maps"].cast<FloatArray>(),
                   globals = record["globals"].cast<FloatArray>();
        FillCandidateFeatures f;
        // The node count comes from the first dimension, so nodes must be [n, 36] and maps [4, n,
        // n], the shapes features_dict produces.
        f.nodes = static_cast<std::size_t>(nodes.shape(0));
        f.node_features.assign(nodes.data(), nodes.data() + nodes.size());
        f.maps.assign(maps.data(), maps.data() + maps.size());
        std::copy(globals.data(), globals.data() + 27, f.global_features.begin());
        batch.push_back(std::move(f));
    }
    auto scores = model->forward(tv::inference::stack_fill_model_batch(batch));
    if (!scores) throw std::runtime_error(scores.error());
    return *scores;
}

}  // namespace

void bind_fill_graph(py::module_& m) {
    // pybind11 matches argument names to parameters by position, so this list must keep the order
    // of the C++ signature; swapping fov and depth_tolerance here would silently exchange their
    // values.
    m.def("fill_request_plans", &fill_request_plans, py::arg("mesh_positions"), py::arg("mesh_faces"),
          py::arg("target_positions"), py::arg("target_triangles"), py::arg("eye"), py::arg("forward"), py::arg("up"),
          py::arg("fov") = 0.75f, py::arg("depth_tolerance") = 0.05f, py::arg("viewport") = 1024,
          py::arg("guides") = std::vector<std::vector<std::vector<float>>>{}, py::arg("sample_budget") = 64,
          py::arg("tree_search") = true,
          "The fill request's region layout for this view and guide strokes (lists of points), the plans its sampled "
          "search draws (regions as "
          "indices into the distinct problems, rectangle flags, deviation), each distinct region's fill-graph "
          "features (None when the model cannot read it) and solve_patch outcome (solved, score, cost), and the "
          "tree search's outcome alone; None when the view gives no layout.");
    m.def("fill_model_forward", &fill_model_forward, py::arg("config"), py::arg("weights"), py::arg("records"),
          "Scores [B] of feature records by the program's fill graph loader and forward pass.");
}
