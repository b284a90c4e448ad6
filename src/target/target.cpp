#include "target/target.h"

#include <utility>

#include "base/assert.h"
#include "base/log.h"

namespace tv::target {
namespace {

constexpr std::string_view kRegionLockName = "Region RwLock";

}  // namespace

TargetGeometry::TargetGeometry() : regions_(std::make_shared<RegionsLock>()) {}

TargetGeometry::TargetGeometry(const TargetGeometry& other)
    : positions(other.positions),
      indices(other.indices),
      uvs(other.uvs),
      colors(other.colors),
      regions_dirty(false),
      clusters(other.clusters),
      triangle_hidden(other.triangle_hidden),
      triangle_hidden_count(other.triangle_hidden_count),
      triangle_component(other.triangle_component),
      bvh(other.bvh),
      draw_levels(other.draw_levels),
      regions_(other.regions_) {}

TargetGeometry& TargetGeometry::operator=(const TargetGeometry& other) {
    if (this == &other) return *this;
    positions = other.positions;
    indices = other.indices;
    uvs = other.uvs;
    colors = other.colors;
    regions_dirty.store(false, std::memory_order_relaxed);
    clusters = other.clusters;
    triangle_hidden = other.triangle_hidden;
    triangle_hidden_count = other.triangle_hidden_count;
    triangle_component = other.triangle_component;
    bvh = other.bvh;
    draw_levels = other.draw_levels;
    regions_ = other.regions_;
    return *this;
}

TargetGeometry::TargetGeometry(TargetGeometry&& other) noexcept
    : positions(std::move(other.positions)),
      indices(std::move(other.indices)),
      uvs(std::move(other.uvs)),
      colors(std::move(other.colors)),
      regions_dirty(other.regions_dirty.load(std::memory_order_relaxed)),
      clusters(std::move(other.clusters)),
      triangle_hidden(std::move(other.triangle_hidden)),
      triangle_hidden_count(other.triangle_hidden_count),
      triangle_component(std::move(other.triangle_component)),
      bvh(std::move(other.bvh)),
      draw_levels(std::move(other.draw_levels)),
      regions_(other.regions_) {}

TargetGeometry& TargetGeometry::operator=(TargetGeometry&& other) noexcept {
    if (this == &other) return *this;
    positions = std::move(other.positions);
    indices = std::move(other.indices);
    uvs = std::move(other.uvs);
    colors = std::move(other.colors);
    regions_dirty.store(other.regions_dirty.load(std::memory_order_relaxed), std::memory_order_relaxed);
    clusters = std::move(other.clusters);
    triangle_hidden = std::move(other.triangle_hidden);
    triangle_hidden_count = other.triangle_hidden_count;
    triangle_component = std::move(other.triangle_component);
    bvh = std::move(other.bvh);
    draw_levels = std::move(other.draw_levels);
    regions_ = other.regions_;
    return *this;
}

RegionsLock::ReadGuard TargetGeometry::read_regions() const {
    for (;;) {
        auto guard = regions_->read();
        if (guard) return std::move(*guard);
        TV_ASSERT(guard.error() == base::LockError::Poisoned);
        recover_poisoned_regions(*regions_, "TargetGeometry::read_regions");
    }
}

RegionsLock::WriteGuard TargetGeometry::write_regions() {
    for (;;) {
        auto guard = regions_->write();
        if (guard) {
            regions_dirty.store(true, std::memory_order_release);
            return std::move(*guard);
        }
        TV_ASSERT(guard.error() == base::LockError::Poisoned);
        recover_poisoned_regions(*regions_, "TargetGeometry::write_regions");
    }
}

void recover_poisoned_regions(RegionsLock& lock, std::string_view operation) {
    // Only the holder that finds the lock poisoned clears it, so the regions
    // are emptied once even when several threads find it at the same time.
    auto guard = lock.write_ignoring_poison();
    if (!lock.is_poisoned()) return;
    base::log_error("{}; regions cleared", base::poisoned_message(kRegionLockName, operation));
    guard->clear();
    lock.clear_poison();
}

bool TargetGeometry::has_regions() const {
    const auto regions = read_regions();
    return regions->size() == triangle_count();
}

void TargetGeometry::replace_regions_block(Regions regions) {
    regions_ = std::make_shared<RegionsLock>(std::move(regions));
}

bool operator==(const TargetGeometry& a, const TargetGeometry& b) {
    if (!(a.positions == b.positions && a.indices == b.indices && a.uvs == b.uvs && a.colors == b.colors &&
          a.regions_dirty.load(std::memory_order_relaxed) == b.regions_dirty.load(std::memory_order_relaxed) &&
          a.clusters == b.clusters && a.triangle_hidden == b.triangle_hidden &&
          a.triangle_hidden_count == b.triangle_hidden_count && a.triangle_component == b.triangle_component)) {
        return false;
    }
    // One block seen twice must not be read-locked twice by this thread.
    if (a.regions_ == b.regions_) return true;
    auto ra = a.regions_->read();
    auto rb = b.regions_->read();
    return ra && rb && **ra == **rb;
}

}  // namespace tv::target
