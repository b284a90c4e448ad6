// FBX objects and placements. Models, geometries, materials and textures are
// children of "Objects", each with an id, a name and a class; "Connections"
// holds (kind, child id, parent id[, property]) records that attach a
// geometry or material to a model, a model to its parent and a texture to a
// material. A model's local matrix follows the FBX SDK's definition:
//   T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
// and its geometric transform (Gt * Gr * Gs) applies to the mesh only.

#include <cmath>
#include <numbers>

#include "formatio/import/internal/bake.h"
#include "formatio/import/internal/fbx_objects.h"

namespace tv::formatio::fbx {
namespace {

using Vec3d = std::array<double, 3>;

// Finds the models, geometries, materials and textures of a parsed FBX tree, links them, and
// computes where each mesh stands in the world. collect_objects runs first: one pass records the
// objects by id, a second resolves the connections against those records, so the order of objects
// in the file does not matter. geometry_to_world then takes its result and a model's index and
// multiplies matrices built from the node's properties. The result points into the tree instead of
// copying nodes, so the tree must outlive it and stay unchanged.
constexpr Mat4d kIdentityD{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Matrices are stored column by column: elements 12 to 14 are the fourth column, which moves a
// point.
Mat4d translation(Vec3d t) {
    Mat4d m = kIdentityD;
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

Mat4d scaling(Vec3d s) {
    Mat4d m = kIdentityD;
    m[0] = s[0];
    m[5] = s[1];
    m[10] = s[2];
    return m;
}

Mat4d axis_rotation(int axis, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    Mat4d m = kIdentityD;
    // The two other axes in cyclic order, which gives all three rotations the same handedness. For
    // axis 2 and 90 degrees, i = 0 and j = 1, so column 0 becomes (0, 1, 0) and x turns into y.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[i * 4 + i] = c;
    m[i * 4 + j] = s;
    m[j * 4 + i] = -s;
    m[j * 4 + j] = c;
    return m;
}

// Euler angles in degrees; `order` is FBX's RotationOrder (0 XYZ, 1 XZY,
// 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX), the first axis applied first.
Mat4d euler(Vec3d degrees, std::int64_t order) {
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // An order outside 0 to 5 is treated as XYZ, which also keeps the table index in range.
    const int* axes = kAxes[order >= 0 && order < 6 ? order : 0];
    Mat4d m = kIdentityD;
    // Each later axis is multiplied on the left, so order 0 gives Rz * Ry * Rx. The angle is
    // looked up by axis, not by step: degrees[0] is the x angle in every order.
    for (int k = 0; k < 3; ++k) m = internal::multiply(axis_rotation(axes[k], degrees[axes[k]]), m);
    return m;
}

// The transpose of a pure rotation is its inverse, so this undoes euler() without a general
// inversion. It does not hold for a matrix with scaling, and the translation column is copied as
// it is.
Mat4d transposed_rotation(const Mat4d& m) {
    Mat4d out = m;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 4 + r] = m[r * 4 + c];
    return out;
}

std::int64_t node_id(const Node& node) {
    return !node.properties.empty() && node.properties[0].is_scalar_number() ? node.properties[0].integer : 0;
}

}  // namespace

// Returns the first entry with this name, looking in Properties70 before Properties60, or null.
// `first_value` is written only on success.
const Node* property_entry(const Node& object, std::string_view name, std::size_t& first_value) {
    for (const char* section : {"Properties70", "Properties60"}) {
        const Node* properties = object.child(section);
        if (!properties) continue;
        for (const Node& entry : properties->children) {
            if ((entry.name != "P" && entry.name != "Property") || entry.properties.empty()) continue;
            if (!entry.properties[0].is_text() || entry.properties[0].text != name) continue;
            // The values follow the descriptive fields: a "P" entry has four of them (name
            // included), a "Property" entry three. A vector in a "P" entry therefore sits at
            // indices 4 to 6 and needs at least 7 properties.
            first_value = entry.name == "P" ? 4 : 3;
            return &entry;
        }
    }
    return nullptr;
}

// All or nothing: if one component is absent or not a number, the whole fallback is returned,
// never a mix of both.
std::array<double, 3> vec3_property(const Node& object, std::string_view name, std::array<double, 3> fallback) {
    std::size_t first = 0;
    const Node* entry = property_entry(object, name, first);
    if (!entry || entry->properties.size() < first + 3) return fallback;
    std::array<double, 3> out;
    for (std::size_t k = 0; k < 3; ++k) {
        const Property& value = entry->properties[first + k];
        if (!value.is_scalar_number()) return fallback;
        out[k] = value.as_number();
    }
    return out;
}

std::string object_name(const Property& property) {
    if (!property.is_text()) return {};
    const std::string& text = property.text;
    // Binary files store "Cube\0\1Model", ASCII files "Model::Cube"; both give "Cube". The binary
    // separator is tried first, so a "::" within a binary name survives. Its length is given
    // explicitly because a C string would end at the zero byte.
    if (const std::size_t binary = text.find(std::string_view("\0\1", 2)); binary != std::string::npos)
        return text.substr(0, binary);
    if (const std::size_t ascii = text.find("::"); ascii != std::string::npos) return text.substr(ascii + 2);
    return text;
}

std::expected<Objects, std::string> collect_objects(const Node& root) {
    const Node* objects_node = root.child("Objects");
    if (!objects_node) return std::unexpected("the file has no Objects section");
    Objects objects;
    std::unordered_map<std::int64_t, std::size_t> model_index;
    std::unordered_map<std::int64_t, const Node*> geometries;
    std::unordered_map<std::int64_t, const Node*> textures;
    for (const Node& object : objects_node->children) {
        const std::int64_t id = node_id(object);
        if (object.name == "Model") {
            // An index, not a pointer, since the vector of models may move its elements as it
            // grows.
            model_index[id] = objects.models.size();
            Model model;
            model.id = id;
            model.node = &object;
            if (object.properties.size() > 1) model.name = object_name(object.properties[1]);
            objects.models.push_back(std::move(model));
        } else if (object.name == "Geometry") {
            geometries[id] = &object;
        } else if (object.name == "Material") {
            objects.materials[id] = &object;
        } else if (object.name == "Texture") {
            textures[id] = &object;
        }
    }
    const Node* connections = root.child("Connections");
    // Without connections the objects are still returned, just unlinked; only a missing Objects
    // section is an error.
    if (!connections) return objects;
    for (const Node& c : connections->children) {
        if (c.name != "C" || c.properties.size() < 3 || !c.properties[1].is_scalar_number() ||
            !c.properties[2].is_scalar_number())
            continue;
        const std::int64_t child = c.properties[1].integer;
        const std::int64_t parent = c.properties[2].integer;
        auto model = model_index.find(parent);
        if (model != model_index.end()) {
            Model& target = objects.models[model->second];
            // The first geometry linked to a model is kept, and later ones do not replace it.
            if (auto g = geometries.find(child); g != geometries.end() && !target.geometry) {
                target.geometry = g->second;
                if (g->second->properties.size() > 1) target.geometry_name = object_name(g->second->properties[1]);
            } else if (objects.materials.contains(child)) {
                // Materials keep the order of their connections, repeats included.
                target.materials.push_back(child);
            } else if (auto m = model_index.find(child); m != model_index.end() && !objects.models[m->second].parent) {
                // The parent is stored as an index into `models`, not as an FBX id, and the first
                // one found is kept.
                objects.models[m->second].parent = model->second;
            }
        } else if (auto texture = textures.find(child);
                   texture != textures.end() && objects.materials.contains(parent)) {
            std::size_t first = 0;
            const Node* uv_set = property_entry(*texture->second, "UVSet", first);
            std::string name;
            if (uv_set && uv_set->properties.size() > first && uv_set->properties[first].is_text())
                name = uv_set->properties[first].text;
            // One entry is added per linked texture, even if it names no UV set, so the list
            // follows the order of the texture connections.
            objects.material_uv_sets[parent].push_back(std::move(name));
        }
    }
    return objects;
}

Mat4d geometry_to_world(const Objects& objects, std::size_t model) {
    auto local = [&](const Node& node) {
        std::size_t first = 0;
        std::int64_t order = 0;
        if (const Node* entry = property_entry(node, "RotationOrder", first);
            entry && entry->properties.size() > first && entry->properties[first].is_scalar_number())
            order = static_cast<std::int64_t>(entry->properties[first].as_number());
        const Vec3d rp = vec3_property(node, "RotationPivot", {0, 0, 0});
        const Vec3d sp = vec3_property(node, "ScalingPivot", {0, 0, 0});
        Mat4d m = translation(vec3_property(node, "Lcl Translation", {0, 0, 0}));
        m = internal::multiply(m, translation(vec3_property(node, "RotationOffset", {0, 0, 0})));
        m = internal::multiply(m, translation(rp));
        // RotationOrder governs only "Lcl Rotation"; the pre- and post-rotations are always XYZ,
        // hence the 0.
        m = internal::multiply(m, euler(vec3_property(node, "PreRotation", {0, 0, 0}), 0));
        m = internal::multiply(m, euler(vec3_property(node, "Lcl Rotation", {0, 0, 0}), order));
        m = internal::multiply(m, transposed_rotation(euler(vec3_property(node, "PostRotation", {0, 0, 0}), 0)));
        // Undoing the pivot makes the rotation turn about it: with pivot (1, 0, 0) and 90 degrees
        // about z, the point (1, 0, 0) goes to the origin, stays there, and is moved back to (1,
        // 0, 0).
        m = internal::multiply(m, translation({-rp[0], -rp[1], -rp[2]}));
        m = internal::multiply(m, translation(vec3_property(node, "ScalingOffset", {0, 0, 0})));
        m = internal::multiply(m, translation(sp));
        // The fallback is 1 because a missing scale of 0 would collapse the mesh to a point.
        m = internal::multiply(m, scaling(vec3_property(node, "Lcl Scaling", {1, 1, 1})));
        return internal::multiply(m, translation({-sp[0], -sp[1], -sp[2]}));
    };
    const Node& node = *objects.models[model].node;
    Mat4d world = local(node);
    std::optional<std::size_t> parent = objects.models[model].parent;
    // Connections can make models each other's parents; the step limit ends such a loop, and a
    // proper chain is never longer than the number of models.
    for (std::size_t steps = 0; parent && steps < objects.models.size(); ++steps) {
        // The parent goes on the left, so a point passes through the child's matrix first and the
        // root's last.
        world = internal::multiply(local(*objects.models[*parent].node), world);
        parent = objects.models[*parent].parent;
    }
    Mat4d geometric = translation(vec3_property(node, "GeometricTranslation", {0, 0, 0}));
    geometric = internal::multiply(geometric, euler(vec3_property(node, "GeometricRotation", {0, 0, 0}), 0));
    geometric = internal::multiply(geometric, scaling(vec3_property(node, "GeometricScaling", {1, 1, 1})));
    // On the right, the geometric transform meets the vertices first. It is taken from this model
    // only, so a parent's geometric transform never reaches its children.
    return internal::multiply(world, geometric);
}

}  // namespace tv::formatio::fbx
