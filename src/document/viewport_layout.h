#pragma once

// The viewport layout of a document: the cameras, the display settings and
// the split of the viewport per stage group. Default-constructed records
// hold the values of a new document.

#include <array>
#include <cstdint>
#include <string_view>

#include "document/edit_mesh.h"
#include "document/enums.h"
#include "document/property.h"
#include "document/stage.h"

namespace tv::document {

// 32 degrees in radians (0.5585...), as f32 bits 0x3F0EFA35: the vertical
// field of view of a new document's cameras.
inline constexpr float kDefaultFieldOfView = 0.558505356f;

// Camera projection; both variants carry one float.
struct ProjectionType {
    ProjectionKind kind = ProjectionKind::Perspective;
    float value = kDefaultFieldOfView;  // Perspective: vertical field of view, radians; Orthographic: view size

    friend bool operator==(const ProjectionType&, const ProjectionType&) = default;
};

// A 3D camera. Defaults: looking down -z from (0, 0, 5), 32 degrees.
struct Camera {
    Vec3 position{0.0f, 0.0f, 5.0f};
    Vec3 forward{0.0f, 0.0f, -1.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    float near = 0.01f;
    float far = 100.0f;
    ProjectionType projection;

    friend bool operator==(const Camera&, const Camera&) = default;
};

inline constexpr std::array<std::string_view, 6> kCameraFieldNames = {"position", "forward", "up",
                                                                      "near",     "far",     "projection"};

struct ViewportCamera3D {
    Camera camera;
    Vec3 origin{0.0f, 0.0f, 0.0f};  // orbit origin

    friend bool operator==(const ViewportCamera3D&, const ViewportCamera3D&) = default;
};

inline constexpr std::array<std::string_view, 2> kViewportCamera3DFieldNames = {"camera", "origin"};

// The camera of the 2D (UV) view.
struct Camera2D {
    Vec2 position{0.5f, 0.5f};
    Vec2 up{0.0f, 1.0f};
    float size = 1.5f;

    friend bool operator==(const Camera2D&, const Camera2D&) = default;
};

inline constexpr std::array<std::string_view, 3> kCamera2DFieldNames = {"position", "up", "size"};

struct ViewportCamera2D {
    Camera2D camera;

    friend bool operator==(const ViewportCamera2D&, const ViewportCamera2D&) = default;
};

inline constexpr std::array<std::string_view, 1> kViewportCamera2DFieldNames = {"camera"};

struct SharedCamera {
    bool use_camera_scene_shared = true;  // the 3D views share one camera
    ViewportCamera3D camera_scene_shared;
    ViewportCamera3D camera_scene_split;  // used when the views do not share one
    ViewportCamera2D camera_view2d;

    friend bool operator==(const SharedCamera&, const SharedCamera&) = default;
};

inline constexpr std::array<std::string_view, 4> kSharedCameraFieldNames = {"use_camera_scene_shared",
                                                                            "camera_scene_shared", "camera_scene_split",
                                                                            "camera_view2d"};

// Display settings. Each field carries a property id; a default record
// draws 10 ids in field order. The float fields are stored as one-element
// arrays.
struct ViewportSettings {
    Property<float> rt_editmesh_geometry_opacity{0.5f};
    Property<float> rt_editmesh_wire_thickness{2.0f};
    Property<bool> rt_target_show_vertex_colors{false};
    Property<UV3DColorPattern> uv_island_id_color_pattern{UV3DColorPattern::IslandID};
    Property<bool> uv_island_orientation_triangles{true};
    Property<float> uv3d_editmesh_lighting{0.5f};
    Property<float> target_surface_contrast{0.0f};
    Property<BakeDisplayMode> bake_display_mode{BakeDisplayMode::Shaded};
    Property<MeshTargetDisplayMode> bake_mesh_target_display_mode{MeshTargetDisplayMode::Shaded};
    Property<float> bake_wireframe_opacity{0.5f};

    friend bool operator==(const ViewportSettings&, const ViewportSettings&) = default;
};

inline constexpr std::array<std::string_view, 10> kViewportSettingsFieldNames = {
    "rt_editmesh_geometry_opacity",    "rt_editmesh_wire_thickness",
    "rt_target_show_vertex_colors",    "uv_island_id_color_pattern",
    "uv_island_orientation_triangles", "uv3d_editmesh_lighting",
    "target_surface_contrast",         "bake_display_mode",
    "bake_mesh_target_display_mode",   "bake_wireframe_opacity",
};

// The split of the viewport for one stage group.
struct ViewportDistribution {
    ViewportDistributionLayout layout = ViewportDistributionLayout::Single;
    ViewportDistributionContent content = ViewportDistributionContent::Primary;
    bool ui_swap = false;

    friend bool operator==(const ViewportDistribution&, const ViewportDistribution&) = default;
};

inline constexpr std::array<std::string_view, 3> kViewportDistributionFieldNames = {"layout", "content", "ui_swap"};

struct ViewportLayout {
    SharedCamera shared_camera;
    ViewportSettings settings;
    std::array<ViewportDistribution, kStageGroupCount> distributions;  // one per stage group, always three

    friend bool operator==(const ViewportLayout&, const ViewportLayout&) = default;
};

inline constexpr std::array<std::string_view, 3> kViewportLayoutFieldNames = {"shared_camera", "settings",
                                                                              "distributions"};

}  // namespace tv::document
