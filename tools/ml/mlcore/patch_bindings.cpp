// The patch solver for the template selection (tools/ml/templates/):
// libraries made from record bytes, loops solved one by one with their fill
// quality and time, and every template's fill of every loop on its own.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "base/muted_stdout.h"
#include "models/patch_template.h"
#include "solver/fill_measures.h"
#include "solver/patch_solver.h"

namespace py = pybind11;
namespace solver = tv::solver;

namespace {

// The library the program would read from these records (a record the
// builder rejects is skipped, as in the shipped stream).
solver::PatchTemplateLibrary library_of(const std::vector<py::bytes>& records) {
    // The stream opens with a four-byte record count, followed by the records back to back with
    // nothing between them. Two records of 10 and 20 bytes give 34 bytes, the first four holding
    // the number 2. The count has to match the records appended below.
    std::vector<std::byte> inflated(4);
    const auto count = static_cast<std::uint32_t>(records.size());
    std::memcpy(inflated.data(), &count, 4);
    for (const py::bytes& record : records) {
        const std::string bytes = record;
        const auto* begin = reinterpret_cast<const std::byte*>(bytes.data());
        inflated.insert(inflated.end(), begin, begin + bytes.size());
    }
    auto library = tv::models::read_template_library(inflated);
    if (!library) throw std::runtime_error(library.error().message);
    // Without the move the library would be copied, because the dereferenced result is not a plain
    // local variable.
    return std::move(*library);
}

// Keeps the order of the loops, so problem i belongs to loop i and results can be returned by
// index. One bad loop raises for the whole list.
std::vector<solver::PatchProblem> problems_of(const std::vector<py::array_t<float>>& loops) {
    std::vector<solver::PatchProblem> problems;
    for (const auto& loop : loops) {
        if (loop.ndim() != 2 || loop.shape(1) != 2 || loop.shape(0) < 3)
            throw std::invalid_argument("loops are [n, 2]");
        // Skips the bounds check on each access, which the shape test above makes possible. It
        // follows the array's strides, so slices work too.
        const auto view = loop.unchecked<2>();
        std::vector<tv::base::Vec2> points;
        for (py::ssize_t i = 0; i < view.shape(0); ++i) points.push_back({view(i, 0), view(i, 1)});
        problems.push_back(solver::problem_from_points(std::move(points)));
    }
    return problems;
}

// Only this switch is open to the scripts; the other settings keep the solver's defaults.
solver::PatchSolverSettings settings_of(bool complex_patterns) {
    solver::PatchSolverSettings settings;
    settings.generate_complex_patches = complex_patterns;
    return settings;
}

// Every loop solved in turn on `threads` threads, or all side by side when
// `threads` is 0 (then the times are not the solver's alone): (solved,
// quality, seconds).
py::tuple solve_loops(const std::vector<py::bytes>& records, const std::vector<py::array_t<float>>& loops,
                      bool complex_patterns, int threads) {
    // All Python input is turned into C++ data here, while the interpreter lock is still held,
    // because the block below runs without it.
    const solver::PatchTemplateLibrary library = library_of(records);
    const std::vector<solver::PatchProblem> problems = problems_of(loops);
    const solver::PatchSolverSettings settings = settings_of(complex_patterns);
    py::array_t<bool> solved(static_cast<py::ssize_t>(problems.size()));
    py::array_t<float> quality(static_cast<py::ssize_t>(problems.size()));
    py::array_t<double> seconds(static_cast<py::ssize_t>(problems.size()));
    {
        // The inner block sets how long this lasts: the lock is taken again at its closing brace,
        // before the result tuple is built.
        py::gil_scoped_release released;
        tv::base::MutedStdout muted;
        const solver::CancelFlag cancel{false};
        auto solve = [&](std::size_t i) {
            const auto started = std::chrono::steady_clock::now();
            const auto solution = solver::solve_patch(problems[i], library, settings, cancel);
            // The clock is read before fill_quality runs, so the time covers the solve alone.
            seconds.mutable_at(i) = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            solved.mutable_at(i) = solution.has_value();
            // An unsolved loop also gets 0, so read `solved` to tell it from a poor fill. Each
            // call writes only slot i of the three arrays, which lets calls run side by side.
            quality.mutable_at(i) = solution ? solver::fill_quality(problems[i], *solution) : 0.0f;
        };
        if (threads == 0) {
            // Outcomes only: the loops side by side on 4 threads (the
            // machine is shared).
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
            tbb::parallel_for(std::size_t{0}, problems.size(), solve);
        } else {
            // The loops run one after another here, so the limit applies to the parallel work
            // inside a single solve.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
            for (std::size_t i = 0; i < problems.size(); ++i) solve(i);
        }
    }
    return py::make_tuple(solved, quality, seconds);
}

// quality[t, l] of template t alone on loop l; -1 where it gives no fill.
py::array_t<float> template_matrix(const std::vector<py::bytes>& records, const std::vector<py::array_t<float>>& loops,
                                   bool complex_patterns) {
    std::vector<solver::PatchTemplateLibrary> libraries;
    // One library per record keeps row t tied to record t, even when the record is rejected and
    // its library ends up empty.
    for (const py::bytes& record : records) libraries.push_back(library_of({record}));
    const std::vector<solver::PatchProblem> problems = problems_of(loops);
    const solver::PatchSolverSettings settings = settings_of(complex_patterns);
    const std::size_t columns = problems.size();
    // Filled with -1 up front, so the tasks below write only where they find a fill.
    std::vector<float> out(libraries.size() * columns, -1.0f);
    {
        py::gil_scoped_release released;
        tv::base::MutedStdout muted;
        const solver::CancelFlag cancel{false};
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
        tbb::parallel_for(std::size_t{0}, libraries.size() * columns, [&](std::size_t k) {
            // Unpacks the flat index row by row: with 5 loops, k = 13 is template 2 on loop 3.
            // With no loops the range is empty, so the division by zero is never reached.
            const std::size_t t = k / columns, l = k % columns;
            // A rejected record has nothing to solve with, so its whole row stays at -1.
            if (libraries[t].templates.empty()) return;
            const auto solution = solver::solve_patch(problems[l], libraries[t], settings, cancel);
            if (solution) out[k] = solver::fill_quality(problems[l], *solution);
        });
    }
    // Creating a numpy array needs the interpreter lock, so the tasks fill a plain vector and it
    // is copied once the lock is back. Both are row-major, so one memcpy is enough.
    py::array_t<float> result({static_cast<py::ssize_t>(libraries.size()), static_cast<py::ssize_t>(columns)});
    std::memcpy(result.mutable_data(), out.data(), out.size() * sizeof(float));
    return result;
}

}  // namespace

// Called by the module's init function in mlcore.cpp, so it stays outside the unnamed namespace.
void bind_patch_solver(py::module_& m) {
    m.def("solve_loops", &solve_loops, py::arg("records"), py::arg("loops"), py::arg("complex_patterns") = false,
          py::arg("threads") = 1,
          "Solves every loop ([n, 2] points, counter-clockwise) with the library of these template records, as the "
          "program does: (solved [L], fill quality [L], seconds [L]). threads=0 solves the loops side by side "
          "(outcomes only: the times then overlap).");
    m.def("template_matrix", &template_matrix, py::arg("records"), py::arg("loops"),
          py::arg("complex_patterns") = false,
          "Fill quality [T, L] of each template alone on each loop; -1 where it gives no valid fill.");
}
