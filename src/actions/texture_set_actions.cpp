// Texture-set actions. Adding or removing a set and clearing its tiles
// record the whole model; the other changes record the scene summary, which
// holds every set's name, packing settings, resolution and padding and
// every object's assignment.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "actions/internal/object_actions.h"

namespace tv::actions::internal {

namespace {

using document::TextureSet;

constexpr std::int32_t kMaxResolution = 8192;

TextureSet* set_at(ActionContext& ctx, std::uint64_t index) {
    auto& sets = ctx.state.model.texture_sets;
    return index < sets.size() ? &sets[index] : nullptr;
}

document::PackSettings pack_settings_of(const std::array<std::uint8_t, 5>& bytes, const document::PackSettings& old) {
    document::PackSettings settings = old;
    settings.keep_scale = bytes[0] != 0;
    settings.keep_rotation = bytes[1] != 0;
    settings.allow_flips = bytes[2] != 0;
    // An effort the document cannot name would make the file unreadable.
    if (bytes[3] < document::EnumInfo<document::SearchEffort>::kNames.size())
        settings.effort = static_cast<document::SearchEffort>(bytes[3]);
    settings.use_symmetry = bytes[4] != 0;
    return settings;
}

constexpr base::TranslatableText kResolutionTooLarge{
    "actions.texture_sets.resolution_too_large", "Resolution exceeds the maximum supported size of 8K (8192x8192)."};

// The resolution a request asks for, each side clamped to 1..8192; a side
// past the largest is reported.
std::array<std::int32_t, 2> clamped_resolution(ActionContext& ctx, std::int32_t width, std::int32_t height) {
    if (width > kMaxResolution || height > kMaxResolution) notify_failure(ctx.state, kResolutionTooLarge);
    return {std::clamp(width, 1, kMaxResolution), std::clamp(height, 1, kMaxResolution)};
}

}  // namespace

void handle_action(ActionContext& ctx, const CreateTextureSet& m) {
    const std::array<std::int32_t, 2> resolution = clamped_resolution(ctx, m.resolution[0], m.resolution[1]);
    auto step = open_model_step(ctx, "Create Texture Set");
    if (!step) return;
    TextureSet set;
    set.name = storable_name(m.name);
    set.resolution = resolution;
    ctx.state.model.texture_sets.push_back(std::move(set));
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const DuplicateTextureSet& m) {
    const TextureSet* source = set_at(ctx, m.texture_set);
    if (!source) return;
    TextureSet copy = *source;
    copy.name = fmt::format("{} Copy", source->name);
    auto step = open_model_step(ctx, "Duplicate Texture Set");
    if (!step) return;
    ctx.state.model.texture_sets.push_back(std::move(copy));
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const RemoveTextureSet& m) {
    auto& model = ctx.state.model;
    if (m.texture_set >= model.texture_sets.size()) return;
    auto step = open_model_step(ctx, "Remove Texture Set");
    if (!step) return;
    model.texture_sets.erase(model.texture_sets.begin() + static_cast<std::ptrdiff_t>(m.texture_set));
    for (auto& object : model.objects) {
        auto& assigned = object.texture_set_index;
        if (!assigned || *assigned < m.texture_set) continue;
        if (*assigned == m.texture_set) {
            assigned.reset();
        } else {
            --*assigned;
        }
        object.changes.preview_stale = true;
    }
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const RenameTextureSet& m) {
    TextureSet* set = set_at(ctx, m.texture_set);
    std::string name = storable_name(m.name);
    if (!set || set->name == name) return;
    auto step = open_scene_step(ctx, "Rename Texture Set");
    if (!step) return;
    set->name = std::move(name);
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ClearBakedTiles& m) {
    TextureSet* set = set_at(ctx, m.texture_set);
    if (!set || set->baked_udims.empty()) return;
    auto step = open_model_step(ctx, "Clear Baked Tiles");
    if (!step) return;
    set->baked_udims.clear();
    ++set->maps_revision;
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const AssignTextureSetToObject& m) {
    auto& objects = ctx.state.model.objects;
    if (!set_at(ctx, m.texture_set) || m.object >= objects.size()) return;
    if (objects[m.object].texture_set_index == m.texture_set) return;
    auto step = open_scene_step(ctx, "Assign Texture Set to Object");
    if (!step) return;
    objects[m.object].texture_set_index = m.texture_set;
    objects[m.object].changes.preview_stale = true;
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ChangeTexturePadding& m) {
    const TextureSet* set = set_at(ctx, m.texture_set);
    // The padding is a texel count; a negative one means no padding, and
    // one past the inspector's range is taken as its largest.
    const auto padding =
        static_cast<std::uint32_t>(std::clamp(m.padding, 0, static_cast<std::int32_t>(document::kMaxTexturePadding)));
    if (!set || set->padding == padding) return;
    auto step = open_scene_step(ctx, "Change Texture Padding");
    if (!step) return;
    set_at(ctx, m.texture_set)->padding = padding;
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ChangePackingSettings& m) {
    const TextureSet* set = set_at(ctx, m.texture_set);
    if (!set) return;
    const document::PackSettings settings = pack_settings_of(m.settings, set->pack_settings);
    if (settings == set->pack_settings) return;
    auto step = open_scene_step(ctx, "Change Packing Settings");
    if (!step) return;
    set_at(ctx, m.texture_set)->pack_settings = settings;
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ChangeTextureResolution& m) {
    const std::array<std::int32_t, 2> resolution = clamped_resolution(ctx, m.width, m.height);
    const TextureSet* set = set_at(ctx, m.texture_set);
    if (!set) return;
    if (resolution == set->resolution) return;
    auto step = open_scene_step(ctx, "Change Texture Resolution");
    if (!step) return;
    set_at(ctx, m.texture_set)->resolution = resolution;
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ClearObjectTextureSet& m) {
    auto& objects = ctx.state.model.objects;
    if (m.object >= objects.size() || !objects[m.object].texture_set_index) return;
    auto step = open_scene_step(ctx, "Clear Object Texture Set");
    if (!step) return;
    objects[m.object].texture_set_index.reset();
    objects[m.object].changes.preview_stale = true;
    ctx.push(std::move(step));
}

}  // namespace tv::actions::internal
