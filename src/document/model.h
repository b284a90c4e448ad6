#pragma once

// The content of a document: objects, texture sets, the active object, the
// viewport layout and the export configuration. An object's position in
// `objects` is the index that messages, `active_object` and the texture
// sets refer to; likewise for `texture_sets` and `texture_set_index`.
//
// Models are move-only (objects hold large meshes); clone() copies on
// purpose.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "document/export_configuration.h"
#include "document/object.h"
#include "document/texture_set.h"
#include "document/viewport_layout.h"

namespace tv::document {

struct Model {
    std::vector<Object> objects;
    std::vector<TextureSet> texture_sets;
    std::optional<std::uint64_t> active_object;  // index into objects
    ViewportLayout viewport_layout;
    ExportConfiguration export_configuration;

    Model() = default;
    Model(Model&&) noexcept = default;
    Model& operator=(Model&&) noexcept = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model() = default;

    // Object::clone for every object; the rest copied (fresh property ids).
    Model clone() const;

    // Brings every object's derived state up to date after a change:
    // visibility, constraint caches, target hierarchies, UV islands, loop
    // tags, the preview mesh, statistics, normals, triangulated copies and
    // the texture sets' used tiles. With `defer_derived` the statistics,
    // normals and triangulated copies wait for a later pass without it.
    // Main thread only. Defined in update_pass.cpp.
    void update_object_meshes(bool defer_derived);

    friend bool operator==(const Model&, const Model&) = default;
};

inline constexpr std::array<std::string_view, 5> kModelFieldNames = {"objects", "texture_sets", "active_object",
                                                                     "viewport_layout", "export_configuration"};

// The root record of a document file.
struct Document {
    Model model;

    friend bool operator==(const Document&, const Document&) = default;
};

inline constexpr std::array<std::string_view, 1> kDocumentFieldNames = {"model"};

// The model every new document and the start-up begin with: no objects, no
// texture sets, no active object, the default viewport layout (both 3D
// cameras at (0, 0, 5) looking down -z with a 32-degree field of view, the
// UV camera at (0.5, 0.5) with size 1.5, the default display settings and
// three single, primary views) and the default export configuration. Draws
// 18 fresh property ids (10 display settings, then 8 export fields).
Model default_model();

// The model's active object index when it names one of the model's objects;
// none when there is no active object or the index is out of range.
std::optional<std::uint64_t> valid_active_object(const Model& model);

// The active object when valid_active_object gives one; null otherwise.
Object* active_object(Model& model);
const Object* active_object(const Model& model);

}  // namespace tv::document
