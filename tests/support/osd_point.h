#pragma once

// A position as OpenSubdiv's primvar refiner interpolates it: the refiner
// only calls Clear and AddWithWeight. Header-only, so that programs without
// OpenSubdiv can include it too.

namespace tv::test_support {

struct OsdPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    void Clear(void* = nullptr) { x = y = z = 0.0f; }
    void AddWithWeight(const OsdPoint& p, float w) {
        x += w * p.x;
        y += w * p.y;
        z += w * p.z;
    }
};

}  // namespace tv::test_support
