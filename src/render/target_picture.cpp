#include "render/target_picture.h"

#include <bit>

#include "render/internal/shown_objects.h"
#include "render/viewport_render.h"

namespace tv::render {
namespace {

// The frame uniform without the fields that only the passes drawn over the
// target read (selection and hover colours, the frame counter): a hover or
// a new frame alone keeps the picture.
std::array<std::byte, 352> frame_bytes(view::FrameData frame) {
    frame.selection_color = 0;
    frame.hovered_uv_island = 0;
    frame.hovered_inference_patch = 0;
    frame.frame_index = 0;
    frame.occlusion_debug_color = 0;
    frame.hovered_seam_loop = 0;
    return std::bit_cast<std::array<std::byte, 352>>(frame);
}

// The object uniform without the occlusion depth, which only the edit mesh
// is drawn with.
std::array<std::byte, 96> object_bytes(view::ObjectData data) {
    data.scene_occlusion_tolerance = 0.0f;
    return std::bit_cast<std::array<std::byte, 96>>(data);
}

}  // namespace

void write_target_picture_key(view::ViewportRole role, const ViewportRenderInputs& in, TargetPictureKey& key) {
    key.role = role;
    key.framebuffer = in.framebuffer != nullptr ? in.framebuffer->color : gpu::Texture{};
    key.frame = frame_bytes(in.state.last_frame_data);
    key.background = in.background;
    key.debug_target = in.debug_target;
    // The ground shaders read only the frame and the quad.
    key.ground_quad.reset();
    if (in.scene.ground) key.ground_quad = in.scene.ground->quad;
    // The target pass reads only the objects whose target it draws. Entries
    // are written over in place; those beyond the last used are dropped.
    std::size_t used = 0;
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        if (used == key.objects.size()) key.objects.emplace_back();
        TargetPictureKey::Object& entry = key.objects[used];
        entry.index = index;
        entry.data = object_bytes(object.written);
        entry.target_serials.clear();
        for (const TargetGpuSlot& slot : object.target_pieces) {
            if (slot.gpu) entry.target_serials.push_back(slot.gpu->serial);
        }
        if (!entry.target_serials.empty()) ++used;
    });
    key.objects.resize(used);
}

}  // namespace tv::render
