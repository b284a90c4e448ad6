#pragma once

// The MessagePack reader under every document decoder.
//
// It reads from a byte source (or straight from a memory slice), keeps one
// marker of look-ahead, the nesting budget and a scratch buffer for payloads
// that straddle source chunks. Decoders take a marker, decide by its form,
// and then read the rest of the value: scalars through read_scalar, lengths
// through read_length, payloads through read_payload.
//
// Rules that every decoder relies on:
// - Entering an array, a map or an ext value costs one unit of the budget
//   (1024 at the start) before anything inside is read; entering with one
//   unit left fails with DepthLimit, so 1023 levels nest at most.
// - A declared length never allocates by itself: payloads that do not lie in
//   one chunk grow the scratch as bytes arrive, and lists reserve at most
//   1 MiB worth of elements up front (reserve_cap).
// - What the decoded values take is charged against the decode's memory
//   budget before it is allocated, as the heap hands it out (a block's
//   rounding and header included): payloads, and the storage of lists as it
//   grows, the old block counted until it is freed. A source that allocates
//   while reading (a decompressor's window) is held to what is left of the
//   budget too. Past the budget the decode fails with an out-of-memory
//   DataReadFailed, so a small compressed file cannot expand into
//   gigabytes.
// - A streamed input may deliver at most as many bytes as the budget: a
//   small compressed file that inflates into endless values to skip (keys
//   no record knows) ends there rather than keeping the decode busy.
// - The first error ends the decode; a reader is not used after an error.
//
// Thread safety: one reader belongs to one decode on one thread.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "codec/error.h"
#include "codec/source.h"
#include "codec/texts.h"

namespace tv::codec {

// The form a marker byte announces.
enum class Form : std::uint8_t {
    Nil,
    Bool,
    UInt,
    SInt,
    Float32,
    Float64,  // scalars
    Str,
    Bin,
    Array,
    Map,
    Ext,
    Reserved,  // 0xc1
};

constexpr Form form_of(std::uint8_t m) {
    if (m <= 0x7f) return Form::UInt;
    if (m <= 0x8f) return Form::Map;
    if (m <= 0x9f) return Form::Array;
    if (m <= 0xbf) return Form::Str;
    if (m >= 0xe0) return Form::SInt;
    switch (m) {
        case 0xc0: return Form::Nil;
        case 0xc1: return Form::Reserved;
        case 0xc2:
        case 0xc3: return Form::Bool;
        case 0xc4:
        case 0xc5:
        case 0xc6: return Form::Bin;
        case 0xc7:
        case 0xc8:
        case 0xc9: return Form::Ext;
        case 0xca: return Form::Float32;
        case 0xcb: return Form::Float64;
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf: return Form::UInt;
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3: return Form::SInt;
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8: return Form::Ext;
        case 0xd9:
        case 0xda:
        case 0xdb: return Form::Str;
        case 0xdc:
        case 0xdd: return Form::Array;
        default: return Form::Map;  // 0xde, 0xdf
    }
}

constexpr bool is_scalar(Form f) { return f <= Form::Float64; }

// A scalar as its marker announced it (width and signedness kept).
struct Scalar {
    Form form = Form::Nil;
    bool boolean = false;
    std::uint64_t u = 0;  // Form::UInt
    std::int64_t s = 0;   // Form::SInt
    float f32 = 0;        // Form::Float32
    double f64 = 0;       // Form::Float64
};

// The found-value description of a scalar (a float 32 widened exactly).
Found found_of(const Scalar& scalar);

inline constexpr std::uint64_t kNoMemoryBudget = ~std::uint64_t{0};

struct ReadOptions {
    // Scalar-or-vector values also accept a bare number (document open and
    // the start-up model); off, only the one-element array (snapshots).
    bool scalar_form_allowed = false;
    // Bytes the decoded values may take (memory_budget_for).
    std::uint64_t memory_budget = kNoMemoryBudget;
};

// The budget of a decode of `input_bytes` bytes of (possibly compressed)
// input: a multiple of the input, never below a floor that every ordinary
// document fits in.
inline constexpr std::uint64_t kMemoryBudgetFloor = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMemoryBudgetPerInputByte = 128;
constexpr std::uint64_t memory_budget_for(std::uint64_t input_bytes) {
    const std::uint64_t cap = kNoMemoryBudget / kMemoryBudgetPerInputByte;
    const std::uint64_t scaled = input_bytes >= cap ? kNoMemoryBudget : input_bytes * kMemoryBudgetPerInputByte;
    return scaled > kMemoryBudgetFloor ? scaled : kMemoryBudgetFloor;
}

class Reader {
public:
    static constexpr std::uint32_t kDepthBudget = 1024;
    static constexpr std::size_t kReserveBytes = 1024 * 1024;
    // Blocks from this size on are mapped on their own (glibc's default).
    static constexpr std::uint64_t kMappedBlock = 128 * 1024;

    explicit Reader(ByteSource& source, ReadOptions options = {});
    explicit Reader(std::span<const std::uint8_t> bytes, ReadOptions options = {});

    bool scalar_form_allowed() const { return options_.scalar_form_allowed; }

    // The next marker: the look-ahead if one was put back, else the next byte.
    Result<std::uint8_t> next_marker() {
        if (has_peeked_) {
            has_peeked_ = false;
            return peeked_;
        }
        if (cur_ != end_) [[likely]] {
            return *cur_++;
        }
        return next_marker_slow();
    }
    void put_back(std::uint8_t marker) {
        peeked_ = marker;
        has_peeked_ = true;
    }

    // The value of a scalar marker (Nil, Bool, UInt, SInt, Float32, Float64).
    Result<Scalar> read_scalar(std::uint8_t marker);
    // The length of a str, bin or ext, or the count of an array or map.
    Result<std::uint32_t> read_length(std::uint8_t marker);
    // `n` payload bytes; the view lives until the next read.
    Result<std::span<const std::uint8_t>> read_payload(std::uint32_t n);
    Result<std::uint8_t> read_ext_type();

    Status enter() {
        if (depth_ <= 1) {
            return std::unexpected(DecodeError::depth_limit());
        }
        --depth_;
        return {};
    }
    void leave() { ++depth_; }
    std::uint32_t depth_left() const { return depth_; }

    // Takes `bytes` off the memory budget before they are allocated.
    Status charge(std::uint64_t bytes) {
        if (bytes > budget_left_) [[unlikely]] {
            return std::unexpected(DecodeError::data_read(IoError::over_budget(options_.memory_budget)));
        }
        budget_left_ -= bytes;
        return {};
    }
    // Gives back what a freed block was charged.
    void give_back(std::uint64_t bytes) { budget_left_ += bytes; }

    // What the heap takes for a block of `bytes`: its header and rounding
    // (16-byte steps, 32 at least; whole pages for blocks that are mapped
    // on their own). 0 for no block.
    static constexpr std::uint64_t heap_cost(std::uint64_t bytes) {
        if (bytes == 0) return 0;
        if (bytes >= kMappedBlock) return (bytes + 16 + 4095) / 4096 * 4096;
        const std::uint64_t block = (bytes + 8 + 15) / 16 * 16;
        return block < 32 ? 32 : block;
    }

    // Makes room for `capacity` elements in `list`, the new storage charged
    // while the old one is still held and the old one given back once
    // freed.
    template <class List>
    Status reserve_charged(List& list, std::size_t capacity) {
        using Element = typename List::value_type;
        const std::size_t old = list.capacity();
        if (capacity <= old) return {};
        if (auto ok = charge(heap_cost(std::uint64_t{capacity} * sizeof(Element))); !ok) return ok;
        list.reserve(capacity);
        give_back(heap_cost(std::uint64_t{old} * sizeof(Element)));
        return {};
    }
    // Appends to a list whose storage the budget pays for, doubling it
    // when full (from `first` elements).
    template <class List, class Element>
    Status push_charged(List& list, Element&& element, std::size_t first = 1) {
        if (list.size() == list.capacity()) {
            const std::size_t grown = list.capacity() == 0 ? std::max<std::size_t>(first, 1) : 2 * list.capacity();
            if (auto ok = reserve_charged(list, grown); !ok) return ok;
        }
        list.push_back(std::forward<Element>(element));
        return {};
    }

    // Reads one whole value and drops it (str payloads unchecked).
    Status skip_value();
    // The rest of a value after its marker, skipped.
    Status skip_after(std::uint8_t marker);

    // Consumes the rest of a value that the target does not take and returns
    // the error that names it: payloads are read first (a short one fails
    // with DataReadFailed), containers cost their depth unit first, a str
    // that is not UTF-8 gives InvalidUtf8 and 0xc1 UnexpectedMarker.
    DecodeError reject(std::uint8_t marker, std::string_view expecting);

    // Elements to reserve for a list announced with `count` elements of
    // `element_size` bytes.
    static std::size_t reserve_cap(std::uint32_t count, std::size_t element_size) {
        std::size_t cap = kReserveBytes / (element_size == 0 ? 1 : element_size);
        return count < cap ? count : cap;
    }

private:
    Result<std::uint8_t> next_marker_slow();
    // Fills `n` bytes (<= 8); end of input gives "failed to fill whole buffer".
    std::expected<void, IoError> read_fixed(std::uint8_t* dst, std::size_t n);
    // Makes room for `needed` bytes in the scratch, growing it geometrically
    // but not past `most`; the growth is charged to the budget.
    Status grow_scratch(std::size_t needed, std::size_t most);
    // Next chunk of the source: false at the end of the input.
    std::expected<bool, IoError> refill();
    // The next chunk with the source's own heap held to the budget.
    std::expected<std::span<const std::uint8_t>, IoError> next_chunk_within_budget();

    ByteSource* source_ = nullptr;  // null: a slice held in [cur_, end_)
    const std::uint8_t* cur_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    ReadOptions options_;
    std::uint32_t depth_ = kDepthBudget;
    std::uint64_t budget_left_ = kNoMemoryBudget;
    std::uint64_t input_left_ = kNoMemoryBudget;  // bytes a source may still deliver
    std::uint64_t source_held_ = 0;               // the source's heap, as charged
    std::uint8_t peeked_ = 0;
    bool has_peeked_ = false;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace tv::codec
