#pragma once

// Helpers of the codec tests: bytes from a readable hex notation, values and
// errors rendered as text for table comparisons, and byte sources that
// deliver one byte at a time with interruptions in between.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/error.h"
#include "codec/source.h"
#include "codec/texts.h"
#include "codec/zstd_source.h"
#include "support/temp_folder.h"
#include "test_records.h"

namespace tv::codec::test_support {

// "92 a1 'x' c3": hex byte pairs, and 'text' for the ASCII bytes of a text
// (no blanks inside). "ff*4" repeats a byte.
std::vector<std::uint8_t> bytes_of(std::string_view hex);

std::string render_error(const DecodeError& error);

std::string render(float v);
std::string render(bool v);
std::string render(const std::string& v);
std::string render(Effort v);
std::string render(Pixel v);
std::string render(const Point& v);
std::string render(const Region& v);
std::string render(const Projection& v);
std::string render(const Target& v);
std::string render(const Knobs& v);
std::string render(const Packing& v);
std::string render(const Sheet& v);
std::string render(const Gap& v);
std::string render(const Item& v);
std::string render(const Geometry& v);
std::string render(const Texel& v);
std::string render(const Doc& v);
template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)std::string render(T v) { return fmt::format("{}", v); }
template <class T, std::size_t N>
std::string render(const std::array<T, N>& v);
template <class T>
std::string render(const std::vector<T>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += (i ? "," : "") + render(v[i]);
    }
    return out + "]";
}
template <class T, std::size_t N>
std::string render(const std::array<T, N>& v) {
    return render(std::vector<T>(v.begin(), v.end()));
}
template <class T>
std::string render(const std::optional<T>& v) {
    return v ? render(*v) : std::string("none");
}

template <class C>
std::string decode_render(Reader& reader) {
    auto value = C::read(reader);
    return value ? render(*value) : render_error(value.error());
}

// Delivers one byte per chunk and reports an interrupted read before each.
class TrickleSource final : public ByteSource {
public:
    explicit TrickleSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::expected<std::span<const std::uint8_t>, IoError> next_chunk() override;

private:
    std::span<const std::uint8_t> bytes_;
    bool interrupt_ = true;
};

std::vector<std::uint8_t> zstd_compress(std::span<const std::uint8_t> bytes, int level = 3);

// A file holding `bytes` in a temporary folder of its own, removed with it.
class TempFile {
public:
    explicit TempFile(std::span<const std::uint8_t> bytes);
    const std::filesystem::path& path() const { return path_; }

private:
    tv::test_support::TempFolder folder_;
    std::filesystem::path path_;
};

}  // namespace tv::codec::test_support
