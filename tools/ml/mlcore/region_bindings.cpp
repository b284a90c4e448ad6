// The region field's training data and gate from the program's own code: a
// fill request's view of a target (its depth image and the normal features
// the region field reads), the target triangle each pixel shows, the fields
// and learned borders of a loaded network as the pipeline makes them, and a
// "predict ahead" request solved with or without the network, measured as
// the share of the view its fills cover.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "base/muted_stdout.h"
#include "binding_inputs.h"
#include "document/update/camera_math.h"
#include "inference/fill_model_search.h"
#include "inference/fill_scoring.h"
#include "inference/patch/patch_stages.h"
#include "inference/region_field.h"
#include "models/patch_template.h"

namespace py = pybind11;
namespace patch = tv::inference::patch;
namespace segmentation = tv::inference::segmentation;
using tv::base::Vec3;

namespace {

using mlcore::array_of;
using mlcore::edit_mesh_of;
using mlcore::FloatArray;
using RegionNet = std::shared_ptr<tv::inference::RegionFieldNet>;

// Returns a shared handle that Python and the C++ callers hold together. A loader failure comes
// back as an error value and is turned into an exception here, so no caller ever receives an empty
// network from this function.
RegionNet load_region_net(const py::bytes& weights) {
    const std::string bytes = weights;
    // The loader gets a view over the local string, not a copy, so that string has to stay alive
    // until the call returns.
    auto net = tv::inference::load_region_field_net(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (!net) throw std::runtime_error(net.error());
    return std::make_shared<tv::inference::RegionFieldNet>(std::move(*net));
}

// The target triangle each pixel ray of the quarter-size image hits first,
// -1 where none.
std::vector<std::int32_t> triangle_image(const tv::inference::requests::FillRequestParameters& request,
                                         std::int32_t width, std::int32_t height) {
    std::vector<std::int32_t> ids(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1);
    // Only the first entry of the request's target list is traced, so the ids are triangle indices
    // within that one mesh.
    const auto& bvh = (*request.target)[0].bvh;
    for (std::int32_t j = 0; j < height; ++j)
        for (std::int32_t i = 0; i < width; ++i) {
            // Rays go through whole-number pixel coordinates, the same sample points that
            // rasterise tests.
            const tv::document::Ray ray =
                tv::document::pixel_ray(request.camera, width, height, static_cast<float>(i), static_cast<float>(j));
            // The infinite limit keeps distant triangles from being cut off.
            const auto hit = bvh.traverse_ray(ray.origin, ray.direction, std::numeric_limits<float>::infinity());
            // Rows are stored one after another: in an image 256 wide, pixel (3, 2) lands at 2 *
            // 256 + 3 = 515. A miss leaves the -1 from the initial fill.
            if (hit) ids[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)] =
                static_cast<std::int32_t>(hit->triangle);
        }
    return ids;
}

// View of the target through the camera: depth, the region field's input
// features, the triangle per pixel and, with a network, its fields and the
// learned borders the pipeline takes from them at its default settings.
py::dict region_view(FloatArray target_positions, const std::vector<std::uint32_t>& target_triangles,
                     const std::vector<float>& eye, const std::vector<float>& forward, const std::vector<float>& up,
                     float fov, int viewport, const std::optional<RegionNet>& net) {
    // The last argument matches the one in predict_ahead, so equal cameras and targets give both
    // functions the same request.
    const auto request = mlcore::request_of(target_positions, target_triangles, eye, forward, up, fov, viewport, 0.05f);
    const patch::PatchPipelineParams params = patch::pipeline_params(request);
    std::optional<segmentation::SegmentationView> view;
    std::vector<segmentation::NormalFeature> features;
    std::vector<std::int32_t> triangles;
    std::optional<tv::inference::RegionFields> fields;
    std::optional<segmentation::LearnedBorders> borders;
    {
        // The heavy work runs without the interpreter lock, so nothing in this block may touch a
        // Python object. Results go into plain C++ variables declared outside it and become arrays
        // once the lock is back.
        py::gil_scoped_release released;
        // The empty mesh means the view is fitted with no edit mesh present. An empty result is
        // only reported after the block, as an exception.
        view = patch::fitted_request_view(request, tv::editmesh::Mesh{}, {}, params);
        if (view) {
            features = segmentation::normal_features(*view, params.segmentation);
            // These ids are traced at the quarter size of the viewport through the request's
            // camera, not through the fitted view's own, so they line up with the depth image only
            // when the two sizes agree.
            triangles = triangle_image(request, patch::quarter_size(viewport), patch::quarter_size(viewport));
            if (net) {
                std::vector<tv::inference::FeaturePixel> pixels(features.size());
                std::ranges::transform(features, pixels.begin(), [](const segmentation::NormalFeature& f) {
                    return tv::inference::FeaturePixel{f.feature0, f.feature1, f.covered};
                });
                fields = tv::inference::evaluate_region_fields(
                    {static_cast<std::uint32_t>(view->width), static_cast<std::uint32_t>(view->height), pixels}, **net);
                borders = patch::learned_view_borders(*view, params, **net);
            }
        }
    }
    if (!view) throw std::runtime_error("the view shows nothing");
    const auto h = static_cast<py::ssize_t>(view->height), w = static_cast<py::ssize_t>(view->width);
    std::vector<std::uint8_t> feature_bytes;
    // Three bytes per pixel are interleaved in row order, which is what the [h, w, 3] shape below
    // relies on.
    for (const auto& f : features) feature_bytes.insert(feature_bytes.end(), {f.feature0, f.feature1, std::uint8_t(f.covered)});
    py::dict out(py::arg("depth") = array_of(view->depth, {h, w}),
                 py::arg("features") = array_of(feature_bytes, {h, w, 3}));
    // With any other fitted size the key is left out altogether, so callers must check for
    // "triangle" before reading it.
    if (patch::quarter_size(viewport) == view->width && patch::quarter_size(viewport) == view->height)
        out["triangle"] = array_of(triangles, {h, w});
    // The fields keep their own fixed 256 by 256 grid whatever the view size, whereas the borders
    // below follow the view.
    if (fields) out["fields"] = array_of(fields->fields, {2, 256, 256});
    if (borders) out["borders"] = array_of(*borders, {h, w});
    return out;
}

// Marks the pixels whose centres lie inside the projected polygon.
void rasterise(std::span<const tv::base::Vec2> polygon, std::int32_t width, std::int32_t height,
               std::vector<std::uint8_t>& mask) {
    // Splits the polygon into a fan around its first corner: five corners give three triangles,
    // and fewer than three corners give none.
    for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
        const tv::base::Vec2 a = polygon[0], b = polygon[k], c = polygon[k + 1];
        // Adding all six coordinates lets one test catch any infinity or NaN, which must not reach
        // the integer casts below. It ends the whole polygon, though triangles already drawn stay
        // marked.
        if (!std::isfinite(a.x + a.y + b.x + b.y + c.x + c.y)) return;
        // Twice the signed area. Dividing by it cancels the sign, so both windings work. For a
        // (0,0), b (4,0), c (0,4) it is 16, and pixel (1,1) gets w0 = 8/16 and w1 = 4/16; their
        // sum of 0.75 puts it inside.
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0.0f) continue;
        // The box is clipped to the image: x from -3.2 to 5.4 in a width of 5 becomes 0 to 4. A
        // triangle wholly outside leaves the low bound above the high one, so the loops do not
        // run.
        const auto lo_x = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const auto hi_x = std::min(width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const auto lo_y = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const auto hi_y = std::min(height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = lo_y; y <= hi_y; ++y)
            for (int x = lo_x; x <= hi_x; ++x) {
                const float px = static_cast<float>(x), py = static_cast<float>(y);
                const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                // Pixels exactly on an edge count as inside. Overlapping faces write the same 1
                // again, so a pixel is never counted twice later.
                if (w0 >= 0.0f && w1 >= 0.0f && w0 + w1 <= 1.0f)
                    mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = 1;
            }
    }
}

// Pixel mask of a solution's faces as the view's camera sees them.
std::vector<std::uint8_t> solution_mask(const tv::solver::SolutionTopology& solution,
                                        const segmentation::SegmentationView& view,
                                        const std::vector<Vec3>& mesh_positions) {
    // One byte per depth pixel, so predict_ahead can walk mask and depth with the same index.
    std::vector<std::uint8_t> mask(view.depth.size(), 0);
    if (!solution.vertices || !solution.faces || !solution.corners) return mask;
    const tv::solver::Mat4 vp = tv::solver::multiply(
        tv::solver::projection_matrix(view.camera, view.width, view.height), tv::solver::view_matrix(view.camera));
    // Start of the current face in the flat corner list: faces of 4, 3 and 4 corners start at 0, 4
    // and 7.
    std::size_t at = 0;
    std::vector<tv::base::Vec2> polygon;
    for (const tv::solver::SolutionFace& face : *solution.faces) {
        polygon.clear();
        for (std::size_t k = 0; k < face.vertex_count && at + k < solution.corners->size(); ++k) {
            const auto& v = (*solution.vertices)[(*solution.corners)[at + k]];
            // New vertices carry their own position, while the others index the mesh positions
            // passed in. An index past the end of that list falls back to the origin.
            const Vec3 p = v.kind == tv::solver::SolutionVertex::Kind::New ? v.position
                           : v.existing < mesh_positions.size()           ? mesh_positions[v.existing]
                                                                           : Vec3{};
            polygon.push_back(tv::solver::project_to_pixel(p, vp, view.width, view.height));
        }
        // Advances by the full corner count, so the next face starts at its own corners.
        at += face.vertex_count;
        rasterise(polygon, view.width, view.height, mask);
    }
    return mask;
}

// A "predict ahead" fill request around the edit mesh, solved the worker's
// way with the given network (None: no learned fields): the faces it
// proposes and the view pixels showing the target that its fills cover.
py::dict predict_ahead(FloatArray mesh_positions, const std::vector<std::vector<std::uint32_t>>& mesh_faces,
                       FloatArray target_positions, const std::vector<std::uint32_t>& target_triangles,
                       const std::vector<float>& eye, const std::vector<float>& forward, const std::vector<float>& up,
                       float fov, int viewport, const std::optional<RegionNet>& net) {
    // Loaded on the first call and kept for the life of the process, a failed result included, so
    // later calls then raise the same error.
    static const auto library = tv::models::load_template_library();
    if (!library) throw std::runtime_error("the template library did not load");
    const auto request = mlcore::request_of(target_positions, target_triangles, eye, forward, up, fov, viewport, 0.05f);
    const tv::editmesh::Mesh mesh = edit_mesh_of(mesh_positions, mesh_faces);
    py::dict out;
    {
        // Released for the solve. If something throws inside the block, unwinding takes the lock
        // back before the exception reaches Python.
        py::gil_scoped_release released;
        tv::base::MutedStdout muted;
        patch::PatchPipelineParams params = patch::pipeline_params(request);
        // Has to come before the view is fitted and the solver runs, since both take these params.
        tv::inference::use_learned_fill_ranking(params.solver);
        auto view = patch::fitted_request_view(request, mesh, {}, params);
        if (!view) throw std::runtime_error("the view shows nothing");
        // The network and library are only borrowed here; the caller's argument and the static
        // above outlive the run.
        patch::PatchModels models{.region_field = net ? net->get() : nullptr,
                                  .templates = *library,
                                  .fill_model = &tv::inference::embedded_search_fill_model()};
        // Nothing sets this flag, so the solve is never cancelled from here.
        const std::atomic<bool> cancel{false};
        // Copied before the view is handed to the solver, so existing vertex indices are looked up
        // in the positions the view started with.
        const std::vector<Vec3> positions = view->mesh_positions;
        const auto solution = patch::run_patch_inference(*view, params, models, cancel);
        const std::size_t faces = solution && solution->faces ? solution->faces->size() : 0;
        std::size_t target_pixels = 0, filled = 0;
        // Without a solution the mask is all zeros, so target pixels are still counted and the
        // filled count is 0.
        const std::vector<std::uint8_t> mask =
            solution ? solution_mask(*solution, *view, positions) : std::vector<std::uint8_t>(view->depth.size(), 0);
        for (std::size_t i = 0; i < view->depth.size(); ++i) {
            // A non-finite depth means no target at that pixel, so fills that spill past the
            // target do not raise the count.
            if (!std::isfinite(view->depth[i])) continue;
            ++target_pixels;
            filled += mask[i];
        }
        // Writing to the dict needs the interpreter lock, so it is taken again for the rest of
        // this block.
        py::gil_scoped_acquire held;
        // Tells only whether a solution came back; one without faces still gives true, with a face
        // count of 0.
        out["ok"] = solution.has_value();
        out["faces"] = faces;
        out["target_pixels"] = target_pixels;
        out["filled_pixels"] = filled;
    }
    return out;
}

}  // namespace

void bind_region_field(py::module_& m) {
    // The holder must stay the same shared pointer type as RegionNet. No constructor is
    // registered, so Python gets instances from load_region_field.
    py::class_<tv::inference::RegionFieldNet, std::shared_ptr<tv::inference::RegionFieldNet>>(m, "RegionFieldNet");
    m.def("load_region_field", &load_region_net, py::arg("weights"),
          "The program's region-field network from a safetensors image (raises with the loader's message).");
    m.def("region_view", &region_view, py::arg("target_positions"), py::arg("target_triangles"), py::arg("eye"),
          py::arg("forward"), py::arg("up"), py::arg("fov") = 0.75f, py::arg("viewport") = 1024,
          py::arg("net") = py::none(),
          "The fill request's fitted view of a triangle target: depth [H, W], the region field's input features "
          "[H, W, 3] (feature0, feature1, covered), the target triangle per pixel [H, W] (-1: none; only when the "
          "quarter-size image is the fitted view) and, with a network, its averaged fields [2, 256, 256] and the "
          "learned borders [H, W] at the pipeline's default settings.");
    // The field of view and viewport defaults equal those of region_view, so leaving them out
    // keeps both calls on the same camera settings.
    m.def("predict_ahead", &predict_ahead, py::arg("mesh_positions"), py::arg("mesh_faces"),
          py::arg("target_positions"), py::arg("target_triangles"), py::arg("eye"), py::arg("forward"), py::arg("up"),
          py::arg("fov") = 0.75f, py::arg("viewport") = 1024, py::arg("net") = py::none(),
          "A predict-ahead fill request solved the worker's way with the network (None: no learned fields): ok, "
          "faces, the view's target pixels and those the fills cover.");
}
