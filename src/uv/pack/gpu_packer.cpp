// The GPU packer: the shared layout search with a placement finder that
// tests a grid of candidate positions per chart in one compute dispatch per
// orientation, on the packer's own headless device.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fmt/format.h"
#include "uv/pack/internal/layout_search.h"
#include "uv/pack/packer.h"

namespace tv::uv::pack {
namespace {

using internal::Candidate;
using internal::PlacementQuery;

// One invocation per candidate: does the chart's bitmap, placed at the
// candidate, miss every occupied pixel? Both bitmaps are rows of 32-bit
// words (the 64-bit rows of the CPU rasters read as little-endian halves).
constexpr const char* kCandidateTestShader = R"(
layout(local_size_x = 64) in;
struct Params {
    uvec4 occ;    // words per row, rows
    uvec4 chart;  // words per row, width, height, first word
    uvec4 grid;   // columns, rows, step x, step y
    uvec4 outp;   // first result, candidate count
};
// One record per orientation; workgroup row y tests orientation y.
layout(std430, binding = TV_BINDING(0, 0)) readonly buffer Variants { Params variants[]; };
layout(std430, binding = TV_BINDING(0, 1)) readonly buffer Occupancy { uint occ_words[]; };
layout(std430, binding = TV_BINDING(0, 2)) readonly buffer ChartBits { uint chart_words[]; };
layout(std430, binding = TV_BINDING(0, 3)) buffer Results { uint results[]; };
void cs_test_candidates() {
    Params p = variants[gl_WorkGroupID.y];
    uvec4 occ = p.occ, chart = p.chart, grid = p.grid, outp = p.outp;
    uint i = gl_GlobalInvocationID.x;
    if (i >= outp.y) return;
    uint cx = (i % grid.x) * grid.z;
    uint cy = (i / grid.x) * grid.w;
    uint fits = 1u;
    for (uint r = 0u; r < chart.z && fits == 1u; ++r) {
        uint occ_row = (cy + r) * occ.x;
        uint chart_row = chart.w + r * chart.x;
        for (uint j = 0u; j < chart.x; ++j) {
            uint bits = chart_words[chart_row + j];
            if (bits == 0u) continue;
            uint col = cx + 32u * j;
            uint w = col >> 5u;
            uint s = col & 31u;
            uint o = occ_words[occ_row + w] >> s;
            if (s != 0u && w + 1u < occ.x) o |= occ_words[occ_row + w + 1u] << (32u - s);
            if ((o & bits) != 0u) {
                fits = 0u;
                break;
            }
        }
    }
    results[outp.x + i] = fits;
}
)";

struct Params {
    std::uint32_t occ[4];
    std::uint32_t chart[4];
    std::uint32_t grid[4];
    std::uint32_t outp[4];
};

struct Variant {
    Bitmap bits;
    bool turned = false;
    bool flipped = false;
    std::uint32_t step = 1;
    std::uint32_t columns = 0, rows = 0;
    std::uint32_t first_result = 0;
};

// The packer is created on one thread and stepped on another (the task
// service's worker), and a GL context is current on one thread at a time:
// every entry that touches the device holds its context for its duration
// and lets go afterwards, so that the next entry may come from any thread.
class ContextLease {
public:
    explicit ContextLease(const gpu::Device& device) : device_(device), held_(device.take_context()) {}
    ContextLease(const ContextLease&) = delete;
    ContextLease& operator=(const ContextLease&) = delete;
    ~ContextLease() {
        if (held_) device_.release_context();
    }
    bool held() const { return held_; }

private:
    const gpu::Device& device_;
    bool held_;
};

template <class T>
std::span<const std::byte> bytes(const std::vector<T>& v) {
    return std::as_bytes(std::span(v));
}

class GpuPlacementFinder final : public internal::PlacementFinder {
public:
    explicit GpuPlacementFinder(GpuPackerDevice device) : device_(std::move(device)) {}
    GpuPlacementFinder(const GpuPlacementFinder&) = delete;
    GpuPlacementFinder& operator=(const GpuPlacementFinder&) = delete;

    ~GpuPlacementFinder() override {
        ContextLease lease(device_.device);
        if (!lease.held()) {
            // Deleting GL objects needs the context, which another thread
            // still holds: leak them (and the context they keep alive)
            // rather than call GL without it.
            (void)gpu_.release();
            return;
        }
        gpu_.reset();
    }

    std::optional<std::string> build_pipeline() {
        ContextLease lease(device_.device);
        if (!lease.held()) return "the GPU context is not available on this thread";
        const gpu::Device& d = device_.device;
        d.push_error_scope(gpu::ErrorFilter::Validation);
        gpu::ShaderModule module =
            d.create_shader_module({.label = "gpu_packer::candidate_test_shader", .glsl = kCandidateTestShader});
        auto storage = [](std::uint32_t binding, gpu::BufferBindingType type) {
            return gpu::BindGroupLayoutEntry{.binding = binding,
                                             .visibility = gpu::ShaderStage::Compute,
                                             .type = gpu::BufferBindingLayout{.type = type}};
        };
        gpu_->layout = d.create_bind_group_layout({.label = "gpu_packer::candidate_test_bind_group_layout",
                                                   .entries = {storage(0, gpu::BufferBindingType::ReadOnlyStorage),
                                                               storage(1, gpu::BufferBindingType::ReadOnlyStorage),
                                                               storage(2, gpu::BufferBindingType::ReadOnlyStorage),
                                                               storage(3, gpu::BufferBindingType::Storage)}});
        gpu::PipelineLayout pipeline_layout = d.create_pipeline_layout(
            {.label = "gpu_packer::candidate_test_pipeline_layout", .bind_group_layouts = {gpu_->layout}});
        gpu_->pipeline = d.create_compute_pipeline({.label = "gpu_packer::candidate_test",
                                                    .layout = pipeline_layout,
                                                    .module = module,
                                                    .entry_point = "cs_test_candidates"});
        gpu_->uniforms = d.create_buffer({.label = "gpu_packer::variants_buffer",
                                          .size = 4 * sizeof(Params),
                                          .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        if (auto error = d.pop_error_scope()) return error->message;
        return std::nullopt;
    }

    std::expected<void, PackerError> occupancy_changed(const Bitmap& occupancy, std::uint64_t first,
                                                       std::uint64_t end) override {
        ContextLease lease(device_.device);
        if (!lease.held()) return std::unexpected(PackerError::GpuFailure);
        const std::uint64_t size = std::max<std::uint64_t>(occupancy.words.size() * 8, 8);
        if (!gpu_->occupancy || occupancy_size_ != size) {
            gpu_->occupancy =
                device_.device.create_buffer({.label = "gpu_packer::occupancy_buffer",
                                              .size = size,
                                              .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
            occupancy_size_ = size;
            gpu_->group = {};  // it bound the old buffer
            first = 0;
            end = occupancy.height;
        }
        end = std::min(end, occupancy.height);
        if (first >= end || occupancy.words.empty()) return {};
        const std::size_t from = first * occupancy.stride, count = (end - first) * occupancy.stride;
        device_.device.queue().write_buffer(gpu_->occupancy, from * 8,
                                            std::as_bytes(std::span(occupancy.words).subspan(from, count)));
        return {};
    }

    std::expected<std::optional<Candidate>, PackerError> find(const PlacementQuery& q, const Bitmap& occupancy,
                                                              internal::Kiss& rng) override {
        (void)rng;
        ContextLease lease(device_.device);
        if (!lease.held()) return std::unexpected(PackerError::GpuFailure);
        std::vector<Variant> variants;
        for (int turned = 0; turned < 2; ++turned) {
            if (turned && q.chart.mode != RotationMode::Free) continue;
            for (int flipped = 0; flipped < 2; ++flipped) {
                if (flipped && q.chart.no_flips) continue;
                const Bitmap& base = turned ? q.raster.turned : q.raster.plain;
                Variant v{.bits = {}, .turned = turned != 0, .flipped = flipped != 0};
                if (flipped) {
                    v.bits = turned ? mirror_y(base) : mirror_x(base);
                } else {
                    v.bits = base;
                }
                if (!grid_for(q, v)) continue;
                variants.push_back(std::move(v));
            }
        }
        if (variants.empty()) return std::nullopt;
        std::uint32_t total = 0;
        std::vector<std::uint64_t> chart_words;
        std::vector<std::uint32_t> first_word;
        for (Variant& v : variants) {
            v.first_result = total;
            total += v.columns * v.rows;
            first_word.push_back(static_cast<std::uint32_t>(chart_words.size() * 2));
            chart_words.insert(chart_words.end(), v.bits.words.begin(), v.bits.words.end());
        }
        if (auto ok = run(q, occupancy, variants, first_word, chart_words, total); !ok)
            return std::unexpected(ok.error());
        auto results = read_results(total);
        if (!results) return std::unexpected(results.error());
        struct Hit {
            double score;
            std::int64_t corner;
            Candidate c;
        };
        std::vector<Hit> hits;
        for (const Variant& v : variants) {
            for (std::uint32_t k = 0; k < v.columns * v.rows; ++k) {
                if ((*results)[v.first_result + k] == 0) continue;
                const Candidate c{.x = static_cast<std::int64_t>(k % v.columns) * v.step,
                                  .y = static_cast<std::int64_t>(k / v.columns) * v.step,
                                  .turned = v.turned,
                                  .flipped = v.flipped};
                hits.push_back({internal::candidate_score(q, c), std::min(c.x, c.y), c});
            }
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            return a.score != b.score ? a.score < b.score : a.corner < b.corner;
        });
        // The GPU tested the chart alone; its symmetry copies are checked here.
        for (const Hit& hit : hits) {
            if (fits(q.frame, q.raster, hit.c.x, hit.c.y, hit.c.turned, hit.c.flipped, occupancy)) return hit.c;
        }
        return std::nullopt;
    }

private:
    static Bitmap mirror_y(const Bitmap& b) {
        Bitmap out = b;
        for (std::uint64_t y = 0; y < b.height; ++y) {
            std::copy_n(&b.words[y * b.stride], b.stride, &out.words[(b.height - 1 - y) * b.stride]);
        }
        return out;
    }

    // The candidate grid of a variant: positions 0..n along each axis (n as
    // for the CPU candidates), thinned to the level's candidate budget.
    static bool grid_for(const PlacementQuery& q, Variant& v) {
        const auto rect_w = static_cast<std::int64_t>(q.frame.rect.width),
                   rect_h = static_cast<std::int64_t>(q.frame.rect.height);
        const auto w = static_cast<std::int64_t>(v.bits.width), h = static_cast<std::int64_t>(v.bits.height);
        if (w > rect_w || h > rect_h) return false;
        const std::int64_t nx = std::min(rect_w - w, static_cast<std::int64_t>(q.used_width) + 1);
        const std::int64_t ny = std::min(rect_h - h, static_cast<std::int64_t>(q.used_height) + 1);
        const double budget = static_cast<double>(1024u << q.level);
        const double count = static_cast<double>(nx + 1) * static_cast<double>(ny + 1);
        v.step = static_cast<std::uint32_t>(std::max(1.0, std::ceil(std::sqrt(count / budget))));
        v.columns = static_cast<std::uint32_t>(nx / v.step + 1);
        v.rows = static_cast<std::uint32_t>(ny / v.step + 1);
        return true;
    }

    std::expected<void, PackerError> run(const PlacementQuery& q, const Bitmap& occupancy,
                                         const std::vector<Variant>& variants,
                                         const std::vector<std::uint32_t>& first_word,
                                         const std::vector<std::uint64_t>& chart_words, std::uint32_t total) {
        const gpu::Device& d = device_.device;
        (void)q;
        d.push_error_scope(gpu::ErrorFilter::Validation);
        const std::uint64_t chart_size = std::max<std::uint64_t>(chart_words.size() * 8, 8);
        if (!gpu_->chart || chart_size_ < chart_size) {
            chart_size_ = std::max(chart_size, chart_size_ * 2);
            gpu_->chart = d.create_buffer({.label = "gpu_packer::chart_buffer",
                                           .size = chart_size_,
                                           .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
            gpu_->group = {};
        }
        const std::uint64_t result_size = std::uint64_t{total} * 4;
        if (!gpu_->results || results_size_ < result_size) {
            results_size_ = std::max(result_size, results_size_ * 2);
            gpu_->results = d.create_buffer({.label = "gpu_packer::results_buffer",
                                             .size = results_size_,
                                             .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
            gpu_->readback = d.create_buffer({.label = "gpu_packer::readback_buffer",
                                              .size = results_size_,
                                              .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
            gpu_->group = {};
        }
        if (!gpu_->group) {
            gpu_->group = d.create_bind_group({.label = "gpu_packer::candidate_test_bind_group",
                                               .layout = gpu_->layout,
                                               .entries = {{0, gpu::BufferBinding{.buffer = gpu_->uniforms}},
                                                           {1, gpu::BufferBinding{.buffer = gpu_->occupancy}},
                                                           {2, gpu::BufferBinding{.buffer = gpu_->chart}},
                                                           {3, gpu::BufferBinding{.buffer = gpu_->results}}}});
        }
        d.queue().write_buffer(gpu_->chart, 0, bytes(chart_words));
        std::vector<Params> params;
        std::uint32_t widest = 0;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const Variant& v = variants[i];
            const std::uint32_t count = v.columns * v.rows;
            widest = std::max(widest, count);
            params.push_back(
                {.occ = {static_cast<std::uint32_t>(occupancy.stride * 2), static_cast<std::uint32_t>(occupancy.height),
                         0, 0},
                 .chart = {static_cast<std::uint32_t>(v.bits.stride * 2), static_cast<std::uint32_t>(v.bits.width),
                           static_cast<std::uint32_t>(v.bits.height), first_word[i]},
                 .grid = {v.columns, v.rows, v.step, v.step},
                 .outp = {v.first_result, count, 0, 0}});
        }
        d.queue().write_buffer(gpu_->uniforms, 0, bytes(params));
        gpu::CommandEncoder encoder = d.create_command_encoder("gpu_packer::candidate_test");
        {
            gpu::ComputePass pass = encoder.begin_compute_pass({.label = "gpu_packer::candidate_test_pass"});
            pass.set_pipeline(gpu_->pipeline);
            pass.set_bind_group(0, gpu_->group);
            pass.dispatch_workgroups((widest + 63) / 64, static_cast<std::uint32_t>(variants.size()));
        }
        // The results' copy into the readback buffer runs in the same submission.
        encoder.copy_buffer_to_buffer(gpu_->results, 0, gpu_->readback, 0, std::uint64_t{total} * 4);
        d.queue().submit(encoder.finish());
        if (d.pop_error_scope()) return std::unexpected(PackerError::GpuFailure);
        return {};
    }

    std::expected<std::vector<std::uint32_t>, PackerError> read_results(std::uint32_t total) {
        const gpu::Device& d = device_.device;
        const std::uint64_t size = std::uint64_t{total} * 4;
        gpu::MapAsyncStatus status = gpu::MapAsyncStatus::Error;
        gpu_->readback.map_async(gpu::MapMode::Read, 0, size, [&](gpu::MapAsyncStatus s) { status = s; });
        d.poll();
        if (status != gpu::MapAsyncStatus::Success) return std::unexpected(PackerError::GpuFailure);
        std::vector<std::uint32_t> values(total);
        std::memcpy(values.data(), gpu_->readback.get_mapped_range(0, size).data(), size);
        gpu_->readback.unmap();
        return values;
    }

    // The GL objects, destroyed while the context is held (see the destructor).
    struct Objects {
        gpu::BindGroupLayout layout;
        gpu::ComputePipeline pipeline;
        gpu::Buffer uniforms, occupancy, chart, results, readback;
        gpu::BindGroup group;
    };

    GpuPackerDevice device_;
    std::unique_ptr<Objects> gpu_ = std::make_unique<Objects>();
    std::uint64_t occupancy_size_ = 0, chart_size_ = 0, results_size_ = 0;
};

}  // namespace

std::expected<GpuPackerDevice, GpuPackerInitError> create_gpu_packer_device() {
    GpuPackerDevice out;
    out.instance = gpu::Instance(gpu::InstanceDescriptor{});
    auto adapter = out.instance.request_adapter({.power_preference = gpu::PowerPreference::HighPerformance});
    if (!adapter)
        return std::unexpected(
            GpuPackerInitError{fmt::format("could not acquire a high-performance adapter: {}", adapter.error())});
    out.adapter = *adapter;
    auto device = out.adapter.request_device({.label = "GPU Packer Device"});
    if (!device) return std::unexpected(GpuPackerInitError{fmt::format("could not create device: {}", device.error())});
    out.device = *device;
    return out;
}

std::expected<GpuPacker, GpuPackerInitError> GpuPacker::create(PackRequest request, GpuPackerDevice device,
                                                               std::shared_ptr<PackPreview> preview) {
    const std::size_t island_count = request.islands.size();
    // Invalid islands are named by their index; the CPU packer could not pack them either.
    for (std::size_t i = 0; i < request.islands.size(); ++i) {
        if (!island_is_well_formed(request.islands[i].island)) {
            return std::unexpected(GpuPackerInitError{fmt::format("island {} has invalid packer input: {}", i,
                                                                  name(PackerError::MalformedTopology)),
                                                      false});
        }
    }
    auto finder = std::make_unique<GpuPlacementFinder>(std::move(device));
    if (auto error = finder->build_pipeline()) {
        return std::unexpected(GpuPackerInitError{fmt::format("could not create packer state: {}", *error)});
    }
    auto search = internal::LayoutSearch::create(std::move(request), std::move(finder));
    if (!search) {
        return std::unexpected(
            GpuPackerInitError{fmt::format("invalid packer input: {}", name(search.error())), false});
    }
    if (preview) {
        std::lock_guard lock(preview->lock);
        preview->transforms.assign(island_count, Transform{});
        (*search)->set_preview(std::move(preview));
    }
    return GpuPacker(std::move(*search));
}

}  // namespace tv::uv::pack
