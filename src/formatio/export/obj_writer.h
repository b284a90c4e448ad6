#pragma once

// Wavefront OBJ and MTL text output. The export handler writes the header
// lines, then one block per object through write_obj, in export order;
// materials are named "material_<n>" by their index in the scene.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "formatio/export/export_types.h"
#include "formatio/import/scene.h"

namespace tv::formatio::obj {

// The text built so far and the OBJ numbers (from 1) of the next object's
// first v, vt and vn line, so that faces stay valid across objects.
struct ObjWriter {
    std::string text;
    std::size_t v_base = 1;
    std::size_t vt_base = 1;
    std::size_t vn_base = 1;
};

// Appends the block of one object: "o", positions under `transform`
// (column-major), UVs as stored, normals under the inverse transpose, faces
// by material ("usemtl material_<id>"), corners reversed under a mirroring
// transform. The mesh must have passed check_scene_for_export. Fails with
// InvalidExport "transformed position is not finite", leaving a partial
// block in `writer.text`.
std::expected<void, SceneIoError> write_obj(ObjWriter& writer, const MeshArrays& mesh,
                                            const std::array<float, 16>& transform, std::string_view name);

// "# Scene: <name>", "mtllib <file>" when `material_file_name` is not empty,
// then every object in export order (each after its instance check).
std::expected<std::string, SceneIoError> write_scene(const Scene& scene, std::string_view material_file_name);

// The MTL text of `materials`: colours, emission, shininess from roughness,
// metalness as specular, the embedded image names of the texture slots that
// have one, then the external bindings of each material in list order.
std::expected<std::string, SceneIoError> write_mtl(const std::vector<SceneMaterial>& materials,
                                                   const std::vector<std::string>& embedded_image_names,
                                                   const std::vector<ExternalTextureBinding>& external_bindings);

}  // namespace tv::formatio::obj
