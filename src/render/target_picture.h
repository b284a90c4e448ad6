#pragma once

// A viewport's kept picture of its background and target: the colour the
// background and target passes left, copied into the framebuffer's
// kept_color, and the depth they left in the framebuffer (the passes drawn
// over them only sample it). A frame whose key equals the kept one copies
// the colour back and draws only the passes over it: the target, whose
// draw dominates a frame on a big target, is not drawn again after a cage
// edit or a hover.
//
// The key holds everything those passes read: the frame uniform (but its
// fields only the later passes read), the framebuffer, the background
// colour, the debug-target flag, the ground's quad, and per shown object
// with a drawn target its object uniform (but its occlusion depth, which
// only the edit mesh reads) and the serials of its drawn target pieces.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.h"
#include "view/viewport_state.h"

namespace tv::render {

struct ViewportRenderInputs;

struct TargetPictureKey {
    view::ViewportRole role{};
    gpu::Texture framebuffer;  // the colour texture: a new framebuffer draws again
    std::array<std::byte, 352> frame{};
    std::array<std::uint8_t, 4> background{};
    bool debug_target = false;
    std::optional<std::array<float, 6>> ground_quad;
    struct Object {
        std::size_t index = 0;
        std::array<std::byte, 96> data{};
        std::vector<std::uint64_t> target_serials;
        friend bool operator==(const Object&, const Object&) = default;
    };
    std::vector<Object> objects;

    friend bool operator==(const TargetPictureKey&, const TargetPictureKey&) = default;
};

// Writes into `key` the key of what the background and target passes of
// `role` would draw. It reuses the key's storage, so a frame with as many
// shown objects and target pieces as the key held allocates nothing.
void write_target_picture_key(view::ViewportRole role, const ViewportRenderInputs& inputs, TargetPictureKey& key);

// The key of the picture the framebuffer keeps (its kept_color and its
// depth), and how often it served.
struct TargetPicture {
    std::optional<TargetPictureKey> key;  // none: nothing kept
    TargetPictureKey frame_key;           // the key of the frame being drawn, kept for its storage
    std::uint64_t reused = 0;             // frames that copied the kept picture
    std::uint64_t drawn = 0;              // frames that drew it and kept it
};

}  // namespace tv::render
