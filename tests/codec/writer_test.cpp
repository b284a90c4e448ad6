// Writer forms (golden bytes), the compressing sinks, and record round trips
// in both record forms.

#include <gtest/gtest.h>

#include <functional>

#include <lz4frame.h>
#include <zstd.h>

#include "codec/record.h"
#include "test_support.h"

namespace tv::codec::test_support {
namespace {

// Blanks go between bytes only, so n bytes give 3n - 1 characters and an empty input gives an
// empty text. The result is also valid input for bytes_of.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        out += fmt::format("{}{:02x}", out.empty() ? "" : " ", b);
    }
    return out;
}

// Runs one write against a fresh sink and returns the bytes as text. finish() has to come before
// the sink is read, as the writer may still hold staged bytes. The checks are EXPECT because
// gtest's ASSERT macros need a function returning void; after a failure the text is still returned
// and compared.
template <class Fn>
std::string written(Fn&& fn, WriteOptions options = {}) {
    VectorSink sink;
    Writer w(sink, options);
    EXPECT_TRUE(fn(w).has_value());
    EXPECT_TRUE(w.finish().has_value());
    return hex(sink.bytes());
}

TEST(Writer, SmallestForms) {
    struct Case {
        std::string got;
        const char* expected;
    };
    // Most integer and header cases sit on both sides of a size boundary, where a wrong comparison
    // would pick a header one step too wide or too narrow. For example -32 still fits the one-byte
    // form e0, while -33 needs d0 and its two's complement byte df (256 - 33 = 223). A
    // non-negative sint takes the unsigned form, so 200 is cc c8 and not a two-byte signed d1.
    const Case cases[] = {
        {written([](Writer& w) { return w.uint(127); }), "7f"},
        {written([](Writer& w) { return w.uint(128); }), "cc 80"},
        {written([](Writer& w) { return w.uint(255); }), "cc ff"},
        {written([](Writer& w) { return w.uint(256); }), "cd 01 00"},
        {written([](Writer& w) { return w.uint(65535); }), "cd ff ff"},
        {written([](Writer& w) { return w.uint(65536); }), "ce 00 01 00 00"},
        {written([](Writer& w) { return w.uint(4294967296); }), "cf 00 00 00 01 00 00 00 00"},
        {written([](Writer& w) { return w.sint(-1); }), "ff"},
        {written([](Writer& w) { return w.sint(-32); }), "e0"},
        {written([](Writer& w) { return w.sint(-33); }), "d0 df"},
        {written([](Writer& w) { return w.sint(-128); }), "d0 80"},
        {written([](Writer& w) { return w.sint(-129); }), "d1 ff 7f"},
        {written([](Writer& w) { return w.sint(-32768); }), "d1 80 00"},
        {written([](Writer& w) { return w.sint(-32769); }), "d2 ff ff 7f ff"},
        {written([](Writer& w) { return w.sint(200); }), "cc c8"},
        {written([](Writer& w) { return w.f32(1.0f); }), "ca 3f 80 00 00"},
        {written([](Writer& w) { return w.str(""); }), "a0"},
        {written([](Writer& w) { return w.array_header(15); }), "9f"},
        {written([](Writer& w) { return w.array_header(16); }), "dc 00 10"},
        {written([](Writer& w) { return w.array_header(65536); }), "dd 00 01 00 00"},
        {written([](Writer& w) { return w.bin({}); }), "c4 00"},
        {written([](Writer& w) { return w.bin_header(255); }), "c4 ff"},
        {written([](Writer& w) { return w.bin_header(256); }), "c5 01 00"},
        {written([](Writer& w) { return w.bin_header(65536); }), "c6 00 01 00 00"},
        {written([](Writer& w) { return ScalarOrVector<F32>::write(w, 0.01f); }), "91 ca 3c 23 d7 0a"},
        {written([](Writer& w) {
             // Elements are sized one by one: 4 fits in a single byte while 200 needs the cc
             // prefix, under one header for two elements.
             return Fixed<U8, 2, "an array of length 2">::write(w, {4, 200});
         }),
         "92 04 cc c8"},
        {written([](Writer& w) { return Optional<U32>::write(w, std::nullopt); }), "c0"},
        {written([](Writer& w) { return Enum<Effort>::write(w, Effort::Fast); }), "a4 46 61 73 74"},
        {written([](Writer& w) { return DataEnum<TargetEnum>::write(w, Target{}); }), "a5 53 70 6c 61 74"},
        {written([](Writer& w) { return DataEnum<ProjectionEnum>::write(w, {.kind = 1, .value = 1.0f}); }),
         "81 ac 4f 72 74 68 6f 67 72 61 70 68 69 63 ca 3f 80 00 00"},
        {written([](Writer& w) {
             // The bin length counts bytes, not elements: two 16-bit values make 4. The payload is
             // little-endian, so 0x0203 appears as 03 02, unlike the big-endian numbers of
             // MessagePack itself.
             return PodBuffer<std::uint16_t>::write(w, {1, 0x0203});
         }),
         "c4 04 01 00 03 02"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(Writer, StringHeaderBoundaries) {
    struct Case {
        std::size_t length;
        const char* header;
    };
    const Case cases[] = {{31, "bf"}, {32, "d9 20"}, {255, "d9 ff"}, {256, "da 01 00"}, {65536, "db 00 01 00 00"}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        std::string got = written([&](Writer& w) { return w.str(text); });
        EXPECT_EQ(got.substr(0, std::string_view(c.header).size()), c.header) << c.length;
        // Each text byte adds three characters, a blank and two digits. For length 32 the header
        // "d9 20" has 5 characters, so the whole is 5 + 96 = 101. This catches a missing or
        // doubled payload byte that the prefix check can't see.
        EXPECT_EQ(got.size(), std::string_view(c.header).size() + 3 * c.length);
    }
}

TEST(Writer, LengthsOf4GiBAreRefused) {
    VectorSink sink;
    Writer w(sink);
    // 4294967295 is the largest length 32 bits can hold, so 1 << 32 is the first one to refuse.
    // The 1 is made 64 bits wide before the shift, since shifting a 32-bit int that far is
    // undefined.
    for (auto result : {w.array_header(std::uint64_t{1} << 32), w.bin_header(std::uint64_t{1} << 32),
                        w.map_header(std::uint64_t{1} << 32)}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, EncodeErrorKind::TooLong);
        EXPECT_EQ(message(result.error()), "length 4294967296 does not fit in a 32-bit MessagePack header");
    }
    EXPECT_TRUE(sink.bytes().empty());
}

// A value cast from an unchecked byte has no name: the write is refused
// before anything is read past the names or written to the sink.
TEST(Writer, EnumValuesWithoutAVariantAreRefused) {
    struct Case {
        const char* name;
        std::function<WriteStatus(Writer&)> write;
        const char* text;
    };
    // A data enum takes its variant from kind, where 0 and 1 have names, so 2 is the first value
    // without one. The cases call the writer directly instead of through written(), which expects
    // success.
    const Case cases[] = {
        {"unit enum", [](Writer& w) { return Enum<Effort>::write(w, static_cast<Effort>(4)); },
         "enum Effort has no variant 4"},
        {"unit enum, last byte", [](Writer& w) { return Enum<Effort>::write(w, static_cast<Effort>(255)); },
         "enum Effort has no variant 255"},
        {"data enum", [](Writer& w) { return DataEnum<ProjectionEnum>::write(w, {.kind = 2, .value = 1.0f}); },
         "enum Projection has no variant 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorSink sink;
        Writer w(sink);
        const WriteStatus result = c.write(w);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, EncodeErrorKind::UnknownVariant);
        EXPECT_EQ(message(result.error()), c.text);
        // Finishing still succeeds after a refused value. It also makes the emptiness check below
        // meaningful, since bytes left staged by the refused write would reach the sink here.
        EXPECT_TRUE(w.finish().has_value());
        EXPECT_TRUE(sink.bytes().empty());
    }
}

TEST(Writer, RecordFormsFollowTheWriterOption) {
    Point p{1.0f, 2.0f};
    EXPECT_EQ(written([&](Writer& w) { return Record<Point>::write(w, p); }), "92 ca 3f 80 00 00 ca 40 00 00 00");
    EXPECT_EQ(written([&](Writer& w) { return Record<Point>::write(w, p); }, {.named_fields = true}),
              "82 a1 78 ca 3f 80 00 00 a1 79 ca 40 00 00 00");
    // Absent optionals keep their slot and, in map form, their key.
    Item item{.name = "a"};
    // 95 announces all five fields: the name, false for hidden (c2), then a nil (c0) each for
    // index, target and uvs. Array form identifies fields by position alone, so dropping a nil
    // would shift what follows.
    EXPECT_EQ(written([&](Writer& w) { return Record<Item>::write(w, item); }), "95 a1 61 c2 c0 c0 c0");
}

// Shared by the round-trip and sink tests. The first item fills each optional and has a mesh
// target with two regions (the second id is 70000 % 65536 = 4464); the second leaves index and uvs
// absent and has a default target. Together they take both the present and the absent path of
// those fields.
Doc sample_doc() {
    Doc doc;
    doc.items.push_back({.name = "Cube",
                         .hidden = true,
                         .index = 3,
                         .target = Target{.is_mesh = true, .regions = {{5}, {70000 % 65536}}},
                         .uvs = std::vector<std::array<float, 3>>{{0.5f, -1.0f, 2.0f}}});
    doc.items.push_back({.name = "Plane", .target = Target{}});
    doc.knobs = {.effort = Effort::Thorough, .threshold = 0.01f, .count = 300, .enabled = false};
    doc.sheet = Sheet{.name = "UV", .origin = {0.25f, 4.0f}, .padding = 9, .packing = {.keep_scale = true}};
    return doc;
}

TEST(RecordEngine, RoundTripsInBothFormsAndRewritesIdentically) {
    Doc doc = sample_doc();
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "map form" : "array form");
        auto bytes = encode_to_vector<Record<Doc>>(doc, {.named_fields = named});
        ASSERT_TRUE(bytes.has_value());
        // The document is written in strict forms, so allowing the scalar form while reading must
        // change nothing. Encoding the decoded value again also compares the bytes, which would
        // show a difference that the record's == doesn't look at.
        for (bool lenient : {false, true}) {
            auto back = decode<Record<Doc>>(*bytes, {.scalar_form_allowed = lenient});
            ASSERT_TRUE(back.has_value()) << render_error(back.error());
            EXPECT_EQ(*back, doc) << render(*back);
            auto again = encode_to_vector<Record<Doc>>(*back, {.named_fields = named});
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*again, *bytes);
        }
    }
}

TEST(RecordEngine, SettingsDrawIdentitiesAfterTheDepthUnitInEveryForm) {
    struct Case {
        const char* name;
        const char* input;
        bool ok;
        std::uint64_t draws;
    };
    const Case cases[] = {
        {"map", "80", true, 4},
        {"array", "94 00 91 00 91 00 c3", true, 4},
        {"bin", "c4 01 00", false, 4},        // drawn, then the byte is refused
        {"failed array", "91 c0", false, 4},  // ids stay consumed
        {"str", "a1 'x'", false, 0},
        {"nil", "c0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // g_next_id is shared by the whole process, so the test measures the difference from a
        // value taken just before the decode. Absolute ids would depend on which tests ran
        // earlier.
        std::uint64_t before = g_next_id.load();
        auto bytes = bytes_of(c.input);
        auto knobs = decode<Record<Knobs>>(bytes);
        EXPECT_EQ(knobs.has_value(), c.ok);
        EXPECT_EQ(g_next_id.load() - before, c.draws);
        if (knobs) {
            // On success the four ids are consecutive and start at the counter's previous value,
            // which shows that they were drawn in order and that the first was not skipped.
            EXPECT_EQ(knobs->ids[0], before);
            EXPECT_EQ(knobs->ids[3], before + 3);
        }
    }
    // A budget of one unit: the depth error comes before any draw.
    std::vector<std::uint8_t> deep(1023, 0x91);
    deep.push_back(0x80);
    Reader reader(deep);
    // Steps into the arrays by hand: next_marker consumes one 0x91 and enter charges one level for
    // it. Afterwards the reader stands at the 0x80 with the budget nearly used up.
    for (int i = 0; i < 1023; ++i) {
        ASSERT_TRUE(reader.next_marker().has_value());
        ASSERT_TRUE(reader.enter().has_value());
    }
    std::uint64_t before = g_next_id.load();
    auto knobs = Record<Knobs>::read(reader);
    ASSERT_FALSE(knobs.has_value());
    EXPECT_EQ(knobs.error().kind, ErrorKind::DepthLimit);
    // An unchanged counter fixes the order of the steps: had the ids been drawn before the depth
    // was charged, four would be gone despite the error.
    EXPECT_EQ(g_next_id.load(), before);
}

TEST(RecordEngine, F32KeepsTheSignOfANaN) {
    // A 64-bit negative NaN, which has to be narrowed to a float. NaN compares unequal even to
    // itself, so the sign is checked with signbit.
    auto v = decode<F32>(bytes_of("cb ff f8 00*6"));
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(std::isnan(*v));
    EXPECT_TRUE(std::signbit(*v));
    auto bits = decode<F32>(bytes_of("ca 7f c0 00 01"));
    ASSERT_TRUE(bits.has_value());
    // A 32-bit NaN needs no narrowing, so its low payload bit must survive too. Comparing the bit
    // patterns is the only way to see this.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*bits), 0x7fc00001u);
}

std::vector<std::uint8_t> lz4_decompress(std::span<const std::uint8_t> frame) {
    LZ4F_dctx* dctx = nullptr;
    LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION);
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[4096];
    std::size_t pos = 0;
    while (pos < frame.size()) {
        // Both sizes are in-out arguments: they go in as the room in the buffer and the input
        // left, and come back as bytes produced and bytes consumed. They must therefore be set
        // anew on each pass, and pos advances by what was really consumed.
        std::size_t out_size = sizeof(buffer);
        std::size_t in_size = frame.size() - pos;
        std::size_t r = LZ4F_decompress(dctx, buffer, &out_size, frame.data() + pos, &in_size, nullptr);
        EXPECT_FALSE(LZ4F_isError(r));
        out.insert(out.end(), buffer, buffer + out_size);
        pos += in_size;
        // Zero means the frame is complete. An error leaves the loop too, since input that is no
        // longer consumed would keep it running forever; the context is freed on either way out.
        if (r == 0 || LZ4F_isError(r)) {
            break;
        }
    }
    LZ4F_freeDecompressionContext(dctx);
    return out;
}

TEST(Sinks, CompressedStreamsHoldTheSameBytes) {
    Doc doc = sample_doc();
    // A large document so that the streams work through several blocks.
    for (int i = 0; i < 3000; ++i) {
        doc.items.push_back({.name = fmt::format("object {}", i), .index = static_cast<std::uint64_t>(i)});
    }
    auto plain = encode_to_vector<Record<Doc>>(doc, {.named_fields = true});
    ASSERT_TRUE(plain.has_value());

    VectorSink zstd_bytes;
    auto zstd = ZstdSink::create(zstd_bytes, 3);
    ASSERT_TRUE(zstd.has_value());
    // encode must also complete the compressed frame: the output is unpacked below while the
    // compressing sink still exists, so nothing can be left for its destructor to write.
    ASSERT_TRUE(encode<Record<Doc>>(**zstd, doc, {.named_fields = true}).has_value());
    // Sized to the expected result, so a stream that unpacks to more fails with an error code
    // instead of overrunning the vector. The code shares the return value with the size, hence the
    // check before the resize.
    std::vector<std::uint8_t> unpacked(plain->size());
    std::size_t n =
        ZSTD_decompress(unpacked.data(), unpacked.size(), zstd_bytes.bytes().data(), zstd_bytes.bytes().size());
    ASSERT_FALSE(ZSTD_isError(n));
    unpacked.resize(n);
    EXPECT_EQ(unpacked, *plain);

    VectorSink lz4_bytes;
    auto lz4 = Lz4FrameSink::create(lz4_bytes);
    ASSERT_TRUE(lz4.has_value());
    ASSERT_TRUE(encode<Record<Doc>>(**lz4, doc, {.named_fields = true}).has_value());
    EXPECT_EQ(lz4_decompress(lz4_bytes.bytes()), *plain);
}

class RefusingSink final : public Sink {
public:
    WriteStatus write(std::span<const std::uint8_t>) override {
        // Fails on each call, with an OS code the test can recognise when encode hands the error
        // back.
        return std::unexpected(EncodeError{.io = IoError::from_errno(ENOSPC)});
    }
};

TEST(Sinks, ARefusedWriteStopsTheEncode) {
    RefusingSink sink;
    auto result = encode<Record<Doc>>(sink, sample_doc());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, EncodeErrorKind::Io);
    EXPECT_EQ(result.error().io.os_code, ENOSPC);
}

// Takes what the writer hands over, through the staging path (it offers no
// vector to append to).
class CollectingSink final : public Sink {
public:
    WriteStatus write(std::span<const std::uint8_t> bytes) override {
        // Copies at once, because the span is only known to be valid during the call.
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::uint8_t> bytes_;
};

// encode_to_vector sizes its vector once (bulk buffers referenced while
// the small pieces are staged): the measure of a counting sink is exactly
// what the encode writes, and the bytes are those of any other sink.
TEST(Sinks, MeasuredSizeIsTheEncodedSize) {
    Doc small = sample_doc();
    Doc bulky = sample_doc();
    bulky.items.push_back({.name = "scan", .index = 7});
    // 200000 points of 12 bytes make one buffer of 2.4 MB. The 500 small items added after it make
    // the writer return to staging once the bulk is out.
    bulky.items.back().uvs = std::vector<std::array<float, 3>>(200000, {0.25f, -1.5f, 3.0f});
    for (int i = 0; i < 500; ++i) {
        bulky.items.push_back({.name = fmt::format("object {}", i), .index = static_cast<std::uint64_t>(i)});
    }
    // Buffers on both sides of the size that is referenced instead of
    // copied, back to back and between small items.
    Doc interleaved = sample_doc();
    // At 12 bytes a point, 1365 points are 16380 bytes and 1366 are 16392, just below and just
    // above 16384. Zero gives a buffer that is present but empty, and the two 5000s put equal
    // large buffers in neighbouring items.
    for (const std::size_t points : {1365u, 1366u, 0u, 5000u, 5000u, 3u, 20000u}) {
        interleaved.items.push_back({.name = fmt::format("part {}", points), .index = points});
        interleaved.items.back().uvs = std::vector<std::array<float, 3>>(points, {1.0f, 2.0f, -0.5f});
    }
    for (const Doc* doc : {&small, &bulky, &interleaved}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(fmt::format("{} items, named {}", doc->items.size(), named));
            CountingSink counter;
            ASSERT_TRUE(encode<Record<Doc>>(counter, *doc, {.named_fields = named}).has_value());
            CollectingSink collected;
            ASSERT_TRUE(encode<Record<Doc>>(collected, *doc, {.named_fields = named}).has_value());
            auto bytes = encode_to_vector<Record<Doc>>(*doc, {.named_fields = named});
            ASSERT_TRUE(bytes.has_value());
            // Three separate encodes have to agree: the count alone, the bytes collected through
            // write(), and the vector that encode_to_vector fills.
            EXPECT_EQ(counter.count(), collected.bytes_.size());
            EXPECT_EQ(*bytes, collected.bytes_);
            // A vector that had to grow would normally end with spare capacity, so equality shows
            // that the measured size was reserved up front and was neither too small nor too
            // large.
            EXPECT_EQ(bytes->capacity(), bytes->size()) << "the vector grew while being written";
        }
    }
}

}  // namespace
}  // namespace tv::codec::test_support
