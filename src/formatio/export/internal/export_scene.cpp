#include "formatio/export/internal/export_scene.h"

#include <fmt/format.h>

#include "document/update/update_pass.h"
#include "formatio/import/mesh_arrays_ops.h"

namespace tv::formatio::internal {
namespace {

using document::TopologyProcessing;

std::optional<std::uint32_t>& slot_of(SceneMaterial& material, ExportTextureKind kind) {
    switch (kind) {
        case ExportTextureKind::NormalMap: return material.normal_texture;
        case ExportTextureKind::OcclusionMap: return material.occlusion_texture;
        case ExportTextureKind::ColorMap: break;
    }
    return material.base_color_texture;
}

std::size_t corner_count(const editmesh::Mesh& mesh, editmesh::FaceId f) {
    return mesh.topology.face_halfedges(mesh.topology.fcon[f]).size();
}

// The object's mesh as the configuration shapes it: the document's
// symmetry-applied preview or the edit mesh itself, then triangulated.
std::expected<MeshArrays, SceneIoError> object_arrays(const document::Object& object,
                                                      const document::ExportConfiguration& configuration) {
    editmesh::Mesh mesh =
        configuration.apply_symmetry.value ? plain_preview_mesh(object) : object.editmesh.source_mesh.clone();
    editmesh::TopologyStatus cut;
    switch (configuration.topology_processing.value) {
        case TopologyProcessing::Original: break;
        case TopologyProcessing::Triangulated: cut = mesh.triangulate_faces(); break;
        case TopologyProcessing::QuadsAndTriangles:
            cut = mesh.triangulate_faces([&](editmesh::FaceId f) { return corner_count(mesh, f) > 4; });
            break;
    }
    // An untriangulated mesh written as if it were would be a wrong result
    // reported as success.
    if (!cut) {
        return std::unexpected(
            scene_error(SceneIoError::Kind::InvalidExport, fmt::format("the faces of {} cannot be triangulated: {}",
                                                                       object.name, editmesh::message(cut.error()))));
    }
    MeshArrays arrays = from_edit_mesh(mesh, true);
    arrays.name = object.name;
    return arrays;
}

}  // namespace

SceneImage scene_image(const PlannedTexture& texture) {
    const document::Texture& source = *texture.texture;
    SceneImage image;
    image.name = texture.name;
    image.width = source.width;
    image.height = source.height;
    const std::size_t width = source.width;
    // Filled in one pass: a 4K map is 268 MB of floats, and zeroing it first
    // would cost as much again.
    image.pixels.reserve(width * source.height);
    const std::uint8_t* data = source.data.data();
    // A texture's row 0 lies at the tile's lowest v, a SceneImage's row 0 at
    // the top of the image file: the rows go in reverse, so that every image
    // format and both UV conventions (OBJ's v up, glTF's 1 - v down) find
    // each texel at the UV it was baked for.
    for (std::size_t row = source.height; row-- > 0;) {
        if (texture.layout == TexturePixelLayout::Rgba8) {
            for (const std::uint8_t* texel = data + 4 * width * row; texel != data + 4 * width * (row + 1); texel += 4)
                image.pixels.push_back({texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f});
        } else {
            for (const std::uint8_t* texel = data + width * row; texel != data + width * (row + 1); ++texel) {
                const float g = *texel / 255.0f;
                image.pixels.push_back({g, g, g, 1.0f});
            }
        }
    }
    return image;
}

std::expected<Scene, SceneIoError> build_export_scene(const OutputPlan& output,
                                                      const document::ExportConfiguration& configuration) {
    Scene scene;
    scene.name = output.stem;
    scene.materials.assign(output.material_count, export_base_material());
    for (const PlannedTexture& texture : output.textures) {
        if (texture.external) continue;
        slot_of(scene.materials[texture.material], texture.kind) = static_cast<std::uint32_t>(scene.images.size());
        scene.images.push_back(scene_image(texture));
    }
    for (const ExportObjectEntry& entry : output.objects) {
        auto arrays = object_arrays(*entry.object, configuration);
        if (!arrays) return std::unexpected(arrays.error());
        if (arrays->positions.empty()) continue;
        if (entry.material) {
            arrays->material_indices =
                std::vector<std::uint32_t>(arrays->face_sizes.size(), static_cast<std::uint32_t>(*entry.material));
        }
        scene.meshes.push_back(std::move(*arrays));
    }
    return scene;
}

}  // namespace tv::formatio::internal
