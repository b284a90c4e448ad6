#pragma once

// How one attempt of the GPU packer varies its chart order and its
// candidate orders with the attempt's seed: charts of similar size change
// places among themselves, and the first few large charts start their
// candidate enumeration at a seeded offset.

#include <cstdint>
#include <span>
#include <vector>

namespace tv::uv::pack::internal {

// Puts every run of `order` into a random order. A run starts at a chart and
// takes the following charts while their box area (`box_area`, indexed by
// chart) is at least 0.8 times that of its first chart. Seed 0 leaves
// `order` alone; one seed always gives the same order.
void shuffle_similar_runs(std::vector<std::size_t>& order, std::span<const float> box_area, std::uint32_t seed);

// The length of the shortest prefix of `order` whose box areas reach 5 % of
// their total (at least 1 for a non-empty order).
std::size_t seeded_prefix_length(std::span<const std::size_t> order, std::span<const float> box_area);

// The candidate seed of each chart: seed + chart index * 997356721 for the
// charts of the seeded prefix, 0 (natural order) for the rest and for seed 0.
std::vector<std::uint32_t> chart_seeds(std::span<const std::size_t> order, std::span<const float> box_area,
                                       std::uint32_t seed, std::size_t chart_count);

}  // namespace tv::uv::pack::internal
