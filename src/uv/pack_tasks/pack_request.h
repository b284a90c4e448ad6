#pragma once

// Pack requests: one PackRequest per texture set from the document's
// objects, and the choice of packer backend with its fallback.
//
// Call flow (main thread): the document controller's "Pack Islands"
// actions call pack_texture_set_islands / pack_selected_islands
// (pack_task.h), which build the requests here, create a backend per
// request and start one task that packs every texture set in turn.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/model.h"
#include "document/texture_set.h"
#include "uv/pack/pack_types.h"
#include "uv/pack/packer.h"

namespace tv::uv::pack_tasks {

// The object an island came from and its topology digest when the request
// was built; a result is applied only while both still match.
struct IslandSource {
    std::shared_ptr<const document::ObjectToken> token;
    std::uint64_t fingerprint = 0;
};

struct TextureSetRequest {
    std::size_t texture_set_index = 0;
    pack::PackRequest request;
    std::vector<IslandSource> sources;  // per island of the request
    // The request's UVs are the document's minus this (a whole UDIM tile);
    // results are moved back by it.
    base::Vec2 uv_offset{};
};

// Where a targeted pack goes: one island of an object (it alone moves,
// every other island stays in place), or one UDIM tile (the selected
// islands are packed into that tile, the pack rectangle taken within it).
struct PackTarget {
    enum class Kind : std::uint8_t { Island = 0, Tile = 1 };
    Kind kind = Kind::Island;
    // Island: the island's index in `object`. Tile: the UDIM number,
    // 1001 + u + 10 v with 0 <= u < 10 and v >= 0.
    std::uint32_t value = 0;
    std::size_t object = 0;
};

// The tile (u, v) of a UDIM number; none below 1001.
std::optional<std::array<std::int32_t, 2>> udim_tile(std::uint32_t udim);

// Texture-set index -> the given object indices that use it, in the given
// order; indices out of range and objects without a texture set are skipped.
std::map<std::size_t, std::vector<std::size_t>> group_objects_by_texture_set(
    const std::vector<document::Object>& objects, std::span<const std::size_t> indices);

// Time budget of an effort: Fast 10 s, Normal 20 s, Thorough 60 s, Extra 180 s.
std::chrono::seconds time_budget(document::SearchEffort effort);

// Symmetry bits of an object's islands: 0 without `use_symmetry`, else the
// UV-policy bits of its enabled axes.
std::uint32_t symmetry_flags(const document::Symmetry& symmetry, bool use_symmetry);

// One request per texture set of `objects` that yields islands. With
// `selected_only`, the islands selected in the given objects are movable and
// every other island of those objects is fixed; nothing is built when no
// given object has a selected island. `override` replaces the sets' pack
// settings.
std::vector<TextureSetRequest> build_pack_requests(const document::Model& model, std::span<const std::size_t> objects,
                                                   bool selected_only,
                                                   const std::optional<document::PackSettings>& override);

// The requests of a targeted pack over `objects` (which must include the
// target's object); none when the target names no island or tile, or, for
// a tile, when no given object has a selected island.
std::vector<TextureSetRequest> build_target_pack_requests(const document::Model& model,
                                                          std::span<const std::size_t> objects,
                                                          const PackTarget& target,
                                                          const std::optional<document::PackSettings>& override);

// A failed packer initialisation; text() is "{backend} packer
// initialization failed: {message}".
struct PackerInitError {
    std::string message;
    std::string backend;  // "CPU", "GPU", "CPU and GPU", "GPU and CPU"
    bool fallback_allowed = false;
    std::string text() const;
};

using GpuDeviceFactory = std::function<std::expected<pack::GpuPackerDevice, pack::GpuPackerInitError>()>;

struct PackerBackend {
    std::unique_ptr<pack::Packer> packer;
    bool gpu = false;
    // The islands, kept when the GPU packer runs so that the CPU packer can
    // take over if the GPU fails during the run.
    std::optional<std::vector<pack::PackInputIsland>> kept_islands;
    std::optional<std::string> fallback_note;  // which packer ran instead, and why
    // The GPU packer's layout as it goes, for the viewport; none for the CPU packer.
    std::shared_ptr<pack::PackPreview> preview;
};

// Whether the GPU packer's device renders in software (llvmpipe, softpipe,
// lavapipe), where the CPU packer is the faster of the two.
bool is_software_rasteriser(const pack::GpuPackerDevice& device);

// Creates the preferred packer, falling back to the other where the first
// cannot start and the request itself is valid. With `hardware_gpu_only`, a
// GPU packer device that is a software rasteriser counts as one that cannot
// start.
std::expected<PackerBackend, PackerInitError> create_packer_backend(pack::PackRequest request, bool prefer_gpu,
                                                                    const GpuDeviceFactory& gpu_device,
                                                                    bool hardware_gpu_only = false);

}  // namespace tv::uv::pack_tasks
