#pragma once

// The table of model files compiled into the program, generated at
// configure time from assets/models/MANIFEST.json (cmake/embed_models.cmake).

#include <cstddef>

#include "models/model_files.h"

namespace tv::models::internal {

struct EmbeddedModel {
    ManifestEntry entry;
    const unsigned char* begin;
    const unsigned char* end;
};

extern const EmbeddedModel kEmbeddedModels[];
extern const std::size_t kEmbeddedModelCount;

}  // namespace tv::models::internal
