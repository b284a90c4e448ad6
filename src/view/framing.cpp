/*
 * Computes the boxes that cameras frame, and the lists of objects edited together or merely shown.
 * Boxes travel as optionals: a per-object function returns none when it has nothing usable, and
 * the model-wide loops fold the rest together with unite. scene_bounds ends that path by joining
 * the stage's framing box to a ground square that does not depend on the stage. The two index
 * functions apply one grouping rule, taken from the active object's texture set.
 */
#include "view/framing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tv::view {

namespace {

using base::Vec3;

// Equal bounds pass, so a flat box is valid. The finite test is needed beside the comparisons,
// since a box from -infinity to +infinity is correctly ordered.
bool is_valid_box(Vec3 min, Vec3 max) {
    const auto finite = [](Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    return finite(min) && finite(max) && min.x <= max.x && min.y <= max.y && min.z <= max.z;
}

// None is neutral here, so a fold can start empty; starting from a zero box would pull the origin
// into the result.
std::optional<BoundingBox> unite(const std::optional<BoundingBox>& a, const std::optional<BoundingBox>& b) {
    if (!a) return b;
    if (!b) return a;
    return unite(*a, *b);
}

// The union of one object's cluster boxes, or none when a cluster box is
// unusable (the object is then left out as a whole).
std::optional<BoundingBox> object_target_bounds(const document::Object& object) {
    if (!object.target) return std::nullopt;
    const target::TargetMeshPieces* pieces = object.target->pieces();
    if (pieces == nullptr) return std::nullopt;
    std::optional<BoundingBox> box;
    for (const target::TargetGeometry& piece : *pieces) {
        for (const target::TargetCluster& cluster : piece.clusters) {
            // Leaving here also discards what earlier clusters added, so an object is never framed
            // by only some of its clusters.
            if (!is_valid_box(cluster.bounds_min, cluster.bounds_max)) return std::nullopt;
            box = unite(box, BoundingBox{cluster.bounds_min, cluster.bounds_max});
        }
    }
    return box;
}

const document::TextureSet* texture_set_of(const document::Model& model, const document::Object& object) {
    if (!object.texture_set_index || *object.texture_set_index >= model.texture_sets.size()) return nullptr;
    return &model.texture_sets[*object.texture_set_index];
}

}  // namespace

BoundingBox unite(const BoundingBox& a, const BoundingBox& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
            {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

std::optional<BoundingBox> target_bounds(std::span<const document::Object> objects) {
    std::optional<BoundingBox> box;
    for (const document::Object& object : objects) box = unite(box, object_target_bounds(object));
    return box;
}

std::optional<BoundingBox> edit_mesh_bounds(const document::Object& object) {
    if (!object.edit_triangles || !object.edit_triangles->bvh) return std::nullopt;
    const std::optional<editmesh::BvhNode> box = object.edit_triangles->bvh->bounds();
    if (!box) return std::nullopt;
    return BoundingBox{box->bounds_min, box->bounds_max};
}

std::optional<BoundingBox> framing_bounds(const document::Object& object, std::uint8_t stage) {
    const document::Stage shown = document::stage_of_byte(stage);
    // The square is returned whatever the object holds, so a model in this stage has a framing box
    // as soon as it has one object.
    if (shown == document::Stage::Pack) return BoundingBox{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    if (shown == document::Stage::Unwrap) return edit_mesh_bounds(object);
    return unite(object_target_bounds(object), edit_mesh_bounds(object));
}

std::optional<BoundingBox> framing_bounds(const document::Model& model, std::uint8_t stage) {
    std::optional<BoundingBox> box;
    for (const document::Object& object : model.objects) box = unite(box, framing_bounds(object, stage));
    return box;
}

BoundingBox ground_square(const BoundingBox& b) {
    // Halves first and the sides kept finite: a box out to the float range
    // (a far vertex) would otherwise give an infinite square.
    const auto finite = [](float v) { return std::clamp(v, -FLT_MAX, FLT_MAX); };
    const float cx = b.min.x / 2.0f + b.max.x / 2.0f;
    const float cz = b.min.z / 2.0f + b.max.z / 2.0f;
    // The larger extent serves as half the side: x from 0 to 2 and z from 0 to 4 give g = 4 around
    // (1, 2), so the square spans -3 to 5 in x and -2 to 6 in z. The subtraction itself can
    // overflow, hence the clamp.
    const float g = finite(std::fmax(b.max.x - b.min.x, b.max.z - b.min.z));
    return {{finite(cx - g), b.min.y, finite(cz - g)}, {finite(cx + g), b.min.y, finite(cz + g)}};
}

BoundingBox ground_source_bounds(const document::Model& model) {
    if (auto box = target_bounds(model.objects)) return *box;
    for (const document::Object& object : model.objects) {
        // No object has a usable target box by now, so this amounts to the edit mesh's box. The
        // first object with one decides alone.
        if (auto box = framing_bounds(object, 2)) return *box;
    }
    return {};
}

BoundingBox scene_bounds(const document::Model& model, std::uint8_t stage) {
    const BoundingBox ground = ground_square(ground_source_bounds(model));
    if (auto framed = framing_bounds(model, stage)) return unite(ground, *framed);
    return ground;
}

std::vector<std::uint64_t> editing_object_indices(const document::Model& model, bool group_by_texture_set) {
    const document::Object* active = active_object(model);
    if (active == nullptr) return {};
    const document::TextureSet* set = texture_set_of(model, *active);
    if (!group_by_texture_set || set == nullptr ||
        set->multi_object_mode != document::MultiObjectMode::TextureSetGroup) {
        return {*model.active_object};
    }
    std::vector<std::uint64_t> indices;
    for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
        // A non-null set means the active object's index holds a value, so objects without a
        // texture set cannot match.
        if (model.objects[i].texture_set_index == active->texture_set_index) indices.push_back(i);
    }
    return indices;
}

// The references point into model.objects and hold only while that container stays unchanged.
std::vector<std::reference_wrapper<const document::Object>> editing_objects(const document::Model& model,
                                                                            std::uint8_t stage) {
    std::vector<std::reference_wrapper<const document::Object>> objects;
    for (std::uint64_t i :
         editing_object_indices(model, document::stage_of_byte(stage) != document::Stage::Retopology)) {
        if (i < model.objects.size()) objects.emplace_back(model.objects[i]);
    }
    return objects;
}

base::SmallVector<std::uint64_t, 8> shown_object_indices(const document::Model& model, bool group_by_texture_set) {
    base::SmallVector<std::uint64_t, 8> indices;
    const document::Object* active = active_object(model);
    const document::TextureSet* set = active != nullptr ? texture_set_of(model, *active) : nullptr;
    // Must stay the same condition as in editing_object_indices, or an object could land in both
    // lists or in neither. It also guards the use of active below, since a set is looked up only
    // for an active object.
    const bool grouped =
        group_by_texture_set && set != nullptr && set->multi_object_mode == document::MultiObjectMode::TextureSetGroup;
    for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
        // An empty active_object equals no index, so without an active object everything is listed
        // as shown.
        const bool edited =
            grouped ? model.objects[i].texture_set_index == active->texture_set_index : model.active_object == i;
        if (!edited) indices.push_back(i);
    }
    return indices;
}

}  // namespace tv::view
