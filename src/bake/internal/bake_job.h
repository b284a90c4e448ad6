#pragma once

// The bake domains (colour, normal, occlusion) as resumable jobs, and the
// walk over objects and tiles they share.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "bake/bake_geometry.h"
#include "bake/bake_scene.h"
#include "bake/internal/texel_raster.h"
#include "bake/internal/texture_filters.h"
#include "base/translatable_text.h"
#include "document/enums.h"
#include "document/texture_set.h"

namespace tv::bake {

// Read by every job; jobs write only the textures inside `udims`.
struct BakeContext {
    std::vector<document::CpuUdim> udims;  // one per output tile, tile order
    UdimMap udim_map;
    std::uint32_t resolution = 0;  // edge of every square tile texture
    std::uint32_t padding = 0;     // texels
};

enum class BakeJobStatus : std::uint8_t {
    Continue,  // call again
    Finished,  // the domain is complete
    Skip,      // the domain cannot continue
};

// The label is a catalog text, its "%{name}" placeholders filled with
// `values` in the UI language by the task.
struct JobProgress {
    base::TranslatableText label;
    std::vector<std::pair<std::string_view, std::string>> values;
    float fraction = 0.0f;
};

class BakeJob {
public:
    virtual ~BakeJob() = default;
    // One short step; polls `cancel` and returns Continue without
    // committing anything once it is seen.
    virtual BakeJobStatus run(std::span<const BakeObject> objects, BakeContext& context,
                              const std::atomic<bool>& cancel) = 0;
    // Nothing when there are no objects.
    virtual std::optional<JobProgress> progress(std::span<const BakeObject> objects) const = 0;
};

std::unique_ptr<BakeJob> make_color_job();
std::unique_ptr<BakeJob> make_normal_job();
std::unique_ptr<BakeJob> make_occlusion_job(std::uint32_t samples, document::OcclusionDenoise denoise);

// The position of a job in objects x tiles x batches, with the coverage of
// the current (object, tile) pass and, per output slot that a later object
// bakes too, the texels earlier objects baked there (their padding must not
// overwrite them, and later padding must not either).
struct TileWalk {
    std::size_t object = 0;
    std::size_t tile = 0;
    RasterCursor cursor;
    std::vector<std::uint8_t> coverage;
    std::vector<std::vector<std::uint8_t>> baked;  // per slot; empty when not needed

    // Moves past objects without tiles. False at the end of the objects.
    bool settle(std::span<const BakeObject> objects);
    const TileTriangles& current(std::span<const BakeObject> objects) const { return (*objects[object].tiles)[tile]; }
    // The output slot of the current tile, or nothing.
    std::optional<std::size_t> slot(std::span<const BakeObject> objects, const BakeContext& context) const;
    // Makes the coverage when it is empty.
    void begin_pass(std::uint32_t resolution);
    // Marks the texels earlier objects baked in `slot` as locked, so that
    // padding leaves them alone.
    void lock_earlier(std::size_t slot);
    // Records this pass's texels for later objects sharing the slot, empties
    // the coverage and moves to the next tile. True after the last object.
    bool end_pass(std::span<const BakeObject> objects, std::size_t slot);
};

// Calls fn(i, frame) on the TBB pool for every site of the batch, with the
// cage frame at the site; stops early once `cancel` is seen.
template <class Fn>
void for_each_site_frame(std::span<const TexelSite> sites, const TileTriangles& tile,
                         std::span<const EditMeshVertex> records, const std::atomic<bool>& cancel, const Fn& fn) {
    const std::vector<std::uint32_t>& corners = *tile.corners;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, sites.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          if (cancel.load(std::memory_order_relaxed)) return;
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              const TexelSite& s = sites[i];
                              fn(i,
                                 interpolate_surface_frame(records[corners[s.corner]], records[corners[s.corner + 1]],
                                                           records[corners[s.corner + 2]], s.w0, s.w1, s.w2));
                          }
                      });
}

// A tile texture filled with one texel value.
document::Texture filled_texture(std::uint32_t resolution, std::span<const std::uint8_t> texel);

}  // namespace tv::bake
