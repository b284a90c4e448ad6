// Binary FBX: a 27-byte header ("Kaydara FBX Binary  \0", 0x1A 0x00, u32
// version), then node records: end offset, property count, property bytes
// (u32 each before version 7500, u64 from 7500 on), a name length byte and
// the name, the properties, then child records closed by an all-zero record.
// Array properties carry their element count, an encoding (0 raw, 1 zlib)
// and their stored byte count. Every length is checked against the bytes
// left before it is used, and a compressed array must inflate to exactly
// its announced size, which may not exceed what deflate can produce from
// the stored bytes, nor the file's budget.

#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <libdeflate.h>

#include "base/fresh_pages.h"
#include "formatio/import/internal/fbx_tree.h"

namespace tv::formatio::fbx {
namespace {

constexpr std::string_view kMagic{"Kaydara FBX Binary  \0\x1a\0", 23};
// Deflate cannot expand data by more than about 1032:1.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Decompressed array bytes per file, whatever its size.
constexpr std::uint64_t kMaxInflatedTotal = std::uint64_t{2} << 30;
// Compressed arrays that inflate to at least this many bytes (the vertex
// and index arrays of large meshes) inflate on the pool while the records
// after them are read.
constexpr std::uint64_t kParallelInflateBytes = std::uint64_t{1} << 20;

// Why a compressed array could not be inflated, or nothing when it filled
// the `size` bytes at `out` exactly: a zlib stream, its checksum matching,
// that ends with the last byte of `out`.
std::optional<std::string_view> inflate_exactly(const std::uint8_t* data, std::uint64_t stored, std::uint8_t* out,
                                                std::uint64_t size) {
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!inflater) return "the decompressor could not start";
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater.get(), data, stored, out, size, nullptr);
    if (result != LIBDEFLATE_SUCCESS) return "a compressed array does not inflate to its announced size";
    return std::nullopt;
}

// Array elements from little-endian bytes into the property's arrays,
// already sized to `count`. `data` may be the tail of that storage (see
// inflate_in_place): each element is read before its wider copy is written,
// and that copy ends before the next element's bytes start.
void store_elements(char type, const std::uint8_t* data, std::uint64_t count, double* reals,
                    std::int64_t* integers) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (type == 'f') {
            float v;
            std::memcpy(&v, data + i * 4, 4);
            reals[i] = v;
        } else if (type == 'd') {
            std::memcpy(&reals[i], data + i * 8, 8);
        } else if (type == 'b') {
            integers[i] = data[i];
        } else if (type == 'i') {
            std::int32_t v;
            std::memcpy(&v, data + i * 4, 4);
            integers[i] = v;
        } else {
            std::memcpy(&integers[i], data + i * 8, 8);
        }
    }
}

static_assert(std::is_nothrow_move_constructible_v<Property> && std::is_nothrow_move_constructible_v<Node>,
              "growing the tree's vectors must move arrays, never copy them");

std::uint64_t element_bytes(char type) { return type == 'b' ? 1 : (type == 'f' || type == 'i') ? 4 : 8; }

// A compressed array inflates into the property's own storage (8 bytes an
// element), at its end, and is widened there from the front: no buffer of
// its own. 64-bit elements are already what the property holds.
static_assert(std::endian::native == std::endian::little, "arrays inflate into the machine's numbers as stored");

struct InPlace {
    std::uint8_t* bytes = nullptr;  // where the stored elements inflate to
    char type = 0;
    std::uint64_t count = 0;
    double* reals = nullptr;
    std::int64_t* integers = nullptr;

    // The property's arrays, sized to `count` first.
    static InPlace of(Property& property, std::uint64_t count) {
        const bool real = property.type == 'f' || property.type == 'd';
        if (real) base::resize_faulted_in(property.reals, count);
        else base::resize_faulted_in(property.integers, count);
        auto* storage = real ? reinterpret_cast<std::uint8_t*>(property.reals.data())
                             : reinterpret_cast<std::uint8_t*>(property.integers.data());
        return {storage + (8 - element_bytes(property.type)) * count, property.type, count, property.reals.data(),
                property.integers.data()};
    }
    bool widened() const { return element_bytes(type) == 8; }
    void widen() const {
        if (!widened()) store_elements(type, bytes, count, reals, integers);
    }
};

// A large array inflating on the pool. Its elements are widened once every
// inflation has finished; the property's storage stays put while the tree
// is built (moving a vector keeps its buffer).
struct Inflation {
    const std::uint8_t* data = nullptr;
    std::uint64_t stored = 0;
    InPlace target;
    std::optional<std::string_view> error;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::expected<Node, TreeError> read() {
        if (bytes_.size() < 27) return fail(Reason::Truncated, "the header is truncated");
        std::uint32_t version;
        std::memcpy(&version, bytes_.data() + 23, 4);
        wide_ = version >= 7500;
        std::size_t at = 27;
        Node root;
        const bool whole = read_children(at, bytes_.size(), root, 0, true);
        inflating_.wait();
        // Every inflation started before the reading stopped, so the first
        // one that failed is the first fault in the file, as when reading
        // one array after the other.
        for (const Inflation& inflation : inflations_)
            if (inflation.error) return std::unexpected(TreeError{Reason::ArraySize, std::string(*inflation.error)});
        if (!whole) return std::unexpected(error_);
        tbb::parallel_for(std::size_t{0}, inflations_.size(), [&](std::size_t k) {
            inflations_[k].target.widen();
        });
        return root;
    }

private:
    std::unexpected<TreeError> fail(Reason reason, std::string text) {
        if (error_.text.empty()) error_ = {reason, std::move(text)};
        return std::unexpected(error_);
    }

    bool need(std::size_t at, std::uint64_t n, std::size_t end) {
        if (at > end || n > end - at) {
            fail(Reason::Truncated, fmt::format("a record runs past its end at byte {}", at));
            return false;
        }
        return true;
    }

    template <class T>
    T load(std::size_t at) const {
        T value;
        std::memcpy(&value, bytes_.data() + at, sizeof(T));
        return value;
    }

    std::uint64_t load_size(std::size_t at) const { return wide_ ? load<std::uint64_t>(at) : load<std::uint32_t>(at); }
    std::size_t header_size() const { return wide_ ? 25 : 13; }

    // Records from `at` up to `end`; a record of all zeros closes the list.
    // At the top level the list may also just end with the bytes.
    bool read_children(std::size_t& at, std::size_t end, Node& parent, std::size_t depth, bool top) {
        if (depth > kMaxNodeDepth) {
            fail(Reason::TooDeep, fmt::format("nodes nest deeper than {} levels", kMaxNodeDepth));
            return false;
        }
        while (at < end) {
            if (top && end - at < header_size()) return true;  // footer bytes
            if (!need(at, header_size(), end)) return false;
            const std::uint64_t record_end = load_size(at);
            const std::uint64_t property_count = load_size(at + (wide_ ? 8 : 4));
            const std::uint64_t property_bytes = load_size(at + (wide_ ? 16 : 8));
            const std::uint8_t name_length = bytes_[at + header_size() - 1];
            if (record_end == 0 && property_count == 0 && property_bytes == 0 && name_length == 0) {
                at += header_size();
                return true;
            }
            if (record_end <= at || record_end > end) {
                fail(Reason::RecordStructure, fmt::format("a record at byte {} ends outside its parent", at));
                return false;
            }
            Node node;
            std::size_t cursor = at + header_size();
            if (!need(cursor, name_length, record_end)) return false;
            node.name.assign(reinterpret_cast<const char*>(bytes_.data() + cursor), name_length);
            cursor += name_length;
            if (!need(cursor, property_bytes, record_end)) return false;
            const std::size_t properties_end = cursor + property_bytes;
            // Each property takes at least one byte: the count is bounded by
            // the bytes before anything is reserved.
            if (property_count > property_bytes) {
                fail(Reason::RecordStructure, fmt::format("record '{}' announces {} properties in {} bytes", node.name,
                                                          property_count, property_bytes));
                return false;
            }
            node.properties.reserve(property_count);
            for (std::uint64_t p = 0; p < property_count; ++p)
                if (!read_property(cursor, properties_end, node)) return false;
            if (cursor != properties_end) {
                fail(Reason::RecordStructure, fmt::format("record '{}' has property bytes left over", node.name));
                return false;
            }
            if (cursor < record_end && !read_children(cursor, record_end, node, depth + 1, false)) return false;
            at = record_end;
            parent.children.push_back(std::move(node));
        }
        return true;
    }

    bool read_property(std::size_t& at, std::size_t end, Node& node) {
        if (!need(at, 1, end)) return false;
        Property property;
        property.type = static_cast<char>(bytes_[at++]);
        auto scalar = [&](std::size_t size, auto convert) {
            if (!need(at, size, end)) return false;
            convert();
            at += size;
            return true;
        };
        switch (property.type) {
            case 'Y':
                if (!scalar(2, [&] { property.integer = load<std::int16_t>(at); })) return false;
                break;
            case 'C':
                if (!scalar(1, [&] { property.integer = bytes_[at]; })) return false;
                break;
            case 'I':
                if (!scalar(4, [&] { property.integer = load<std::int32_t>(at); })) return false;
                break;
            case 'L':
                if (!scalar(8, [&] { property.integer = load<std::int64_t>(at); })) return false;
                break;
            case 'F':
                if (!scalar(4, [&] { property.number = load<float>(at); })) return false;
                break;
            case 'D':
                if (!scalar(8, [&] { property.number = load<double>(at); })) return false;
                break;
            case 'S':
            case 'R': {
                if (!need(at, 4, end)) return false;
                const std::uint32_t length = load<std::uint32_t>(at);
                at += 4;
                if (!need(at, length, end)) return false;
                property.text.assign(reinterpret_cast<const char*>(bytes_.data() + at), length);
                at += length;
                break;
            }
            case 'f':
            case 'd':
            case 'i':
            case 'l':
            case 'b':
                if (!read_array(at, end, property)) return false;
                break;
            default:
                fail(Reason::UnknownProperty, fmt::format("unknown property type 0x{:02x} in record '{}'",
                                                          static_cast<unsigned>(property.type) & 0xFF, node.name));
                return false;
        }
        node.properties.push_back(std::move(property));
        return true;
    }

    bool read_array(std::size_t& at, std::size_t end, Property& property) {
        if (!need(at, 12, end)) return false;
        const std::uint64_t count = load<std::uint32_t>(at);
        const std::uint32_t encoding = load<std::uint32_t>(at + 4);
        const std::uint64_t stored = load<std::uint32_t>(at + 8);
        at += 12;
        if (!need(at, stored, end)) return false;
        const std::uint64_t size = count * element_bytes(property.type);
        const std::uint8_t* data = bytes_.data() + at;
        if (encoding == 0) {
            if (size != stored)
                return fail(Reason::ArraySize, fmt::format("an array of {} elements stores {} bytes", count, stored)),
                       false;
        } else if (encoding == 1) {
            if (size > stored * kMaxInflateRatio + 64 || size > kMaxInflatedTotal - inflated_total_)
                return fail(Reason::ArraySize,
                            fmt::format("a compressed array announces {} bytes from {} stored bytes", size, stored)),
                       false;
            inflated_total_ += size;
            if (size >= kParallelInflateBytes) {
                at += stored;
                start_inflation(data, stored, size, count, property);
                return true;
            }
            const InPlace target = InPlace::of(property, count);
            if (auto error = inflate_exactly(data, stored, target.bytes, size))
                return fail(Reason::ArraySize, std::string(*error)), false;
            target.widen();
            at += stored;
            return true;
        } else {
            return fail(Reason::UnknownProperty, fmt::format("unknown array encoding {}", encoding)), false;
        }
        at += stored;
        size_elements(property, count);
        store_elements(property.type, data, count, property.reals.data(), property.integers.data());
        return true;
    }

    static void size_elements(Property& property, std::uint64_t count) {
        if (property.type == 'f' || property.type == 'd') property.reals.resize(count);
        else property.integers.resize(count);
    }

    void start_inflation(const std::uint8_t* data, std::uint64_t stored, std::uint64_t size, std::uint64_t count,
                         Property& property) {
        Inflation& inflation = inflations_.emplace_back();
        inflation.data = data;
        inflation.stored = stored;
        inflation.target = InPlace::of(property, count);
        inflating_.run([&inflation, size] {
            inflation.error = inflate_exactly(inflation.data, inflation.stored, inflation.target.bytes, size);
        });
    }

    std::span<const std::uint8_t> bytes_;
    bool wide_ = false;
    std::uint64_t inflated_total_ = 0;
    TreeError error_;
    // Declared before the task group, which is destroyed first and so waits
    // for every inflation before their buffers go.
    std::deque<Inflation> inflations_;
    tbb::task_group inflating_;
};

}  // namespace

std::expected<Node, TreeError> parse_binary(std::span<const std::uint8_t> bytes) { return Reader(bytes).read(); }

std::expected<Node, TreeError> parse_tree(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kMagic.size() && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0)
        return parse_binary(bytes);
    return parse_ascii({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

bool Property::is_scalar_number() const {
    return type == 'Y' || type == 'C' || type == 'I' || type == 'L' || type == 'F' || type == 'D';
}

double Property::as_number() const {
    if (type == 'F' || type == 'D') return number;
    if (is_scalar_number()) return static_cast<double>(integer);
    return 0.0;
}

double Property::real_at(std::size_t i) const {
    return type == 'f' || type == 'd' ? reals[i] : static_cast<double>(integers[i]);
}

bool Property::integer_at(std::size_t i, std::int64_t& out) const {
    if (type != 'f' && type != 'd') {
        out = integers[i];
        return true;
    }
    const double v = reals[i];
    if (!(v >= -9007199254740992.0 && v <= 9007199254740992.0) ||
        v != static_cast<double>(static_cast<std::int64_t>(v)))
        return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

const Node* Node::child(std::string_view child_name) const {
    for (const Node& node : children)
        if (node.name == child_name) return &node;
    return nullptr;
}

}  // namespace tv::formatio::fbx
