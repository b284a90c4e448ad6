#pragma once

// The two camera interfaces the navigation and the view cache work
// through, so that one code path drives the 3D scene cameras and the 2D UV
// camera:
//   ViewCamera       what any camera answers (pose, projection, matrices,
//                    pixel rays); over document::Camera and Camera2D.
//   NavigableCamera  what the navigation needs of a viewport camera (pivot,
//                    whole-pose transforms, orbiting, the orthographic snap);
//                    over document::ViewportCamera3D and ViewportCamera2D.
// The implementations are views: they refer to the document's records and
// change them in place.
//
// The saved projection of a 3D viewport camera (the perspective that an
// orthographic snap replaced) is run-time state that documents do not
// hold; it lives in CameraRuntime beside the document's SharedCamera.

#include <cstdint>
#include <optional>
#include <variant>

#include "document/update/camera_math.h"
#include "document/viewport_layout.h"

namespace tv::view {

using document::Camera;
using document::Camera2D;
using document::CameraBasis;
using document::Mat4;
using document::ProjectionType;
using document::Ray;
using Vec2 = base::Vec2;
using Vec3 = base::Vec3;

// The line printed when a computed camera position is NaN.
inline constexpr const char* kNanPositionWarning =
    "Warning: Attempted to set camera position to NaN. Operation aborted.";

struct ClipPlanes {
    float near = 0.0f;
    float far = 0.0f;
};

class ViewCamera {
public:
    virtual ~ViewCamera() = default;
    virtual Vec3 position() const = 0;
    virtual void set_position(Vec3 p) = 0;
    virtual Vec3 forward() const = 0;
    virtual void set_forward(Vec3 v) = 0;
    virtual Vec3 up() const = 0;
    virtual void set_up(Vec3 v) = 0;
    virtual ProjectionType projection() const = 0;
    virtual void set_projection(ProjectionType projection) = 0;
    virtual ClipPlanes clip_planes() const = 0;
    // True only when near or far differs from the stored value (a NaN always
    // differs).
    virtual bool set_clip_planes(float near, float far) = 0;
    virtual Mat4 view_matrix() const = 0;
    virtual Mat4 projection_matrix(std::int32_t width, std::int32_t height) const = 0;
    virtual Vec3 ray_origin(std::int32_t width, std::int32_t height, float px, float py) const = 0;
    virtual Vec3 ray_direction(std::int32_t width, std::int32_t height, float px, float py) const = 0;
    Mat4 view_projection(std::int32_t width, std::int32_t height) const;
    virtual CameraBasis basis() const = 0;
};

class Camera3DView final : public ViewCamera {
public:
    explicit Camera3DView(Camera& camera) : camera_(&camera) {}
    Vec3 position() const override { return camera_->position; }
    void set_position(Vec3 p) override { camera_->position = p; }
    Vec3 forward() const override { return camera_->forward; }
    void set_forward(Vec3 v) override;
    Vec3 up() const override { return camera_->up; }
    void set_up(Vec3 v) override { camera_->up = v; }
    ProjectionType projection() const override { return camera_->projection; }
    void set_projection(ProjectionType projection) override { camera_->projection = projection; }
    ClipPlanes clip_planes() const override { return {camera_->near, camera_->far}; }
    bool set_clip_planes(float near, float far) override;
    Mat4 view_matrix() const override;
    Mat4 projection_matrix(std::int32_t width, std::int32_t height) const override;
    Vec3 ray_origin(std::int32_t width, std::int32_t height, float px, float py) const override;
    Vec3 ray_direction(std::int32_t width, std::int32_t height, float px, float py) const override;
    CameraBasis basis() const override;

private:
    Camera* camera_;
};

// Always orthographic, looking down −z from z = 0, clip planes (0, 1).
class Camera2DView final : public ViewCamera {
public:
    explicit Camera2DView(Camera2D& camera) : camera_(&camera) {}
    Vec3 position() const override { return {camera_->position.x, camera_->position.y, 0.0f}; }
    void set_position(Vec3 p) override { camera_->position = {p.x, p.y}; }
    Vec3 forward() const override { return {0.0f, 0.0f, -1.0f}; }
    void set_forward(Vec3) override {}
    Vec3 up() const override { return {camera_->up.x, camera_->up.y, 0.0f}; }
    void set_up(Vec3 v) override { camera_->up = {v.x, v.y}; }
    ProjectionType projection() const override;
    // Stores the value as the size only for an orthographic projection.
    void set_projection(ProjectionType projection) override;
    ClipPlanes clip_planes() const override { return {0.0f, 1.0f}; }
    bool set_clip_planes(float, float) override { return false; }
    Mat4 view_matrix() const override;
    Mat4 projection_matrix(std::int32_t width, std::int32_t height) const override;
    Vec3 ray_origin(std::int32_t width, std::int32_t height, float px, float py) const override;
    Vec3 ray_direction(std::int32_t, std::int32_t, float, float) const override { return {0.0f, 0.0f, -1.0f}; }
    CameraBasis basis() const override;

private:
    Camera2D* camera_;
};

class NavigableCamera {
public:
    virtual ~NavigableCamera() = default;
    virtual bool is_3d() const = 0;
    virtual ViewCamera& camera() = 0;
    virtual const ViewCamera& camera() const = 0;
    // Camera to world.
    virtual Mat4 transform() const = 0;
    // Takes position, viewing direction and vertical from a camera-to-world
    // matrix. The 3D camera refuses a NaN position with kNanPositionWarning.
    virtual void set_transform(const Mat4& m) = 0;
    // The axis is in the camera's own frame (x right, y up, z backwards).
    virtual void rotate(Vec3 axis, float angle) = 0;
    virtual void set_origin(Vec3 p) = 0;
    virtual Vec3 origin() const = 0;
    Vec3 forward() const { return camera().forward(); }
    Vec3 position() const { return camera().position(); }
    void set_position(Vec3 p) { camera().set_position(p); }
    ProjectionType projection() const { return camera().projection(); }
    void set_projection(ProjectionType projection) { camera().set_projection(projection); }
    Ray pixel_ray(std::int32_t width, std::int32_t height, float px, float py) const;
    // Switches a perspective camera to the orthographic view of the same
    // extent at `target`'s depth and returns the new width; otherwise
    // returns `value` and changes nothing.
    virtual float enter_orthographic(Vec3 target, float value) = 0;
    virtual void restore_projection() = 0;
    virtual bool has_saved_projection() const = 0;
};

class ViewportCamera3DNav final : public NavigableCamera {
public:
    ViewportCamera3DNav(document::ViewportCamera3D& camera, std::optional<ProjectionType>& saved)
        : record_(&camera), saved_(&saved), view_(camera.camera) {}
    bool is_3d() const override { return true; }
    ViewCamera& camera() override { return view_; }
    const ViewCamera& camera() const override { return view_; }
    Mat4 transform() const override;
    void set_transform(const Mat4& m) override;
    void rotate(Vec3 axis, float angle) override;
    void set_origin(Vec3 p) override { record_->origin = p; }
    Vec3 origin() const override { return record_->origin; }
    float enter_orthographic(Vec3 target, float value) override;
    void restore_projection() override;
    bool has_saved_projection() const override { return saved_->has_value(); }

private:
    document::ViewportCamera3D* record_;
    std::optional<ProjectionType>* saved_;
    Camera3DView view_;
};

class ViewportCamera2DNav final : public NavigableCamera {
public:
    explicit ViewportCamera2DNav(document::ViewportCamera2D& camera) : record_(&camera), view_(camera.camera) {}
    bool is_3d() const override { return false; }
    ViewCamera& camera() override { return view_; }
    const ViewCamera& camera() const override { return view_; }
    Mat4 transform() const override;
    void set_transform(const Mat4& m) override;
    // Turns the view about its axis when |axis.z| > 0.1.
    void rotate(Vec3 axis, float angle) override;
    void set_origin(Vec3) override {}
    Vec3 origin() const override { return view_.position(); }
    float enter_orthographic(Vec3, float value) override { return value; }
    void restore_projection() override {}
    bool has_saved_projection() const override { return false; }

private:
    document::ViewportCamera2D* record_;
    Camera2DView view_;
};

// Run-time camera state that documents do not hold.
struct CameraRuntime {
    std::optional<ProjectionType> saved_scene_shared;
    std::optional<ProjectionType> saved_scene_split;
};

// The active camera of a viewport: the UV camera for stage value 1,
// otherwise the shared or the split scene camera.
class ActiveCamera {
public:
    ActiveCamera(document::SharedCamera& shared, CameraRuntime& runtime, std::uint8_t stage);
    NavigableCamera& get();

private:
    std::variant<ViewportCamera3DNav, ViewportCamera2DNav> camera_;
};

}  // namespace tv::view
