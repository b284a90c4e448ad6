/*
 * Groups a target's triangles by component id, as pairs of piece and triangle index, and stops
 * with an error at the first id above kLastExactComponent.
 */
#include "target/components.h"

namespace tv::target {

std::expected<std::vector<std::vector<TriangleRef>>, std::string> component_groups(const Target& target) {
    std::vector<std::vector<TriangleRef>> groups;
    const TargetMeshPieces* pieces = target.pieces();
    if (pieces == nullptr) return groups;
    for (std::uint32_t p = 0; p < pieces->size(); ++p) {
        const SharedArray<std::uint8_t>& components = (*pieces)[p].triangle_component;
        for (std::uint32_t t = 0; t < components.size(); ++t) {
            const std::uint8_t c = components[t];
            if (c > kLastExactComponent) {
                return std::unexpected("Cannot split by components: the target has more than 255 connected components");
            }
            // Ids index the groups directly, so an unused id below the highest leaves an empty
            // group.
            if (groups.size() <= c) groups.resize(c + 1u);
            groups[c].push_back({p, t});
        }
    }
    return groups;
}

}  // namespace tv::target
