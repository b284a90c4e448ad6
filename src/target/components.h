#pragma once

// Grouping of a target's triangles by connected component, for splitting an
// object by components.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "target/target.h"

namespace tv::target {

struct TriangleRef {
    std::uint32_t piece = 0;
    std::uint32_t triangle = 0;

    friend constexpr bool operator==(TriangleRef, TriangleRef) = default;
};

// The largest component number that is stored exactly: the stored byte
// saturates, so 255 stands for "255 or more".
inline constexpr std::uint8_t kLastExactComponent = 254;

// Triangles grouped by their component number, groups in number order,
// triangles in scan order (pieces, then triangles). A triangle with the
// saturated number 255 could belong to any of several components, and
// grouping them would silently merge those: the grouping is refused with
// "Cannot split by components: the target has more than 255 connected
// components". An empty list for a GaussSplat target.
std::expected<std::vector<std::vector<TriangleRef>>, std::string> component_groups(const Target& target);

}  // namespace tv::target
