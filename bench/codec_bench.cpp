// Encode and decode throughput of the document codec on a large record tree
// (many small records plus bulk buffers), next to msgpack-cxx parsing and
// packing the same bytes when it is available.
//
// The comparison itself (BM_Document*, BM_MsgpackCxxDocument*) is a 12 MB
// document record: a 1M-element float3 array and 5,000 small maps, encoded
// into a byte vector and decoded into the same native structures on both
// sides (msgpack-cxx through its object tree), with the byte counts as the
// fingerprint. The program ends with the side-by-side table.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "codec/record.h"
#include "peer_ratio.h"
#include "test_records.h"

#if TV_HAVE_MSGPACK_CXX
#include <msgpack.hpp>
#endif

namespace tv::bench {

// A small map of the document.
struct Entry {
    std::string name;
    std::uint32_t id = 0;
    bool hidden = false;
    float weight = 0.0f;
};

struct Document {
    std::vector<std::array<float, 3>> positions;
    std::vector<Entry> entries;
};

}  // namespace tv::bench

namespace tv::codec {

// The specialisation belongs in tv::codec, the template's own namespace, and ties each key to a
// member of Entry. pack_document and unpack_document spell the same keys by hand, so a renamed or
// added field must change there too.
template <>
struct Describe<bench::Entry> {
    using E = bench::Entry;
    static constexpr auto descriptor = record<E>("Entry", field<String, &E::name>("name"), field<U32, &E::id>("id"),
                                                 field<Bool, &E::hidden>("hidden"), field<F32, &E::weight>("weight"));
};

template <>
struct Describe<bench::Document> {
    using D = bench::Document;
    // The positions go out as one binary block of 12 bytes per point instead of a million small
    // arrays, which is why unpack_document can read them as a bin.
    static constexpr auto descriptor =
        record<D>("Document", field<PodBuffer<std::array<float, 3>>, &D::positions>("positions"),
                  field<Seq<Record<bench::Entry>>, &D::entries>("entries"));
};

}  // namespace tv::codec

namespace {

using tv::codec::Record;
using tv::codec::test_support::Doc;

// Builds items that differ by index, each with eight regions and the given number of float
// triples: 200 items of 4,096 points hold about 9.8 MB of floats, while 20,000 items of none are
// all small records.
Doc make_doc(int items, int points) {
    Doc doc;
    for (int i = 0; i < items; ++i) {
        tv::codec::test_support::Item item{.name = "object " + std::to_string(i),
                                           .hidden = i % 2 == 0,
                                           .index = static_cast<std::uint64_t>(i)};
        item.target = tv::codec::test_support::Target{.is_mesh = true};
        for (int r = 0; r < 8; ++r) {
            // The narrowing cast loses nothing at the sizes used here: with 20,000 items the
            // largest value is 700 + 19,999 = 20,699. It would wrap once the sum passed 65,535.
            item.target->regions.push_back({static_cast<std::uint16_t>(r * 100 + i)});
        }
        std::vector<std::array<float, 3>> uvs(static_cast<std::size_t>(points));
        for (int p = 0; p < points; ++p) {
            uvs[static_cast<std::size_t>(p)] = {p * 0.5f, -p * 0.25f, 1.0f};
        }
        item.uvs = std::move(uvs);
        doc.items.push_back(std::move(item));
    }
    doc.sheet = tv::codec::test_support::Sheet{.name = "sheet", .origin = {1, 2}, .padding = 4};
    return doc;
}

// args: item count, points per item, named fields
void BM_Encode(benchmark::State& state) {
    Doc doc = make_doc(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool named = state.range(2) != 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Every iteration fills a new vector, so its allocation is timed too. The document does
        // not change, so the last size can stand for all iterations in the byte rate.
        auto out = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = named});
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// The first two rows differ only in whether field names are written; the third holds few records
// with large buffers.
BENCHMARK(BM_Encode)->Args({20000, 0, 1})->Args({20000, 0, 0})->Args({200, 4096, 1});

void BM_Decode(benchmark::State& state) {
    Doc doc = make_doc(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto bytes = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = state.range(2) != 0});
    for (auto _ : state) {
        // The options do not say whether the fields carry names; both forms go through the same
        // call.
        auto back = tv::codec::decode<Record<Doc>>(*bytes, {.scalar_form_allowed = true});
        benchmark::DoNotOptimize(back->items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_Decode)->Args({20000, 0, 1})->Args({20000, 0, 0})->Args({200, 4096, 1});

#if TV_HAVE_MSGPACK_CXX
// msgpack-cxx builds a generic object tree of the same bytes (no typed
// records, no checks beyond the format).
void BM_MsgpackCxxParse(benchmark::State& state) {
    Doc doc = make_doc(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto bytes = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = state.range(2) != 0});
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        benchmark::DoNotOptimize(handle.get().type);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_MsgpackCxxParse)->Args({20000, 0, 1})->Args({20000, 0, 0})->Args({200, 4096, 1});

void BM_MsgpackCxxPack(benchmark::State& state) {
    Doc doc = make_doc(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto bytes = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = state.range(2) != 0});
    // The tree is parsed once, untimed, and its handle has to stay alive while it is packed. The
    // loop walks this tree, not the native Doc, and the rate counts the parsed bytes.
    msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    for (auto _ : state) {
        msgpack::sbuffer buffer;
        msgpack::pack(buffer, handle.get());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_MsgpackCxxPack)->Args({20000, 0, 1})->Args({20000, 0, 0})->Args({200, 4096, 1});
#endif

// --- The document record, side by side ---------------------------------------

using tv::bench::Document;

const Document& document() {
    static const Document instance = [] {
        Document d;
        d.positions.resize(1'000'000);
        for (std::size_t i = 0; i < d.positions.size(); ++i) {
            const auto f = static_cast<float>(i);
            // Point 1,000 is about (1, -2, 1.001). A million points of 12 bytes make up the 12 MB
            // block.
            d.positions[i] = {f * 0.001f, -f * 0.002f, 1.0f + f * 1e-6f};
        }
        for (std::uint32_t i = 0; i < 5000; ++i) {
            // The ids run from 0 to 4,999 * 7,919 = 39,587,081, within 32 bits. msgpack-cxx packs
            // them in one, three or five bytes, as for 0, 7,919 and 71,271.
            d.entries.push_back({"entry " + std::to_string(i), i * 7919u, i % 3 == 0, 0.5f * static_cast<float>(i)});
        }
        return d;
    }();
    return instance;
}

void BM_DocumentEncode(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = tv::codec::encode_to_vector<Record<Document>>(document(), {.named_fields = true});
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // The msgpack-cxx encoder reports the same counter; equal values show that both wrote the same
    // amount for the same document.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DocumentEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocumentDecode(benchmark::State& state) {
    const auto bytes = tv::codec::encode_to_vector<Record<Document>>(document(), {.named_fields = true});
    for (auto _ : state) {
        auto back = tv::codec::decode<Record<Document>>(*bytes);
        benchmark::DoNotOptimize(back->entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
    state.counters["bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_DocumentDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TV_HAVE_MSGPACK_CXX
// The same maps, keys and value forms as our named-field records.
void pack_document(msgpack::packer<msgpack::sbuffer>& pk, const Document& d) {
    // Msgpack maps have no end mark: the count in the header must equal the number of pairs that
    // follow, two here and four for each entry, or a reader takes later data for part of the map.
    pk.pack_map(2);
    pk.pack("positions");
    // A bin header holds at most a 32-bit length, and 12,000,000 bytes fits. The header and body
    // calls must get the same size, as nothing else marks where the block ends.
    const auto size = static_cast<std::uint32_t>(d.positions.size() * sizeof(d.positions[0]));
    pk.pack_bin(size);
    pk.pack_bin_body(reinterpret_cast<const char*>(d.positions.data()), size);
    pk.pack("entries");
    pk.pack_array(static_cast<std::uint32_t>(d.entries.size()));
    for (const tv::bench::Entry& e : d.entries) {
        pk.pack_map(4);
        pk.pack("name");
        pk.pack(e.name);
        pk.pack("id");
        pk.pack(e.id);
        pk.pack("hidden");
        pk.pack(e.hidden);
        pk.pack("weight");
        pk.pack(e.weight);
    }
}

// The type is checked first because via is a union, whose str member means something only for a
// string. The characters are not zero-terminated, so the view takes its length from the object.
bool key_is(const msgpack::object& key, std::string_view name) {
    return key.type == msgpack::type::STR && std::string_view(key.via.str.ptr, key.via.str.size) == name;
}

// Turns the object tree into the native structures, so that both decoders end with the same kind
// of result. It reads the union's map, bin and array members without checking types, so its input
// must be the named-field encoding of a Document. Keys it does not know are skipped.
Document unpack_document(const msgpack::object& root) {
    Document d;
    for (const msgpack::object_kv& kv : std::span(root.via.map.ptr, root.via.map.size)) {
        if (key_is(kv.key, "positions")) {
            // The division gives whole points, 12,000,000 / 12 = 1,000,000, and the copy below is
            // sized from that count, so it stays within the block.
            d.positions.resize(kv.val.via.bin.size / sizeof(d.positions[0]));
            std::memcpy(d.positions.data(), kv.val.via.bin.ptr, d.positions.size() * sizeof(d.positions[0]));
        } else if (key_is(kv.key, "entries")) {
            d.entries.reserve(kv.val.via.array.size);
            for (const msgpack::object& item : std::span(kv.val.via.array.ptr, kv.val.via.array.size)) {
                // Starts from Entry's defaults, so a key absent from the map leaves its field
                // empty, zero or false. A value of a type that does not convert makes the as call
                // throw.
                tv::bench::Entry& e = d.entries.emplace_back();
                for (const msgpack::object_kv& field : std::span(item.via.map.ptr, item.via.map.size)) {
                    if (key_is(field.key, "name")) e.name = field.val.as<std::string>();
                    else if (key_is(field.key, "id")) e.id = field.val.as<std::uint32_t>();
                    else if (key_is(field.key, "hidden")) e.hidden = field.val.as<bool>();
                    else if (key_is(field.key, "weight")) e.weight = field.val.as<float>();
                }
            }
        }
    }
    return d;
}

void BM_MsgpackCxxDocumentEncode(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        msgpack::sbuffer buffer;
        msgpack::packer<msgpack::sbuffer> pk(buffer);
        pack_document(pk, document());
        bytes = buffer.size();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MsgpackCxxDocumentEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsgpackCxxDocumentDecode(benchmark::State& state) {
    // Both decoders read bytes made by the codec's own encoder, so their input is identical and
    // pack_document plays no part here.
    const auto bytes = tv::codec::encode_to_vector<Record<Document>>(document(), {.named_fields = true});
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        Document back = unpack_document(handle.get());
        benchmark::DoNotOptimize(back.entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
    state.counters["bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_MsgpackCxxDocumentDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// UseRealTime adds the /real_time suffix to a benchmark's registered name, so the pairs have to
// spell it out.
constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_DocumentEncode/real_time", "BM_MsgpackCxxDocumentEncode/real_time", 1, 1},
    {"BM_DocumentDecode/real_time", "BM_MsgpackCxxDocumentDecode/real_time", 1, 1},
};

}  // namespace

TV_BENCH_MAIN_WITH_PEERS(kPeers)
