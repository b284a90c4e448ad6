#pragma once

// The learned borders of the last view, kept across fill requests. While
// the camera and the target stay where they are (every edit of the mesh
// asks again), the network reads the same features and the borders the same
// depth, bit for bit, so the borders are the same too: the next request
// takes them instead of running the network's passes again.

#include <cstdint>
#include <optional>
#include <span>

#include "inference/region_field_net.h"
#include "inference/segmentation/segmentation.h"

namespace tv::inference::patch {

// Everything the borders are made from.
struct LearnedBorderInput {
    const RegionFieldNet* net = nullptr;
    std::span<const segmentation::NormalFeature> features;
    std::span<const float> depth;
    std::int32_t width = 0;
    std::int32_t height = 0;
    segmentation::LearnedRegionParams params;
};

// The kept borders when they were made from an equal input (depth compared
// bit for bit), else nothing.
std::optional<segmentation::LearnedBorders> kept_learned_borders(const LearnedBorderInput& input);
// Keeps `borders` as made from `input`, in place of what was kept.
void keep_learned_borders(const LearnedBorderInput& input, const segmentation::LearnedBorders& borders);
// Drops what is kept, so that the next view runs the network.
void forget_learned_borders();

}  // namespace tv::inference::patch
