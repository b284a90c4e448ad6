#pragma once

// XXH3 (libxxhash) over bytes that arrive in pieces: the 64-bit digest that
// seals files and the 128-bit one behind content keys.

#include <cstddef>
#include <cstdint>
#include <span>

struct XXH3_state_s;

namespace tv::codec {

class Xxh3 {
public:
    enum class Width : std::uint8_t { Bits64, Bits128 };

    struct Digest128 {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
    };

    // Throws std::bad_alloc when the state cannot be made.
    explicit Xxh3(Width width);
    ~Xxh3();
    Xxh3(const Xxh3&) = delete;
    Xxh3& operator=(const Xxh3&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(const void* data, std::size_t size);

    // The digest of everything so far, in the width the state was made for
    // (asserted).
    std::uint64_t digest64() const;
    Digest128 digest128() const;

private:
    Width width_;
    XXH3_state_s* state_;
};

}  // namespace tv::codec
