#pragma once

// The GPU half of the GPU packer's chart queries: the occupancy pyramid of
// an attempt's placed slots and the candidate query over it. The pyramid is
// brought up to date once per chart; the query may then run in slices of
// time over several calls, keeping its place in the attempt, and answers as
// it would in one call.

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.h"
#include "uv/pack/internal/candidate_query.h"
#include "uv/pack/internal/gpu_attempt.h"
#include "uv/pack/internal/occupancy_pyramid.h"

namespace tv::uv::pack::internal {

class ChartPlacer {
public:
    // For the charts and slots of `layout`, which must outlive the placer;
    // the device's context must be held. The text of the first GPU error
    // otherwise.
    static std::expected<std::unique_ptr<ChartPlacer>, std::string> create(const gpu::Device& device,
                                                                          const GpuLayout& layout);

    struct Limits {
        const std::atomic<bool>* cancel = nullptr;  // ends the query with Cancelled
        std::optional<Clock::time_point> stop;      // past it the query gives up with none
        std::optional<Clock::duration> slice;       // none: the whole query in one call
        std::uint64_t allowance = UINT64_MAX;       // candidates to test before giving up with none
    };
    // Where movable chart `chart` goes in `attempt`, none when no candidate
    // fits, or paused when the slice ran out first.
    std::expected<ChartAnswer, PackerError> place(Attempt& attempt, std::size_t chart, const Limits& limits);

private:
    ChartPlacer(const GpuLayout& layout, OccupancyPyramid pyramid);
    void draw_placed(const Attempt& attempt);
    // The pixels the slots cover with their bands, with a pixel to spare.
    PixelBox changed_pixels(const Attempt& attempt, std::span<const std::uint64_t> slots) const;

    const GpuLayout& layout_;
    OccupancyPyramid pyramid_;
    std::optional<CandidateQuery> query_;  // reads the pyramid's texture
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slot_indices_;  // per slot, in the raster geometry
};

}  // namespace tv::uv::pack::internal
