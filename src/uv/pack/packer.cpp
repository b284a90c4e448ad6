// The packers' shared front.

#include "uv/pack/packer.h"

#include <algorithm>
#include <cmath>

#include "uv/pack/internal/layout_search.h"

namespace tv::uv::pack {

Packer::Packer(std::unique_ptr<internal::PackSearch> search) : search_(std::move(search)) {}
Packer::Packer(Packer&&) noexcept = default;
Packer& Packer::operator=(Packer&&) noexcept = default;
Packer::~Packer() = default;

void Packer::step(const std::atomic<bool>& cancel) { search_->step(cancel); }
PackStage Packer::stage() const { return search_->stage(); }
std::optional<PackerError> Packer::failure() const { return search_->failure(); }
PackStage Packer::failure_stage() const { return search_->failure_stage(); }
PackProgress Packer::progress() const { return search_->progress(); }
std::size_t Packer::current_island() const { return search_->current_island(); }
std::size_t Packer::island_count() const { return search_->island_count(); }
std::optional<PackResult> Packer::result() const { return search_->result(); }

namespace {

// A chart smaller than this many pixels a side, padding included, is packed
// on a raster up to four times finer, as long as the tile stays within
// 8192 raster pixels a side.
constexpr double kFineRasterSide = 100.0;
constexpr std::int32_t kMaxRasterFineness = 4;
constexpr std::int32_t kMaxFineRasterSize = 8192;

// The rounding of the CPU rasters costs every chart about three pixels a
// side whatever its size (its edges' conservative cover, the half-pixel
// margin, the padding rounded up to whole pixels): a 15-pixel island takes
// 21. Where the islands are small, the CPU packer works on a finer raster:
// the request at `fineness` times its resolution. The UVs are in tile units
// and the padding scales with the pixels, so the result and its padding hold
// as they are, while the rounding shrinks to a fraction of a pixel.
std::int32_t raster_fineness(const PackRequest& r) {
    double sides = 0.0;
    std::size_t movable = 0;
    for (const PackInputIsland& input : r.islands) {
        if (input.rotation_mode == RotationMode::Fixed || input.island.vertex_uvs.empty()) continue;
        Vec2 lo = input.island.vertex_uvs[0], hi = lo;
        for (const Vec2 uv : input.island.vertex_uvs) {
            lo = {std::min(lo.x, uv.x), std::min(lo.y, uv.y)};
            hi = {std::max(hi.x, uv.x), std::max(hi.y, uv.y)};
        }
        sides += std::sqrt(static_cast<double>(hi.x - lo.x) * r.texture_size[0] * static_cast<double>(hi.y - lo.y) *
                           r.texture_size[1]);
        ++movable;
    }
    if (movable == 0) return 1;
    // Islands are scaled to fill the rectangle: their side at that fill.
    const double mean = sides / static_cast<double>(movable);
    const double fill_side =
        std::sqrt(static_cast<double>(r.packing_rect.width) * r.packing_rect.height / static_cast<double>(movable));
    const double side = std::min(mean, fill_side) + 2.0 * std::max(r.pixel_padding, 0.0f);
    const std::int32_t largest = std::max(r.texture_size[0], r.texture_size[1]);
    std::int32_t k = 1;
    while (k < kMaxRasterFineness && side * k < kFineRasterSide && largest * (k * 2) <= kMaxFineRasterSize) k *= 2;
    return k;
}

PackRequest at_fineness(PackRequest r, std::int32_t k) {
    r.texture_size = {r.texture_size[0] * k, r.texture_size[1] * k};
    r.packing_rect = {r.packing_rect.x * k, r.packing_rect.y * k, r.packing_rect.width * k, r.packing_rect.height * k};
    r.pixel_padding *= static_cast<float>(k);
    return r;
}

}  // namespace

std::expected<CpuPacker, PackerError> CpuPacker::create(PackRequest request) {
    if (internal::check_pack_request(request)) {
        if (const std::int32_t k = raster_fineness(request); k > 1) request = at_fineness(std::move(request), k);
    }
    auto search = internal::LayoutSearch::create(std::move(request), std::make_unique<internal::CpuPlacementFinder>());
    if (!search) return std::unexpected(search.error());
    return CpuPacker(std::move(*search));
}

std::string_view name(PackStage stage) {
    switch (stage) {
        case PackStage::Preprocessing: return "Preprocessing";
        case PackStage::FindingLayout: return "FindingLayout";
        case PackStage::ImprovingLayout: return "ImprovingLayout";
        case PackStage::Complete: return "Complete";
    }
    return "Complete";
}

}  // namespace tv::uv::pack
