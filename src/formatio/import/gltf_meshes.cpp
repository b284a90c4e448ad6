// glTF meshes: every triangle primitive becomes one MeshArrays. Accessors
// are read element by element from the binary data through their buffer
// view, each element bounds-checked, so a huge "count" reads (and reserves)
// only what the data holds. Unreadable attributes are left out, unreadable
// primitives passed over; nothing here fails the import.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/fresh_pages.h"
#include "formatio/import/internal/gltf.h"

namespace tv::formatio::gltf {
namespace {

using base::Vec2;
using base::Vec3;

constexpr std::uint64_t kUnsignedByte = 5121;
constexpr std::uint64_t kUnsignedShort = 5123;
constexpr std::uint64_t kUnsignedInt = 5125;
constexpr std::uint64_t kFloat = 5126;


std::uint64_t integer_or(const Json* value, std::uint64_t fallback) {
    return is_integer(value) ? value->get<std::uint64_t>() : fallback;
}

std::size_t component_size(std::uint64_t type) {
    switch (type) {
        case kUnsignedByte: return 1;
        case kUnsignedShort: return 2;
        default: return 4;
    }
}

// Where an accessor's elements lie in the binary data.
struct Located {
    std::uint64_t start = 0;
    std::uint64_t stride = 0;
    std::uint64_t count = 0;
    std::uint64_t component_type = 0;
    const Json* accessor = nullptr;
};

std::optional<Located> locate(const Document& document, const Json* reference, std::uint64_t default_type,
                              std::initializer_list<std::uint64_t> accepted) {
    if (!is_integer(reference)) return std::nullopt;
    const Json* accessors = member(document.tree, "accessors");
    const Json* views = member(document.tree, "bufferViews");
    const std::uint64_t index = reference->get<std::uint64_t>();
    if (!accessors || !accessors->is_array() || index >= accessors->size()) return std::nullopt;
    const Json& accessor = (*accessors)[index];
    const Json* view_index = member(accessor, "bufferView");
    const Json* count = member(accessor, "count");
    if (!is_integer(view_index) || !is_integer(count)) return std::nullopt;
    if (!views || !views->is_array() || view_index->get<std::uint64_t>() >= views->size()) return std::nullopt;
    const Json& view = (*views)[view_index->get<std::uint64_t>()];
    const Json* type = member(accessor, "componentType");
    const std::uint64_t component_type =
        type && type->is_number_integer() ? (is_integer(type) ? type->get<std::uint64_t>() : 0) : default_type;
    if (std::find(accepted.begin(), accepted.end(), component_type) == accepted.end()) return std::nullopt;
    const std::uint64_t view_offset = integer_or(member(view, "byteOffset"), 0);
    const std::uint64_t accessor_offset = integer_or(member(accessor, "byteOffset"), 0);
    if (view_offset > UINT64_MAX - accessor_offset) return std::nullopt;
    // A stride of 0 means tightly packed, as for a missing one.
    return Located{view_offset + accessor_offset, integer_or(member(view, "byteStride"), 0),
                   count->get<std::uint64_t>(), component_type, &accessor};
}

// The stride between an accessor's elements and how many of them lie
// wholly within the data: the first, plus every whole stride after it, at
// most `count`.
struct Elements {
    std::uint64_t stride = 0;
    std::uint64_t count = 0;
};

Elements elements_within(const Document& document, const Located& at, std::uint64_t element_size, bool packed) {
    const std::uint64_t stride = packed || at.stride == 0 ? element_size : at.stride;
    const std::uint64_t size = document.binary.size();
    if (element_size > size || at.start > size - element_size) return {stride, 0};
    const std::uint64_t fit = 1 + (stride == 0 ? at.count : (size - element_size - at.start) / stride);
    return {stride, std::min(at.count, fit)};
}

// Calls `read(element_bytes)` for each element that lies wholly within the
// data, in order, at most `count` of them.
template <class Read>
void for_each_element(const Document& document, const Located& at, std::uint64_t element_size, bool packed,
                      Read&& read) {
    const Elements e = elements_within(document, at, element_size, packed);
    for (std::uint64_t k = 0; k < e.count; ++k) read(document.binary.data() + at.start + k * e.stride);
}

// The elements of a tightly packed accessor (or one read as packed) whose
// bytes are already the values wanted, copied in one go; nothing when they
// lie apart.
template <class T>
std::optional<std::vector<T>> copy_packed(const Document& document, const Located& at, bool packed) {
    const Elements e = elements_within(document, at, sizeof(T), packed);
    if (e.stride != sizeof(T)) return std::nullopt;
    std::vector<T> out;
    base::resize_faulted_in(out, e.count);
    if (e.count > 0) std::memcpy(out.data(), document.binary.data() + at.start, e.count * sizeof(T));
    return out;
}

float component(const std::uint8_t* at, std::uint64_t type) {
    switch (type) {
        case kUnsignedByte: return static_cast<float>(*at) / 255.0f;
        case kUnsignedShort: {
            std::uint16_t value;
            std::memcpy(&value, at, 2);
            return static_cast<float>(value) / 65535.0f;
        }
        default: {
            float value;
            std::memcpy(&value, at, 4);
            return value;
        }
    }
}

// Elements of `components` values each, converted to floats.
std::vector<std::array<float, 4>> read_floats(const Document& document, const Json* reference,
                                              std::initializer_list<std::uint64_t> accepted, std::size_t components) {
    std::vector<std::array<float, 4>> out;
    auto at = locate(document, reference, kFloat, accepted);
    if (!at) return out;
    const std::size_t size = component_size(at->component_type);
    out.reserve(elements_within(document, *at, size * components, false).count);
    for_each_element(document, *at, size * components, false, [&](const std::uint8_t* element) {
        std::array<float, 4> value{0, 0, 0, 1};
        for (std::size_t c = 0; c < components; ++c) value[c] = component(element + c * size, at->component_type);
        out.push_back(value);
    });
    return out;
}

static_assert(sizeof(Vec3) == 3 * sizeof(float), "a packed VEC3 float accessor is an array of Vec3");

std::vector<Vec3> read_vec3(const Document& document, const Json* reference) {
    auto at = locate(document, reference, kFloat, {kFloat});
    if (!at) return {};
    if (auto packed = copy_packed<Vec3>(document, *at, false)) return std::move(*packed);
    std::vector<Vec3> out;
    out.reserve(elements_within(document, *at, sizeof(Vec3), false).count);
    for_each_element(document, *at, sizeof(Vec3), false, [&](const std::uint8_t* element) {
        Vec3 value;
        std::memcpy(&value, element, sizeof(Vec3));
        out.push_back(value);
    });
    return out;
}

// Nothing when the accessor cannot be read; corners otherwise.
std::optional<std::vector<std::uint32_t>> read_indices(const Document& document, const Json* reference) {
    auto at = locate(document, reference, kUnsignedInt, {kUnsignedByte, kUnsignedShort, kUnsignedInt});
    if (!at || at->count == 0) return std::nullopt;
    const std::size_t size = component_size(at->component_type);
    if (size == 4) return copy_packed<std::uint32_t>(document, *at, true);
    // Narrow indices widened in one pass, the element size decided once.
    const Elements e = elements_within(document, *at, size, true);
    const std::uint8_t* first = document.binary.data() + at->start;
    std::vector<std::uint32_t> out;
    base::resize_faulted_in(out, e.count);
    if (size == 2) {
        for (std::uint64_t k = 0; k < e.count; ++k) {
            std::uint16_t v16;
            std::memcpy(&v16, first + 2 * k, 2);
            out[k] = v16;
        }
    } else {
        for (std::uint64_t k = 0; k < e.count; ++k) out[k] = first[k];
    }
    return out;
}

// One value per corner from per-vertex elements, `fallback` past the end.
template <class T, class Convert>
std::vector<T> per_corner(const std::vector<std::uint32_t>& indices, std::size_t available, T fallback,
                          Convert&& convert) {
    std::vector<T> out;
    out.reserve(indices.size());
    for (std::uint32_t v : indices) out.push_back(v < available ? convert(v) : fallback);
    return out;
}

// Corners per task of a per-corner read; each corner is read on its own.
constexpr std::size_t kCornerGrain = 1 << 16;

// One value per corner, `read(element_bytes)` of the accessor's element at
// the corner's vertex, straight from the binary data (no per-vertex copy
// first); `fallback` for a vertex past the elements that lie within the
// data. Nothing when no element does.
template <class T, class Read>
std::optional<std::vector<T>> read_per_corner(const Document& document, const Located& at, std::uint64_t element_size,
                                              const std::vector<std::uint32_t>& indices, T fallback, Read&& read) {
    const Elements e = elements_within(document, at, element_size, false);
    if (e.count == 0) return std::nullopt;
    const std::uint8_t* first = document.binary.data() + at.start;
    std::vector<T> out;
    base::resize_faulted_in(out, indices.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, indices.size(), kCornerGrain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              const std::uint32_t v = indices[i];
                              out[i] = v < e.count ? read(first + v * e.stride) : fallback;
                          }
                      });
    return out;
}

std::optional<MeshArrays> read_primitive(const Document& document, const Json& primitive, const std::string& name) {
    const Json* mode = member(primitive, "mode");
    if (mode && !(is_integer(mode) && mode->get<std::uint64_t>() == 4)) return std::nullopt;
    const Json* attributes = member(primitive, "attributes");
    if (!attributes || !attributes->is_object()) return std::nullopt;
    MeshArrays mesh;
    mesh.name = name;
    mesh.vertices_unshared = true;  // glTF splits a vertex wherever an attribute differs
    mesh.positions = read_vec3(document, member(*attributes, "POSITION"));
    if (mesh.positions.empty()) return std::nullopt;
    const std::size_t n = mesh.positions.size();

    const Json* indices = member(primitive, "indices");
    if (!is_integer(indices)) {
        if (n > std::size_t{UINT32_MAX} + 1) return std::nullopt;
        mesh.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i) mesh.indices[i] = static_cast<std::uint32_t>(i);
    } else if (auto read = read_indices(document, indices)) {
        mesh.indices = std::move(*read);
    }

    if (auto at = locate(document, member(*attributes, "NORMAL"), kFloat, {kFloat}))
        mesh.normals = read_per_corner<Vec3>(document, *at, sizeof(Vec3), mesh.indices, Vec3{0, 1, 0},
                                             [](const std::uint8_t* element) {
                                                 Vec3 value;
                                                 std::memcpy(&value, element, sizeof(Vec3));
                                                 return value;
                                             });

    if (auto at =
            locate(document, member(*attributes, "TEXCOORD_0"), kFloat, {kUnsignedByte, kUnsignedShort, kFloat})) {
        const std::size_t size = component_size(at->component_type);
        const std::uint64_t type = at->component_type;
        mesh.uvs =
            read_per_corner<Vec2>(document, *at, 2 * size, mesh.indices, Vec2{0, 1},
                                  [size, type](const std::uint8_t* element) {
                                      return Vec2{component(element, type), 1.0f - component(element + size, type)};
                                  });
    }

    // The sign stays although v is flipped: glTF's bitangent points where
    // its v falls, ours where our v = 1 - glTF's grows, up the image both.
    auto tangents = read_floats(document, member(*attributes, "TANGENT"), {kFloat}, 4);
    if (!tangents.empty()) {
        mesh.tangents = per_corner<target::Tangent>(mesh.indices, tangents.size(), target::Tangent{1, 0, 0, 1},
                                                    [&](std::uint32_t v) { return tangents[v]; });
    }

    const Json* color_reference = member(*attributes, "COLOR_0");
    std::size_t color_components = 4;
    if (auto at = locate(document, color_reference, kFloat, {kUnsignedByte, kUnsignedShort, kFloat})) {
        const Json* type = member(*at->accessor, "type");
        if (type && type->is_string() && type->get_ref<const std::string&>() == "VEC3") color_components = 3;
    }
    // Straight colours: premultiplying would erase the colour of every
    // vertex whose alpha is 0.
    auto colors = read_floats(document, color_reference, {kUnsignedByte, kUnsignedShort, kFloat}, color_components);
    if (!colors.empty()) {
        mesh.colors.emplace(n, target::Rgba{1, 1, 1, 1});
        for (std::size_t v = 0; v < n && v < colors.size(); ++v) (*mesh.colors)[v] = colors[v];
    }

    mesh.face_sizes.assign(mesh.indices.size() / 3, 3);
    // Corners that complete no triangle would leave the corners uncovered.
    const std::size_t covered = mesh.face_sizes.size() * 3;
    mesh.indices.resize(covered);
    if (mesh.normals) mesh.normals->resize(covered);
    if (mesh.uvs) mesh.uvs->resize(covered);
    if (mesh.tangents) mesh.tangents->resize(covered);
    return mesh;
}

}  // namespace

Primitives read_primitives(const Document& document) {
    Primitives out;
    const Json* meshes = member(document.tree, "meshes");
    if (!meshes || !meshes->is_array()) return out;
    out.mesh_lists.resize(meshes->size());
    // Every primitive with its mesh, read on the pool (a real export holds
    // one per material), then kept in the document's order.
    struct Source {
        std::size_t mesh;
        const Json* primitive;
        std::string name;
    };
    std::vector<Source> sources;
    for (std::size_t m = 0; m < meshes->size(); ++m) {
        const Json& mesh = (*meshes)[m];
        const Json* name = member(mesh, "name");
        const std::string mesh_name = name && name->is_string() ? name->get<std::string>() : fmt::format("mesh_{}", m);
        const Json* primitives = member(mesh, "primitives");
        if (!primitives || !primitives->is_array()) continue;
        for (const Json& primitive : *primitives) sources.push_back({m, &primitive, mesh_name});
    }
    std::vector<std::optional<MeshArrays>> records(sources.size());
    tbb::parallel_for(std::size_t{0}, sources.size(), [&](std::size_t i) {
        records[i] = read_primitive(document, *sources[i].primitive, sources[i].name);
    });
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!records[i]) continue;
        out.mesh_lists[sources[i].mesh].push_back(static_cast<std::uint32_t>(out.records.size()));
        out.records.push_back(std::move(*records[i]));
    }
    return out;
}

}  // namespace tv::formatio::gltf
