// Glue between the solver's sampled search and the fill graph model.

#include "inference/fill_model_search.h"

#include "solver/patch_problem.h"

namespace tv::inference {

namespace {

// Turns the regions of a plan into inputs for the graph model and scores them as one batch.
// read_region builds one input per region and predict consumes them later; both branch on the same
// constant_ value, so inputs must go back to the model that made them. With a constant score the
// input is an empty marker, otherwise it owns a feature record that predict copies into its batch.
struct ConstantInput final : solver::FillModelInput {};

struct RegionFeatures final : solver::FillModelInput {
    explicit RegionFeatures(FillCandidateFeatures f) : features(std::move(f)) {}
    FillCandidateFeatures features;
};

}  // namespace

std::optional<FillCandidateFeatures> fill_model_region_features(const solver::FillModelRegion& r) {
    const solver::PatchLayout& layout = r.layout;
    if (!layout.state.subdivisions) return std::nullopt;
    // Both this call and the path loop below dereference the subdivisions, so the check above has
    // to come first.
    const auto boundary = solver::build_region_boundary(layout, r.edge_states, *layout.state.subdivisions, r.region);
    if (!boundary) return std::nullopt;
    std::vector<base::Vec3> samples;
    samples.reserve(boundary->boundary.size());
    for (const solver::BoundarySource& point : boundary->boundary) samples.push_back(point.position);
    std::vector<std::vector<base::Vec3>> paths;
    paths.reserve(layout.state.subdivisions->size());
    for (const solver::EdgePath& path : *layout.state.subdivisions) paths.push_back(path.surface_points);
    std::vector<EdgeSubdivisionEntry> entries;
    entries.reserve(r.edge_states.size());
    for (const solver::EdgeState& state : r.edge_states) {
        // Entries keep the order of edge_states, so an index into one is valid for the other.
        entries.push_back({.kind = state.status, .interior_points = state.interior_points, .unused = state.variant});
    }
    const FillSearchView view{.camera = layout.input.camera,
                              .width = layout.input.width,
                              .height = layout.input.height,
                              .half_edge_count = static_cast<std::uint32_t>(layout.input.map.halfedges.size()),
                              .edge_count = static_cast<std::uint32_t>(layout.input.map.edge_count()),
                              .edge_paths = paths};
    // The region's solver settings stand for the search settings: their
    // leading count, real and flag.
    const FillSearchSettingsView settings{.count = r.settings.layout_iterations,
                                          .real = r.settings.layout_factor,
                                          .flag = r.settings.generate_complex_patches};
    return compute_fill_model_features(view, r.region.boundary, entries, samples, r.problem.from_view, settings);
}

std::optional<std::string> GraphFillModel::unavailable() const {
    // An empty result means the model is usable; the text is present only after a failed load.
    if (model_) return std::nullopt;
    return model_.error();
}

std::unique_ptr<const solver::FillModelInput> GraphFillModel::read_region(const solver::FillModelRegion& region) {
    // Returning before the boundary is collected means a region whose features could not be
    // computed still gets a non-null input here.
    if (constant_) return std::make_unique<ConstantInput>();
    auto features = fill_model_region_features(region);
    if (!features) return nullptr;
    return std::make_unique<RegionFeatures>(std::move(*features));
}

std::expected<std::vector<float>, std::string> GraphFillModel::predict(
    const std::vector<const solver::FillModelInput*>& regions) {
    // The load failure is tested first because constant_ is also empty in that case and would not
    // reveal it.
    if (!model_) return std::unexpected(model_.error());
    // The input pointers are not read on this path: three regions with a constant of 0.5 give
    // {0.5, 0.5, 0.5}.
    if (constant_) return std::vector<float>(regions.size(), *constant_);
    std::vector<FillCandidateFeatures> records;
    records.reserve(regions.size());
    for (const solver::FillModelInput* input : regions) {
        // The cast is unchecked, so each pointer must be non-null and come from read_region while
        // constant_ is empty.
        records.push_back(static_cast<const RegionFeatures*>(input)->features);
    }
    return model_->forward(stack_fill_model_batch(records));
}

solver::FillModel& embedded_search_fill_model() {
    // GraphFillModel keeps a reference to the load result, so what embedded_fill_model() returns
    // has to outlive this static.
    static GraphFillModel model(embedded_fill_model());
    return model;
}

}  // namespace tv::inference
