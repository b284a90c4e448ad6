// The packers' shared front.

#include "uv/pack/packer.h"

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

std::expected<CpuPacker, PackerError> CpuPacker::create(PackRequest request) {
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
