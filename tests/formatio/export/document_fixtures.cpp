/*
 * Builds small in-memory documents bottom up: patterned texels fill the tiles of texture sets,
 * grid meshes fill objects, and the model takes over both lists together with the export settings.
 * The builders share no state, so equal arguments give equal content.
 */
#include "document_fixtures.h"

#include "support/mesh_builders.h"

namespace tv::formatio::test {

document::Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t bytes_per_texel) {
    document::Texture t;
    t.width = w;
    t.height = h;
    // Widening w first keeps the whole product in size_t rather than 32 bits.
    t.data.resize(std::size_t(w) * h * bytes_per_texel);
    // The cast keeps the low eight bits: byte 14 is 241, byte 15 wraps from 258 to 2. As 17 is
    // odd, values repeat only after 256 bytes.
    for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<std::uint8_t>(17 * i + 3);
    return t;
}

document::TextureSet texture_set(std::string name, std::vector<std::array<std::int32_t, 2>> tiles) {
    document::TextureSet set;
    set.name = std::move(name);
    for (const auto& tile : tiles) {
        document::CpuUdim udim;
        udim.tile = tile;
        udim.color = texture(2, 2, document::kColorTexelBytes);
        udim.tangent_normal = texture(2, 2, document::kColorTexelBytes);
        udim.occlusion = texture(2, 2, document::kOcclusionTexelBytes);
        set.baked_udims.push_back(std::move(udim));
    }
    return set;
}

document::Object object(std::string name, std::optional<std::uint64_t> texture_set) {
    document::Object o;
    o.name = std::move(name);
    o.texture_set_index = texture_set;
    editmesh::Mesh quad = test_support::grid(1, 1);
    quad.hdata.uvs.resize(quad.halfedge_count());
    for (std::uint32_t h = 0; h < quad.halfedge_count(); ++h) {
        const base::Vec3 p = quad.vdata.positions[quad.topology.hcon[h].vertex];
        // Corner (0, 0) maps to UV (0.25, 0.125) and corner (1, 1) to (0.75, 0.875).
        quad.hdata.uvs[h] = {0.25f + 0.5f * p.x, 0.125f + 0.75f * p.y};
    }
    o.editmesh.source_mesh = std::move(quad);
    // Two faces here against one in the source mesh, so the face count tells which was exported.
    o.preview_mesh = test_support::grid(2, 1);
    return o;
}

document::Model model(std::vector<document::Object> objects, std::vector<document::TextureSet> sets,
                      const Settings& settings) {
    // Nothing here checks the objects' texture set indices against the number of sets.
    document::Model m;
    m.objects = std::move(objects);
    m.texture_sets = std::move(sets);
    auto& c = m.export_configuration;
    c.export_source = settings.source;
    c.object_grouping = settings.grouping;
    c.file_output = settings.file_output;
    c.scene_format = settings.scene_format;
    c.texture_set_output = settings.textures;
    c.texture_format = settings.image_format;
    c.apply_symmetry = settings.apply_symmetry;
    c.topology_processing = settings.topology;
    return m;
}

}  // namespace tv::formatio::test
