#include "editmesh/topology_fingerprint.h"

#include <cstring>
#include <span>

#include "base/siphash.h"

namespace tv::editmesh {

namespace {

template <typename T>
void write_array(base::SipHasher13& hasher, const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    hasher.write_u64(values.size());
    hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)));
}

}  // namespace

std::uint64_t topology_fingerprint(const Mesh& mesh) {
    base::SipHasher13 hasher;
    write_array(hasher, mesh.topology.vcon);
    write_array(hasher, mesh.topology.fcon);
    write_array(hasher, mesh.topology.hcon);
    // Only the seam bit shapes the islands; other edge flags (selection,
    // sharpness) change freely without invalidating a layout.
    hasher.write_u64(mesh.edata.flags.size());
    std::uint8_t packed = 0;
    for (std::size_t e = 0; e < mesh.edata.flags.size(); ++e) {
        packed = static_cast<std::uint8_t>(packed | (((mesh.edata.flags[e] & kEdgeSeam) != 0 ? 1u : 0u) << (e % 8)));
        if (e % 8 == 7) {
            hasher.write_u8(packed);
            packed = 0;
        }
    }
    hasher.write_u8(packed);
    return hasher.finish();
}

}  // namespace tv::editmesh
