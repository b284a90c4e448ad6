// glTF nodes: local matrices ("matrix", or translation · rotation · scale),
// world matrices by a depth-first walk from the chosen scene's roots, and one
// mesh per (placed node, primitive) with its world matrix baked in. The walk
// keeps its own stack, so a deep hierarchy cannot exhaust the call stack;
// only nodes the walk reaches are placed.

#include <cmath>

#include "formatio/import/internal/gltf.h"

namespace tv::formatio::gltf {
namespace {

using internal::Mat4;


struct Node {
    std::optional<std::uint64_t> mesh;
    Mat4 local = internal::kIdentity;
    std::vector<std::uint64_t> children;
    std::optional<std::string> name;
};

float number_or(const Json& array, std::size_t i, float fallback) {
    return array[i].is_number() ? static_cast<float>(array[i].get<double>()) : fallback;
}

Mat4 local_matrix(const Json& node) {
    const Json* matrix = member(node, "matrix");
    if (matrix && matrix->is_array() && matrix->size() >= 16) {
        Mat4 m;
        for (std::size_t i = 0; i < 16; ++i) m[i] = number_or(*matrix, i, internal::kIdentity[i]);
        return m;
    }
    float t[3] = {0, 0, 0};
    float q[4] = {0, 0, 0, 1};
    float s[3] = {1, 1, 1};
    if (const Json* v = member(node, "translation"); v && v->is_array() && v->size() >= 3)
        for (std::size_t i = 0; i < 3; ++i) t[i] = number_or(*v, i, 0.0f);
    if (const Json* v = member(node, "rotation"); v && v->is_array() && v->size() >= 4)
        for (std::size_t i = 0; i < 4; ++i) q[i] = number_or(*v, i, i == 3 ? 1.0f : 0.0f);
    if (const Json* v = member(node, "scale"); v && v->is_array() && v->size() >= 3)
        for (std::size_t i = 0; i < 3; ++i) s[i] = number_or(*v, i, 1.0f);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // The unit-quaternion rotation matrix, applied to the values as given.
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Mat4 m{};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) m[column * 4 + row] = r[column * 3 + row] * s[column];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0f;
    return m;
}

std::vector<Node> read_nodes(const Json& root) {
    std::vector<Node> nodes;
    const Json* array = member(root, "nodes");
    if (!array || !array->is_array()) return nodes;
    nodes.reserve(array->size());
    for (const Json& element : *array) {
        Node node;
        if (element.is_object()) {
            if (const Json* mesh = member(element, "mesh"); is_integer(mesh)) node.mesh = mesh->get<std::uint64_t>();
            node.local = local_matrix(element);
            if (const Json* children = member(element, "children"); children && children->is_array())
                for (const Json& child : *children)
                    if (child.is_number_unsigned()) node.children.push_back(child.get<std::uint64_t>());
            if (const Json* name = member(element, "name"); name && name->is_string())
                node.name = name->get<std::string>();
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The chosen scene's root nodes. Without a usable scene, the nodes that are
// nobody's child: taking every node as a root would place a child that is
// listed before its parent without the parent's transform.
std::vector<std::uint64_t> scene_roots(const Json& root, const std::vector<Node>& nodes) {
    std::vector<std::uint64_t> roots;
    const Json* scene = member(root, "scene");
    const std::uint64_t scene_index = is_integer(scene) ? scene->get<std::uint64_t>() : 0;
    const Json* scenes = member(root, "scenes");
    if (scenes && scenes->is_array() && scene_index < scenes->size()) {
        const Json* listed = member((*scenes)[scene_index], "nodes");
        if (listed && listed->is_array())
            for (const Json& index : *listed)
                if (index.is_number_unsigned() && index.get<std::uint64_t>() < nodes.size())
                    roots.push_back(index.get<std::uint64_t>());
        if (!roots.empty()) return roots;
    }
    std::vector<bool> is_child(nodes.size(), false);
    for (const Node& node : nodes)
        for (std::uint64_t child : node.children)
            if (child < nodes.size()) is_child[child] = true;
    for (std::uint64_t i = 0; i < nodes.size(); ++i)
        if (!is_child[i]) roots.push_back(i);
    if (roots.empty())
        for (std::uint64_t i = 0; i < nodes.size(); ++i) roots.push_back(i);
    return roots;
}

// World matrices of the nodes the roots reach, first path wins; unreached
// nodes stay unvisited.
void world_transforms(const std::vector<Node>& nodes, const std::vector<std::uint64_t>& roots, std::vector<Mat4>& world,
                      std::vector<bool>& visited) {
    world.assign(nodes.size(), internal::kIdentity);
    visited.assign(nodes.size(), false);
    struct Pending {
        std::uint64_t node;
        Mat4 parent;
    };
    std::vector<Pending> stack;
    for (std::uint64_t root : roots) {
        stack.push_back({root, internal::kIdentity});
        while (!stack.empty()) {
            Pending top = stack.back();
            stack.pop_back();
            if (top.node >= nodes.size() || visited[top.node]) continue;
            visited[top.node] = true;
            world[top.node] = internal::multiply(top.parent, nodes[top.node].local);
            // Pushed in reverse so that children are visited in their order.
            const auto& children = nodes[top.node].children;
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, world[top.node]});
        }
    }
}

}  // namespace

std::vector<MeshArrays> instance_primitives(const Json& root, Primitives primitives) {
    const std::vector<Node> nodes = read_nodes(root);
    if (nodes.empty()) return std::move(primitives.records);
    std::vector<Mat4> world;
    std::vector<bool> visited;
    world_transforms(nodes, scene_roots(root, nodes), world, visited);

    auto placed_list = [&](std::size_t i) -> const std::vector<std::uint32_t>* {
        const Node& node = nodes[i];
        if (!visited[i] || !node.mesh || *node.mesh >= primitives.mesh_lists.size()) return nullptr;
        return &primitives.mesh_lists[*node.mesh];
    };
    std::vector<std::uint32_t> uses(primitives.records.size(), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (auto list = placed_list(i))
            for (std::uint32_t record : *list) ++uses[record];

    std::vector<MeshArrays> out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto list = placed_list(i);
        if (!list) continue;
        for (std::uint32_t record : *list) {
            // The last use takes the record itself, earlier ones a copy.
            MeshArrays mesh = --uses[record] > 0 ? primitives.records[record] : std::move(primitives.records[record]);
            if (nodes[i].name) mesh.name = *nodes[i].name;
            internal::bake_transform(mesh, world[i]);
            out.push_back(std::move(mesh));
        }
    }
    if (out.empty()) return std::move(primitives.records);
    return out;
}

}  // namespace tv::formatio::gltf
