/*
 * Copies a model member by member and looks up its active object; both lookups share one range
 * check, so a stale index gives null.
 */
#include "document/model.h"

namespace tv::document {

Model Model::clone() const {
    Model copy;
    copy.objects.reserve(objects.size());
    for (const Object& object : objects) copy.objects.push_back(object.clone());
    copy.texture_sets = texture_sets;
    // Still names the same object, since the loop above keeps their order.
    copy.active_object = active_object;
    copy.viewport_layout = viewport_layout;
    copy.export_configuration = export_configuration;
    return copy;
}

Model default_model() { return Model{}; }

std::optional<std::uint64_t> valid_active_object(const Model& model) {
    // With three objects, index 2 passes and index 3 gives none.
    if (!model.active_object || *model.active_object >= model.objects.size()) return std::nullopt;
    return model.active_object;
}

Object* active_object(Model& model) {
    const auto i = valid_active_object(model);
    return i ? &model.objects[*i] : nullptr;
}

const Object* active_object(const Model& model) {
    const auto i = valid_active_object(model);
    return i ? &model.objects[*i] : nullptr;
}

}  // namespace tv::document
