// The encoder's output pinned byte for byte: a large document record (bulk
// float3 buffer and many small maps) against a digest of known-good bytes,
// and the same value written through every path a writer can take (a vector
// sized up front, a vector that grows, a staged sink, a measuring sink).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <lz4frame.h>

#include "codec/record.h"
#include "codec/xxh3.h"

namespace tv::codec::test_support {
namespace {

struct Entry {
    std::string name;
    std::uint32_t id = 0;
    bool hidden = false;
    float weight = 0.0f;
    std::int32_t offset = 0;
};

struct Document {
    std::vector<std::array<float, 3>> positions;
    std::vector<Entry> entries;
};

}  // namespace
}  // namespace tv::codec::test_support

namespace tv::codec {

template <>
struct Describe<test_support::Entry> {
    using E = test_support::Entry;
    static constexpr auto descriptor =
        record<E>("Entry", field<String, &E::name>("name"), field<U32, &E::id>("id"), field<Bool, &E::hidden>("hidden"),
                  field<F32, &E::weight>("weight"), field<I32, &E::offset>("offset"));
};

template <>
struct Describe<test_support::Document> {
    using D = test_support::Document;
    static constexpr auto descriptor =
        record<D>("Document", field<PodBuffer<std::array<float, 3>>, &D::positions>("positions"),
                  field<Seq<Record<test_support::Entry>>, &D::entries>("entries"));
};

}  // namespace tv::codec

namespace tv::codec::test_support {
namespace {

// Names of every str length form, ids and offsets of every integer form.
Document make_document(std::size_t points, std::uint32_t entries) {
    Document d;
    d.positions.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
        const auto f = static_cast<float>(i);
        d.positions[i] = {f * 0.001f, -f * 0.002f, 1.0f + f * 1e-6f};
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::string name = "entry " + std::to_string(i);
        name.append(i % 97 == 0 ? 300 : i % 13 == 0 ? 40 : 0, 'x');
        const std::int32_t offset = (i % 2 == 0 ? 1 : -1) * (std::int32_t{1} << (i % 31));
        d.entries.push_back({std::move(name), i * 7919u, i % 3 == 0, 0.5f * static_cast<float>(i), offset});
    }
    return d;
}

std::uint64_t digest(std::span<const std::uint8_t> bytes) {
    Xxh3 h(Xxh3::Width::Bits64);
    h.update(bytes);
    return h.digest64();
}

void through(Sink& sink, const Document& d, WriteOptions options) {
    Writer w(sink, options);
    EXPECT_TRUE(Record<Document>::write(w, d).has_value());
    EXPECT_TRUE(w.finish().has_value());
}

TEST(EncodeBytes, LargeDocumentMatchesKnownBytes) {
    const Document d = make_document(1'000'000, 5000);
    struct Case {
        bool named;
        std::size_t size;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {true, 12'307'703, 15634360836250178040u},
        {false, 12'162'685, 12115745344863225558u},
    };
    for (const Case& c : cases) {
        auto out = encode_to_vector<Record<Document>>(d, {.named_fields = c.named});
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), c.size) << "named " << c.named;
        EXPECT_EQ(digest(*out), c.digest) << "named " << c.named;
    }
}

TEST(EncodeBytes, EverySinkPathWritesTheSameBytes) {
    const Document d = make_document(20'000, 3000);
    for (bool named : {true, false}) {
        const WriteOptions options{.named_fields = named};
        auto sized = encode_to_vector<Record<Document>>(d, options);
        ASSERT_TRUE(sized.has_value());

        VectorSink growing;
        through(growing, d, options);
        EXPECT_EQ(growing.bytes(), *sized) << "named " << named;

        // Room for only part of the output: the writer switches from the
        // direct path to growing the vector partway.
        VectorSink short_of_room;
        short_of_room.reserve(sized->size() / 3);
        through(short_of_room, d, options);
        EXPECT_EQ(short_of_room.bytes(), *sized) << "named " << named;

        VectorSink inner;
        auto lz4 = Lz4FrameSink::create(inner);
        ASSERT_TRUE(lz4.has_value());
        through(**lz4, d, options);
        LZ4F_dctx* dctx = nullptr;
        ASSERT_FALSE(LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION)));
        std::vector<std::uint8_t> plain(sized->size() + 1);
        std::size_t out_size = plain.size();
        std::size_t in_size = inner.bytes().size();
        LZ4F_decompress(dctx, plain.data(), &out_size, inner.bytes().data(), &in_size, nullptr);
        LZ4F_freeDecompressionContext(dctx);
        plain.resize(out_size);
        EXPECT_EQ(plain, *sized) << "named " << named;

        CountingSink counter;
        through(counter, d, options);
        EXPECT_EQ(counter.count(), sized->size()) << "named " << named;
    }
}

}  // namespace
}  // namespace tv::codec::test_support
