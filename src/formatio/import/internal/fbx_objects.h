#pragma once

// The objects of an FBX node tree and how they connect: models with their
// parent, geometry and materials, materials with their textures; and the
// placement of every model.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formatio/import/internal/fbx_tree.h"

namespace tv::formatio::fbx {

using Mat4d = std::array<double, 16>;  // column-major

struct Model {
    std::int64_t id = 0;
    std::string name;
    const Node* node = nullptr;
    std::optional<std::size_t> parent;  // index into Objects::models
    const Node* geometry = nullptr;
    std::string geometry_name;
    std::vector<std::int64_t> materials;  // in connection order
};

struct Objects {
    std::vector<Model> models;  // in file order
    std::unordered_map<std::int64_t, const Node*> materials;
    // Per material: the UV set names its textures ask for, in connection
    // order (empty names included).
    std::unordered_map<std::int64_t, std::vector<std::string>> material_uv_sets;
};

// Fails when the tree has no "Objects" section.
std::expected<Objects, std::string> collect_objects(const Node& root);

// The model's geometry-to-world matrix: its parents' placements, its own
// translation, rotation (with offsets, pivots, pre- and post-rotation and
// rotation order) and scaling (with offset and pivot), and its geometric
// transform. A parent chain longer than the model count (a cycle) stops
// there.
Mat4d geometry_to_world(const Objects& objects, std::size_t model);

// The Properties70 "P" (or Properties60 "Property") entry named `name`,
// nothing when there is none; `first_value` is the index of its first value
// among the entry's properties.
const Node* property_entry(const Node& object, std::string_view name, std::size_t& first_value);

// Three numbers of an entry, `fallback` when it is missing or short.
std::array<double, 3> vec3_property(const Node& object, std::string_view name, std::array<double, 3> fallback);

// "Name" from "Name\0\1Class" (binary) or "Class::Name" (ASCII).
std::string object_name(const Property& property);

}  // namespace tv::formatio::fbx
