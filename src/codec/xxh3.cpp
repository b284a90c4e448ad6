/*
 * Wraps one heap-allocated libxxhash streaming state; the width fixed at construction selects the
 * matching 64-bit or 128-bit reset, update and digest calls.
 */
#include "codec/xxh3.h"

#include <new>

#include <xxhash.h>

#include "base/assert.h"

namespace tv::codec {

Xxh3::Xxh3(Width width) : width_(width), state_(XXH3_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    // A newly created state holds no usable seed or counters until a reset, so this must precede
    // the first update.
    if (width_ == Width::Bits64) {
        XXH3_64bits_reset(state_);
    } else {
        XXH3_128bits_reset(state_);
    }
}

Xxh3::~Xxh3() { XXH3_freeState(state_); }

void Xxh3::update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }

void Xxh3::update(const void* data, std::size_t size) {
    if (width_ == Width::Bits64) {
        XXH3_64bits_update(state_, data, size);
    } else {
        XXH3_128bits_update(state_, data, size);
    }
}

std::uint64_t Xxh3::digest64() const {
    TV_ASSERT(width_ == Width::Bits64);
    // Digesting leaves the state unchanged, so updates may continue afterwards.
    return XXH3_64bits_digest(state_);
}

Xxh3::Digest128 Xxh3::digest128() const {
    TV_ASSERT(width_ == Width::Bits128);
    const XXH128_hash_t h = XXH3_128bits_digest(state_);
    return {h.high64, h.low64};
}

}  // namespace tv::codec
