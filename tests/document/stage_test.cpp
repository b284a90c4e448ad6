/*
 * Checks that a stage's byte, enum value, index and group agree, and that the bytes outside the
 * table still decode to a stage.
 */
#include "document/stage.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tv::document {
namespace {

TEST(StageTable, BytesIndicesAndGroupsAgree) {
    struct Row {
        std::uint8_t byte;
        Stage stage;
        std::size_t index;
        StageGroup group;
    };
    // Rows stand in index order, which is not byte order: byte 2 has index 0, byte 0 has index 1.
    const Row rows[] = {
        {2, Stage::Retopology, 0, StageGroup::Retopology},
        {0, Stage::Unwrap, 1, StageGroup::UnwrapAndPack},
        {1, Stage::Pack, 2, StageGroup::UnwrapAndPack},
        {4, Stage::Bake, 3, StageGroup::Bake},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.byte));
        EXPECT_EQ(stage_of_byte(row.byte), row.stage);
        EXPECT_EQ(stage_byte(row.stage), row.byte);
        EXPECT_EQ(stage_index(row.stage), row.index);
        EXPECT_EQ(stage_group(row.stage), row.group);
    }
}

TEST(StageTable, TheOtherUvByteAndEveryByteAboveBakeReadAsAStage) {
    EXPECT_EQ(stage_of_byte(3), Stage::Pack);
    // An int counter, because a std::uint8_t wraps from 255 to 0 and would never end the loop.
    for (int byte = 4; byte <= 255; ++byte) EXPECT_EQ(stage_of_byte(static_cast<std::uint8_t>(byte)), Stage::Bake);
}

}  // namespace
}  // namespace tv::document
