#include "formatio/import/mesh_placement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "base/placeholders.h"

namespace tv::formatio {
namespace {

// The middle element of `values` (the upper one of an even count).
template <class T>
T median(std::vector<T>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

std::optional<document::ImportFrame> normalization_frame(const std::vector<MeshArrays>& meshes) {
    base::Vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (const MeshArrays& mesh : meshes)
        for (const base::Vec3& p : mesh.positions) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            any = true;
        }
    if (!any) return std::nullopt;
    // The loader refuses coordinates beyond kFarthestCoordinate, so the
    // sides and the centre below stay finite.
    const float extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    if (!(extent >= FLT_EPSILON)) return std::nullopt;
    return document::ImportFrame{(low + high) * 0.5f, extent};
}

void apply_frame(std::vector<MeshArrays>& meshes, const document::ImportFrame& frame) {
    const base::Vec3 c = frame.centre;
    const float e = frame.extent;
    for (MeshArrays& mesh : meshes)
        for (base::Vec3& p : mesh.positions) p = {(p.x - c.x) / e, (p.y - c.y) / e, (p.z - c.z) / e};
}

bool usable_frame(const document::ImportFrame& frame) {
    const base::Vec3 c = frame.centre;
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(frame.extent) &&
           frame.extent >= FLT_EPSILON;
}

std::size_t far_out_vertex_count(const std::vector<MeshArrays>& meshes) {
    std::size_t count = 0;
    for (const MeshArrays& mesh : meshes) count += mesh.positions.size();
    if (count < 3) return 0;
    std::vector<float> values;
    values.reserve(count);
    base::Vec3 centre{};
    for (float base::Vec3::*axis : {&base::Vec3::x, &base::Vec3::y, &base::Vec3::z}) {
        values.clear();
        for (const MeshArrays& mesh : meshes)
            for (const base::Vec3& p : mesh.positions) values.push_back(p.*axis);
        centre.*axis = median(values);
    }
    // Distances in double: a coordinate near the float range would overflow
    // its difference from the centre.
    const auto distance = [&](const base::Vec3& p) {
        return std::max({std::abs(double{p.x} - centre.x), std::abs(double{p.y} - centre.y),
                         std::abs(double{p.z} - centre.z)});
    };
    std::vector<double> distances;
    distances.reserve(count);
    for (const MeshArrays& mesh : meshes)
        for (const base::Vec3& p : mesh.positions) distances.push_back(distance(p));
    std::vector<double> sorted = distances;
    const double typical = median(sorted);
    if (!(typical > 0.0)) return 0;
    return static_cast<std::size_t>(std::count_if(distances.begin(), distances.end(), [&](double d) {
        return d > typical * double{kFarOutFactor};
    }));
}

std::string far_out_notice(std::size_t count, const base::TranslateKey& translate) {
    const std::string text = base::translated_or_english(
        translate, {"import.far_out_vertices",
                    "Vertices far out from the rest of the mesh: %{count}. They alone set its bounds, so the rest "
                    "looks tiny."});
    const std::pair<std::string_view, std::string> values[] = {{"count", std::to_string(count)}};
    return base::fill_placeholders(text, values);
}

}  // namespace tv::formatio
