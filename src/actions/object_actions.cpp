// Object actions that change the scene summary or remove an object:
// selection, removal, solo, mute, show all and rename. Merging is in
// object_merge.cpp, the splits in object_split.cpp.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "actions/internal/nav_actions.h"
#include "actions/internal/object_actions.h"

namespace tv::actions::internal {

namespace {

using document::Object;

// The viewport stage values (view/viewport_state.h).
constexpr std::uint8_t kRetopologyStage = 2;
// Stage values are compared by order as well as by equality in highlight_rgb, so the number
// matters and not just its being distinct.
constexpr std::uint8_t kBakeStage = 4;

constexpr float kHighlightSeconds = 0.6f;

// The retopology test has to come first, because 2 is also below kBakeStage and would otherwise
// get the second colour. Stages 0, 1 and 3 share {200, 100, 0}, and values above 4 fall through to
// black.
std::array<std::uint8_t, 3> highlight_rgb(std::uint8_t stage) {
    if (stage == kRetopologyStage) return {20, 100, 200};
    if (stage < kBakeStage) return {200, 100, 0};
    if (stage == kBakeStage) return {30, 130, 30};
    return {0, 0, 0};
}

// Returns null for an index past the end, which callers treat as nothing to do. The pointer refers
// into the vector, so it must not be used after objects are inserted or erased.
Object* object_at(ActionContext& ctx, std::uint64_t index) {
    auto& objects = ctx.state.model.objects;
    return index < objects.size() ? &objects[index] : nullptr;
}

// The active object after object `removed` left a list that now holds
// `remaining` objects.
std::optional<std::uint64_t> active_after_removal(std::optional<std::uint64_t> active, std::uint64_t removed,
                                                  std::size_t remaining) {
    // With no active object, a removal does not make one active.
    if (!active) return active;
    if (*active == removed) {
        if (remaining == 0) return std::nullopt;
        // The previous neighbour takes over: removing active object 2 activates 1. Removing active
        // object 0 keeps index 0, which now names the object that followed it.
        return removed == 0 ? 0 : removed - 1;
    }
    // Objects behind the gap move down by one, so active 3 becomes 2 when object 1 is removed. A
    // lower active index still names the same object.
    if (*active > removed) return *active - 1;
    return active;
}

}  // namespace

// Call this before changing the model and push the result afterwards. On null the refusal has
// already been passed to the context, so the caller just returns with the model untouched.
std::unique_ptr<document::SceneRecorder> open_scene_step(ActionContext& ctx, const char* name) {
    auto step = document::SceneRecorder::store_or_discard(ctx.entry(name), ctx.state.model);
    if (!step) ctx.refuse_without_undo(name);
    return step;
}

// Same contract as open_scene_step, but for changes to the object list or to mesh and target data.
// The recorder arrives wrapped here, so it is moved out once the wrapper is known to hold one.
std::unique_ptr<document::ModelRecorder> open_model_step(ActionContext& ctx, const char* name) {
    auto step = document::ModelRecorder::store_or_discard(ctx.entry(name), ctx.state.model);
    if (!step) {
        ctx.refuse_without_undo(name);
        return nullptr;
    }
    return std::move(*step);
}

void highlight_object(const appstate::AppState& state, Object& object) {
    // An active viewport index outside the list falls back to the retopology colour instead of
    // reading past the end.
    const std::uint8_t stage = state.active_viewport < state.viewports.size()
                                   ? state.viewports[state.active_viewport].stage
                                   : kRetopologyStage;
    const auto rgb = highlight_rgb(stage);
    object.highlight_color = {rgb[0], rgb[1], rgb[2], 255};
    object.highlight_time = kHighlightSeconds;
}

void select_object(ActionContext& ctx, std::uint64_t index) {
    Object* object = object_at(ctx, index);
    if (!object) return;
    // Selecting the active object again only shows it again.
    if (ctx.state.model.active_object != index) {
        auto step = open_scene_step(ctx, "Select Object");
        if (!step) return;
        ctx.state.model.active_object = index;
        ctx.push(std::move(step));
    }
    // Framing works on the active object, so it runs after the new index is stored. A refused step
    // returns earlier, with neither framing nor highlight.
    handle_action(ctx, FrameActiveObject{});
    highlight_object(ctx.state, *object);
}

void handle_action(ActionContext& ctx, const SelectObject& m) { select_object(ctx, m.object); }

void handle_action(ActionContext& ctx, const RemoveObject& m) {
    auto& model = ctx.state.model;
    if (m.object >= model.objects.size()) return;
    auto step = open_model_step(ctx, "Remove Object");
    if (!step) return;
    model.objects.erase(model.objects.begin() + static_cast<std::ptrdiff_t>(m.object));
    // The size is read after the erase, as active_after_removal expects; removing the last
    // remaining object therefore clears the active index.
    model.active_object = active_after_removal(model.active_object, m.object, model.objects.size());
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ToggleObjectSolo& m) {
    Object* object = object_at(ctx, m.object);
    if (!object) return;
    auto step = open_scene_step(ctx, "Toggle Object Solo");
    if (!step) return;
    object->visibility_solo = !object->visibility_solo;
    // Only switching solo on moves the active object. Both changes fall under the one step, which
    // was opened before either was made.
    if (object->visibility_solo) {
        ctx.state.model.active_object = m.object;
        highlight_object(ctx.state, *object);
    }
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ToggleObjectMute& m) {
    Object* object = object_at(ctx, m.object);
    if (!object) return;
    auto step = open_scene_step(ctx, "Toggle Object Mute");
    if (!step) return;
    object->visibility_mute = !object->visibility_mute;
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ShowAllObjects&) {
    const auto& objects = ctx.state.model.objects;
    // When no object is muted or soloed, it returns before a step is opened, so the undo history
    // gains no entry that changes nothing.
    if (std::none_of(objects.begin(), objects.end(),
                     [](const Object& o) { return o.visibility_mute || o.visibility_solo; }))
        return;
    auto step = open_scene_step(ctx, "Show All Objects");
    if (!step) return;
    for (Object& object : ctx.state.model.objects) {
        object.visibility_mute = false;
        object.visibility_solo = false;
        object.effective_visibility = true;
    }
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const SetObjectName& m) {
    Object* object = object_at(ctx, m.object);
    if (!object || object->name == m.name) return;
    auto step = open_scene_step(ctx, "Set Object Name");
    if (!step) return;
    object->name = m.name;
    ctx.push(std::move(step));
}

}  // namespace tv::actions::internal
