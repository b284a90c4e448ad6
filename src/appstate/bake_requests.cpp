/*
 * Turns a request to bake one object, the objects of one texture set or the objects of every set
 * in use into background tasks. The entry points pick object indices, gather a bake input from the
 * model for each, and let one shared helper bring the set's resolution into range and build the
 * task. A bake that is refused ends as a failure notification; one that is accepted goes to the
 * task service in the services argument, so a call returns once the work is handed over.
 */
#include "appstate/bake_requests.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/placeholders.h"
#include "document/update/update_pass.h"

namespace tv::appstate {

// Each edge is clamped on its own, so the aspect ratio can change: an edge of 0 or less becomes 1
// while the other keeps its value if that is in range.
std::array<std::int32_t, 2> clamp_texture_resolution(std::array<std::int32_t, 2> resolution) {
    for (auto& edge : resolution) edge = std::clamp(edge, 1, kMaxTextureResolution);
    return resolution;
}

document::TextureSet new_texture_set(std::string name, std::array<std::int32_t, 2> resolution) {
    document::TextureSet set;
    set.name = std::move(name);
    set.resolution = clamp_texture_resolution(resolution);
    return set;
}

// None only for an index past the end. An object without a target still yields an input, with its
// target list left empty.
std::optional<bake::BakeObjectInput> bake_object_input(const document::Model& model, std::uint64_t index) {
    if (index >= model.objects.size()) return std::nullopt;
    const document::Object& object = model.objects[index];
    bake::BakeObjectInput input;
    if (object.target) {
        if (const auto* pieces = object.target->pieces()) input.targets = *pieces;
    }
    // The preview mesh counts only while it is up to date and has faces; otherwise a clone of the
    // source mesh is baked.
    const bool has_preview = !object.update_flags.preview_dirty && object.preview_mesh.face_count() > 0;
    input.mesh = has_preview ? plain_preview_mesh(object) : object.editmesh.source_mesh.clone();
    return input;
}

namespace {

// A texture set whose resolution came from elsewhere (an old document) is
// brought into range before it is baked, so the bake and the set agree.
void repair_resolution(document::TextureSet& set) { set.resolution = clamp_texture_resolution(set.resolution); }

// Changes the set's resolution in place, even when the bake is then refused. Null means the
// failure has already been notified, so callers just stop.
std::unique_ptr<document::Task> make_bake(std::vector<bake::BakeObjectInput> inputs, document::TextureSet& set,
                                          std::size_t index, const BakeServices& services) {
    repair_resolution(set);
    auto task = bake::bake_texture_set(std::move(inputs), set, index);
    if (!task) {
        constexpr base::TranslatableText kRefused{"bake.refused.title", "Could not bake '%{name}': %{reason}"};
        const std::pair<std::string_view, std::string> values[] = {{"name", set.name},
                                                                   {"reason",
                                                                    bake::message(task.error(), services.translate)}};
        services.notifications.add_failure(
            base::fill_placeholders(base::translated_or_english(services.translate, kRefused), values));
        return nullptr;
    }
    (*task)->set_translate(services.translate);
    return std::move(*task);
}

// Indices without an object are skipped, so the result can be shorter than the list and positions
// need not match.
std::vector<bake::BakeObjectInput> inputs_of(const document::Model& model, std::span<const std::uint64_t> objects) {
    std::vector<bake::BakeObjectInput> inputs;
    for (std::uint64_t index : objects) {
        if (auto input = bake_object_input(model, index)) inputs.push_back(std::move(*input));
    }
    return inputs;
}

}  // namespace

// False for an unknown object, a set index past the end, or a refused bake. A set created here
// stays in the model even when its bake is refused.
bool bake_object(document::Model& model, std::uint64_t object_index, const BakeServices& services) {
    if (object_index >= model.objects.size()) return false;
    document::Object& object = model.objects[object_index];
    if (object.texture_set_index) {
        if (*object.texture_set_index >= model.texture_sets.size()) return false;
    } else {
        // Appending can move the sets in memory, so the code below keeps an index and looks the
        // set up afterwards. With two sets present, the new one gets index 2.
        model.texture_sets.push_back(new_texture_set(fmt::format("{} Texture Set", object.name)));
        object.texture_set_index = model.texture_sets.size() - 1;
        object.changes.render_data_stale = true;
        object.update_flags.texture_tiles_dirty = true;
    }
    const std::size_t set_index = *object.texture_set_index;
    const std::uint64_t objects[] = {object_index};
    auto task = make_bake(inputs_of(model, objects), model.texture_sets[set_index], set_index, services);
    if (!task) return false;
    services.tasks.run_task(std::move(task));
    return true;
}

void bake_texture_set_objects(document::Model& model, std::uint64_t texture_set_index, const BakeServices& services) {
    if (texture_set_index >= model.texture_sets.size()) return;
    std::vector<std::uint64_t> users;
    for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
        // An object without a set has an empty optional, which equals no index, so it is left out.
        if (model.objects[i].texture_set_index == texture_set_index) users.push_back(i);
    }
    auto inputs = inputs_of(model, users);
    if (inputs.empty()) return;
    auto task = make_bake(std::move(inputs), model.texture_sets[texture_set_index], texture_set_index, services);
    if (task) services.tasks.run_task(std::move(task));
}

bool bake_all_texture_sets(document::Model& model, const BakeServices& services) {
    // Objects 0 and 2 on set 1 and object 1 on set 0 give {0: [1], 1: [0, 2]}; the map's order
    // makes the tasks follow ascending set index.
    std::map<std::uint64_t, std::vector<std::uint64_t>> groups;
    for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
        if (const auto set = model.objects[i].texture_set_index) groups[*set].push_back(i);
    }
    std::vector<std::unique_ptr<document::Task>> tasks;
    for (const auto& [set_index, objects] : groups) {
        if (set_index >= model.texture_sets.size()) continue;
        auto inputs = inputs_of(model, objects);
        if (inputs.empty()) continue;
        // A refused set is left out of the batch and the remaining sets still bake.
        if (auto task = make_bake(std::move(inputs), model.texture_sets[set_index], set_index, services)) {
            tasks.push_back(std::move(task));
        }
    }
    if (tasks.empty()) return false;
    services.tasks.run_task(std::make_unique<document::TaskGroup>(std::move(tasks), services.translate));
    return true;
}

}  // namespace tv::appstate
