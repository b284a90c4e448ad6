// Encode and decode throughput of the document codec on a large record tree
// (many small records plus bulk buffers), next to msgpack-cxx parsing and
// packing the same bytes when it is available.

#include <benchmark/benchmark.h>

#include "codec/record.h"
#include "test_records.h"

#if TV_HAVE_MSGPACK_CXX
#include <msgpack.hpp>
#endif

namespace {

using tv::codec::Record;
using tv::codec::test_support::Doc;

Doc make_doc(int items, int points) {
    Doc doc;
    for (int i = 0; i < items; ++i) {
        tv::codec::test_support::Item item{.name = "object " + std::to_string(i),
                                           .hidden = i % 2 == 0,
                                           .index = static_cast<std::uint64_t>(i)};
        item.target = tv::codec::test_support::Target{.is_mesh = true};
        for (int r = 0; r < 8; ++r) {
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
        auto out = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = named});
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode)->Args({20000, 0, 1})->Args({20000, 0, 0})->Args({200, 4096, 1});

void BM_Decode(benchmark::State& state) {
    Doc doc = make_doc(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto bytes = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = state.range(2) != 0});
    for (auto _ : state) {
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

}  // namespace
