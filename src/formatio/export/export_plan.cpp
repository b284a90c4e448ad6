/*
 * Turns a model and an export configuration into an ExportPlan. Objects are selected, gathered
 * into groups, and the groups are laid into outputs: all into one for a single file, otherwise one
 * output per group. One Planner is shared by all outputs of a plan and carries the name
 * registries, the texture set names already given out and the image lookup, so a map that several
 * outputs use becomes one image file. Each output's descriptor is filled last, because it reads
 * the textures and the material count that the groups added.
 */
#include "formatio/export/export_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "formatio/export/internal/file_names.h"

namespace tv::formatio {
namespace {

using document::ExportSource;
using document::FileOutput;
using document::ObjectGrouping;
using document::SceneFormat;
using document::TextureSetOuput;

// texture_set is that of the group's first object and stands for the whole group, even where
// Combined grouping puts objects with other sets beside it.
struct Group {
    std::optional<std::uint64_t> texture_set;
    std::vector<const document::Object*> objects;
};

// The state that lives while one plan is being built.
struct Planner {
    // Both references are borrowed, so the model and the configuration must outlive the planner.
    const document::Model& model;
    const document::ExportConfiguration& configuration;
    ExportPlan plan;
    // Scene stems and texture set names go through separate registries, so each is kept distinct
    // among its own kind.
    FileNameRegistry stems;
    FileNameRegistry texture_set_names;
    std::map<std::uint64_t, std::string> texture_set_name_cache;
    // (texture set, tile position, kind) -> image index.
    std::map<std::tuple<std::uint64_t, std::size_t, ExportTextureKind>, std::size_t> image_lookup;
};

// Returns pointers into model.objects, in model order. The result is empty when nothing qualifies,
// for instance when an active object is needed and there is none.
std::vector<const document::Object*> select_objects(const document::Model& model, ExportSource source) {
    std::vector<const document::Object*> selected;
    const auto& objects = model.objects;
    const document::Object* active_object = document::active_object(model);
    switch (source) {
        case ExportSource::Scene:
            for (const auto& object : objects) selected.push_back(&object);
            break;
        case ExportSource::ActiveObject:
            if (active_object) selected.push_back(active_object);
            break;
        case ExportSource::VisibleObjects:
            for (const auto& object : objects) {
                if (object.effective_visibility) selected.push_back(&object);
            }
            break;
        case ExportSource::ActiveTextureSet: {
            if (!active_object) break;
            const document::Object& active = *active_object;
            // Without a texture set there is nothing to match others by, and comparing the empty
            // optionals would pick up every object that has no set. The active object then goes
            // alone.
            if (!active.texture_set_index) {
                selected.push_back(&active);
                break;
            }
            for (const auto& object : objects) {
                // Visibility plays no part here: hidden objects that share the set are exported
                // too.
                if (object.texture_set_index == active.texture_set_index) selected.push_back(&object);
            }
            break;
        }
    }
    return selected;
}

// Groups come out in the order in which their first object appears in the selection. Combined
// reads selected.front(), so the selection must not be empty; plan_selection returns before
// calling this if it is.
std::vector<Group> group_objects(const std::vector<const document::Object*>& selected, ObjectGrouping grouping) {
    std::vector<Group> groups;
    switch (grouping) {
        case ObjectGrouping::Disabled:
            for (const auto* object : selected) groups.push_back({object->texture_set_index, {object}});
            break;
        case ObjectGrouping::TextureSet:
            for (const auto* object : selected) {
                // Compares optionals, so all objects without a set fall into one group. Objects a,
                // b, c with sets 2, 0, 2 give the groups {a, c} and {b}.
                auto same = std::ranges::find(groups, object->texture_set_index, &Group::texture_set);
                if (same == groups.end()) {
                    groups.push_back({object->texture_set_index, {object}});
                } else {
                    same->objects.push_back(object);
                }
            }
            break;
        // The whole selection takes the first object's texture set, and with it one material.
        case ObjectGrouping::Combined: groups.push_back({selected.front()->texture_set_index, selected}); break;
    }
    return groups;
}

// The tiles whose maps are exported: all of them for UDIMs, else the (0, 0)
// tile or, failing that, the first.
std::vector<std::size_t> exported_tiles(const document::TextureSet& set, TextureSetOuput output) {
    const auto& tiles = set.baked_udims;
    std::vector<std::size_t> chosen;
    if (output == TextureSetOuput::Udims) {
        for (std::size_t i = 0; i < tiles.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    // Must come before the fallback below, which would otherwise return index 0 for a set that has
    // no tiles.
    if (tiles.empty()) return chosen;
    const auto origin = std::ranges::find(tiles, std::array<std::int32_t, 2>{0, 0}, &document::CpuUdim::tile);
    chosen.push_back(origin == tiles.end() ? 0 : static_cast<std::size_t>(origin - tiles.begin()));
    return chosen;
}

// The texture member refers to the optional inside the tile, so a MapSource is valid only as long
// as the tile it was made from.
struct MapSource {
    ExportTextureKind kind;
    std::string_view map_name;
    TexturePixelLayout layout;
    const std::optional<document::Texture>& texture;
};

std::array<MapSource, 3> maps_of(const document::CpuUdim& tile) {
    return {{{ExportTextureKind::ColorMap, "color", TexturePixelLayout::Rgba8, tile.color},
             {ExportTextureKind::NormalMap, "normal", TexturePixelLayout::Rgba8, tile.tangent_normal},
             {ExportTextureKind::OcclusionMap, "occlusion", TexturePixelLayout::Gray8, tile.occlusion}}};
}

// The index must be below the texture set count, which add_group checks before any textures are
// planned. The returned reference stays good while further names are added, since std::map does
// not move its elements.
const std::string& texture_set_name(Planner& planner, std::uint64_t index) {
    auto found = planner.texture_set_name_cache.find(index);
    if (found != planner.texture_set_name_cache.end()) return found->second;
    // Registering a name is done once per set. A second registration of the same set would meet
    // its own earlier name in the registry, and outputs sharing the set could disagree on file
    // names.
    std::string name = sanitize_export_file_name(planner.texture_set_names, planner.model.texture_sets[index].name);
    return planner.texture_set_name_cache.emplace(index, std::move(name)).first->second;
}

// 1001 + u + 10 v, wrapping like the signed 32-bit value it is.
std::int32_t udim_number(std::array<std::int32_t, 2> tile) {
    // Unsigned arithmetic keeps extreme tile positions defined where signed addition could
    // overflow. Tile (2, 1) gives 1001 + 2 + 10 = 1013, and (-1, 0) wraps round to 1000.
    const auto n = 1001u + static_cast<std::uint32_t>(tile[0]) + 10u * static_cast<std::uint32_t>(tile[1]);
    return static_cast<std::int32_t>(n);
}

// Adds the maps of one texture set to an output as textures of the given material. External maps
// are also entered in the plan's image list, once per export however many outputs use them.
void plan_textures(Planner& planner, OutputPlan& output, std::uint64_t set_index, std::uint64_t material) {
    const auto& configuration = planner.configuration;
    const TextureSetOuput set_output = configuration.texture_set_output.value;
    const SceneFormat scene_format = configuration.scene_format.value;
    const bool udims = set_output == TextureSetOuput::Udims;
    // Maps are carried inside the scene only for a bundled texture in a format other than OBJ.
    const bool external =
        scene_format == SceneFormat::WavefrontObj || set_output != TextureSetOuput::SingleBundledTexture;
    const document::TextureSet& set = planner.model.texture_sets[set_index];
    for (std::size_t tile_index : exported_tiles(set, set_output)) {
        const document::CpuUdim& tile = set.baked_udims[tile_index];
        for (const MapSource& map : maps_of(tile)) {
            if (!map.texture) continue;
            const std::string& set_name = texture_set_name(planner, set_index);
            PlannedTexture texture{map.layout,
                                   &*map.texture,
                                   udims ? fmt::format("{}_{}.{}", set_name, map.map_name, udim_number(tile.tile))
                                         : fmt::format("{}_{}", set_name, map.map_name),
                                   material,
                                   external,
                                   map.kind};
            if (external) {
                const auto key = std::make_tuple(set_index, tile_index, map.kind);
                // The size before the push is the index the new image will get. If the key is
                // already there, found keeps the index of the earlier image and nothing is added.
                auto [found, added] = planner.image_lookup.try_emplace(key, planner.plan.images.size());
                if (added) {
                    std::string file_name =
                        fmt::format("{}.{}", texture.name,
                                    texture_extension(texture_format_of(configuration.texture_format.value)));
                    // The texture is copied here because it may still be moved into the output
                    // below.
                    planner.plan.images.push_back({texture, std::move(file_name)});
                }
                // UDIM tiles are written as image files only: they get no binding and no entry in
                // the output's textures.
                if (udims) continue;
                if (scene_format != SceneFormat::Stl) {
                    // The name is taken from the planned image, so an output that reuses an image
                    // links exactly the file that is written.
                    output.descriptor.external_bindings.push_back(
                        {planner.plan.images[found->second].file_name, static_cast<std::uint32_t>(material), map.kind});
                }
            }
            output.textures.push_back(std::move(texture));
        }
    }
}

// Adds a group's objects to the output, decides their material, and plans the textures of the
// group's set if that set exists in the model.
void add_group(Planner& planner, OutputPlan& output, const Group& group, bool single_file,
               std::set<std::uint64_t>& handled) {
    const std::size_t set_count = planner.model.texture_sets.size();
    std::optional<std::uint64_t> material;
    bool usable = false;
    if (group.texture_set && single_file) {
        material = *group.texture_set;
        // In a single file the texture set index doubles as the material number, so the count must
        // reach past the highest index used. Groups with sets 0 and 3 need a count of 4, with 1
        // and 2 left as gaps.
        output.material_count = std::max(output.material_count, *group.texture_set + 1);
        usable = *group.texture_set < set_count;
    } else if (group.texture_set && *group.texture_set < set_count) {
        // An output with one group needs one material, so numbering starts at 0 whatever the set's
        // index.
        material = 0;
        output.material_count = 1;
        usable = true;
    } else if (!single_file) {
        output.material_count = 0;
    }
    // Done before the early returns, so that objects without usable textures are still exported.
    for (const auto* object : group.objects) output.objects.push_back({object, material});
    if (!usable) return;
    // Several groups in a single file can have the same set, as when grouping is disabled; its
    // textures are added for the first of them only.
    if (!handled.insert(*group.texture_set).second && single_file) return;
    if (planner.configuration.texture_set_output.value == TextureSetOuput::Skip) return;
    plan_textures(planner, output, *group.texture_set, *material);
}

// Needs the output's stem, textures and material count in their final state, so it runs after the
// last add_group.
void finish_descriptor(OutputPlan& output, const document::ExportConfiguration& configuration) {
    OutputDescriptor& descriptor = output.descriptor;
    descriptor.scene_format = configuration.scene_format.value;
    descriptor.texture_format = texture_format_of(configuration.texture_format.value);
    descriptor.scene_file_name = fmt::format("{}.{}", output.stem, scene_extension(descriptor.scene_format));
    if (descriptor.scene_format != SceneFormat::WavefrontObj) return;
    for (const PlannedTexture& texture : output.textures) {
        if (!texture.external) {
            descriptor.embedded_image_names.push_back(
                fmt::format("{}.{}", texture.name, texture_extension(descriptor.texture_format)));
        }
    }
    if (output.material_count > 0) descriptor.material_file_name = fmt::format("{}.mtl", output.stem);
}

void form_output(Planner& planner, std::string_view base_name, std::span<const Group> groups, bool single_file) {
    OutputPlan output;
    output.stem = sanitize_export_file_name(planner.stems, base_name);
    // A single file starts with one material even if no object has a texture set; for OBJ that
    // means a material file is named as well.
    output.material_count = single_file ? 1 : 0;
    std::set<std::uint64_t> handled;
    for (const Group& group : groups) add_group(planner, output, group, single_file, handled);
    finish_descriptor(output, planner.configuration);
    planner.plan.outputs.push_back(std::move(output));
}

// Common path of both public entry points. The pointers in selected must point into model, since
// the plan keeps them.
ExportPlan plan_selection(const document::Model& model, const document::ExportConfiguration& configuration,
                          const std::vector<const document::Object*>& selected) {
    Planner planner{model, configuration, {}, {}, {}, {}, {}};
    planner.plan.scene_format = configuration.scene_format.value;
    planner.plan.texture_format = texture_format_of(configuration.texture_format.value);
    // The formats are already set, so even an empty plan tells which ones were asked for.
    if (selected.empty()) return std::move(planner.plan);
    const std::vector<Group> groups = group_objects(selected, configuration.object_grouping.value);
    if (configuration.file_output.value == FileOutput::SingleFile) {
        form_output(planner, "Export", groups, true);
    } else {
        for (const Group& group : groups) {
            const std::string& first = group.objects.front()->name;
            // A group of three objects led by Cup gets the base name Cup_combined, while a lone
            // Cup keeps its own name.
            const std::string base = group.objects.size() == 1 ? first : fmt::format("{}_combined", first);
            form_output(planner, base, std::span(&group, 1), false);
        }
    }
    // A member of a local variable is not moved implicitly on return; without std::move the whole
    // plan would be copied.
    return std::move(planner.plan);
}

}  // namespace

std::string_view scene_extension(SceneFormat format) {
    switch (format) {
        case SceneFormat::WavefrontObj: return "obj";
        case SceneFormat::Gltf: return "glb";
        case SceneFormat::Stl: return "stl";
    }
    return "obj";
}

std::string_view texture_extension(TextureFormat format) {
    switch (format) {
        case TextureFormat::Png: return "png";
        case TextureFormat::Jpg: return "jpg";
        case TextureFormat::Tiff: return "tiff";
        case TextureFormat::Exr: return "exr";
    }
    return "png";
}

TextureFormat texture_format_of(document::ImageFormat format) {
    // Converts by number, so both enumerations must give the same format the same value. A format
    // added to or reordered in one has to be changed in the other too.
    return static_cast<TextureFormat>(static_cast<std::uint8_t>(format));
}

ExportPlan plan_export_files(const document::Model& model, const document::ExportConfiguration& configuration) {
    return plan_selection(model, configuration, select_objects(model, configuration.export_source.value));
}

ExportPlan plan_export_object(const document::Model& model, const document::ExportConfiguration& configuration,
                              std::size_t object_index) {
    // The index is used unchecked. The configured export source is ignored, but grouping and file
    // output still apply to the one object.
    return plan_selection(model, configuration, {&model.objects[object_index]});
}

}  // namespace tv::formatio
