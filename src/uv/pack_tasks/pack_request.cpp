// Building pack requests from the document and choosing the backend.

#include "uv/pack_tasks/pack_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/saturate.h"
#include "editmesh/topology_fingerprint.h"
#include "editmesh/uv_islands.h"

namespace tv::uv::pack_tasks {
namespace {

using pack::PackInputIsland;
using pack::RotationMode;

// Turns document objects into pack requests and a request into a running backend. The two public
// builders differ mainly in the predicate they pass to build_requests, which groups the objects by
// texture set, extracts their UV islands and marks each one movable or fixed. Fixed islands stay
// in the request beside the movable ones, and a parallel list records the object each island came
// from. create_packer_backend then tries one packer and, if the error permits, the other, working
// from copies because each attempt consumes its request.
std::uint32_t policy_bits(editmesh::SymmetryUVPolicy policy) {
    switch (policy) {
        case editmesh::SymmetryUVPolicy::Overlap: return pack::kSymmetryOverlap;
        case editmesh::SymmetryUVPolicy::SymmetryX: return pack::kSymmetryMirrorX;
        case editmesh::SymmetryUVPolicy::SymmetryY: return pack::kSymmetryMirrorY;
        case editmesh::SymmetryUVPolicy::ShiftSpace: return pack::kSymmetryShift;
    }
    return 0;
}

// The pack rectangle is stored as fractions of the texture and becomes whole pixels here: at width
// 2048 a position of 0.25 gives 512 and a size of 0.3 gives 614, from 614.4. Position and size are
// truncated separately.
pack::PackRequest request_frame(const document::TextureSet& set, const document::PackSettings& settings) {
    pack::PackRequest r;
    const auto w = static_cast<double>(set.resolution[0]), h = static_cast<double>(set.resolution[1]);
    // Truncation towards zero; out-of-range values saturate and the packer rejects them.
    auto px = [](double v) { return base::saturating_cast<std::int32_t>(std::trunc(v)); };
    r.packing_rect = {px(set.pack_rect.position.x * w), px(set.pack_rect.position.y * h), px(set.pack_rect.size.x * w),
                      px(set.pack_rect.size.y * h)};
    r.texture_size = set.resolution;
    r.pixel_padding = static_cast<float>(set.padding);
    r.time_budget = time_budget(settings.effort);
    r.outline_margin = true;
    return r;
}

// Returns a copy of the flags, indexed by island number, where non-zero means selected.
std::vector<std::uint8_t> selected_islands(const document::Object& object) {
    return object.editmesh.source_mesh.fdata.islands;
}

}  // namespace

// The map is ordered, so requests built from it come out by ascending texture-set index. A
// repeated object index is kept twice and would add that object's islands twice, so callers should
// pass each index once.
std::map<std::size_t, std::vector<std::size_t>> group_objects_by_texture_set(
    const std::vector<document::Object>& objects, std::span<const std::size_t> indices) {
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t i : indices) {
        if (i >= objects.size() || !objects[i].texture_set_index) continue;
        groups[static_cast<std::size_t>(*objects[i].texture_set_index)].push_back(i);
    }
    return groups;
}

std::chrono::seconds time_budget(document::SearchEffort effort) {
    switch (effort) {
        case document::SearchEffort::Fast: return std::chrono::seconds(10);
        case document::SearchEffort::Normal: return std::chrono::seconds(20);
        case document::SearchEffort::Thorough: return std::chrono::seconds(60);
        case document::SearchEffort::Extra: return std::chrono::seconds(180);
    }
    // A value outside the four efforts gets the same budget as Normal.
    return std::chrono::seconds(20);
}

// The bits of all enabled axes are merged, so the result no longer tells which axis asked for a
// policy, and two axes with the same policy count as one.
std::uint32_t symmetry_flags(const document::Symmetry& symmetry, bool use_symmetry) {
    if (!use_symmetry) return 0;
    std::uint32_t bits = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (symmetry.axis_enabled[axis]) bits |= policy_bits(symmetry.uv_policy[axis]);
    }
    return bits;
}

namespace {

// Runs on the caller's raw list, before grouping has dropped bad indices, so it needs its own
// range check.
bool any_selected(const document::Model& model, std::span<const std::size_t> objects) {
    for (std::size_t i : objects) {
        if (i >= model.objects.size()) continue;
        for (std::uint8_t s : selected_islands(model.objects[i])) {
            if (s != 0) return true;
        }
    }
    return false;
}

// Whether island `k` of object `object_index` moves in this run.
using MovablePredicate = std::function<bool(std::size_t object_index, const document::Object&, std::size_t k)>;

void move_island_uvs(editmesh::PackIsland& island, base::Vec2 by) {
    for (base::Vec2& uv : island.vertex_uvs) uv = {uv.x + by.x, uv.y + by.y};
}

// Shared by both public builders. `movable_island` decides for each island whether it may move,
// and `uv_offset` is subtracted from the UVs of all islands. Objects whose islands cannot be built
// are logged and left out, while the rest of their texture set goes on.
std::vector<TextureSetRequest> build_requests(const document::Model& model, std::span<const std::size_t> objects,
                                              const MovablePredicate& movable_island,
                                              const std::optional<document::PackSettings>& override,
                                              base::Vec2 uv_offset) {
    std::vector<TextureSetRequest> out;
    for (const auto& [set_index, members] : group_objects_by_texture_set(model.objects, objects)) {
        if (set_index >= model.texture_sets.size() || members.empty()) continue;
        const document::TextureSet& set = model.texture_sets[set_index];
        // An override replaces the set's settings as a whole; single fields are not merged.
        const document::PackSettings settings = override.value_or(set.pack_settings);
        TextureSetRequest entry{.texture_set_index = set_index,
                                .request = request_frame(set, settings),
                                .sources = {},
                                .uv_offset = uv_offset};
        for (std::size_t object_index : members) {
            const document::Object& object = model.objects[object_index];
            const editmesh::Mesh& mesh = object.editmesh.source_mesh;
            auto islands = editmesh::UvIslands::build(mesh, nullptr);
            if (!islands) {
                base::log_error("Skipping object {} for packing: its UV islands could not be built", object_index);
                continue;
            }
            const std::uint32_t symmetry = symmetry_flags(object.editmesh.symmetry, settings.use_symmetry);
            // Computed once per object and shared by all its islands, as the fingerprint covers
            // the whole mesh.
            const IslandSource source{.token = object.token, .fingerprint = editmesh::topology_fingerprint(mesh)};
            for (std::size_t k = 0; k < islands->size(); ++k) {
                PackInputIsland input{.island = std::move((*islands)[k]), .symmetry = symmetry};
                // Brings the target tile to the origin, where the pack rectangle lies. For tile
                // (1, 1) a UV of (1.3, 1.4) becomes (0.3, 0.4). Fixed islands are shifted as well,
                // so they keep their place relative to the movable ones.
                move_island_uvs(input.island, {-uv_offset.x, -uv_offset.y});
                if (movable_island(object_index, object, k)) {
                    input.rotation_mode = settings.keep_rotation ? RotationMode::Keep : RotationMode::Free;
                    input.keep_scale = settings.keep_scale;
                    input.flips_forbidden = !settings.allow_flips;
                } else {
                    // The scale and flip settings are not applied to a fixed island; those fields
                    // keep their defaults.
                    input.rotation_mode = RotationMode::Fixed;
                }
                // These two appends belong together: sources[i] describes islands[i], and skipping
                // one of them would tie later results to the wrong object.
                entry.request.islands.push_back(std::move(input));
                entry.sources.push_back(source);
            }
        }
        // A set whose objects all failed or had no islands yields no entry, so the result can be
        // shorter than the list of groups.
        if (!entry.request.islands.empty()) out.push_back(std::move(entry));
    }
    return out;
}

// The flag array may be shorter than the island list; islands beyond its end count as not
// selected.
bool island_selected(const document::Object& object, std::size_t k) {
    const std::vector<std::uint8_t>& selection = selected_islands(object);
    return k < selection.size() && selection[k] != 0;
}

}  // namespace

std::vector<TextureSetRequest> build_pack_requests(const document::Model& model, std::span<const std::size_t> objects,
                                                   bool selected_only,
                                                   const std::optional<document::PackSettings>& override) {
    // Without this exit an empty selection would still produce requests, with every island in them
    // fixed.
    if (selected_only && !any_selected(model, objects)) return {};
    return build_requests(model, objects,
                          [selected_only](std::size_t, const document::Object& object, std::size_t k) {
                              return !selected_only || island_selected(object, k);
                          },
                          override, {});
}

// The row is the quotient by ten and the column the remainder: 1001 gives (0, 0), 1011 gives (0,
// 1) and 1012 gives (1, 1). The lower bound is tested first because the unsigned subtraction would
// wrap.
std::optional<std::array<std::int32_t, 2>> udim_tile(std::uint32_t udim) {
    if (udim < 1001) return std::nullopt;
    const std::uint32_t n = udim - 1001;
    return std::array<std::int32_t, 2>{static_cast<std::int32_t>(n % 10), static_cast<std::int32_t>(n / 10)};
}

// An Island target frees one island by its index and ignores the selection; a Tile target frees
// the selected islands and shifts the UVs by the tile.
std::vector<TextureSetRequest> build_target_pack_requests(const document::Model& model,
                                                          std::span<const std::size_t> objects,
                                                          const PackTarget& target,
                                                          const std::optional<document::PackSettings>& override) {
    // Past this check target.object is a valid index, so the code below uses it without testing
    // again.
    if (std::find(objects.begin(), objects.end(), target.object) == objects.end() ||
        target.object >= model.objects.size()) {
        return {};
    }
    if (target.kind == PackTarget::Kind::Island) {
        // The target index is checked against the mesh's island count, because an index past the
        // end would match nothing and leave a request of fixed islands only.
        const std::uint64_t count = model.objects[target.object].editmesh.source_mesh.compute_uv_island_ids().second;
        if (target.value >= count) return {};
        // Only the target's texture set takes part: the other objects' islands
        // cannot meet the island there.
        const auto set = model.objects[target.object].texture_set_index;
        // If the target has no texture set, this collects the other objects without one; grouping
        // then drops them all and the result is empty.
        std::vector<std::size_t> same_set;
        for (std::size_t i : objects) {
            if (i < model.objects.size() && model.objects[i].texture_set_index == set) same_set.push_back(i);
        }
        return build_requests(model, same_set,
                              [&target](std::size_t object_index, const document::Object&, std::size_t k) {
                                  // Both parts are needed, since the island number k starts again
                                  // at 0 for each object.
                                  return object_index == target.object && k == target.value;
                              },
                              override, {});
    }
    const auto tile = udim_tile(target.value);
    if (!tile || !any_selected(model, objects)) return {};
    return build_requests(model, objects,
                          [](std::size_t, const document::Object& object, std::size_t k) {
                              return island_selected(object, k);
                          },
                          override, {static_cast<float>((*tile)[0]), static_cast<float>((*tile)[1])});
}

std::string PackerInitError::text() const {
    return fmt::format("{} packer initialization failed: {}", backend, message);
}

namespace {

// Only a failed allocation lets the GPU packer try. Other errors are put down to the input, which
// would be just as invalid there.
PackerInitError cpu_error(pack::PackerError error) {
    const bool allocation = error == pack::PackerError::AllocationSizeOverflow;
    return {.message = allocation ? fmt::format("could not allocate packer state: {}", pack::name(error))
                                  : fmt::format("invalid packer input: {}", pack::name(error)),
            .backend = "CPU",
            .fallback_allowed = allocation};
}

// Consumes the request even when it fails, so a caller that wants to fall back must copy it first.
// The device is obtained and checked before the packer is created.
std::expected<PackerBackend, PackerInitError> make_gpu(pack::PackRequest request, const GpuDeviceFactory& gpu_device,
                                                       bool hardware_gpu_only) {
    auto device = gpu_device();
    if (!device)
        return std::unexpected(PackerInitError{device.error().message, "GPU", device.error().fallback_allowed});
    if (hardware_gpu_only && is_software_rasteriser(*device)) {
        return std::unexpected(PackerInitError{
            fmt::format("the GPU packer device renders in software ({})", device->adapter.info().name), "GPU", true});
    }
    // Shared by the packer and the returned backend, which is why it is passed on here and moved
    // only into the result.
    auto preview = std::make_shared<pack::PackPreview>();
    auto packer = pack::GpuPacker::create(std::move(request), std::move(*device), preview);
    if (!packer)
        return std::unexpected(PackerInitError{packer.error().message, "GPU", packer.error().fallback_allowed});
    return PackerBackend{.packer = std::make_unique<pack::GpuPacker>(std::move(*packer)),
                         .gpu = true,
                         .preview = std::move(preview)};
}

// Leaves `preview` null, so a backend from here has no layout to show while it runs.
std::expected<PackerBackend, PackerInitError> make_cpu(pack::PackRequest request) {
    auto packer = pack::CpuPacker::create(std::move(request));
    if (!packer) return std::unexpected(cpu_error(packer.error()));
    return PackerBackend{.packer = std::make_unique<pack::CpuPacker>(std::move(*packer)), .gpu = false};
}

}  // namespace

bool is_software_rasteriser(const pack::GpuPackerDevice& device) {
    return device.adapter.info().device_type == gpu::DeviceType::Cpu;
}

std::expected<PackerBackend, PackerInitError> create_packer_backend(pack::PackRequest request, bool prefer_gpu,
                                                                    const GpuDeviceFactory& gpu_device,
                                                                    bool hardware_gpu_only) {
    // Set before the request is copied, so a fallback packer carries the same start time as the
    // first one and not a later one.
    if (!request.start) request.start = pack::Clock::now();
    if (prefer_gpu) {
        // Two copies for two uses: `kept` travels with a working GPU backend for a failure during
        // the run, and `cpu_request` serves a failure to start. Both must be taken before make_gpu
        // consumes the request.
        std::vector<pack::PackInputIsland> kept = request.islands;
        pack::PackRequest cpu_request = request;
        auto gpu = make_gpu(std::move(request), gpu_device, hardware_gpu_only);
        if (gpu) {
            gpu->kept_islands = std::move(kept);
            return gpu;
        }
        // An error that forbids the fallback is returned alone, without trying the CPU packer.
        if (!gpu.error().fallback_allowed) return std::unexpected(gpu.error());
        auto cpu = make_cpu(std::move(cpu_request));
        if (!cpu) {
            // Joins both failures in the order they were tried, so the message shows why neither
            // packer could start.
            return std::unexpected(
                PackerInitError{fmt::format("{}; {}", gpu.error().text(), cpu.error().text()), "GPU and CPU", true});
        }
        // The note goes both into the backend, for the caller to show, and into the log.
        cpu->fallback_note = fmt::format("{}; using CPU packer instead", gpu.error().message);
        base::log_error("{}", *cpu->fallback_note);
        return cpu;
    }
    pack::PackRequest gpu_request = request;
    auto cpu = make_cpu(std::move(request));
    if (cpu) return cpu;
    if (!cpu.error().fallback_allowed) return std::unexpected(cpu.error());
    // hardware_gpu_only is not passed on here: the CPU packer has already failed, so a device that
    // renders in software is accepted as the last choice.
    auto gpu = make_gpu(std::move(gpu_request), gpu_device, false);
    if (!gpu) {
        return std::unexpected(
            PackerInitError{fmt::format("{}; {}", cpu.error().text(), gpu.error().text()), "CPU and GPU", true});
    }
    gpu->fallback_note = fmt::format("{}; using GPU packer instead", cpu.error().message);
    base::log_error("{}", *gpu->fallback_note);
    return gpu;
}

}  // namespace tv::uv::pack_tasks
