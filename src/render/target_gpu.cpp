/*
 * Puts a piece of target geometry into the GPU buffers that culling and drawing read, and keeps
 * its region ids current afterwards. sync_target_gpu drives it, once per call on a slot: it starts
 * afresh when the piece's arrays are no longer those the slot was made from, checks their ranges,
 * has begin_upload create the buffers, and lets write_streams fill them within a byte budget. The
 * buffers become slot.gpu only after the last stream is written; from then on a call runs just
 * refresh_regions. Coarse triangles follow the piece's own in both the index and the region
 * buffer, so a triangle number means the same in each.
 */
#include "render/target_gpu.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <fmt/format.h>

namespace tv::render {

namespace {

// The first number is 1, and the atomic increment gives callers on different threads different
// numbers.
std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

using gpu::BufferUsage;
using gpu::ShaderStage;

// Five 32-bit fields, the size of the culling shader's IndirectCommand; a change to one needs the
// same change in the other.
constexpr std::uint64_t kIndirectCommandBytes = 20;
constexpr std::uint64_t kStatsElementBytes = 16;

template <class T>
std::span<const std::byte> bytes(std::span<const T> values) {
    return std::as_bytes(values);
}

// A storage buffer is bound whole here, so both the device's buffer size and its binding size
// bound it.
std::uint64_t storage_limit(const gpu::Device& device) {
    return std::min<std::uint64_t>(device.limits().max_buffer_size, device.limits().max_storage_buffer_binding_size);
}

std::expected<gpu::Buffer, std::string> create_sized(const gpu::Device& device, const char* label,
                                                     gpu::Flags<BufferUsage> usage, std::uint64_t count,
                                                     std::uint64_t element_size) {
    // Dividing instead of multiplying finds the overflow before it happens; a wrapped product
    // would create a buffer far too small. element_size must not be zero.
    if (count > std::numeric_limits<std::uint64_t>::max() / element_size)
        return std::unexpected("GPU buffer size overflow");
    const std::uint64_t size = count * element_size;
    if (auto fits = check_buffer_allocation(device, label, size); !fits) return std::unexpected(message(fits.error()));
    return device.create_buffer({.label = label, .size = size, .usage = usage});
}

// Both bindings of the layout need a buffer even when the piece has no colours or regions, so the
// fallback stands in for either. The group keeps naming the buffers it was made with and has to be
// made again when one is replaced.
gpu::BindGroup vertex_data_group(const gpu::Device& device, const TargetGpu& gpu, const gpu::Buffer& fallback) {
    const gpu::Buffer& colors = gpu.colors ? gpu.colors->buffer() : fallback;
    const gpu::Buffer& regions = gpu.regions ? gpu.regions->buffer() : fallback;
    return device.create_bind_group({.label = "model::target::vertex_data_bind_group",
                                     .layout = gpu.vertex_data_layout,
                                     .entries = {{.binding = 0, .resource = gpu::BufferBinding{colors}},
                                                 {.binding = 1, .resource = gpu::BufferBinding{regions}}}});
}

// Binding numbers 0 and 1 are those of VertexColors and Regions in the target shader, and
// vertex_data_group fills them in the same order.
gpu::BindGroupLayout vertex_data_layout(const gpu::Device& device) {
    const auto storage = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage};
    return device.create_bind_group_layout(
        {.label = "model::target::vertex_data_bind_group_layout",
         .entries = {{.binding = 0, .visibility = ShaderStage::Vertex, .type = storage},
                     {.binding = 1, .visibility = ShaderStage::Vertex | ShaderStage::Fragment, .type = storage}}});
}

// The region ids when there is one per triangle, then those of the coarse
// triangles' sources.
std::optional<std::vector<std::uint32_t>> read_packed_regions(const target::TargetGeometry& piece,
                                                              std::span<const std::uint32_t> coarse_sources) {
    const auto regions = piece.read_regions();
    // With any other count an id cannot be matched to its triangle, so there is nothing usable to
    // pack.
    if (regions->size() != piece.triangle_count() || regions->empty()) return std::nullopt;
    if (coarse_sources.empty()) return pack_region_ids(*regions);
    std::vector<target::RegionID> extended(regions->begin(), regions->end());
    extended.reserve(extended.size() + coarse_sources.size());
    // With four triangles and sources {2, 0} the list becomes r0 r1 r2 r3 r2 r0, packed into three
    // words. Each source must be a triangle of the piece.
    for (const std::uint32_t t : coarse_sources) extended.push_back((*regions)[t]);
    return pack_region_ids(extended);
}

// The levels built with the piece while they still describe it, else its
// levels built now.
std::shared_ptr<const target::PieceLevels> levels_of(const target::TargetGeometry& piece) {
    if (piece.draw_levels && piece.draw_levels->describes(piece)) return piece.draw_levels;
    return target::build_piece_levels(piece);
}

// Hiding triangles moves each cluster's visible ones to its front, so a
// cluster draws its first visible_count triangles and none it hides.
std::vector<ClusterData> cluster_table(const target::TargetGeometry& piece, const target::TargetLevels& levels) {
    // Starting from the first cluster rather than from zero keeps the origin from stretching the
    // piece's box.
    base::Vec3 piece_min = piece.clusters.empty() ? base::Vec3{} : piece.clusters[0].bounds_min;
    base::Vec3 piece_max = piece.clusters.empty() ? base::Vec3{} : piece.clusters[0].bounds_max;
    for (const target::TargetCluster& c : piece.clusters) {
        // fmin and fmax return the other operand when one is NaN, so a single NaN bound does not
        // spread into the box.
        piece_min = {std::fmin(piece_min.x, c.bounds_min.x), std::fmin(piece_min.y, c.bounds_min.y),
                     std::fmin(piece_min.z, c.bounds_min.z)};
        piece_max = {std::fmax(piece_max.x, c.bounds_max.x), std::fmax(piece_max.y, c.bounds_max.y),
                     std::fmax(piece_max.z, c.bounds_max.z)};
    }
    std::vector<ClusterData> clusters;
    clusters.reserve(std::max<std::size_t>(piece.clusters.size(), 1));
    for (std::size_t i = 0; i < piece.clusters.size(); ++i) {
        const target::TargetCluster& c = piece.clusters[i];
        // Cluster i of the piece is paired with entry i of the levels, so both lists must have the
        // same length and order.
        const target::ClusterLevels& level = levels.clusters[i];
        // A range given by the levels wins; otherwise the visible count is capped at the cluster's
        // own, so that the draw never runs into the next cluster's triangles.
        const target::TriangleRange drawn =
            level.drawn.value_or(target::TriangleRange{static_cast<std::uint32_t>(c.first_triangle),
                                               static_cast<std::uint32_t>(std::min(c.visible_count, c.triangle_count))});
        // The closed flag and the piece's box are repeated in each record, which lets the shader
        // decide on back-facing clusters from a single record.
        clusters.push_back({.aabb_min = c.bounds_min,
                            .offset = drawn.first,
                            .aabb_max = c.bounds_max,
                            .size = drawn.count,
                            .levels = level.levels,
                            .mean_edge = level.mean_edge,
                            .cone_cos = level.cone_cos,
                            .cone_axis = level.cone_axis,
                            .closed = levels.closed ? 1u : 0u,
                            .piece_min = piece_min,
                            .piece_max = piece_max});
    }
    // A piece without clusters still needs a buffer of more than zero bytes to bind, so the table
    // gets one blank record.
    if (clusters.empty()) clusters.push_back({});
    return clusters;
}

// The piece's buffers, zeroed, with their bind groups; the data is written
// by write_streams, over as many frames as the budget needs.
std::expected<TargetGpuUpload, std::string> begin_upload(target::TargetGeometry& piece,
                                                         const gpu::BindGroupLayout& culling_layout,
                                                         const GpuUpload& upload) {
    const gpu::Device& device = upload.device;
    TargetGpuUpload pending;
    TargetGpu& gpu = pending.gpu;
    const auto fail = [](const BufferTooLarge& error) { return std::unexpected(message(error)); };
    // Twelve bytes are the three floats of one position, the in_position of the target's vertex
    // stage.
    auto vertices = GpuByteArray::zeroed(device, "model::target::vertex_buffer", BufferUsage::Vertex | kReadBack, 12,
                                         piece.positions.size());
    if (!vertices) return fail(vertices.error());
    gpu.vertices = std::move(*vertices);
    if (has_drawable_colors(piece)) {
        auto colors = GpuByteArray::zeroed(device, "model::target::color_buffer", BufferUsage::Storage | kReadBack, 4,
                                           piece.positions.size());
        if (!colors) return fail(colors.error());
        gpu.colors = std::move(*colors);
    }
    // Held in the pending upload because the index stream reads from the levels over several
    // calls, even if the piece's own pointer is changed meanwhile.
    pending.levels = levels_of(piece);
    const target::TargetLevels& levels = pending.levels->levels;
    // Lowered before the regions are read: a change made after this raises the flag again and is
    // written when the upload ends. Lowering it after the read could lose that change.
    piece.regions_dirty.exchange(false);
    if (const auto regions = piece.read_regions(); regions->size() == piece.triangle_count() && !regions->empty()) {
        // Two ids fit a word and an odd last one takes a word of its own: five own and two coarse
        // triangles give (7 + 1) / 2 = 4 words.
        auto packed = GpuByteArray::zeroed(device, "model::target::region_buffer", BufferUsage::Storage | kReadBack,
                                           4, (regions->size() + levels.sources.size() + 1) / 2);
        if (!packed) return fail(packed.error());
        gpu.regions = std::move(*packed);
    }
    gpu.vertex_data_layout = vertex_data_layout(device);
    // Has to follow the creation of the colour and region buffers, since it binds the fallback for
    // whichever is missing at this moment.
    gpu.vertex_data_bind_group = vertex_data_group(device, gpu, upload.fallback);
    // One buffer holds the piece's indices and behind them those of the coarse levels, so a
    // command changes level just by its first index.
    auto indices = GpuByteArray::zeroed(device, "model::target::index_buffer", BufferUsage::Index | kReadBack, 4,
                                        piece.indices.size() + levels.indices.size());
    if (!indices) return fail(indices.error());
    gpu.indices = std::move(*indices);

    pending.clusters = cluster_table(piece, levels);
    const std::uint64_t cluster_bytes = pending.clusters.size() * sizeof(ClusterData);
    if (auto fits = check_buffer_allocation(device, "model::target::cluster_buffer", cluster_bytes); !fits) {
        return fail(fits.error());
    }
    gpu.clusters = device.create_buffer({.label = "model::target::cluster_buffer",
                                         .size = cluster_bytes,
                                         .usage = BufferUsage::Storage | BufferUsage::CopyDst | kReadBack});
    const std::uint64_t n = std::max<std::uint64_t>(piece.clusters.size(), 1);
    // Every cluster may be visible at once and take a command, so the capacity is at least the
    // cluster count.
    gpu.indirect_capacity = grown_capacity(n, storage_limit(device), kIndirectCommandBytes);
    auto indirect = create_sized(device, "model::target::indirect_buffer",
                                 BufferUsage::Storage | BufferUsage::Indirect | BufferUsage::CopyDst | kReadBack,
                                 gpu.indirect_capacity, kIndirectCommandBytes);
    if (!indirect) return std::unexpected(indirect.error());
    gpu.indirect = *indirect;
    auto stats = create_sized(device, "model::target::stats_buffer",
                              BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc,
                              grown_capacity(n, storage_limit(device), kStatsElementBytes), kStatsElementBytes);
    if (!stats) return std::unexpected(stats.error());
    gpu.stats = *stats;
    // The order is that of the culling shader: clusters to read, commands to write, then the
    // counter.
    gpu.culling_bind_group =
        device.create_bind_group({.label = "model::target::culling_bind_group",
                                  .layout = culling_layout,
                                  .entries = {{.binding = 0, .resource = gpu::BufferBinding{gpu.clusters}},
                                              {.binding = 1, .resource = gpu::BufferBinding{gpu.indirect}},
                                              {.binding = 2, .resource = gpu::BufferBinding{gpu.stats}}}});
    gpu.triangle_count = piece.triangle_count();
    // refresh_regions needs the sources for as long as the buffers live, whereas the pending
    // upload and its hold on the levels go away once it is done.
    gpu.coarse_sources = levels.sources;
    // The piece's real count, which is 0 where the cluster buffer holds only the blank record.
    gpu.cluster_count = piece.clusters.size();
    return pending;
}

// One run of bytes of a buffer, made a part at a time: fill(first, out)
// writes the u32 words first.. of the run into out.
struct UploadStream {
    // Borrowed from the pending upload, which has to outlive the stream.
    const gpu::Buffer* buffer = nullptr;
    std::uint64_t offset = 0;  // bytes into the buffer
    std::uint64_t words = 0;
    // Called with a range inside the run; it must fill the whole of out, because the buffer of
    // words is reused between parts.
    std::function<void(std::uint64_t, std::span<std::uint32_t>)> fill;
};

template <class T>
UploadStream copy_stream(const gpu::Buffer& buffer, std::uint64_t offset, std::span<const T> values) {
    // Sizes are counted in words, so a type with a remainder would lose its last bytes.
    static_assert(sizeof(T) % 4 == 0);
    const std::span<const std::byte> raw = std::as_bytes(values);
    // The lambda keeps only a view, so the values must stay in place until the stream has been
    // used.
    return {&buffer, offset, raw.size() / 4, [raw](std::uint64_t first, std::span<std::uint32_t> out) {
                std::memcpy(out.data(), raw.data() + 4 * first, 4 * out.size());
            }};
}

// The word of region ids of triangles 2w and 2w + 1 of the extended list:
// the piece's triangles, then each coarse one with its source's region.
// Regions that no longer give one per triangle write zeros; their change
// raised regions_dirty, which rewrites them once the upload is done.
void fill_regions(const target::TargetGeometry& piece, std::span<const std::uint32_t> sources, std::uint64_t first,
                  std::span<std::uint32_t> out) {
    // The ids are combined with OR below, so the words must start at zero; this also leaves the
    // unused upper half of an odd last word at zero.
    std::fill(out.begin(), out.end(), 0u);
    const auto regions = piece.read_regions();
    const std::uint64_t own = piece.triangle_count();
    if (regions->size() != own) return;
    const std::uint64_t extended = own + sources.size();
    for (std::size_t k = 0; k < out.size(); ++k) {
        for (std::uint64_t half = 0; half < 2; ++half) {
            // With first = 10 and k = 1 this is word 11, triangles 22 and 23.
            const std::uint64_t t = 2 * (first + k) + half;
            if (t >= extended) break;
            // Of 20 own triangles, t = 22 is the third coarse one and takes the region of
            // sources[2].
            const std::uint32_t region = (*regions)[t < own ? t : sources[t - own]].id;
            out[k] |= region << (16 * half);
        }
    }
}

std::vector<UploadStream> upload_streams(const TargetGpuUpload& pending, const target::TargetGeometry& piece) {
    const TargetGpu& gpu = pending.gpu;
    std::vector<UploadStream> streams;
    // The order and length of the streams must be the same on each call of one upload, as
    // pending.stream and pending.written are positions in them.
    streams.push_back(copy_stream(gpu.vertices.buffer(), 0, piece.positions.span()));
    // Asks the pending buffers and not the piece, so the list of streams cannot change halfway
    // through an upload.
    if (gpu.colors) {
        streams.push_back({&gpu.colors->buffer(), 0, piece.positions.size(),
                           [&piece](std::uint64_t first, std::span<std::uint32_t> out) {
                               for (std::size_t k = 0; k < out.size(); ++k) {
                                   const target::Rgb8 c = (*piece.colors)[first + k];
                                   // Red goes into the lowest byte, where unpackUnorm4x8 looks for
                                   // it, and alpha is full: (255, 128, 0) becomes 0xFF0080FF.
                                   out[k] = std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) |
                                            (std::uint32_t{c.b} << 16) | 0xFF000000u;
                               }
                           }});
    }
    if (gpu.regions) {
        const std::span<const std::uint32_t> sources = gpu.coarse_sources;
        streams.push_back({&gpu.regions->buffer(), 0, gpu.regions->length(),
                           [&piece, sources](std::uint64_t first, std::span<std::uint32_t> out) {
                               fill_regions(piece, sources, first, out);
                           }});
    }
    const std::span<const std::uint32_t> own = piece.indices.span();
    streams.push_back(copy_stream(gpu.indices.buffer(), 0, own));
    // Placed right behind the own indices: 300 of them end at byte 1200, and triangle 100 is then
    // the first coarse one.
    streams.push_back(copy_stream(gpu.indices.buffer(), 4 * own.size(),
                                  std::span<const std::uint32_t>(pending.levels->levels.indices)));
    streams.push_back(copy_stream(gpu.clusters, 0, std::span<const ClusterData>(pending.clusters)));
    return streams;
}

// Writes on from where the last frame stopped, a whole number of words and
// true once every stream is written.
bool write_streams(TargetGpuUpload& pending, const target::TargetGeometry& piece, const gpu::Device& device,
                   TargetUploadBudget& budget) {
    // Made anew on each call, as they hold pointers and views into the pending upload and the
    // piece; what carries over between calls is only the position.
    const std::vector<UploadStream> streams = upload_streams(pending, piece);
    std::vector<std::uint32_t> words;
    while (pending.stream < streams.size()) {
        const UploadStream& stream = streams[pending.stream];
        // written counts bytes of the current stream and grows by whole words, so this division is
        // exact.
        const std::uint64_t first = pending.written / 4;
        // An empty stream, such as the indices of a piece without coarse levels, is passed over
        // without touching the budget.
        if (const std::uint64_t left = stream.words - first; left > 0) {
            if (budget.bytes_left < 4) return false;
            // With 10 bytes of budget and five words left, two words go out, 2 bytes of budget
            // remain, and the next call goes on at word 2.
            const std::uint64_t count = std::min(left, budget.bytes_left / 4);
            words.resize(count);
            stream.fill(first, words);
            device.queue().write_buffer(*stream.buffer, stream.offset + 4 * first,
                                        std::as_bytes(std::span<const std::uint32_t>(words)));
            budget.bytes_left -= 4 * count;
            pending.written += 4 * count;
            // A part smaller than what was left means the budget has run out; the stream stays
            // current for the next call.
            if (count < left) return false;
        }
        ++pending.stream;
        // The position belongs to one stream, so the next has to begin at its first word.
        pending.written = 0;
    }
    return true;
}

// Rewrites the region ids after a change, creating their buffer if the piece had no usable ids
// when it was uploaded.
void refresh_regions(TargetGpu& gpu, target::TargetGeometry& piece, const GpuUpload& upload) {
    // Reads and lowers the flag in one step and before the regions are read, so a change arriving
    // later raises it again for the next call.
    if (!piece.regions_dirty.exchange(false)) return;
    gpu.serial = next_serial();
    const std::optional<std::vector<std::uint32_t>> packed = read_packed_regions(piece, gpu.coarse_sources);
    // Only a view of packed, which therefore has to stay alive until the write below.
    const std::span<const std::byte> data =
        packed ? bytes(std::span<const std::uint32_t>(*packed)) : std::span<const std::byte>{};
    bool recreated = false;
    if (!gpu.regions) {
        // With neither a buffer nor usable ids, the bind group goes on with the fallback.
        if (!packed) return;
        auto created = GpuByteArray::with_data(upload.device, "model::target::region_buffer",
                                               BufferUsage::Storage | kReadBack, 4, data);
        if (!created) {
            upload.report(created.error());
            return;
        }
        gpu.regions = std::move(*created);
        recreated = true;
    } else {
        auto written = gpu.regions->write(upload.device, upload.belt, upload.encoder, data);
        if (!written) {
            upload.report(written.error());
            return;
        }
        // The write may have replaced the buffer instead of filling it, and the bind group would
        // then still name the old one.
        recreated = *written == GpuArrayWrite::Recreated;
    }
    if (recreated) gpu.vertex_data_bind_group = vertex_data_group(upload.device, gpu, upload.fallback);
}

}  // namespace

// The colour stream and the shader both look colours up by vertex number, so a list of another
// length cannot be used and the piece is drawn without colours.
bool has_drawable_colors(const target::TargetGeometry& piece) {
    return piece.colors.has_value() && piece.colors->size() == piece.positions.size();
}

// Must pass before begin_upload, since the cluster table and the draw commands are built from
// these ranges without testing them again. A piece without indices or clusters passes.
std::expected<void, std::string> check_target_ranges(const target::TargetGeometry& piece) {
    const std::uint64_t vertex_count = piece.positions.size();
    if (piece.indices.size() % 3 != 0) {
        return std::unexpected(fmt::format("{} indices are not whole triangles", piece.indices.size()));
    }
    for (const std::uint32_t index : piece.indices) {
        if (index >= vertex_count) {
            return std::unexpected(fmt::format("index {} is beyond its {} vertices", index, vertex_count));
        }
    }
    const std::uint64_t triangles = piece.triangle_count();
    for (const target::TargetCluster& cluster : piece.clusters) {
        // Two comparisons, so that a huge first triangle cannot wrap the sum.
        if (cluster.first_triangle > triangles || cluster.triangle_count > triangles - cluster.first_triangle) {
            return std::unexpected(fmt::format("a cluster of {} triangles from {} runs past its {} triangles",
                                               cluster.triangle_count, cluster.first_triangle, triangles));
        }
    }
    return {};
}

// Even triangles take the lower half of a word and odd ones the upper: ids 5, 7, 9 become
// 0x00070005 and 0x00000009. An empty list gives no words.
std::vector<std::uint32_t> pack_region_ids(std::span<const target::RegionID> regions) {
    std::vector<std::uint32_t> words((regions.size() + 1) / 2, 0);
    for (std::size_t t = 0; t < regions.size(); ++t) words[t / 2] |= std::uint32_t{regions[t].id} << (16 * (t % 2));
    return words;
}

// Rounds up to a power of two, cut to what the limit holds but never below n. For n = 5 and
// elements of 20 bytes, a limit of 1000 gives 8 and a limit of 120 gives 6; a limit of 80 holds
// only 4, yet the result is 5 and the size check in create_sized has to judge it.
std::uint64_t grown_capacity(std::uint64_t n, std::uint64_t limit, std::uint64_t element_size) {
    // Zero counts as one, so the result is at least 1 when the limit has room for an element.
    const std::uint64_t power = std::bit_ceil(std::max<std::uint64_t>(n, 1));
    return std::max(n, std::min(power, limit / element_size));
}

// The types match the shader's blocks: Clusters is readonly, while Commands and Stats are written.
gpu::BindGroupLayout create_culling_layout(const gpu::Device& device) {
    const auto entry = [](std::uint32_t binding, gpu::BufferBindingType type) {
        return gpu::BindGroupLayoutEntry{.binding = binding,
                                         .visibility = ShaderStage::Compute,
                                         .type = gpu::BufferBindingLayout{.type = type}};
    };
    return device.create_bind_group_layout(
        {.label = "render::renderer::target::culling_bind_group_layout",
         .entries = {entry(0, gpu::BufferBindingType::ReadOnlyStorage), entry(1, gpu::BufferBindingType::Storage),
                     entry(2, gpu::BufferBindingType::Storage)}});
}

TargetGpuSource TargetGpuSource::of(const target::TargetGeometry& piece) {
    return {piece.positions, piece.indices, piece.colors, piece.clusters};
}

// Regions are left out on purpose of the comparison: their changes come through regions_dirty and
// need one buffer rewritten, not a new upload.
bool TargetGpuSource::mirrors(const target::TargetGeometry& piece) const {
    // Two missing colour lists count as the same. Where only one is missing the first test fails,
    // so the missing one is not dereferenced.
    const bool same_colors =
        colors.has_value() == piece.colors.has_value() && (!colors || colors->shares_with(*piece.colors));
    return positions.shares_with(piece.positions) && indices.shares_with(piece.indices) && same_colors &&
           clusters.shares_with(piece.clusters);
}

void sync_target_gpu(TargetGpuSlot& slot, target::TargetGeometry& piece, const gpu::BindGroupLayout& culling_layout,
                     const GpuUpload& upload, TargetUploadBudget& budget) {
    // Replacing the slot drops its buffers, a half-finished upload and a refusal together, so a
    // changed piece gets a new attempt and an upload never mixes two sets of arrays.
    if (!slot.source || !slot.source->mirrors(piece)) slot = TargetGpuSlot{.source = TargetGpuSource::of(piece)};
    // A refused piece stays undrawn without being tried and reported again on each call, until its
    // arrays change.
    if (slot.refused) return;
    if (slot.gpu) {
        refresh_regions(*slot.gpu, piece, upload);
        return;
    }
    if (auto ranges = check_target_ranges(piece); !ranges) {
        constexpr base::TranslatableText kNotDrawn{"render.target_part_not_drawn", "A target part is not drawn: %{reason}"};
        const std::pair<std::string_view, std::string> reason[] = {{"reason", ranges.error()}};
        upload.report(kNotDrawn, reason);
        slot.refused = true;
        return;
    }
    // Only the first call creates the buffers; later ones find the upload here and continue it.
    if (!slot.upload) {
        auto begun = begin_upload(piece, culling_layout, upload);
        if (!begun) {
            upload.report(begun.error());
            slot.refused = true;
            return;
        }
        slot.upload = std::move(*begun);
    }
    if (!write_streams(*slot.upload, piece, upload.device, budget)) {
        // Tells the caller that data is still waiting and further calls are needed; slot.gpu stays
        // empty until then.
        budget.pending = true;
        return;
    }
    // The buffers are moved out before the reset, which then lets go of the levels and the cluster
    // table that only the streams needed.
    slot.gpu = std::move(slot.upload->gpu);
    slot.gpu->serial = next_serial();
    slot.upload.reset();
    // Regions changed while the upload ran are written before the first draw.
    refresh_regions(*slot.gpu, piece, upload);
}

}  // namespace tv::render
