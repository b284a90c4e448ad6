#pragma once

// The stage a viewport shows, and the one table that converts it to and
// from its stored forms:
//
//   stage         stage byte                         group
//   Retopology    2                                  Retopology
//   Unwrap        0  (the 3D scene)                  UnwrapAndPack
//   Pack          1  (the UV view; 3 reads as it)    UnwrapAndPack
//   Bake          4  (and every byte above)          Bake
//
// The stage byte is the value a viewport stores; the enumeration's own
// values are the stage index that tool choices and overrides are kept by;
// the group picks the viewport distribution (viewport_layout.h). Nothing
// else spells a stage as a number.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv::document {

enum class Stage : std::uint8_t { Retopology = 0, Unwrap = 1, Pack = 2, Bake = 3 };
inline constexpr std::size_t kStageCount = 4;

// Stage groups, in the order of ViewportLayout::distributions.
enum class StageGroup : std::uint8_t { Retopology, UnwrapAndPack, Bake };
inline constexpr std::size_t kStageGroupCount = 3;

namespace stage_table {
struct Row {
    Stage stage;
    std::uint8_t byte;
    StageGroup group;
};
// Indexed by the stage index.
inline constexpr std::array<Row, kStageCount> kRows = {{
    {Stage::Retopology, 2, StageGroup::Retopology},
    {Stage::Unwrap, 0, StageGroup::UnwrapAndPack},
    {Stage::Pack, 1, StageGroup::UnwrapAndPack},
    {Stage::Bake, 4, StageGroup::Bake},
}};
// The stage of each byte below the first byte that always means Bake.
inline constexpr std::array<Stage, 4> kByteStages = {Stage::Unwrap, Stage::Pack, Stage::Retopology, Stage::Pack};
}  // namespace stage_table

constexpr std::size_t stage_index(Stage stage) { return static_cast<std::size_t>(stage); }

// A viewport's stage byte, and the stage it stands for.
constexpr std::uint8_t stage_byte(Stage stage) { return stage_table::kRows[stage_index(stage)].byte; }
constexpr Stage stage_of_byte(std::uint8_t byte) {
    return byte < stage_table::kByteStages.size() ? stage_table::kByteStages[byte] : Stage::Bake;
}

constexpr StageGroup stage_group(Stage stage) { return stage_table::kRows[stage_index(stage)].group; }
constexpr std::size_t group_index(StageGroup group) { return static_cast<std::size_t>(group); }

}  // namespace tv::document
