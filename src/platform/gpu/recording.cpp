// The pooled command storage of encoders (see internal/recording.h).

#include "platform/gpu/internal/recording.h"

#include <algorithm>
#include <cstdint>

namespace tv::gpu::internal {

// Stores what recorded commands refer to: label text is appended to one shared string and located
// by offset and size, and an open-addressing table keyed by object address is probed by find_entry
// and enlarged by grow_index.
void Recording::add_text(Command& command, std::string_view label) {
    command.text_offset = static_cast<std::uint32_t>(text.size());
    command.text_size = static_cast<std::uint32_t>(label.size());
    text.append(label);
}

void Recording::clear() {
    commands.clear();
    objects.clear();
    dynamic_offsets.clear();
    text.clear();
    color_attachments.clear();
    passes.clear();
    copies.clear();
    // A second value of 0 marks a free entry; the table keeps its size.
    std::fill(index_.begin(), index_.end(), std::pair<const void*, std::uint32_t>{nullptr, 0});
}

std::pair<const void*, std::uint32_t>& Recording::find_entry(const void* key) {
    // Needs a power-of-two size, as grow_index yields (64, 128, 256), and a free entry, or probing
    // for an absent key never ends.
    const std::size_t mask = index_.size() - 1;
    // Objects sit at aligned addresses: mix the bits before masking.
    std::uint64_t hash = reinterpret_cast<std::uintptr_t>(key);
    hash = (hash ^ (hash >> 17)) * 0x9E3779B97F4A7C15ull;
    std::size_t at = static_cast<std::size_t>(hash >> 32) & mask;
    while (index_[at].second != 0 && index_[at].first != key) at = (at + 1) & mask;
    return index_[at];
}

void Recording::grow_index() {
    std::vector<std::pair<const void*, std::uint32_t>> old(std::max<std::size_t>(64, index_.size() * 2));
    old.swap(index_);
    for (const auto& entry : old) {
        // Positions depend on the mask, so entries are placed anew.
        if (entry.second != 0) find_entry(entry.first) = entry;
    }
}

}  // namespace tv::gpu::internal
