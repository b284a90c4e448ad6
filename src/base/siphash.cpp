/*
 * Feeds bytes into a four-word state, eight at a time. The write functions all go through
 * write_u8, which gathers bytes in tail_ and calls compress when it is full, so the hash depends
 * on the byte sequence and not on how the calls split it. finish mixes the leftover bytes and the
 * length into a copy, so writing may go on afterwards.
 */
#include "base/siphash.h"

#include <bit>

namespace tv::base {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;
};

inline void sip_round(State& s) {
    s.v0 += s.v1;
    s.v1 = std::rotl(s.v1, 13);
    s.v1 ^= s.v0;
    s.v0 = std::rotl(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = std::rotl(s.v3, 16);
    s.v3 ^= s.v2;
    s.v0 += s.v3;
    s.v3 = std::rotl(s.v3, 21);
    s.v3 ^= s.v0;
    s.v2 += s.v1;
    s.v1 = std::rotl(s.v1, 17);
    s.v1 ^= s.v2;
    s.v2 = std::rotl(s.v2, 32);
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t block) {
    State s{v0_, v1_, v2_, v3_};
    s.v3 ^= block;
    for (int i = 0; i < C; ++i) sip_round(s);
    s.v0 ^= block;
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

template <int C, int D>
void SipHasher<C, D>::write_u8(std::uint8_t value) {
    // The first byte lands lowest: 0x01 then 0x02 makes the tail 0x0201.
    tail_ |= std::uint64_t{value} << (8 * tail_length_);
    ++length_;
    if (++tail_length_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_length_ = 0;
    }
}

template <int C, int D>
void SipHasher<C, D>::write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) write_u8(byte);
}

template <int C, int D>
void SipHasher<C, D>::write(std::string_view bytes) {
    for (char byte : bytes) write_u8(static_cast<std::uint8_t>(byte));
}

template <int C, int D>
void SipHasher<C, D>::write_u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
    State s{v0_, v1_, v2_, v3_};
    // At most seven bytes are pending, so the top byte is free for the length modulo 256. It tells
    // no input (0) from a single zero byte (1 << 56).
    const std::uint64_t last = tail_ | ((length_ & 0xff) << 56);
    s.v3 ^= last;
    for (int i = 0; i < C; ++i) sip_round(s);
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int i = 0; i < D; ++i) sip_round(s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The member definitions live in this file, so other files can link only these two round counts.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

}  // namespace tv::base
