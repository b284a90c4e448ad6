#pragma once

// What each of the two viewports of the split view shows and when its
// derived data must be recomputed: the stage and role (switched in pairs,
// with a snapshot of the outgoing frame for the cross-fade), the lazily
// built view cache with its key and the invalidation log, the camera
// context through which the navigation reaches the application, and the
// estimate of the target's thickness behind the view's centre.
//
// Glossary.
//   stage value  a viewport's stage byte (document/stage.h).
//   invalidate   drop a viewport's cache (never rebuild); the next
//                view_cache() call builds a new one.
// Main thread only; the borrow flags are re-entrancy guards, not locks.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "document/model.h"
#include "view/camera_control.h"
#include "view/frame_data.h"
#include "view/view_pick_data.h"

namespace tv::view {

enum class ViewportRole : std::uint8_t {
    RetopoPrimary = 0,
    RetopoSecondary = 1,
    Unwrap3D = 2,
    UnwrapUv = 3,
    BakePrimary = 4,
    BakeSecondary = 5,
};

struct ViewKey {
    std::uint64_t key = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    document::Camera camera;
    float depth_threshold = 0.0f;
    float vertex_pick_radius = 20.0f;   // pixels
    float element_pick_radius = 10.0f;  // pixels, for faces and edges
    std::uint8_t stage = 0;
};

// A view cache as the tools build it. `contents` belongs to the builder;
// `pick` is what the tool queries read (built by view_cache() unless a
// builder is given).
struct ViewCache {
    ViewKey key;
    std::uint8_t stale = 0;  // a tool sets 1 after changing what it covers
    std::shared_ptr<const void> contents;
    std::shared_ptr<const ViewPickData> pick;
};

using ViewCacheBuilder =
    std::function<std::shared_ptr<ViewCache>(const document::Model&, std::uint8_t stage, const ViewKey&)>;

// SipHash-1-3 (zero keys) over the camera's floats, the projection, the
// clip planes, the viewport size, the decoded stage and the depth
// threshold (see the .cpp for the byte order).
std::uint64_t view_cache_key(const document::Camera& camera, std::uint32_t width, std::uint32_t height,
                             std::uint8_t stage, float depth_threshold);

// Run-time view state of one document object.
struct ObjectViewState {
    float depth_threshold = 0.0f;    // eased by the per-frame update
    std::optional<float> thickness;  // last estimate; dropped by every camera event
    // What the estimate was made for: a camera moved or a target replaced
    // without a camera event (a document opened, an import framed) asks
    // for a new one too.
    document::Camera thickness_camera;
    const void* thickness_target = nullptr;
    // Set by every camera event; cleared once an estimate was tried for the
    // camera and target of the moment. A view with nothing to measure (an
    // open sheet) is not cast at again on every frame: over a pile of
    // triangles each of its rays visits them all.
    bool thickness_wanted = true;
    // How deep the edit mesh dips under the target in this view
    // (cage_depth.h), and the mesh revision and the proposal's generation
    // it was measured for.
    std::optional<float> cage_depth;
    std::uint64_t cage_depth_revision = 0;
    std::uint64_t cage_depth_generation = 0;
    bool refresh_wanted = false;  // a fresh prediction is wanted
};

struct ViewportState {
    std::uint8_t stage = document::stage_byte(document::Stage::Retopology);  // a stage byte (document/stage.h)
    ViewportRole role = ViewportRole::RetopoPrimary;
    ViewportRole previous_role = ViewportRole::RetopoPrimary;
    std::chrono::nanoseconds fade_elapsed{0};
    FrameData fade_snapshot = default_frame_data();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    document::Camera frame_camera;
    // The FrameData last written to this viewport's GPU state; none while
    // it has no GPU state.
    std::optional<FrameData> gpu_frame_data;
    std::shared_ptr<ViewCache> view_cache;
    bool view_cache_borrowed = false;

    // Prints "Invalidate view cache: {reason} - " and drops the cache unless
    // the slot is borrowed.
    void invalidate(std::string_view reason);
};

using ViewportPair = std::array<ViewportState, 2>;

// Invalidates both viewports, one log line each.
void invalidate_view_cache(ViewportPair& pair, std::string_view reason);

void set_stage_with_fade(ViewportState& viewport, std::uint8_t stage, ViewportRole role);
// Retopology, unwrap (3D primary, UV other) or bake for the pair.
void set_viewport_stage_pair(ViewportPair& pair, std::uint8_t stage, std::size_t primary_index);

// The viewport's cache, built when absent or stale; none while the slot is
// borrowed. The depth threshold of the key is the first editing object's.
// Without a builder the cache gets the view's pick data.
std::shared_ptr<ViewCache> view_cache(ViewportState& viewport, const document::Model& model,
                                      std::span<const ObjectViewState> objects, const ViewCacheBuilder& build);

// The weighted mean thickness of the object's target along up to 64 rays
// through the middle of the view; none for an empty viewport, an object
// without a target hierarchy, or no double hit.
std::optional<float> estimate_target_thickness(const document::Object& object, const ViewKey& view_key);

// Everything the camera context of one viewport reaches.
struct ViewRuntime {
    CameraRuntime cameras;
    std::vector<ObjectViewState> objects;  // parallel to model.objects
    bool view_settled = false;             // consumed by the per-frame update
};

using SurfacePicker = std::function<std::optional<Vec3>(const document::Object&, const Ray&, std::uint8_t stage)>;

// Made per input event or frame: the active camera is chosen from the
// viewport's stage when the context is made.
class ViewportCameraContext final : public CameraContext {
public:
    ViewportCameraContext(document::Model& model, ViewportState& viewport, ViewRuntime& runtime,
                          const PointerTracks* input, SurfacePicker picker = {});

    NavigableCamera& active_camera() override { return camera_.get(); }
    ViewportSize viewport_size() const override { return {viewport_->width, viewport_->height}; }
    const PointerTracks* input_state() const override { return input_; }
    std::optional<Vec3> pick_surface(float px, float py) override;
    BoundingBox scene_bounds() const override;
    void notify_camera_event(CameraEvent kind) override;
    void invalidate_view() override { viewport_->invalidate("notify_camera_event"); }

private:
    document::Model* model_;
    ViewportState* viewport_;
    ViewRuntime* runtime_;
    const PointerTracks* input_;
    SurfacePicker picker_;
    ActiveCamera camera_;
};

}  // namespace tv::view
