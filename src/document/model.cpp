#include "document/model.h"

namespace tv::document {

Model Model::clone() const {
    Model copy;
    copy.objects.reserve(objects.size());
    for (const Object& object : objects) copy.objects.push_back(object.clone());
    copy.texture_sets = texture_sets;
    copy.active_object = active_object;
    copy.viewport_layout = viewport_layout;
    copy.export_configuration = export_configuration;
    return copy;
}

Model default_model() { return Model{}; }

}  // namespace tv::document
