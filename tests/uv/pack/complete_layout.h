#pragma once

// The checks every complete layout of the packer tests passes.

#include <optional>

#include <gtest/gtest.h>

#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"

namespace tv::uv::pack::test {

// Runs `packer` on `r` to the end and expects a layout without failure
// that places every island inside the rectangle, no two closer than the
// padding (the raster check, fast at thousands of islands); the layout.
inline std::optional<PackResult> expect_complete_layout(Packer& packer, const PackRequest& r) {
    run(packer);
    EXPECT_FALSE(packer.failure()) << name(*packer.failure());
    auto result = packer.result();
    EXPECT_TRUE(result);
    if (!result) return result;
    EXPECT_EQ(result->failed, 0u);
    EXPECT_EQ(result->islands.size(), r.islands.size());
    EXPECT_TRUE(inside_rect(*result, r));
    const auto close = islands_too_close(*result, r.texture_size, r.pixel_padding);
    EXPECT_FALSE(close) << "islands " << close->first << " and " << close->second;
    return result;
}

}  // namespace tv::uv::pack::test
