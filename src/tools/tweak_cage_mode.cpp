// Tweak in the bake views: a drag changes the cage offset of the vertex
// under the press by the world length the pointer moved along the vertex
// normal as the screen shows it.

#include <cmath>

#include "document/update/camera_math.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/internal/tweak_tool.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;

constexpr float kFloatEpsilon = 1.1920929e-7f;

// An octahedral-encoded normal back to a unit vector.
Vec3 decode_octahedral(Vec2 e) {
    // A negative z marks the half of the sphere folded over the square's corners; t then moves x
    // and y back towards zero. For e = (0.75, 0.75), z is -0.5 and t 0.5, so x and y become 0.25
    // and the unit vector is about (0.41, 0.41, -0.82).
    const float z = 1.0f - std::fabs(e.x) - std::fabs(e.y);
    const float t = std::max(-z, 0.0f);
    const float x = e.x >= 0.0f ? e.x - t : e.x + t;
    const float y = e.y >= 0.0f ? e.y - t : e.y + t;
    const float length = std::sqrt(x * x + y * y + z * z);
    return length > 0.0f ? Vec3{x / length, y / length, z / length} : Vec3{};
}

Vec2 to_pixel(const view::ViewKey& key, const document::Mat4& view_projection, Vec3 p) {
    const document::PixelPoint pixel =
        document::project_to_pixel(p, static_cast<std::int32_t>(key.width), static_cast<std::int32_t>(key.height),
                                   view_projection);
    return {pixel.x, pixel.y};
}

}  // namespace

// Finds the corner under the press and the direction its normal takes on the screen. The grab is
// stored only at the end, once every check has passed, so drag can rely on a unit direction and a
// start offset that belong to the same vertex.
void CageOffsetTweakMode::begin(std::uint64_t object, const ToolContext& context, document::Model& model) {
    if (!context.view || object >= model.objects.size()) return;
    const auto hit = pick_editmesh_hit(*context.view, model, object, context.pointer.x, context.pointer.y);
    editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    if (!hit || hit->kind != PickElement::Kind::HalfEdge || !mesh.topology.is_halfedge(hit->id)) return;
    const editmesh::HalfEdgeId h = hit->id;
    const editmesh::VertexId v = mesh.topology.hcon[h].vertex;
    if (v >= mesh.vdata.positions.size()) return;
    // Vertices without an entry get offset 0, so that the start offset can be read below and drag
    // has an element to write.
    if (mesh.vdata.cage_offsets.size() < mesh.vertex_count()) mesh.vdata.cage_offsets.resize(mesh.vertex_count(), 0.0f);
    mesh.compute_corner_normals();
    if (h >= mesh.hdata.normal.size()) return;
    Vec3 n = decode_octahedral(mesh.hdata.normal[h]);
    const auto face_normal = mesh.face_normal(mesh.topology.hcon[h].face);
    if (!face_normal) return;
    // A corner normal that points behind its face is turned round, so that the drag direction is
    // taken on the face's front side.
    if (base::dot(n, *face_normal) < 0.0f) n = n * -1.0f;

    const view::ViewKey& key = context.view->key;
    const document::Mat4 vp = document::view_projection(key.camera, static_cast<std::int32_t>(key.width),
                                                        static_cast<std::int32_t>(key.height));
    const Vec3 p = mesh.vdata.positions[v];
    // Projects the vertex and the point one unit along its normal; only the direction between the
    // two pixels is kept, not its length.
    const Vec2 d = to_pixel(key, vp, p + n) - to_pixel(key, vp, p);
    const float length = std::hypot(d.x, d.y);
    const Vec2 direction = std::isfinite(length) && length > 0.0f ? Vec2{d.x / length, d.y / length} : Vec2{};
    // The direction is either unit length or zero. It is zero when the normal points straight
    // along the line of sight or the projection is not finite: no pointer movement could then be
    // measured along it, so nothing is grabbed.
    if (direction.x * direction.x + direction.y * direction.y < kFloatEpsilon) return;
    active_ = true;
    object_ = object;
    screen_direction_ = direction;
    vertex_ = v;
    start_offset_ = mesh.vdata.cage_offsets[v];
}

// The new offset is measured from the one at the press, so every move
// replaces the last one instead of adding to it.
void CageOffsetTweakMode::drag(std::uint64_t object, const ToolContext& context, document::Model& model) {
    if (!active_ || object != object_ || !context.view || object >= model.objects.size()) return;
    document::Object& target = model.objects[object];
    editmesh::Mesh& mesh = target.editmesh.source_mesh;
    if (vertex_ >= mesh.vdata.positions.size() || vertex_ >= mesh.vdata.cage_offsets.size()) return;
    // World length of one pixel at the vertex, which turns the pointer's path into an offset. With
    // 0.01 per pixel, a screen direction of (1, 0), a start offset of 0.1 and a pointer moved by
    // (20, 5), the path along the normal is 20 pixels and the new offset 0.3; the 5 pixels across
    // it do not count.
    const float pixel = world_pixel_length(context.view->key, mesh.vdata.positions[vertex_]);
    const Vec2 moved = context.pointer - context.start_pointer;
    const float along = moved.x * screen_direction_.x + moved.y * screen_direction_.y;
    mesh.vdata.cage_offsets[vertex_] = start_offset_ + pixel * along;
    mark_elements_moved(target, true);
}

void CageOffsetTweakMode::draw(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
                               const ToolContext& context) {
    draw_hovered_element(object, model, draw, context);
}

DisplayFlags CageOffsetTweakMode::adjust_display_flags(DisplayFlags flags) const {
    flags[7] = true;
    return flags;
}

}  // namespace tv::tools
