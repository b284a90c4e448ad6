/*
 * Turns glTF bytes into a scene in three steps: the document is read, its primitives become mesh
 * arrays, and the node walk places them in world space. Reading from a path runs the same byte
 * routine through the shared file reader.
 */
#include "formatio/import/gltf_reader.h"

#include "formatio/import/internal/gltf.h"
#include "formatio/import/internal/source.h"

namespace tv::formatio::gltf {

std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path) {
    auto document = read_document(bytes, path);
    if (!document) return std::unexpected(document.error());
    Scene scene;
    scene.name = internal::file_stem(path);
    scene.meshes = instance_primitives(document->tree, read_primitives(*document));
    return scene;
}

std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path, const base::WorkProgress& progress) {
    return internal::read_file_scene(path, read_scene_bytes, progress);
}

}  // namespace tv::formatio::gltf
