// mlcore: the program's own seam graph, seam state features and seam
// network forward pass, for the training scripts (tools/ml/), and the patch
// solver for the template selection (patch_bindings.cpp). Built only
// with -DBUILD_ML_BINDINGS=ON; see tools/ml/README.md.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "binding_inputs.h"
#include "inference/requests/seam_request_parameters.h"
#include "editmesh/mesh.h"
#include "inference/seam/seam_features.h"
#include "inference/seam/seam_model.h"
#include "inference/seam/seam_network.h"
#include "inference/seam/seam_openness.h"
#include "inference/seam/seam_piece_cut.h"
#include "inference/seam/seam_pieces.h"
#include "inference/seam/seam_request.h"
#include "inference/seam/seam_run.h"
#include "document/inference_prediction.h"

namespace py = pybind11;
namespace seam = tv::inference::seam;

namespace {

using mlcore::array_of;

// A piece's graph with the per-run arrays the network reads.
struct PyGraph {
    // Held by shared pointer because run_seam_inference takes the pointer itself, and so that
    // copying a PyGraph leaves the arrays in place.
    std::shared_ptr<const seam::SeamGraph> graph;
    // Indexed by graph edge, in the same order as `edges` and the feature rows, not in the order
    // of the piece mesh's own edge list. build_seam_graphs does the reordering.
    std::vector<std::uint32_t> snapshot_edges;  // mesh edge of each piece edge
};

// Shared by all entry points that take a polygon mesh, so they accept and refuse the same input.
// The c_style and forcecast flags make pybind11 hand over dense row-major floats, converting other
// types and strides first. Vertex ids are the row numbers of `positions`, and both faces and seams
// refer to them.
tv::editmesh::Mesh mesh_of(py::array_t<float, py::array::c_style | py::array::forcecast> positions,
                           const std::vector<std::vector<std::uint32_t>>& faces,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& seams) {
    // Has to come before the raw pointer reads below, which assume three floats per row: vertex 2
    // is read from p[6], p[7] and p[8].
    if (positions.ndim() != 2 || positions.shape(1) != 3) throw std::invalid_argument("positions must be [N, 3]");
    tv::editmesh::Mesh mesh;
    const float* p = positions.data();
    for (py::ssize_t i = 0; i < positions.shape(0); ++i) mesh.add_vertex({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    for (std::size_t f = 0; f < faces.size(); ++f) {
        // A refused face stops the whole build instead of being skipped, and the message gives its
        // index in the caller's list.
        if (!mesh.add_face(faces[f]))
            throw std::invalid_argument("face " + std::to_string(f) + " cannot be added to the mesh");
    }
    for (const auto& [a, b] : seams) {
        // Edges come into being with the faces, so seams can be looked up only after all faces are
        // in. A pair that no face uses as a side raises.
        const auto edge = mesh.topology.find_edge(a, b);
        if (!edge) throw std::invalid_argument("seam " + std::to_string(a) + "-" + std::to_string(b) + " is no edge");
        // Or-ing the bit in keeps the edge's other flags and makes a seam listed twice harmless.
        mesh.edata.flags[*edge] |= tv::editmesh::kEdgeSeam;
    }
    return mesh;
}

// Splits the mesh into pieces, then turns each piece into a graph, keeping the order of the split.
// If one piece is refused the call raises, and the graphs already made are dropped, so a caller
// gets all pieces or none.
std::vector<PyGraph> build_seam_graphs(py::array_t<float, py::array::c_style | py::array::forcecast> positions,
                                       const std::vector<std::vector<std::uint32_t>>& faces,
                                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& seams) {
    const tv::editmesh::Mesh mesh = mesh_of(positions, faces, seams);
    // The library calls want a cancel flag; nothing here sets it, so the call runs to its end.
    const std::atomic<bool> cancel{false};
    auto pieces = seam::split_seam_pieces(mesh, cancel);
    if (!pieces) throw std::runtime_error(pieces.error().display());
    std::vector<PyGraph> graphs;
    for (seam::SeamPiece& piece : *pieces) {
        // The counts are checked on the raw piece mesh, ahead of the graph construction that works
        // on the same data.
        if (auto counts = seam::check_mesh_data_counts(piece.mesh); !counts) throw std::runtime_error(counts.error());
        auto graph = seam::validate_seam_mesh(piece.mesh, cancel);
        if (!graph) throw std::runtime_error(graph.error().display());
        // The piece mesh and its graph number the same edges differently, and `graph_edge` links
        // the two. If piece edge 0 has graph_edge 5 and came from mesh edge 12, slot 5 receives
        // 12. Without this step `mesh_edges` would not line up with the graph's features and
        // labels.
        std::vector<std::uint32_t> by_graph_edge(graph->edge_count());
        for (std::size_t e = 0; e < piece.mesh.edges.size(); ++e)
            by_graph_edge[piece.mesh.edges[e].graph_edge] = piece.snapshot_edges[e];
        // The graph is moved from here, so anything that reads it, such as edge_count above, must
        // stay before this line.
        graphs.push_back({std::make_shared<const seam::SeamGraph>(std::move(*graph)), std::move(by_graph_edge)});
    }
    return graphs;
}

// Recomputes everything from the graph and the given state on each call; nothing is kept from an
// earlier state. The caller may therefore pass states in any order.
py::tuple state_features(const PyGraph& g, py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> state) {
    const seam::SeamGraph& graph = *g.graph;
    // The span below takes its length from the graph and not from the array, so a shorter state
    // would be read past its end. Only the total size counts; the array's shape is free.
    if (static_cast<std::size_t>(state.size()) != graph.edge_count())
        throw std::invalid_argument("the state needs one byte per edge");
    const std::vector<float> deg = seam::vertex_degrees(graph);
    // Built from the degrees, which must therefore be computed first.
    const std::vector<float> cnt = seam::neighbour_edge_counts(graph.edges, deg);
    seam::SeamFeatureWorkspace ws(graph);
    // The results come back through the workspace, whose three buffers are read in the next lines.
    seam::seam_state_features(graph, deg, cnt, std::span(state.data(), graph.edge_count()), ws);
    const auto e = static_cast<py::ssize_t>(graph.edge_count());
    // The first two blocks have one row per edge, while the global block is a single row of 8 for
    // the whole graph.
    return py::make_tuple(array_of(ws.local, {e, 6}), array_of(ws.topology, {e, 14}), array_of(ws.global, {8}));
}

// Python gets one only from load_seam_model, since the class is bound without a constructor.
// encode, step and run can thus count on a network that loaded successfully.
struct PyModel {
    seam::SharedSeamNetwork network;
};

// Takes the file's contents rather than a path, so a script can load a model it has just written
// in memory.
PyModel load_model(const py::bytes& data) {
    const std::string bytes = data;
    // The span points into `bytes`, the local copy of the Python object, which stays alive until
    // the function returns.
    auto model = seam::load_seam_model(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (!model) throw std::runtime_error(model.error());
    return {*model};
}

// Takes no seam state, so a script can encode a graph once and hand the same embedding to `step`
// for each state it wants to try.
py::array_t<float> encode(const PyModel& model, const PyGraph& g) {
    const tv::inference::RowMatrix emb = model.network->encode(seam::encoder_inputs(*g.graph));
    return array_of(std::vector<float>(emb.data(), emb.data() + emb.size()), {emb.rows(), emb.cols()});
}

// One decoding step seen from outside: embedding and state go in, scores and stop logit come out.
// The step data and the workspace are rebuilt on each call, which keeps calls independent but
// makes a long walk dearer than one call to `run`.
py::tuple step(const PyModel& model, const PyGraph& g,
               py::array_t<float, py::array::c_style | py::array::forcecast> embedding,
               py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> state) {
    const seam::SeamGraph& graph = *g.graph;
    const auto c = static_cast<Eigen::Index>(model.network->config().context_width);
    // The Eigen map below trusts these sizes, so they are checked first. Rows must match the
    // graph's edges and columns the model's context width, which catches an embedding made for
    // another graph size or model width.
    if (embedding.ndim() != 2 || embedding.shape(1) != c ||
        static_cast<std::size_t>(embedding.shape(0)) != graph.edge_count())
        throw std::invalid_argument("the embedding must be [E, context_width]");
    // The map reads the numpy buffer row by row, which the c_style flag guarantees: at a width of
    // 64, edge 2 starts at float 128. Assigning it to a RowMatrix copies the data, so the result
    // no longer depends on the array.
    const tv::inference::RowMatrix emb =
        Eigen::Map<const tv::inference::RowMatrix>(embedding.data(), embedding.shape(0), c);
    const seam::SeamStepData data = seam::prepare_seam_step(*model.network, graph, emb);
    seam::SeamStepWorkspace ws(graph, static_cast<std::size_t>(c));
    const auto out = seam::seam_step(graph, data, ws, std::span(state.data(), static_cast<std::size_t>(state.size())));
    if (!out) throw std::runtime_error(out.error());
    return py::make_tuple(array_of(std::vector<float>(out->scores.begin(), out->scores.end()),
                                   {static_cast<py::ssize_t>(graph.edge_count())}),
                          out->stop_logit);
}

// Runs the whole walk in one call, encoding included, so it needs no embedding from the caller.
// The edges it returns are graph edges; index `mesh_edges` with them to get back to the input
// mesh.
py::tuple run(const PyModel& model, const PyGraph& g,
              py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> state, std::uint64_t max_new_seams) {
    // The walk gets its own copy of the start state, so the caller's array stays as it was.
    std::vector<std::uint8_t> seams(state.data(), state.data() + state.size());
    if (seams.size() != g.graph->edge_count()) throw std::invalid_argument("the state needs one byte per edge");
    const std::atomic<bool> cancel{false};
    auto out = seam::run_seam_inference(g.graph, *model.network, seams, max_new_seams, cancel);
    if (!out) throw std::runtime_error(out.error().display());
    return py::make_tuple(out->chosen_edges, out->stop_probabilities);
}

// The program's whole seam request with its embedded model: every piece's
// walk, the peak rule and the normal-chart fallback. The suggested edges as
// sorted vertex pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> seam_request(
    py::array_t<float, py::array::c_style | py::array::forcecast> positions,
    const std::vector<std::vector<std::uint32_t>>& faces, std::uint64_t budget, double stop_confidence,
    double min_stop_confidence, bool chart_fallback) {
    tv::inference::requests::InferenceRequest request;
    request.kind = tv::document::InferenceKind::Seam;
    // The pointer is kept in `mesh` as well as in the request, because the answer is decoded below
    // through this mesh's topology. No seams are marked on it.
    auto mesh = std::make_shared<const tv::editmesh::Mesh>(mesh_of(positions, faces, {}));
    request.mesh = mesh;
    // The fields are filled by position, and their order differs from this function's parameters:
    // both confidences come before the budget. Swapping them would still mix numbers with numbers,
    // so keep the two lists in step.
    request.parameters = std::make_shared<const tv::inference::requests::SeamRequestParameters>(
        tv::inference::requests::SeamRequestParameters{stop_confidence, min_stop_confidence, budget, chart_fallback});
    const std::atomic<bool> cancel{false};
    auto outcome = seam::answer_seam_request(request, cancel);
    // The outcome is a variant. A failure is tested first, then a prediction, and what remains is
    // reported as a cancellation.
    if (const auto* failure = std::get_if<tv::inference::requests::InferenceResponse::Failure>(&outcome))
        throw std::runtime_error(failure->text);
    const auto* prediction = std::get_if<tv::document::InferencePrediction>(&outcome);
    if (!prediction) throw std::runtime_error("the seam request was cancelled");
    // The payload is an untyped pointer. The cast fits only because the request's kind was set to
    // Seam above; another kind would need another element type.
    const auto& entries = *static_cast<const std::vector<tv::document::SeamPrediction>*>(prediction->payload.get());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // Entry e describes mesh edge e, so the index alone leads back to the edge.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        // Bit 0 marks a suggested edge. Other bits are ignored.
        if (!(entries[e].flags & 1u)) continue;
        // An edge owns two neighbouring half-edges, 2e and 2e + 1, and their vertices are its two
        // ends: edge 3 is read from slots 6 and 7.
        const std::uint32_t a = mesh->topology.hcon[2 * e].vertex, b = mesh->topology.hcon[2 * e + 1].vertex;
        // Sorting applies within a pair, so (7, 2) is given as (2, 7). The list itself stays in
        // mesh edge order.
        edges.emplace_back(std::min(a, b), std::max(a, b));
    }
    return edges;
}

// The cut the program keeps for a one-piece mesh when the walk's kept edges
// are `walked` (vertex pairs): piece_cut, as a seam request calls it. For
// judging walks other than the embedded model's (and none: the fallback's
// own cut). The kept edges as sorted vertex pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> kept_cut(
    py::array_t<float, py::array::c_style | py::array::forcecast> positions,
    const std::vector<std::vector<std::uint32_t>>& faces,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& walked) {
    const tv::editmesh::Mesh mesh = mesh_of(positions, faces, {});
    const std::atomic<bool> cancel{false};
    auto pieces = seam::split_seam_pieces(mesh, cancel);
    if (!pieces) throw std::runtime_error(pieces.error().display());
    // The walked edges are looked up in one piece's numbering, which would be ambiguous with
    // several. A mesh that yields no piece is refused here too.
    if (pieces->size() != 1) throw std::invalid_argument("kept_cut takes a mesh of one piece");
    seam::SeamPiece& piece = pieces->front();
    auto graph = seam::validate_seam_mesh(piece.mesh, cancel);
    if (!graph) throw std::runtime_error(graph.error().display());
    // The inverse of snapshot_edges, from mesh edge to piece edge. With snapshot_edges starting 4,
    // 0, entry 4 becomes 0 and entry 0 becomes 1.
    std::vector<std::uint32_t> piece_edge(mesh.edge_count(), 0);
    for (std::size_t e = 0; e < piece.snapshot_edges.size(); ++e)
        piece_edge[piece.snapshot_edges[e]] = static_cast<std::uint32_t>(e);
    // Both arrays follow the piece mesh's edge order, which is what piece_cut gets along with that
    // mesh. Edges that were not walked keep 0 in both.
    seam::EdgeCut cut(piece.mesh.edges.size(), 0);
    std::vector<std::uint32_t> group(piece.mesh.edges.size(), 0);
    for (const auto& [a, b] : walked) {
        const auto edge = mesh.topology.find_edge(a, b);
        if (!edge) throw std::invalid_argument("walked " + std::to_string(a) + "-" + std::to_string(b) + " is no edge");
        // Three numberings meet here: the vertex pair gives a mesh edge, this line turns it into a
        // piece edge, and graph_edge leads on to the loop label, which is stored per graph edge.
        const std::uint32_t e = piece_edge[*edge];
        cut[e] = 1;
        group[e] = graph->loop_labels[piece.mesh.edges[e].graph_edge];
    }
    const seam::EdgeCut kept = seam::piece_cut(piece.mesh, std::move(cut), group, cancel);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t e = 0; e < kept.size(); ++e) {
        if (!kept[e]) continue;
        // The way back: kept edges are piece edges, while the caller knows only the vertices of
        // the input mesh.
        const std::uint32_t s = piece.snapshot_edges[e];
        const std::uint32_t a = mesh.topology.hcon[2 * s].vertex, b = mesh.topology.hcon[2 * s + 1].vertex;
        edges.emplace_back(std::min(a, b), std::max(a, b));
    }
    return edges;
}

}  // namespace

// Declared outside the unnamed namespace because the definitions live in other source files;
// inside it they would be different functions and fail to link. Each one adds its functions to the
// same module.
void bind_patch_solver(py::module_& m);
void bind_fill_scoring(py::module_& m);
void bind_fill_graph(py::module_& m);
void bind_region_field(py::module_& m);

// The name must equal the extension's file name, since Python derives the init function it looks
// for from it.
PYBIND11_MODULE(mlcore, m) {
    m.doc() = "The program's seam graph, seam state features and seam network forward pass; the patch solver; the region field's views.";
    bind_patch_solver(m);
    bind_fill_scoring(m);
    bind_fill_graph(m);
    bind_region_field(m);

    // Registered before the functions that use it, so their generated signatures show the Python
    // name. There is no constructor: graphs come from build_seam_graph.
    py::class_<PyGraph>(m, "SeamGraph")
        .def_property_readonly("vertex_count", [](const PyGraph& g) { return g.graph->vertex_count(); })
        .def_property_readonly("edge_count", [](const PyGraph& g) { return g.graph->edge_count(); })
        .def_property_readonly("face_count", [](const PyGraph& g) { return g.graph->face_count; })
        .def_property_readonly("edges",
                               [](const PyGraph& g) {
                                   // The pairs are laid out one after another and then shaped as
                                   // rows: (0, 1), (1, 2) becomes 0, 1, 1, 2. This is redone on
                                   // each access, so a script should keep the array rather than
                                   // read the property in a loop.
                                   std::vector<std::uint32_t> flat;
                                   for (const auto& [a, b] : g.graph->edges) flat.insert(flat.end(), {a, b});
                                   return array_of(flat, {static_cast<py::ssize_t>(g.graph->edge_count()), 2});
                               })
        .def_property_readonly("mesh_edges",
                               [](const PyGraph& g) {
                                   return array_of(g.snapshot_edges,
                                                   {static_cast<py::ssize_t>(g.snapshot_edges.size())});
                               })
        .def_property_readonly(
            "node_features",
            [](const PyGraph& g) {
                return array_of(g.graph->node_features, {static_cast<py::ssize_t>(g.graph->vertex_count()), 8});
            })
        .def_property_readonly(
            "edge_features",
            [](const PyGraph& g) {
                return array_of(g.graph->edge_features, {static_cast<py::ssize_t>(g.graph->edge_count()), 10});
            })
        .def_property_readonly(
            "edge_context",
            [](const PyGraph& g) {
                return array_of(g.graph->edge_context, {static_cast<py::ssize_t>(g.graph->edge_count()), 16});
            })
        .def_property_readonly("degrees",
                               [](const PyGraph& g) {
                                   // Not stored in the graph but computed on each access, by the
                                   // same function that state_features uses. The shape is a
                                   // column, [V, 1].
                                   const std::vector<float> deg = seam::vertex_degrees(*g.graph);
                                   return array_of(deg, {static_cast<py::ssize_t>(deg.size()), 1});
                               })
        .def_property_readonly("loop_labels",
                               [](const PyGraph& g) {
                                   return array_of(g.graph->loop_labels,
                                                   {static_cast<py::ssize_t>(g.graph->edge_count())});
                               })
        .def_property_readonly("ring_labels",
                               [](const PyGraph& g) {
                                   return array_of(g.graph->ring_labels,
                                                   {static_cast<py::ssize_t>(g.graph->edge_count())});
                               })
        .def_property_readonly("interior",
                               [](const PyGraph& g) {
                                   return array_of(g.graph->interior,
                                                   {static_cast<py::ssize_t>(g.graph->edge_count())});
                               })
        .def_property_readonly("seam",
                               [](const PyGraph& g) {
                                   return array_of(g.graph->seam, {static_cast<py::ssize_t>(g.graph->edge_count())});
                               })
        .def_property_readonly("incidences",
                               [](const PyGraph& g) {
                                   std::vector<std::uint64_t> flat;
                                   // One row per incidence, with the columns in this order:
                                   // vertex, face, edge, next.
                                   for (const seam::Incidence& c : g.graph->incidences)
                                       flat.insert(flat.end(), {c.vertex, c.face, c.edge, c.next});
                                   return array_of(flat, {static_cast<py::ssize_t>(g.graph->incidences.size()), 4});
                               })
        .def_property_readonly("interior_pairs", [](const PyGraph& g) {
            // Signed, unlike the array behind `edges`; one row per graph edge.
            std::vector<std::int32_t> flat;
            for (const auto& [a, b] : g.graph->interior_pairs) flat.insert(flat.end(), {a, b});
            return array_of(flat, {static_cast<py::ssize_t>(g.graph->edge_count()), 2});
        });

    // Returns a list even for a mesh of one piece, despite the singular name.
    m.def("build_seam_graph", &build_seam_graphs, py::arg("positions"), py::arg("faces"),
          py::arg("seams") = std::vector<std::pair<std::uint32_t, std::uint32_t>>{},
          "The seam graph of every connected piece (with faces) of a polygon mesh, as the program builds it; "
          "seams are vertex pairs of edges the user marked. Raises with the program's message on a refusal.");
    m.def("seam_state_features", &state_features, py::arg("graph"), py::arg("state"),
          "(local [E, 6], topology [E, 14], global [8]) for a state of one byte per edge (1 for a seam).");

    py::class_<PyModel>(m, "SeamModel").def_property_readonly("config", [](const PyModel& model) {
        const seam::SeamConfig& c = model.network->config();
        // A new dict on each access, so changing it in Python does not touch the model.
        return py::dict(py::arg("width") = c.width, py::arg("rounds") = c.rounds,
                        py::arg("context_width") = c.context_width, py::arg("edge_rounds") = c.edge_rounds);
    });
    m.def("load_seam_model", &load_model, py::arg("data"),
          "Loads and verifies a seam model file's bytes as the program does; raises with the program's text.");
    m.def("seam_encode", &encode, py::arg("model"), py::arg("graph"), "The edge embedding [E, context_width].");
    m.def("seam_step", &step, py::arg("model"), py::arg("graph"), py::arg("embedding"), py::arg("state"),
          "(scores [E], stop logit) of one decoding step.");
    m.def("seam_request", &seam_request, py::arg("positions"), py::arg("faces"), py::arg("budget") = 400,
          py::arg("stop_confidence") = 0.95, py::arg("min_stop_confidence") = 0.8, py::arg("chart_fallback") = true,
          "The program's seam request with its shipped model: the suggested edges as sorted vertex pairs.");
    m.def(
        "vertex_openness",
        [](py::array_t<float, py::array::c_style | py::array::forcecast> positions,
           const std::vector<std::vector<std::uint32_t>>& faces) {
            const tv::editmesh::Mesh mesh = mesh_of(positions, faces, {});
            return array_of(seam::vertex_openness(mesh.topology, mesh.vdata.positions),
                            {static_cast<py::ssize_t>(mesh.vertex_count())});
        },
        py::arg("positions"), py::arg("faces"),
        "Per vertex, the share of hemisphere rays that leave the mesh (the seam gate's visibility measure).");
    m.def("kept_cut", &kept_cut, py::arg("positions"), py::arg("faces"), py::arg("walked"),
          "The cut the program keeps for a one-piece mesh whose walk kept `walked` (vertex pairs; empty: the "
          "normal-chart fallback's cut), as sorted vertex pairs.");
    m.def("seam_run", &run, py::arg("model"), py::arg("graph"), py::arg("state"), py::arg("max_new_seams"),
          "The program's walk from `state`: (chosen graph edges in order, stop probabilities).");
    m.def(
        "stop_curve_peak",
        [](const std::vector<float>& curve, double stop_confidence, double min_stop_confidence) {
            // Index 0 is a valid answer and is false in Python, so callers must compare the result
            // with None.
            return seam::stop_curve_peak(curve, stop_confidence, min_stop_confidence);
        },
        py::arg("curve"), py::arg("stop_confidence"), py::arg("min_stop_confidence"),
        "Index of the first qualifying peak of a stop curve, or None (then every proposed edge is kept).");
}
