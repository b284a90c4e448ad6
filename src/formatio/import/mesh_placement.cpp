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
    // One scratch list for the three medians and the distances: a scan's
    // millions of positions are not copied more than once.
    std::vector<float> values;
    values.reserve(count);
    const auto gather = [&](const auto& of) {
        values.clear();
        for (const MeshArrays& mesh : meshes)
            for (const base::Vec3& p : mesh.positions) values.push_back(of(p));
    };
    base::Vec3 centre{};
    gather([](const base::Vec3& p) { return p.x; });
    centre.x = median(values);
    gather([](const base::Vec3& p) { return p.y; });
    centre.y = median(values);
    gather([](const base::Vec3& p) { return p.z; });
    centre.z = median(values);
    // The differences in double: a coordinate near the float range would
    // overflow its difference from the centre (an infinite distance then
    // counts as far, as it is).
    const auto distance = [&](const base::Vec3& p) {
        return static_cast<float>(std::max(
            {std::abs(double{p.x} - centre.x), std::abs(double{p.y} - centre.y), std::abs(double{p.z} - centre.z)}));
    };
    gather(distance);
    const float typical = median(values);
    if (!(typical > 0.0f)) return 0;
    const double limit = double{typical} * kFarOutFactor;
    return static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [&](float d) { return double{d} > limit; }));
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
