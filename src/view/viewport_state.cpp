// Viewport stages, the view cache and the camera context.

#include "view/viewport_state.h"

#include <bit>
#include <cmath>

#include "base/log.h"
#include "base/siphash.h"
#include "document/update/fill_preview.h"
#include "document/update/update_pass.h"

namespace tv::view {

namespace {

// Keeps each viewport's cached view data in step with what it shows, and reacts to stage switches
// and camera events. A stage switch snapshots the old frame for a fade and drops the cache; the
// next view_cache() call rebuilds it from the frame camera, size, stage and occlusion depth, and
// stores a hash of those inputs with it. Dropping and building share the borrowed flag: while it
// is set, invalidate() leaves the cache in place and view_cache() returns null. Camera events
// discard per-object measurements and, in the retopology stage, handle predictions made for the
// old view.
void write_u32(base::SipHasher13& hasher, std::uint32_t value) {
    // Least significant byte first, by shifts, so the hash does not depend on the machine's byte
    // order: 0x01020304 is fed as 04 03 02 01.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    hasher.write(std::span<const std::uint8_t>(bytes));
}

// Hashes the exact bits, so 0.0 and -0.0 give different keys although they compare equal.
void write_f32(base::SipHasher13& hasher, float value) { write_u32(hasher, std::bit_cast<std::uint32_t>(value)); }

void write_vec3(base::SipHasher13& hasher, Vec3 v) {
    write_f32(hasher, v.x);
    write_f32(hasher, v.y);
    write_f32(hasher, v.z);
}

// The first hit of the ray on any piece of the object's target.
std::optional<Vec3> cast_target(const document::Object& object, Vec3 origin, Vec3 direction) {
    const auto found = document::cast_target_ray(object, origin, direction);
    if (!found) return std::nullopt;
    return found->hit.point;
}

}  // namespace

// The fields are fed without separators, so reordering or resizing a write changes every key.
std::uint64_t view_cache_key(const document::Camera& camera, std::uint32_t width, std::uint32_t height,
                             std::uint8_t stage, float depth_threshold) {
    base::SipHasher13 hasher;
    write_vec3(hasher, camera.position);
    write_vec3(hasher, camera.forward);
    write_vec3(hasher, camera.up);
    hasher.write_u8(camera.projection.kind == document::ProjectionKind::Orthographic ? 1 : 0);
    write_f32(hasher, camera.projection.value);
    write_f32(hasher, camera.near);
    write_f32(hasher, camera.far);
    write_u32(hasher, width);
    write_u32(hasher, height);
    // The stage's group, and within the unwrap group which view.
    const document::Stage decoded = document::stage_of_byte(stage);
    const document::StageGroup group = document::stage_group(decoded);
    hasher.write_u64(document::group_index(group));
    // Only in this group do the two viewports of a pair hold different stages (Unwrap and Pack),
    // so only here is a second word needed to tell them apart.
    if (group == document::StageGroup::UnwrapAndPack) hasher.write_u64(decoded == document::Stage::Pack ? 1 : 0);
    write_f32(hasher, depth_threshold);
    return hasher.finish();
}

void ViewportState::invalidate(std::string_view reason) {
    base::log_info("Invalidate view cache: {} - ", reason);
    // Drops only this viewport's reference; a caller still holding the pointer returned by
    // view_cache() keeps its data alive.
    if (!view_cache_borrowed) view_cache.reset();
}

void invalidate_view_cache(ViewportPair& pair, std::string_view reason) {
    for (ViewportState& viewport : pair) viewport.invalidate(reason);
}

void set_stage_with_fade(ViewportState& viewport, std::uint8_t stage, ViewportRole role) {
    // Compares decoded stages, not raw bytes. Setting the current stage and role again keeps the
    // cache and does not restart a running fade.
    if (document::stage_of_byte(viewport.stage) == document::stage_of_byte(stage) && viewport.role == role) return;
    // The snapshot and the previous role must be taken before the new stage and role are written
    // below. A viewport without frame data yet fades from the defaults.
    viewport.fade_snapshot = viewport.gpu_frame_data.value_or(default_frame_data());
    viewport.previous_role = viewport.role;
    viewport.stage = stage;
    viewport.role = role;
    viewport.fade_elapsed = std::chrono::nanoseconds{0};
    viewport.invalidate("set_stage_with_fade");
}

// Only the stage's group matters: asking for Pack or Unwrap gives the same pair, with the 3D view
// in the primary viewport. Only the lowest bit of the index counts, so 3 selects viewport 1 as
// primary and 0 as the other.
void set_viewport_stage_pair(ViewportPair& pair, std::uint8_t stage, std::size_t primary_index) {
    ViewportState& primary = pair[primary_index & 1];
    ViewportState& other = pair[(primary_index & 1) ^ 1];
    using document::Stage;
    using document::stage_byte;
    switch (document::stage_group(document::stage_of_byte(stage))) {
        case document::StageGroup::Retopology:
            set_stage_with_fade(primary, stage_byte(Stage::Retopology), ViewportRole::RetopoPrimary);
            set_stage_with_fade(other, stage_byte(Stage::Retopology), ViewportRole::RetopoSecondary);
            break;
        case document::StageGroup::UnwrapAndPack:
            set_stage_with_fade(primary, stage_byte(Stage::Unwrap), ViewportRole::Unwrap3D);
            set_stage_with_fade(other, stage_byte(Stage::Pack), ViewportRole::UnwrapUv);
            break;
        case document::StageGroup::Bake:
            set_stage_with_fade(primary, stage_byte(Stage::Bake), ViewportRole::BakePrimary);
            set_stage_with_fade(other, stage_byte(Stage::Bake), ViewportRole::BakeSecondary);
            break;
    }
}

namespace {
constexpr float kDepthRebuildShare = 0.02f;
}  // namespace

std::shared_ptr<ViewCache> view_cache(ViewportState& viewport, const document::Model& model,
                                      std::span<const ObjectViewState> objects, const ViewCacheBuilder& build) {
    // A nested call for the same viewport, for instance from inside the builder, gets null instead
    // of starting a second build, so callers must check the result.
    if (viewport.view_cache_borrowed) return nullptr;
    viewport.view_cache_borrowed = true;
    if (viewport.view_cache && viewport.view_cache->stale == 1) {
        base::log_info("Rebuild invalidated view cache");
        viewport.view_cache.reset();
    }
    const std::vector<std::uint64_t> editing =
        editing_object_indices(model, document::stage_of_byte(viewport.stage) != document::Stage::Retopology);
    // Only the first edited object's threshold counts; with no edited object, or no view state for
    // it, the depth is 0.
    const float depth =
        !editing.empty() && editing.front() < objects.size() ? objects[editing.front()].depth_threshold : 0.0f;
    // The picture follows the occlusion depth at once; the picks follow it
    // once it has moved by a share worth a new build, so that what answers
    // picks is what is drawn.
    if (viewport.view_cache && std::fabs(viewport.view_cache->key.depth_threshold - depth) > kDepthRebuildShare * depth) {
        viewport.view_cache.reset();
    }
    // The stored key is not compared with the present camera, size or stage, so code that changes
    // those must invalidate the cache, as set_stage_with_fade() does.
    if (!viewport.view_cache) {
        ViewKey key;
        key.depth_threshold = depth;
        key.width = viewport.width;
        key.height = viewport.height;
        key.camera = viewport.frame_camera;
        key.stage = viewport.stage;
        key.key = view_cache_key(key.camera, key.width, key.height, key.stage, key.depth_threshold);
        std::shared_ptr<ViewCache> cache = build ? build(model, viewport.stage, key) : nullptr;
        // A builder that returns null still leaves an empty cache behind, so it is not called
        // again until that cache is dropped.
        if (!cache) cache = std::make_shared<ViewCache>();
        cache->key = key;
        // Pick data is made here only without a builder; a supplied builder has to fill it in
        // itself.
        if (!build) cache->pick = std::make_shared<const ViewPickData>(build_view_pick_data(model, key));
        viewport.view_cache = std::move(cache);
    }
    // An early return added above without clearing this flag would make later calls return null.
    viewport.view_cache_borrowed = false;
    return viewport.view_cache;
}

// Averages the distance between the first and second surface hit over an 8 x 8 grid of rays,
// weighted towards the middle. Gives nothing for an empty viewport, an object without target
// hierarchies, or when no ray hits twice.
std::optional<float> estimate_target_thickness(const document::Object& object, const ViewKey& view_key) {
    const std::int64_t width = view_key.width, height = view_key.height;
    if (width < 1 || height < 1 || object.target_bvhs.empty()) return std::nullopt;
    // Both sides keep the long side's margin, so the grid covers the same
    // square of pixels around the centre whatever the aspect. A side less
    // than twice that margin would be left with a negative cell; it keeps a
    // quarter of itself instead and so still samples its middle.
    const std::int64_t margin = std::max(width, height) / 4;
    // For 1000 x 400 the margin is 250: the width keeps it, but 500 exceeds 400, so the height
    // takes 100. The cells are then 62 by 25 pixels.
    const auto margin_of = [margin](std::int64_t side) { return 2 * margin <= side ? margin : side / 4; };
    const std::int64_t margin_x = margin_of(width);
    const std::int64_t margin_y = margin_of(height);
    const std::int64_t cell_x = (width - 2 * margin_x) / 8;
    const std::int64_t cell_y = (height - 2 * margin_y) / 8;
    const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    float sum = 0.0f, weight_sum = 0.0f;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const float px = static_cast<float>(margin_x) + (static_cast<float>(c) + 0.5f) * static_cast<float>(cell_x);
            const float py = static_cast<float>(margin_y) + (static_cast<float>(r) + 0.5f) * static_cast<float>(cell_y);
            const float sigma = 8.0f / 3.0f;
            const float dr = (static_cast<float>(r) - 4.0f) / sigma, dc = (static_cast<float>(c) - 4.0f) / sigma;
            // The weight is 1 at row and column 4 and falls to exp(-2.25), about 0.11, at row and
            // column 0.
            const float weight = std::exp(-0.5f * (dr * dr + dc * dc));
            const Vec3 origin = document::ray_origin(view_key.camera, w, h, px, py);
            const Vec3 direction = document::ray_direction(view_key.camera, w, h, px, py);
            const std::optional<Vec3> first = cast_target(object, origin, direction);
            if (!first) continue;
            // Starts slightly past the first hit so that the ray does not find the same surface
            // point again. The gap is still measured from the hit itself.
            const std::optional<Vec3> second = cast_target(object, *first + direction * 0.001f, direction);
            // A ray with fewer than two hits adds neither distance nor weight, so it does not pull
            // the average towards zero.
            if (!second) continue;
            const Vec3 gap = *second - *first;
            sum += std::sqrt(base::dot(gap, gap)) * weight;
            weight_sum += weight;
        }
    }
    if (!(weight_sum > 0.0f)) return std::nullopt;
    return sum / weight_sum;
}

ViewportCameraContext::ViewportCameraContext(document::Model& model, ViewportState& viewport, ViewRuntime& runtime,
                                             const PointerTracks* input, SurfacePicker picker)
    : model_(&model),
      viewport_(&viewport),
      runtime_(&runtime),
      input_(input),
      picker_(std::move(picker)),
      camera_(model.viewport_layout.shared_camera, runtime.cameras, viewport.stage) {
    // View states match the model's objects by index, so the list is brought to the same length
    // here.
    runtime.objects.resize(model.objects.size());
}

std::optional<Vec3> ViewportCameraContext::pick_surface(float px, float py) {
    const document::Object* active = document::active_object(*model_);
    if (!picker_ || !active) return std::nullopt;
    const auto w = static_cast<std::int32_t>(viewport_->width), h = static_cast<std::int32_t>(viewport_->height);
    // Uses the frame camera, the same one view_cache() puts into its key.
    const Ray ray = document::pixel_ray(viewport_->frame_camera, w, h, px, py);
    return picker_(*active, ray, viewport_->stage);
}

BoundingBox ViewportCameraContext::scene_bounds() const { return view::scene_bounds(*model_, viewport_->stage); }

namespace {

// A view that settles with no proposal shown asks for one again: what the
// earlier view gave (nothing yet, nothing to fill, a failure) says nothing
// about this one. An empty proposal is dropped so that a new one can come;
// one still being prepared is left to come.
void ask_again_without_proposal(document::Model& model) {
    document::Object* active = document::active_object(model);
    if (!active) return;
    document::Object& object = *active;
    const document::InferencePreview* ready = document::ready_preview(object.inference.preview);
    if (ready != nullptr && ready->face_count() > 0) return;
    if (std::holds_alternative<document::InferencePending>(object.inference.preview)) return;
    // A ready preview that gets this far has no faces.
    if (ready != nullptr) document::replace_preview(object, nullptr);
    object.inference.inputs_changed = 1;
}

}  // namespace

void ViewportCameraContext::notify_camera_event(CameraEvent kind) {
    invalidate_view();
    // The target's thickness was measured for the view before this event.
    for (ObjectViewState& object : runtime_->objects) {
        // Done for every object on every kind of event, not only when the movement ends.
        object.thickness.reset();
        object.thickness_wanted = true;
        object.cage_depth.reset();
    }
    if (kind == CameraEvent::Ended) {
        if (document::stage_of_byte(viewport_->stage) == document::Stage::Unwrap && model_->active_object &&
            *model_->active_object < runtime_->objects.size()) {
            runtime_->objects[*model_->active_object].refresh_wanted = true;
        }
        runtime_->view_settled = true;
        if (document::stage_of_byte(viewport_->stage) == document::Stage::Retopology) {
            ask_again_without_proposal(*model_);
        }
    } else if (kind == CameraEvent::Started &&
               document::stage_of_byte(viewport_->stage) == document::Stage::Retopology) {
        // Navigation starts: predictions made for the old view are dropped
        // unless they already completed.
        for (std::size_t i = 0; i < model_->objects.size(); ++i) {
            document::Object& object = model_->objects[i];
            document::ObjectInferenceState& inference = object.inference;
            // A completed prediction keeps its preview and generation, and no new request is
            // flagged for it here.
            if (std::holds_alternative<std::shared_ptr<const document::InferencePreview>>(inference.preview)) continue;
            inference.preview = std::monostate{};
            ++inference.generation;
            if (i < runtime_->objects.size()) runtime_->objects[i].refresh_wanted = false;
            inference.request_pending = 1;
            for (document::PreviewDrawCache& cache : inference.preview_draw_caches) {
                // Draw data in use is left alone; only idle caches are emptied.
                if (!cache.in_use) cache.data.reset();
            }
            // The guides stay: they lie on the target, whatever the view,
            // and are the user's work, kept in the undo history.
        }
    }
}

}  // namespace tv::view
