#pragma once

// Element addresses: a layer key plus the child indices from the layer's
// root down to the element. A path of length 0 addresses the root.

#include <array>
#include <cstdint>
#include <span>

namespace tv::toolkit {

inline constexpr int kMaxPathDepth = 32;

struct ElementPath {
    std::array<std::uint16_t, kMaxPathDepth> indices{};
    std::uint8_t length = 0;

    // False (and nothing stored) when the path is already at the depth limit.
    bool push(std::uint16_t index) {
        if (length >= kMaxPathDepth) return false;
        indices[length++] = index;
        return true;
    }
    void pop() {
        if (length > 0) --length;
    }
    std::span<const std::uint16_t> span() const { return {indices.data(), length}; }
    // The first min(n, length) indices.
    ElementPath prefix(std::size_t n) const {
        ElementPath out = *this;
        if (n < length) out.length = static_cast<std::uint8_t>(n);
        return out;
    }

    friend bool operator==(const ElementPath& a, const ElementPath& b) {
        if (a.length != b.length) return false;
        for (int i = 0; i < a.length; ++i) {
            if (a.indices[i] != b.indices[i]) return false;
        }
        return true;
    }
};

struct ElementAddress {
    std::uint64_t layer_key = 0;
    ElementPath path;
    friend bool operator==(const ElementAddress&, const ElementAddress&) = default;
};

}  // namespace tv::toolkit
