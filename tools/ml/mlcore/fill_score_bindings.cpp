// The patch solver's candidate fills for the fill scorer's training
// (tools/ml/fill_score/): every fill solve_patch builds for a loop, with the
// scorer's own input features and the fill's quality measures, and loops
// solved the program's way with candidate scoring weights.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "base/muted_stdout.h"
#include "inference/fill_scoring.h"
#include "models/patch_template.h"
#include "solver/fill.h"
#include "solver/fill_measures.h"
#include "solver/patch_solver.h"

namespace py = pybind11;
namespace solver = tv::solver;
namespace inference = tv::inference;
using tv::base::Vec2;
using tv::solver::FillMeasures;
using tv::solver::measure_fill;

namespace {

// Valence is copied into a vector so that it reaches Python as a plain list.
py::dict measures_dict(const FillMeasures& m) {
    return py::dict(py::arg("faces") = m.faces, py::arg("triangles") = m.triangles,
                    py::arg("mean_jacobian") = m.mean_jacobian, py::arg("min_jacobian") = m.min_jacobian,
                    py::arg("valence") = std::vector<std::uint32_t>(m.valence.begin(), m.valence.end()));
}

// Copies the matrix in one block, which relies on its rows lying one after another, as in numpy's
// default order. A matrix without elements keeps its shape, for example [0, 5], and skips the
// copy.
py::array_t<float> matrix_array(const inference::RowMatrix& m) {
    py::array_t<float> out({static_cast<py::ssize_t>(m.rows()), static_cast<py::ssize_t>(m.cols())});
    if (m.size()) std::memcpy(out.mutable_data(), m.data(), static_cast<std::size_t>(m.size()) * sizeof(float));
    return out;
}

// Gives a one-dimensional array that owns its data, so the candidate may be destroyed afterwards.
// An empty vector becomes an array of length 0.
template <class T>
py::array_t<T> vector_array(const std::vector<T>& values) {
    py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
    return out;
}

// One candidate as the solver built it, with everything the training reads.
struct Candidate {
    std::vector<Vec2> points;
    // The indices are 8-bit, so a candidate can address at most 256 points.
    std::vector<std::uint8_t> boundary, corners, sizes;
    std::uint64_t template_id = 0;
    float cost = 0.0f, layout_energy = 0.0f;
    bool valid = false;
    // In a candidate from candidate_of the extended face features are present; candidate_dict
    // dereferences them without a check.
    inference::FillScoringInputs inputs;
    FillMeasures measures;
};

// Builds a self-contained copy of a fill, since the solver's fill is only lent to the scorer
// callback. It is empty when the scorer's inputs or its extended face features cannot be computed,
// because such a fill gives nothing to train on.
std::optional<Candidate> candidate_of(const solver::PatchFill& fill) {
    const inference::FillMeshView view = inference::fill_mesh_view(fill);
    auto inputs = inference::compute_fill_scoring_inputs(view);
    if (!inputs) return std::nullopt;
    // Needs the plain face features from the step above, hence the order.
    inputs->extended_face_features = inference::compute_extended_face_features(view, inputs->face_features);
    if (!inputs->extended_face_features) return std::nullopt;
    Candidate c;
    c.points.assign(view.points.begin(), view.points.end());
    c.boundary.assign(view.boundary_loop.begin(), view.boundary_loop.end());
    c.corners.assign(view.corners.begin(), view.corners.end());
    c.sizes.assign(view.face_sizes.begin(), view.face_sizes.end());
    c.template_id = fill.patch.template_id;
    c.cost = fill.patch.cost;
    c.layout_energy = fill.patch.layout_energy;
    // Validity is recorded and not used as a filter here, so invalid fills can appear among the
    // candidates too. The score and the index in the wrapper are just zeros, as no ranking has
    // taken place yet.
    c.valid = solver::fill_layout_is_valid(solver::ScoredFill{fill, 0.0f, 0});
    c.inputs = std::move(*inputs);
    // Turns the list of boundary indices into one flag per point, the form measure_fill takes.
    // With 5 points and boundary 0, 1, 2, 3 only the last point is interior.
    std::vector<bool> on_boundary(c.points.size(), false);
    for (std::uint8_t b : c.boundary) on_boundary[b] = true;
    c.measures = measure_fill(c.points, c.corners, c.sizes, on_boundary);
    return c;
}

// The stated rule's score (lower pattern cost, then lower layout energy),
// as the solver computes it, so the solver still picks by the rule while
// every fill is recorded.
std::optional<float> stated_score(float cost, float energy) {
    // A NaN cost cannot be ranked, so the fill gets no score, and collect_candidates then does not
    // record it either.
    if (std::isnan(cost)) return std::nullopt;
    // For energy of 0 or more the term stays between 0 and 1e-4, so energy decides only between
    // fills whose cost terms are nearly equal. Cost 1 and energy 1 give 0.5 - 0.00005 = 0.49995. A
    // NaN energy takes the full 1e-4.
    const float energy_term = std::isnan(energy) ? 1e-4f : 1e-4f * (energy / (1.0f + energy));
    // Infinite energy is handled apart, because infinity divided by infinity is NaN; it takes the
    // full 1e-4 as well.
    return 1.0f / (1.0f + cost) - (std::isinf(energy) ? 1e-4f : energy_term);
}

// A deterministic order whatever the thread count: by the rule, then by
// template and faces.
bool candidate_before(const Candidate& a, const Candidate& b) {
    // Compared field by field: the energy matters only at equal cost, the template only when both
    // are equal, and so on. Points are not part of the order.
    return std::tie(a.cost, a.layout_energy, a.template_id, a.sizes, a.corners) <
           std::tie(b.cost, b.layout_energy, b.template_id, b.sizes, b.corners);
}

// Every fill the solver builds when a scorer ranks them all, or (with
// `rescored` > 0) the valid fills among the rule's first `rescored`, which
// the program's rescoring ranks.
std::vector<Candidate> collect_candidates(const solver::PatchProblem& problem,
                                          const solver::PatchTemplateLibrary& library, bool complex_patterns,
                                          std::uint64_t rescored) {
    // The solver may call the scorer from several threads at once, so additions to found are
    // guarded.
    std::mutex guard;
    std::vector<Candidate> found;
    solver::PatchSolverSettings settings;
    settings.generate_complex_patches = complex_patterns;
    settings.rescored_fills = rescored;
    // The callback captures found and guard by reference, so settings must not be used beyond this
    // function.
    settings.fill_scorer = [&](const solver::PatchFill& fill) -> std::optional<float> {
        const auto score = stated_score(fill.patch.cost, fill.patch.layout_energy);
        if (!score) return std::nullopt;
        // Features and measures are computed outside the lock, which covers just the push. When a
        // candidate cannot be built the score is still returned, so recording does not change the
        // solver's choice.
        if (auto c = candidate_of(fill)) {
            const std::lock_guard lock(guard);
            found.push_back(std::move(*c));
        }
        return score;
    };
    const solver::CancelFlag cancel{false};
    (void)solver::solve_patch(problem, library, settings, cancel);
    // Sorting has to come before the removal of duplicates, since std::unique drops only
    // neighbours that are equal.
    std::ranges::stable_sort(found, candidate_before);
    // The relaxation retry can rebuild a fill already recorded: keep one.
    auto same = [](const Candidate& a, const Candidate& b) {
        // Exact comparison is intended, as a rebuilt fill repeats the same numbers. Points are
        // included so that two fills with the same faces but different geometry both remain.
        return a.template_id == b.template_id && a.cost == b.cost && a.sizes == b.sizes && a.corners == b.corners &&
               a.points == b.points;
    };
    found.erase(std::unique(found.begin(), found.end(), same), found.end());
    return found;
}

// Creates Python objects, so it runs only while the GIL is held; fill_candidates calls it after
// the parallel part.
py::dict candidate_dict(const Candidate& c) {
    std::vector<float> flat;
    // Coordinates are interleaved by hand, so the copy does not depend on the memory layout of
    // Vec2: points (1, 2) and (3, 4) become 1, 2, 3, 4, read as two rows of two.
    for (const Vec2& p : c.points) flat.insert(flat.end(), {p.x, p.y});
    py::array_t<float> points({static_cast<py::ssize_t>(c.points.size()), py::ssize_t{2}});
    std::memcpy(points.mutable_data(), flat.data(), flat.size() * sizeof(float));
    return py::dict(py::arg("points") = points, py::arg("boundary") = vector_array(c.boundary),
                    py::arg("corners") = vector_array(c.corners), py::arg("sizes") = vector_array(c.sizes),
                    py::arg("template_id") = c.template_id, py::arg("cost") = c.cost,
                    py::arg("layout_energy") = c.layout_energy, py::arg("valid") = c.valid,
                    py::arg("face_features") = matrix_array(c.inputs.face_features),
                    py::arg("adjacency") = matrix_array(c.inputs.face_adjacency),
                    py::arg("extended") = matrix_array(*c.inputs.extended_face_features),
                    py::arg("globals") =
                        std::vector<float>(c.inputs.global_features.begin(), c.inputs.global_features.end()),
                    py::arg("measures") = measures_dict(c.measures));
}

// The returned reference stays valid until the process ends, because the static owns the library.
const solver::PatchTemplateLibrary& shipped_library() {
    static const auto library = [] {
        auto loaded = tv::models::load_template_library();
        // Throwing inside the initializer leaves the static uninitialized, so a later call tries
        // to load again.
        if (!loaded) throw std::runtime_error(loaded.error().message);
        return *loaded;
    }();
    return *library;
}

solver::PatchProblem problem_of(const py::array_t<float>& loop) {
    // A loop needs two columns and at least three points, the fewest that enclose an area. The
    // shape is checked before the unchecked view, which does no bounds checks, is opened.
    if (loop.ndim() != 2 || loop.shape(1) != 2 || loop.shape(0) < 3) throw std::invalid_argument("loops are [n, 2]");
    // The view follows the array's strides, so a sliced or transposed numpy array is read
    // correctly without being made contiguous first.
    const auto view = loop.unchecked<2>();
    std::vector<Vec2> points;
    for (py::ssize_t i = 0; i < view.shape(0); ++i) points.push_back({view(i, 0), view(i, 1)});
    return solver::problem_from_points(std::move(points));
}

// Per loop, the list of its candidate fills (dicts), loops side by side on
// `threads` threads.
std::vector<std::vector<py::dict>> fill_candidates(const std::vector<py::array_t<float>>& loops, std::uint64_t rescored,
                                                   bool complex_patterns, int threads) {
    // Loops are read from numpy while the GIL is still held; a malformed one throws before any
    // solving starts.
    std::vector<solver::PatchProblem> problems;
    for (const auto& loop : loops) problems.push_back(problem_of(loop));
    const solver::PatchTemplateLibrary& library = shipped_library();
    // One slot per loop, sized in advance: each task writes its own element, so no lock is needed,
    // and results keep the order of the loops whichever finishes first.
    std::vector<std::vector<Candidate>> found(problems.size());
    {
        // The tasks handle only C++ data. The scope ends before the dicts are built, which gives
        // the GIL back in time.
        py::gil_scoped_release released;
        tv::base::MutedStdout muted;
        // The limit applies to TBB work throughout the process while this object lives, including
        // parallel work nested inside a solve. A thread count of 0 or less is raised to 1.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(std::max(1, threads)));
        tbb::parallel_for(std::size_t{0}, problems.size(), [&](std::size_t i) {
            found[i] = collect_candidates(problems[i], library, complex_patterns, rescored);
        });
    }
    std::vector<std::vector<py::dict>> out(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const Candidate& c : found[i]) out[i].push_back(candidate_dict(c));
    }
    return out;
}

// The loop solved as the program solves it: by the stated rule without
// weights, by the given scoring weights otherwise (only the rule's first
// `rescored` fills when it is not 0). (solved, measures of the
// chosen fill, seconds) per loop, solved one after another on `threads`.
std::vector<py::tuple> solve_ranked(const std::vector<py::array_t<float>>& loops, std::optional<py::bytes> weights,
                                    std::uint64_t rescored, bool complex_patterns, int threads) {
    std::optional<inference::FillScorer> scorer;
    // Without weights the scorer stays empty and fill_scorer is left unset, so the solver ranks by
    // its own default.
    if (weights) {
        // Holds the bytes for the span passed to the loader, so it must live through that call.
        const std::string bytes = *weights;
        auto loaded = inference::load_decoder_weights(std::as_bytes(std::span(bytes.data(), bytes.size())));
        if (!loaded) throw std::runtime_error(loaded.error());
        // The scorer gets a function that hands out a copy of the weights already loaded, so
        // nothing is read again when it asks for them.
        scorer.emplace([w = std::move(*loaded)] { return w; });
    }
    std::vector<solver::PatchProblem> problems;
    for (const auto& loop : loops) problems.push_back(problem_of(loop));
    const solver::PatchTemplateLibrary& library = shipped_library();
    solver::PatchSolverSettings settings;
    settings.generate_complex_patches = complex_patterns;
    if (scorer) settings.fill_scorer = inference::learned_fill_ranking(*scorer);
    settings.rescored_fills = rescored;
    std::vector<std::tuple<bool, FillMeasures, double>> results(problems.size());
    {
        py::gil_scoped_release released;
        tv::base::MutedStdout muted;
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(std::max(1, threads)));
        const solver::CancelFlag cancel{false};
        // A plain loop, so that loops do not compete with one another for cores and distort the
        // timings; the thread limit acts only on parallel work inside a solve.
        for (std::size_t i = 0; i < problems.size(); ++i) {
            const auto started = std::chrono::steady_clock::now();
            const auto solution = solver::solve_patch(problems[i], library, settings, cancel);
            // The clock is read before the measures are computed, so the seconds cover the solve
            // alone.
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // A failed solve still yields an entry, with solved false and default measures, so
            // results line up with the input loops.
            results[i] = {solution.has_value(),
                          solution ? solver::solution_measures(problems[i], *solution) : FillMeasures{}, seconds};
        }
    }
    std::vector<py::tuple> out;
    // Tuples are built here, once the GIL is held again.
    for (const auto& [solved, m, seconds] : results) out.push_back(py::make_tuple(solved, measures_dict(m), seconds));
    return out;
}

}  // namespace

void bind_fill_scoring(py::module_& m) {
    // With the default rescored = 0 the solver is not restricted to the rule's first fills; the
    // names must keep the order of the C++ parameters, to which pybind11 matches them by position.
    m.def("fill_candidates", &fill_candidates, py::arg("loops"), py::arg("rescored") = 0,
          py::arg("complex_patterns") = false, py::arg("threads") = 1,
          "Every fill solve_patch builds for each loop ([n, 2], counter-clockwise) with the shipped templates, or "
          "with rescored > 0 the valid ones among the rule's first `rescored` that the program reranks: per loop a "
          "list of dicts (layout, rule cost and energy, validity, the scorer's input features, measures).");
    // None for weights becomes an empty optional, which selects the ranking without a scorer.
    m.def("solve_ranked", &solve_ranked, py::arg("loops"), py::arg("weights") = py::none(), py::arg("rescored") = 0,
          py::arg("complex_patterns") = false, py::arg("threads") = 1,
          "Each loop solved the program's way, ranked by the stated rule or by these scoring weights (among the "
          "rule's first `rescored` fills unless 0): "
          "[(solved, measures, seconds)].");
}
