// Fuzz target of one mesh reader (libFuzzer interface), chosen at build time
// by TV_FUZZ_READER (stl, obj, gltf or fbx). Each input is read from memory
// with no folder, so no side file can be opened; whatever reads must pass
// the loader's checks and baking without a fault, and what the loader
// returns must hold consistent arrays.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formatio/import/fbx_reader.h"
#include "formatio/import/gltf_reader.h"
#include "formatio/import/load_scene.h"
#include "formatio/import/obj_reader.h"
#include "formatio/import/stl_reader.h"

namespace {

using namespace tv::formatio;

std::expected<Scene, SceneIoError> read(std::span<const std::uint8_t> bytes) {
    if constexpr (TV_FUZZ_READER == 0) return stl::read_scene_bytes(bytes, "");
    if constexpr (TV_FUZZ_READER == 1) return obj::read_scene_bytes(bytes, "");
    if constexpr (TV_FUZZ_READER == 2) return gltf::read_scene_bytes(bytes, "");
    return fbx::read_scene_bytes(bytes, "");
}

void check(const MeshArrays& mesh) {
    std::uint64_t corners = 0;
    for (std::uint16_t size : mesh.face_sizes) corners += size;
    if (corners != mesh.indices.size()) std::abort();
    for (std::uint32_t index : mesh.indices)
        if (index >= mesh.positions.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto scene = read({data, size});
    if (!scene) {
        (void)display_text(scene.error());
        return 0;
    }
    auto meshes = bake_scene(std::move(*scene));
    if (meshes)
        for (const MeshArrays& mesh : *meshes) check(mesh);
    return 0;
}
