#pragma once

// The stage a viewport shows, and the one table that converts it to and
// from its two stored forms:
//
//   stage         byte (a viewport's stage value)   group (distributions)
//   Retopology    2                                  0
//   Unwrap        0  (the 3D scene)                  1
//   Pack          1  (the UV view; 3 reads as it)    1
//   Bake          4  (and every byte above)          2
//
// The enumeration's own values are the stage index that tool choices and
// overrides are stored by. Nothing else spells a stage as a number.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv::document {

enum class Stage : std::uint8_t { Retopology = 0, Unwrap = 1, Pack = 2, Bake = 3 };

inline constexpr std::size_t kStageCount = 4;

namespace stage_table {
struct Row {
    Stage stage;
    std::uint8_t byte;
    std::uint8_t group;
};
// Indexed by the stage index.
inline constexpr std::array<Row, kStageCount> kRows = {{
    {Stage::Retopology, 2, 0},
    {Stage::Unwrap, 0, 1},
    {Stage::Pack, 1, 1},
    {Stage::Bake, 4, 2},
}};
// The stage of each byte up to the first that always means Bake.
inline constexpr std::array<Stage, 4> kByteStages = {Stage::Unwrap, Stage::Pack, Stage::Retopology, Stage::Pack};
}  // namespace stage_table

constexpr std::size_t stage_index(Stage stage) { return static_cast<std::size_t>(stage); }

// A viewport's stage value and back.
constexpr std::uint8_t stage_byte(Stage stage) { return stage_table::kRows[stage_index(stage)].byte; }
constexpr Stage stage_of_byte(std::uint8_t byte) {
    return byte < stage_table::kByteStages.size() ? stage_table::kByteStages[byte] : Stage::Bake;
}

// The viewport distribution group (viewport_layout.h) of a stage: the
// unwrap and pack views share one.
constexpr std::size_t stage_group(Stage stage) { return stage_table::kRows[stage_index(stage)].group; }

}  // namespace tv::document
