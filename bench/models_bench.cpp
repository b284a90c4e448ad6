// The model-file layer: loading the template library (inflate, digest,
// reading and building every template) happens once per process on the
// inference worker; parsing a safetensors header happens once per model.
// The header sweep covers the tensor counts of the program's models (20 to
// 66) and beyond.
//
// Run: build/bench/tv_models_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "models/patch_template.h"
#include "models/safetensors.h"

namespace tv::models {
namespace {

void BM_LoadTemplateLibrary(benchmark::State& state) {
    std::size_t templates = 0;
    for (auto _ : state) {
        auto library = load_template_library();
        if (!library) {
            state.SkipWithError(library.error().message.c_str());
            return;
        }
        templates += (*library)->templates.size();
        benchmark::DoNotOptimize(library);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(templates));
}
BENCHMARK(BM_LoadTemplateLibrary)->Unit(benchmark::kMillisecond);

// An image of `count` F32 tensors of 64 values each, with opaque names.
std::vector<std::byte> image_with_tensors(std::int64_t count) {
    std::string header = "{";
    for (std::int64_t i = 0; i < count; ++i) {
        header += fmt::format(R"({}"{:032x}":{{"dtype":"F32","shape":[8,8],"data_offsets":[{},{}]}})", i ? "," : "",
                              i * 7919, i * 256, (i + 1) * 256);
    }
    header += "}";
    std::vector<std::byte> bytes;
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::byte>(header.size() >> (8 * b)));
    for (char c : header) bytes.push_back(static_cast<std::byte>(c));
    bytes.resize(bytes.size() + static_cast<std::size_t>(count) * 256);
    return bytes;
}

void BM_ParseSafetensorsHeader(benchmark::State& state) {
    const std::vector<std::byte> bytes = image_with_tensors(state.range(0));
    for (auto _ : state) {
        auto image = SafetensorsImage::parse(bytes);
        benchmark::DoNotOptimize(image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseSafetensorsHeader)->Arg(20)->Arg(66)->Arg(1024);

}  // namespace
}  // namespace tv::models
